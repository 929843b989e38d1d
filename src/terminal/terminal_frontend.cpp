#include "terminal/terminal_frontend.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/framebuffer.h"
#include "platform/process_signals.h"
#include "platform/run_end.h"

// term.h defines macros named after terminfo capabilities (lines, columns, ...).
#undef lines
#undef columns

namespace vortan {
namespace {

// How long the rest of an escape sequence may take to come after its Esc.
constexpr int kEscapeWaitMs = 25;
// How long the terminal may take to answer a query (what it shows, its size in pixels).
constexpr int kQueryWaitMs = 300;

TerminalFrontend* g_active = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
volatile std::sig_atomic_t g_resized = 0;

volatile std::sig_atomic_t g_stopAsked = 0;
volatile std::sig_atomic_t g_continued = 0;

void OnWindowChange(int) {
  g_resized = 1;
  NotifySignalWake();
}

// SIGTSTP and SIGCONT are taken up where the screen is presented or keys are awaited.
void OnStopAsked(int) {
  g_stopAsked = 1;
  NotifySignalWake();
}

void OnContinued(int) {
  g_continued = 1;
  NotifySignalWake();
}

void Catch(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void OnTerminate() {
  TerminalFrontend::EmergencyRestore();
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

// True when the locale's characters are UTF-8. With no locale chosen at all (C, POSIX) the
// usual UTF-8 terminal is assumed; a locale of another character set is kept.
bool UseLocale() {
  const char* locale = std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) return true;
  }
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

bool SetUp(const char* name) {
  int error = 0;
  return setupterm(name, STDOUT_FILENO, &error) == OK;
}

bool CanPositionCursor() {
  const char* cup = tigetstr("cup");
  return cup != nullptr && cup != reinterpret_cast<const char*>(-1) && *cup != '\0';
}

}  // namespace

TerminalChoice ChooseTerminal(const char* term) {
  TerminalChoice choice;
  const std::string given = term == nullptr ? std::string() : std::string(term);
  if (given == "dumb") {
    choice.note = "TERM=dumb cannot move the cursor; running in batch mode";
    return choice;
  }
  if (!given.empty() && SetUp(given.c_str())) {
    choice.name = given;
    choice.usable = CanPositionCursor();
    if (!choice.usable)
      choice.note = "TERM=" + given + " cannot position the cursor; running in batch mode";
    return choice;
  }
  for (const char* fallback : {"xterm-256color", "xterm", "vt100"}) {
    if (!SetUp(fallback) || !CanPositionCursor()) continue;
    choice.name = fallback;
    choice.usable = true;
    choice.note = given.empty() ? std::string("TERM is not set")
                                : "no terminal description for TERM=" + given;
    choice.note += "; using " + choice.name;
    return choice;
  }
  choice.note = "no terminal description fits this terminal (TERM=" + given +
                "); running in batch mode";
  return choice;
}

TerminalFrontend::TerminalFrontend() {
  if (g_active != nullptr) throw std::runtime_error("the terminal is already in use");
  if (cur_term == nullptr || !CanPositionCursor())
    throw std::runtime_error("this terminal cannot position the cursor");
  InstallProcessSignalSetup();
  // Our own SIGWINCH handler wakes the key wait; a stop gives the terminal back first.
  Catch(SIGWINCH, OnWindowChange);
  Catch(SIGTSTP, OnStopAsked);
  Catch(SIGCONT, OnContinued);

  const bool utf8 = UseLocale();
  caps_ = CapabilitiesFromTerminfo(utf8);
  decoder_ = KeyDecoder(utf8);
  if (tcgetattr(STDIN_FILENO, &saved_) != 0) throw std::runtime_error("standard input is not a terminal");
  haveSaved_ = true;
  EnterRawMode();

  g_active = this;
  static bool hooksInstalled = false;
  if (!hooksInstalled) {
    hooksInstalled = true;
    std::atexit(&TerminalFrontend::EmergencyRestore);
    g_previousTerminate = std::set_terminate(OnTerminate);
  }
  // Asked before the first frame; a reply that comes after the probe gave up reaches the key
  // decoder, which drops it.
  // Keys typed during the probe reach the key decoder with the replies.
  std::string probed;
  sixel_.Probe(kQueryWaitMs, &probed);
  decoder_.Feed(probed, keys_);
  UpdateSize();
  Emit(caps_.smcup + caps_.enacs);
}

void TerminalFrontend::EnterRawMode() {
  termios raw = saved_;
  // Every key as it comes, Ctrl-C, Ctrl-S and Ctrl-Z included; output as the system sends it.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);  // keys typed ahead stay
}

void TerminalFrontend::HandleStopAndContinue() {
  if (g_stopAsked) {
    g_stopAsked = 0;
    if (finished_) return;
    // The shell gets its terminal back as at the end, and the program stops here; SIGSTOP,
    // as a program that is a session's leader would not stop at a SIGTSTP of its own.
    std::string out;
    if (shown_.inAcs) out += caps_.rmacs;
    out += caps_.sgr0 + caps_.cnorm + caps_.rmcup;
    Emit(out);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    leftScreen_ = true;
    raise(SIGSTOP);
    g_continued = 1;
  }
  if (!g_continued) return;
  g_continued = 0;
  if (finished_) return;
  if (leftScreen_) {
    leftScreen_ = false;
    // The shell may have changed the terminal's modes meanwhile: they are the ones to restore.
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) == 0) saved_ = now;
    Emit(caps_.smcup + caps_.enacs);
  }
  // After a stop of any kind the terminal may have been used by another: it is set up again
  // and repainted whole.
  EnterRawMode();
  shown_ = TerminalPicture{};
  UpdateSize();
  if (inGraphics_) {
    sixel_.Invalidate();
    return;
  }
  if (haveModel_) Draw();
}

TerminalFrontend::~TerminalFrontend() {
  if (!finished_) Restore({});
  if (g_active == this) g_active = nullptr;
}

void TerminalFrontend::EmergencyRestore() {
  TerminalFrontend* front = g_active;
  if (front == nullptr || front->finished_) return;
  front->Restore({});
}

void TerminalFrontend::Emit(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;  // the terminal has gone
    }
    done += static_cast<std::size_t>(n);
  }
}

void TerminalFrontend::Finish(const TextScreen& screen, const RunEnd& end) {
  if (finished_) return;
  EndGraphics();
  int messageRow = 0;
  if (end.kind == RunEnd::Kind::RunTimeError || end.kind == RunEnd::Kind::Break) {
    messageRow = RowOfTextBeforeCursor(screen, end.kind == RunEnd::Kind::Break ? "^C" : end.message);
    if (messageRow == 0) messageRow = screen.CursorRow() > 1 ? screen.CursorRow() - 1 : 1;
  }
  Restore(ShellLines(caps_, screen, messageRow));
}

void TerminalFrontend::Restore(const std::string& lines) {
  finished_ = true;
  std::string out;
  if (shown_.inAcs) out += caps_.rmacs;
  out += caps_.sgr0 + caps_.cnorm;
  // The alternate screen gives the shell back its own; without one, the dialog is cleared so
  // that the lines stand alone.
  if (!caps_.rmcup.empty())
    out += caps_.rmcup;
  else if (!lines.empty())
    out += caps_.clear;
  out += lines;
  Emit(out);
  if (haveSaved_) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
}

bool TerminalFrontend::UpdateSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return false;
  if (size.ws_col == columns_ && size.ws_row == rows_) return false;
  columns_ = size.ws_col;
  rows_ = size.ws_row;
  return true;
}

void TerminalFrontend::HandleResize() {
  g_resized = 0;
  const bool cellsChanged = UpdateSize();
  if (inGraphics_) {
    // The text area's pixels may change with the cells or alone (another font): asked again,
    // with the same wait as at the start. The picture's owner draws it anew at the size
    // GraphicsSize gives now, and the next graphics frame sends it whole.
    std::string probed;
    if (sixel_.AskSizeAgain(kQueryWaitMs, &probed) || cellsChanged) {
      sixel_.Invalidate();
      shown_.valid = false;
    }
    decoder_.Feed(probed, keys_);
    return;
  }
  if (!cellsChanged) return;
  shown_.valid = false;
  if (haveModel_ && !finished_) Draw();
}

void TerminalFrontend::Draw() {
  if (!TerminalLargeEnough(columns_, rows_)) {
    if (!shown_.notice) Emit(RenderSmallNotice(caps_, columns_, rows_, shown_));
    return;
  }
  const std::string frame = RenderFrame(caps_, columns_, rows_, shown_, model_);
  if (!frame.empty()) Emit(frame);
}

void TerminalFrontend::Present(const TextScreen& screen) {
  model_ = screen;
  haveModel_ = true;
  HandleStopAndContinue();
  if (finished_ || inGraphics_) return;
  if (g_resized) HandleResize();
  Draw();
}

void TerminalFrontend::PresentGraphics(const Framebuffer& framebuffer) {
  if (finished_) return;
  if (g_resized) HandleResize();
  if (!inGraphics_) {
    // No text cursor over the picture; the next text frame shows it again as the model says.
    std::string out = caps_.civis;
    shown_.cursorVisible = 0;
    Emit(out);
  }
  inGraphics_ = true;
  // A frame drawn before a resize was seen is not sent: its owner draws the next at the new size.
  if (std::pair{framebuffer.Width(), framebuffer.Height()} != GraphicsSize()) return;
  sixel_.Show(framebuffer);
}

void TerminalFrontend::EndGraphics() {
  if (!inGraphics_) return;
  inGraphics_ = false;
  sixel_.Clear();
  shown_.valid = false;  // the next frame clears the picture away and repaints all
}

bool TerminalFrontend::KeysHeld() const { return !TerminalLargeEnough(columns_, rows_); }

void TerminalFrontend::ReadAvailable() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    emptyWakes_ = 0;
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), keys_);
    if (static_cast<std::size_t>(n) < sizeof buffer) return;
  }
}

void TerminalFrontend::Pump(int timeoutMs) {
  HandleStopAndContinue();
  if (g_resized) HandleResize();
  const std::size_t queued = keys_.size();
  ReadAvailable();
  if ((keys_.size() > queued && !KeysHeld()) || TerminationSignalPending() || timeoutMs == 0)
    return;
  int wait = timeoutMs;
  if (decoder_.Pending() && (wait < 0 || wait > kEscapeWaitMs)) wait = kEscapeWaitMs;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  const int ready = poll(fds, SignalWakeFd() >= 0 ? 2 : 1, wait);
  if (ready < 0) return;  // interrupted by a signal: the caller looks at the flags
  if (ready == 0 && decoder_.Pending()) decoder_.Timeout(keys_);
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) DrainSignalWake();
  HandleStopAndContinue();
  if (g_resized) HandleResize();
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    const std::size_t before = keys_.size();
    const bool pendingBefore = decoder_.Pending();
    ReadAvailable();
    if (keys_.size() > before || decoder_.Pending() || pendingBefore) {
      emptyWakes_ = 0;
    } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || ++emptyWakes_ > 100) {
      // The terminal has hung up, or is readable again and again without giving a key.
      throw RunEnd{RunEnd::Kind::InputEnded, 255, {}};
    }
  }
}

std::optional<Key> TerminalFrontend::WaitForKey(int timeoutMs) {
  const std::int64_t deadline = MonotonicMilliseconds() + timeoutMs;
  for (;;) {
    if (!keys_.empty()) {
      if (!KeysHeld()) {
        const Key key = keys_.front();
        keys_.pop_front();
        return key;
      }
      // While the terminal is too small the keys wait; only the break key goes through.
      for (auto it = keys_.begin(); it != keys_.end(); ++it)
        if (it->code == kBreakKey && it->scan == 0) {
          keys_.erase(it);
          return Key{kBreakKey, 0};
        }
    }
    if (TerminationSignalPending()) return std::nullopt;
    int wait = -1;
    if (timeoutMs >= 0) {
      const std::int64_t left = deadline - MonotonicMilliseconds();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    Pump(wait);
    if ((keys_.empty() || KeysHeld()) && timeoutMs >= 0 && MonotonicMilliseconds() >= deadline)
      return std::nullopt;
  }
}

void TerminalFrontend::Sleep(int milliseconds) {
  // Waits on the keyboard and the signals, so a break or a signal cuts the pause short.
  const std::int64_t deadline = MonotonicMilliseconds() + milliseconds;
  for (;;) {
    if (TerminationSignalPending()) return;
    for (const Key& key : keys_)
      if (key.code == kBreakKey && key.scan == 0) return;
    const std::int64_t left = deadline - MonotonicMilliseconds();
    if (left <= 0) return;
    Pump(static_cast<int>(left));
  }
}

void TerminalFrontend::Bell() {
  if (!finished_) Emit("\a");
}

bool TerminalFrontend::SignalPending() { return TerminationSignalPending(); }

}  // namespace vortan
