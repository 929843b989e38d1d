/*
 * Shows the 80x25 text model through ncurses and turns what the terminal sends into code page 437
 * keys. Present keeps a copy of the model and Draw writes just the cells that differ from those
 * last shown; a resize or a spell of graphics voids that record. Input runs through Pump, which
 * reads curses dry, then polls the keyboard together with the signal wake-up pipe; decoded keys
 * queue in keys_ until WaitForKey takes them. Signal handlers only set flags and wake the poll, so
 * all curses work happens in normal flow. Restore hands the terminal back once, whether by Finish,
 * the destructor, process exit or std::terminate.
 */
#include "platform/terminal_frontend.h"

#ifndef NCURSES_WIDECHAR
// Must stand before ncurses.h, which declares the wide-character calls used below (get_wch,
// setcchar, mvadd_wch) only when this is set.
#define NCURSES_WIDECHAR 1
#endif
#include <langinfo.h>
#include <ncurses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/process_signals.h"
#include "platform/run_end.h"

// term.h defines macros named after terminfo capabilities (lines, columns, ...).
#undef lines
#undef columns

namespace vortan {
namespace {

constexpr const char* kEnlargeNotice = "Please enlarge the terminal to 80x25";

// The instance the exit hooks restore. Set as the constructor's setup completes and cleared by the
// destructor, so the hooks find either a usable terminal or null.
TerminalFrontend* g_active = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
volatile std::sig_atomic_t g_resized = 0;

void OnWindowChange(int) {
  g_resized = 1;
  NotifySignalWake();
}

// The terminal is restored first, so that whatever the previous handler prints lands on the normal
// screen. The abort covers a missing handler or one that returns.
void OnTerminate() {
  TerminalFrontend::EmergencyRestore();
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

// The xterm 256-colour palette entries nearest the VGA text colours (the 6x6x6 cube and the
// grey ramp are the same in xterm, tmux and libvterm).
constexpr short kVga256[16] = {16, 19, 34, 37, 124, 127, 130, 248,
                               240, 63, 83, 87, 203, 207, 227, 231};
// Text-mode colour numbers to curses colour numbers.
constexpr short kVgaToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// tigetstr gives null for a capability the terminal lacks and -1 for a name that is no string
// capability; neither may be dereferenced.
bool HasCapability(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

void PutCapability(const char* name) {
  if (HasCapability(name)) putp(tigetstr(name));
}

// Has to run before newterm, since ncurses encodes wide characters by the locale in force. A
// locale the user did choose is left alone even when it is not UTF-8.
void UseUtf8Locale() {
  const char* locale = std::setlocale(LC_ALL, "");
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset == "UTF-8") return;
  // No locale chosen at all: assume the usual UTF-8 terminal, or box characters are lost.
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string TrimmedRow(const TextScreen& screen, int row) {
  std::string text = screen.RowText(row);
  for (char& c : text)
    if (c == '\0') c = ' ';
  const std::size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return Cp437TextToUtf8(text, true);
}

}  // namespace

TerminalFrontend::TerminalFrontend() {
  if (g_active != nullptr) throw std::runtime_error("the terminal is already in use");
  InstallProcessSignalSetup();
  // Our own SIGWINCH handler (installed before ncurses looks) wakes the key wait.
  struct sigaction action {};
  action.sa_handler = OnWindowChange;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);

  UseUtf8Locale();
  // Asked before curses takes the terminal; a terminal that does not answer costs the
  // probe's short timeout.
  sixel_.Probe(300);
  // newterm reports failure by null, where initscr would end the process. A throw from here on
  // leaves g_active null, so the exit hooks do nothing.
  term_ = newterm(nullptr, stdout, stdin);
  if (term_ == nullptr) throw std::runtime_error("cannot use this terminal");
  set_term(term_);
  if (!HasCapability("cup")) {
    endwin();
    delscreen(term_);
    term_ = nullptr;
    throw std::runtime_error("this terminal cannot position the cursor");
  }
  // In raw mode Ctrl-C arrives as character 3, the break key, instead of raising SIGINT.
  raw();
  noecho();
  // Keeps Enter as 13; with newline translation on it would be read as 10.
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  // get_wch then returns ERR at once when no input is left, which is what ends the loop in
  // ReadAvailable. Waiting is left to poll.
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  // Milliseconds curses waits after an ESC byte to tell the Esc key from the start of a function
  // key's sequence.
  set_escdelay(25);
  alternateScreen_ = HasCapability("smcup") && HasCapability("rmcup");

  if (has_colors()) {
    start_color();
    if (COLORS >= 256)
      colourMode_ = ColourMode::Palette256;
    else if (COLORS >= 16)
      colourMode_ = ColourMode::Sixteen;
    else
      colourMode_ = ColourMode::Eight;
  }

  g_active = this;
  static bool hooksInstalled = false;
  // The hooks belong to the process, not the instance. Installing them again would make
  // OnTerminate its own previous handler, and it would call itself without end.
  if (!hooksInstalled) {
    hooksInstalled = true;
    std::atexit(&TerminalFrontend::EmergencyRestore);
    g_previousTerminate = std::set_terminate(OnTerminate);
  }
}

TerminalFrontend::~TerminalFrontend() {
  if (!finished_) Restore(haveModel_ ? &model_ : nullptr);
  if (term_ != nullptr) delscreen(term_);
  if (g_active == this) g_active = nullptr;
}

void TerminalFrontend::EmergencyRestore() {
  TerminalFrontend* front = g_active;
  if (front == nullptr || front->finished_) return;
  front->Restore(front->haveModel_ ? &front->model_ : nullptr);
}

void TerminalFrontend::Finish(const TextScreen& screen, const RunEnd&) {
  if (finished_) return;
  EndGraphics();
  Restore(&screen);
}

// Ends curses and leaves the terminal usable. finished_ is set first, so later callers skip the
// work. It must precede delscreen, as the capability look-ups need the terminal description.
void TerminalFrontend::Restore(const TextScreen* screen) {
  finished_ = true;
  attrset(A_NORMAL);
  curs_set(1);
  endwin();
  PutCapability("sgr0");
  PutCapability("cnorm");
  std::fflush(stdout);
  // The alternate screen has gone with endwin(): write the last screen's text, down to the
  // cursor's row, into the normal screen, so the closing lines or the error message stay.
  if (screen != nullptr && alternateScreen_) {
    std::string out;
    for (int row = 1; row <= screen->CursorRow(); ++row) {
      std::string line = TrimmedRow(*screen, row);
      // An empty cursor row adds no blank line: with the cursor on an empty row 5, rows 1 to 4 are
      // written.
      if (row == screen->CursorRow() && line.empty()) break;
      out += line;
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fflush(stdout);
}

// Gives the curses pair for a colour combination, allocating it on first use. In pairs_, 0 means
// not allocated yet, -1 stands for the terminal's default pair 0, and a positive value is the pair
// itself. The largest index is 15 * 8 + 7 = 127.
short TerminalFrontend::PairFor(int foreground, int background) {
  const int index = foreground * 8 + background;
  if (pairs_[index] != 0) return pairs_[index];
  short fg = 0, bg = 0;
  if (colourMode_ == ColourMode::Palette256) {
    fg = kVga256[foreground];
    bg = kVga256[background];
  } else {
    // The two numberings swap red and blue, so the low three bits go through the table and the
    // intensity bit is added back: light blue 9 becomes 4 + 8 = 12.
    fg = static_cast<short>(kVgaToCurses[foreground & 7] + (foreground & 8));
    bg = kVgaToCurses[background];
  }
  if (fg == COLOR_WHITE && bg == COLOR_BLACK) return pairs_[index] = -1;  // pair 0
  // Out of pairs: the cell gets the default colours, and nothing is remembered for this
  // combination.
  if (nextPair_ >= COLOR_PAIRS) return 0;
  const short pair = static_cast<short>(nextPair_++);
  init_pair(pair, fg, bg);
  return pairs_[index] = pair;
}

// The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blinking in
// bit 7: 0x9E is blinking yellow (14) on blue (1).
void TerminalFrontend::DrawCell(int column, int row, const Cell& cell) {
  char32_t glyph = kCp437ToUnicode[cell.ch];
  if (glyph == 0) glyph = U' ';
  const wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
  const int foreground = cell.attr & 0x0F;
  const int background = (cell.attr >> 4) & 0x07;
  attr_t attrs = (cell.attr & 0x80) != 0 ? A_BLINK : A_NORMAL;
  short pair = 0;
  switch (colourMode_) {
    case ColourMode::None:
      if (foreground >= 8) attrs |= A_BOLD;
      // Without colours, black on a coloured background, such as 0x70, is the case shown in
      // reverse.
      if (background != 0 && foreground == 0) attrs |= A_REVERSE;
      break;
    case ColourMode::Eight:
      if (foreground >= 8) attrs |= A_BOLD;
      pair = PairFor(foreground & 7, background);
      break;
    case ColourMode::Sixteen:
    case ColourMode::Palette256:
      pair = PairFor(foreground, background);
      break;
  }
  if (pair < 0) pair = 0;
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  // The model counts rows and columns from 1, curses from 0.
  mvadd_wch(row - 1, column - 1, &cc);
}

void TerminalFrontend::Draw(const TextScreen& screen) {
  if (LINES < kScreenRows || COLS < kScreenColumns) {
    // The notice is drawn once and stays until the window is large enough or HandleResize clears
    // the flag to redraw it at the new size.
    if (!showingNotice_) {
      erase();
      attrset(A_NORMAL);
      mvaddnstr(0, 0, kEnlargeNotice, COLS);
      curs_set(0);
      cursorVisibility_ = 0;
      refresh();
      showingNotice_ = true;
      shownValid_ = false;
    }
    return;
  }
  if (showingNotice_) {
    erase();
    showingNotice_ = false;
    shownValid_ = false;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      Cell& shown = shown_[(row - 1) * kScreenColumns + (column - 1)];
      if (shownValid_ && shown == cell) continue;
      DrawCell(column, row, cell);
      shown = cell;
    }
  }
  shownValid_ = true;
  const int visibility = screen.CursorVisible() ? 1 : 0;
  if (visibility != cursorVisibility_) {
    curs_set(visibility);
    cursorVisibility_ = visibility;
  }
  // The cell updates moved the curses cursor, so it is put where the model has it just before the
  // refresh.
  move(screen.CursorRow() - 1, screen.CursorColumn() - 1);
  refresh();
}

void TerminalFrontend::PresentGraphics(const Framebuffer& framebuffer) {
  if (finished_) return;
  // No text cursor over the picture; the next text present shows it again as the model says.
  curs_set(0);
  cursorVisibility_ = 0;
  refresh();
  inGraphics_ = true;
  sixel_.Show(framebuffer);
}

void TerminalFrontend::EndGraphics() {
  if (!inGraphics_) return;
  inGraphics_ = false;
  sixel_.Clear();
  // The picture went to the terminal behind curses' back, so curses is told to repaint everything
  // rather than trust its own record of the screen.
  clearok(curscr, TRUE);
  shownValid_ = false;
}

void TerminalFrontend::Present(const TextScreen& screen) {
  // Copied even while graphics are up or after the end, so that later redraws have the latest
  // text.
  model_ = screen;
  haveModel_ = true;
  if (finished_ || inGraphics_) return;
  if (g_resized) HandleResize();
  Draw(model_);
}

void TerminalFrontend::HandleResize() {
  // Cleared before the size is read: a further change arriving meanwhile sets it again and is
  // handled next time.
  g_resized = 0;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  erase();
  clearok(stdscr, TRUE);
  shownValid_ = false;
  showingNotice_ = false;
  if (haveModel_) {
    Draw(model_);
  } else {
    refresh();
  }
}

void TerminalFrontend::DecodeFunctionKey(int code) {
  auto extended = [&](std::uint8_t scanCode) { keys_.push_back(Key{0, scanCode}); };
  if (code >= KEY_F(1) && code <= KEY_F(10)) {
    // F1 to F10 have consecutive scan codes, so F3 gives 59 + 2 = 61; F11 and F12 lie apart and
    // need their own cases.
    extended(static_cast<std::uint8_t>(scan::F1 + (code - KEY_F(1))));
    return;
  }
  switch (code) {
    case KEY_F(11): extended(scan::F11); break;
    case KEY_F(12): extended(scan::F12); break;
    case KEY_HOME: extended(scan::Home); break;
    case KEY_UP: extended(scan::Up); break;
    case KEY_PPAGE: extended(scan::PageUp); break;
    case KEY_LEFT: extended(scan::Left); break;
    case KEY_RIGHT: extended(scan::Right); break;
    case KEY_END: extended(scan::End); break;
    case KEY_DOWN: extended(scan::Down); break;
    case KEY_NPAGE: extended(scan::PageDown); break;
    case KEY_IC: extended(scan::Insert); break;
    case KEY_DC: extended(scan::Delete); break;
    case KEY_BACKSPACE: keys_.push_back(Key{8, 0}); break;
    case KEY_ENTER: keys_.push_back(Key{13, 0}); break;
    case KEY_RESIZE: g_resized = 1; break;
    default: break;  // other keys give nothing
  }
}

void TerminalFrontend::DecodeCharacter(std::uint32_t c) {
  // Many terminals send DEL for the Backspace key, so it is taken as 8. Other control characters
  // pass unchanged, and a character outside code page 437 gives no key.
  if (c == 127) {
    keys_.push_back(Key{8, 0});
  } else if (c < 32) {
    keys_.push_back(Key{static_cast<std::uint8_t>(c), 0});
  } else {
    bool found = false;
    const std::uint8_t code = UnicodeToCp437(static_cast<char32_t>(c), found);
    if (found) keys_.push_back(Key{code, 0});
  }
}

void TerminalFrontend::ReadAvailable() {
  for (;;) {
    wint_t c = 0;
    const int kind = get_wch(&c);
    if (kind == ERR) return;
    if (kind == KEY_CODE_YES)
      DecodeFunctionKey(static_cast<int>(c));
    else
      DecodeCharacter(static_cast<std::uint32_t>(c));
  }
}

// Reads first because curses may already hold input that poll cannot see. Returns after at most
// one wait, with or without a key; the callers loop and keep the time.
void TerminalFrontend::Pump(int timeoutMs) {
  if (g_resized) HandleResize();
  const std::size_t queued = keys_.size();
  ReadAvailable();
  if (keys_.size() > queued || TerminationSignalPending() || timeoutMs == 0) return;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  const int ready = poll(fds, SignalWakeFd() >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) return;  // interrupted by a signal: the caller looks at the flags
  // An undrained pipe would make every later poll return at once.
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) DrainSignalWake();
  if (g_resized) HandleResize();
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    const std::size_t before = keys_.size();
    ReadAvailable();
    // A hang-up or error without a key ends the input immediately. Plain empty wakes are counted
    // since the last one that gave a key, and the 101st ends it.
    if (keys_.size() > before) {
      emptyWakes_ = 0;
    } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || ++emptyWakes_ > 100) {
      // The terminal has hung up, or is readable again and again without giving a key.
      throw RunEnd{RunEnd::Kind::InputEnded, 255, {}};
    }
  }
}

// Queued keys are delivered before a pending signal is reported. A resize does not restart the
// time: woken 200 ms into a 500 ms wait, it waits the remaining 300.
std::optional<Key> TerminalFrontend::WaitForKey(int timeoutMs) {
  const std::int64_t deadline = MonotonicMilliseconds() + timeoutMs;
  for (;;) {
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (TerminationSignalPending()) return std::nullopt;
    int wait = -1;
    if (timeoutMs >= 0) {
      const std::int64_t left = deadline - MonotonicMilliseconds();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    Pump(wait);
    if (keys_.empty() && timeoutMs >= 0 && MonotonicMilliseconds() >= deadline)
      return std::nullopt;
  }
}

void TerminalFrontend::Sleep(int milliseconds) {
  // Waits on the keyboard and the signals, so a break or a signal cuts the pause short.
  const std::int64_t deadline = MonotonicMilliseconds() + milliseconds;
  for (;;) {
    if (TerminationSignalPending()) return;
    // Keys stay queued for the next WaitForKey. A break typed before the pause began also ends it;
    // other keys wake Pump, and the loop waits out the rest.
    for (const Key& key : keys_)
      if (key.code == kBreakKey && key.scan == 0) return;
    const std::int64_t left = deadline - MonotonicMilliseconds();
    if (left <= 0) return;
    Pump(static_cast<int>(left));
  }
}

void TerminalFrontend::Bell() {
  if (!finished_) beep();
}

bool TerminalFrontend::SignalPending() { return TerminationSignalPending(); }

}  // namespace vortan
