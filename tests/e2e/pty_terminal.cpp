/*
 * Runs a program on a pseudo-terminal and keeps the screen it draws in a libvterm emulator, so
 * that tests can type, wait for text and read back characters and colours. Start forks the child;
 * from then on output moves only when a waiting method calls Pump, which reads the master side and
 * hands the bytes to Feed and so to the emulator. Keys and the emulator's own replies travel the
 * other way, through PtyCallbacks::Output. The master descriptor turns to -1 once the child's side
 * is closed, and the waiting loops rely on that to stop. Rows and columns count from 1 towards
 * callers and from 0 towards libvterm.
 */
#include "e2e/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". Less than a
// millisecond left counts as none.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The leading byte carries the length and the top bits, the others six bits each: U+00E7 becomes
// 0xC0 | 3 = 0xC3 and 0x80 | 0x27 = 0xA7.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Expects well-formed UTF-8 and does not check it, though a sequence cut short by the end of the
// string is not read past. For 0xC3 0xA7 the lead byte announces one more byte and gives 3, and (3
// << 6) | 0x27 = 0xE7.
std::vector<std::uint32_t> DecodeUtf8(std::string_view s) {
  std::vector<std::uint32_t> cps;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    cps.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return cps;
}

// An RGB value and, in colour, the text-screen number from 0 to 15 that it stands for; several
// entries share a number.
struct Rgb {
  int r, g, b, colour;
};

// Each text-screen colour as the VGA shows it and as terminals commonly render it (the xterm
// and libvterm 16-colour palettes), so that a program using either the 16 indexed colours or
// RGB values close to the VGA's is read back as the same colour number.
constexpr std::array<Rgb, 48> kPalettes{{
    {0, 0, 0, 0},       {0, 0, 170, 1},     {0, 170, 0, 2},     {0, 170, 170, 3},
    {170, 0, 0, 4},     {170, 0, 170, 5},   {170, 85, 0, 6},    {170, 170, 170, 7},
    {85, 85, 85, 8},    {85, 85, 255, 9},   {85, 255, 85, 10},  {85, 255, 255, 11},
    {255, 85, 85, 12},  {255, 85, 255, 13}, {255, 255, 85, 14}, {255, 255, 255, 15},
    // libvterm
    {0, 0, 0, 0},       {0, 0, 224, 1},     {0, 224, 0, 2},     {0, 224, 224, 3},
    {224, 0, 0, 4},     {224, 0, 224, 5},   {224, 224, 0, 6},   {224, 224, 224, 7},
    {128, 128, 128, 8}, {64, 64, 255, 9},   {64, 255, 64, 10},  {64, 255, 255, 11},
    {255, 64, 64, 12},  {255, 64, 255, 13}, {255, 255, 64, 14}, {255, 255, 255, 15},
    // xterm
    {0, 0, 0, 0},       {0, 0, 238, 1},     {0, 205, 0, 2},     {0, 205, 205, 3},
    {205, 0, 0, 4},     {205, 0, 205, 5},   {205, 205, 0, 6},   {229, 229, 229, 7},
    {127, 127, 127, 8}, {92, 92, 255, 9},   {0, 255, 0, 10},    {0, 255, 255, 11},
    {255, 0, 0, 12},    {255, 0, 255, 13},  {255, 255, 0, 14},  {255, 255, 255, 15},
}};

}  // namespace

// Takes the smallest squared distance over all three palettes; on a tie the earlier entry wins.
// The extra palettes matter: libvterm's (224, 224, 0) matches exactly as 6, whereas among the VGA
// values alone (255, 255, 85) would be nearest and give 14.
int NearestTextColour(int r, int g, int b) {
  int best = 0;
  long bestDistance = LONG_MAX;
  for (const Rgb& p : kPalettes) {
    long d = long(p.r - r) * (p.r - r) + long(p.g - g) * (p.g - g) + long(p.b - b) * (p.b - b);
    if (d < bestDistance) {
      bestDistance = d;
      best = p.colour;
    }
  }
  return best;
}

// libvterm takes plain function pointers, so these are static and find their terminal through the
// user pointer registered in the constructor.
struct PtyCallbacks {
  static void Output(const char* s, size_t len, void* user) {
    auto* t = static_cast<PtyTerminal*>(user);
    // write may accept only part of the bytes, so the loop goes on with the rest. With the master
    // closed, or on an error other than the two retried, the remaining bytes are dropped without a
    // report.
    while (len > 0 && t->master_ >= 0) {
      ssize_t n = write(t->master_, s, len);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      s += n;
      len -= static_cast<size_t>(n);
    }
  }
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* t = static_cast<PtyTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) t->cursorVisible_ = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) t->altScreen_ = val->boolean != 0;
    return 1;
  }
};

namespace {
// The entries are positional and must follow libvterm's own order of callbacks, in which the
// fourth is settermprop.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, &PtyCallbacks::SetTermProp, nullptr, nullptr, nullptr, nullptr};
}

PtyTerminal::PtyTerminal(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &PtyCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  // Without this libvterm keeps no alternate buffer and ignores a program's switch to it, so
  // altScreen_ would not change.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  // libvterm wants a reset before the screen is used. Coming after the callbacks are set, it also
  // reports the initial cursor state to SetTermProp.
  vterm_screen_reset(screen_, 1);
}

PtyTerminal::~PtyTerminal() {
  // Once the child has been reaped its pid may belong to another process, hence the test of
  // exited_. The waitpid after the kill leaves no zombie.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

bool PtyTerminal::Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workingDirectory) {
  PtyOptions options;
  options.rows = rows_;
  options.cols = cols_;
  return Start(program, args, workingDirectory, options);
}

bool PtyTerminal::Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workingDirectory, const PtyOptions& options) {
  if (options.rows != rows_ || options.cols != cols_) {
    rows_ = options.rows;
    cols_ = options.cols;
    vterm_set_size(vt_, rows_, cols_);
  }
  vterm_set_utf8(vt_, options.utf8 ? 1 : 0);
  cellWidth_ = options.cellWidth;
  cellHeight_ = options.cellHeight;
  // Programs work out the size of a cell from the pixel fields: 80 columns of 8 pixels are
  // reported as 640. A cell size of 0 reports no pixel size.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  size.ws_xpixel = static_cast<unsigned short>(cols_ * cellWidth_);
  size.ws_ypixel = static_cast<unsigned short>(rows_ * cellHeight_);
  // The child gets the slave side as its controlling terminal and as standard input, output and
  // error, with the window size already set when it starts.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Ignored signals and the blocked-signal mask survive exec, so without this the program would
    // inherit whatever the test process had set.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    // Descriptors inherited from the test process, such as the master of another terminal, would
    // otherwise stay open in the child and could hide that terminal's closing.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (options.term)
      setenv("TERM", options.term->c_str(), 1);
    else
      unsetenv("TERM");
    setenv("LC_ALL", options.locale.c_str(), 1);
    // Opened after chdir, so a relative path is taken from workingDirectory.
    if (!options.stderrPath.empty()) {
      const int fd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
      close(fd);
    }
    std::vector<char*> argv;
    // With a wrapper, its first word becomes the program executed and the tested program just an
    // argument. execv does not search PATH, so that first word has to be a path.
    for (const auto& w : options.wrapper) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. Start has already returned true in the parent by then, so the
    // failure shows up as exit code 127 from WaitForExit. _exit skips the exit handlers and stream
    // buffers copied from the parent.
    _exit(127);
  }
  // Keeps programs started later from inheriting the master, which would hold this terminal open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  return true;
}

void PtyTerminal::Feed(const char* bytes, std::size_t n) {
  // A positive cell width is what switches the sixel handling on; without it the emulator sees the
  // output unchanged.
  if (cellWidth_ > 0) {
    const std::string rest = TakeSixelTraffic(bytes, n);
    vterm_input_write(vt_, rest.data(), rest.size());
  } else {
    vterm_input_write(vt_, bytes, n);
  }
  vterm_screen_flush_damage(screen_);
}

// Takes graphics queries and device control strings out of the output and returns the rest for the
// emulator. Queries are answered at once, and being removed they cannot draw a second answer from
// libvterm. A sequence cut off at the end of a reading waits in heldBack_ and is put in front of
// the next one.
std::string PtyTerminal::TakeSixelTraffic(const char* bytes, std::size_t n) {
  const std::string text = heldBack_ + std::string(bytes, n);
  // Pump has already added n to bytesRead_. With 1000 bytes read in all, 100 of them new and 3
  // held back, the text begins at offset 897.
  const std::size_t start = bytesRead_ - n - heldBack_.size();  // text[0]'s place in the output
  heldBack_.clear();
  const std::string cellSize = "\x1b[6;" + std::to_string(cellHeight_) + ";" + std::to_string(cellWidth_) + "t";
  const struct {
    std::string_view query, reply;
  } answers[] = {
      {"\x1b[c", "\x1b[?63;1;2;4;6;9;15;16;22;28c"},
      {"\x1b[16t", cellSize},
      {"\x1b[?2;1;0S", "\x1b[?2;3;0S"},  // the largest image: refused
  };
  std::string rest;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\x1b') {
      rest += text[i++];
      continue;
    }
    const std::string_view from = std::string_view(text).substr(i);
    bool taken = false, partial = false;
    for (const auto& a : answers) {
      if (from.substr(0, a.query.size()) == a.query) {
        SendRaw(a.reply);
        i += a.query.size();
        taken = true;
        break;
      }
      // What is left could still grow into this query: a reading that ends in "\x1b[1" may
      // continue as "\x1b[16t".
      if (from.size() < a.query.size() && a.query.substr(0, from.size()) == from) partial = true;
    }
    if (taken) continue;
    if (from.size() >= 2 && from[1] == 'P') {  // a device control string: a sixel image
      const std::size_t end = from.find("\x1b\\");
      if (end == std::string_view::npos) {
        partial = true;
      } else {
        // Stored with its introducer and terminator, along with its offset in the whole output, so
        // an image can be placed relative to other output.
        images_.push_back({std::string(from.substr(0, end + 2)), start + i});
        i += end + 2;
        continue;
      }
    }
    if (partial || from.size() < 2) {
      // Everything from this escape on is kept, not just the sequence itself, so nothing behind it
      // overtakes it. An unfinished image is searched again from its start with the next reading.
      heldBack_ = std::string(from);
      break;
    }
    rest += text[i++];
  }
  return rest;
}

// True only when bytes arrived and were fed to the emulator. False covers a timeout, an
// interruption and a closed terminal alike, so callers look at master_ to tell the last one apart.
// One call makes a single read of at most 16 KB.
bool PtyTerminal::Pump(int timeoutMs) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  if (r <= 0) return false;
  char buf[16384];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) {
    // Must come before Feed, since TakeSixelTraffic computes offsets from the new total.
    bytesRead_ += static_cast<std::size_t>(n);
    Feed(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  // EIO: every holder of the slave side has closed it; the child has ended or is ending.
  close(master_);
  master_ = -1;
  return false;
}

void PtyTerminal::Reap(bool block) {
  // A child can be waited for only once; afterwards its status stays in status_.
  if (pid_ <= 0 || exited_) return;
  if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) exited_ = true;
}

// Goes through the emulator's keyboard, which encodes the characters as a terminal would and sends
// them by way of Output. Nothing is read here, so the effect shows only after a waiting method has
// run.
void PtyTerminal::Type(std::string_view utf8) {
  for (std::uint32_t cp : DecodeUtf8(utf8)) vterm_keyboard_unichar(vt_, cp, VTERM_MOD_NONE);
}

void PtyTerminal::SendRaw(std::string_view bytes) { PtyCallbacks::Output(bytes.data(), bytes.size(), this); }

void PtyTerminal::Resize(int rows, int cols, int cellWidth, int cellHeight) {
  rows_ = rows;
  cols_ = cols;
  // A negative cell size keeps the present one, while a width of 0 turns the sixel handling off.
  if (cellWidth >= 0) cellWidth_ = cellWidth;
  if (cellHeight >= 0) cellHeight_ = cellHeight;
  vterm_set_size(vt_, rows_, cols_);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  size.ws_xpixel = static_cast<unsigned short>(cols_ * cellWidth_);
  size.ws_ypixel = static_cast<unsigned short>(rows_ * cellHeight_);
  // The kernel announces the new size to the terminal's foreground processes with SIGWINCH. The
  // emulator is resized before that, so it is ready for the redrawn screen.
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::Enter() { vterm_keyboard_key(vt_, VTERM_KEY_ENTER, VTERM_MOD_NONE); }

void PtyTerminal::Ctrl(char letter) {
  // The low five bits give the control code for either case: 'c' (0x63) and 'C' (0x43) both become
  // 3.
  char code = static_cast<char>(letter & 0x1F);
  PtyCallbacks::Output(&code, 1, this);
}

bool PtyTerminal::WaitUntil(const std::function<bool()>& done, int timeoutMs, int quietMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before any reading and again after the read that finds the terminal
  // closed, so the child's last output still counts.
  while (!done()) {
    if (master_ < 0 || MsLeft(deadline) == 0) return false;
    Pump(MsLeft(deadline));
  }
  // The extra quietMs grants a full quiet period even if the condition came true right at the
  // deadline. The result is true whether or not the output settled.
  WaitQuiet(quietMs, MsLeft(deadline) + quietMs);
  return true;
}

// A positive row restricts the search to that row; otherwise the whole screen is searched, where
// text running over a row's end is not found because of the newline between rows.
bool PtyTerminal::WaitForText(std::string_view utf8, int timeoutMs, int row, int quietMs) {
  return WaitUntil(
      [&] {
        if (row > 0) return RowText(row).find(utf8) != std::string::npos;
        return ScreenText().find(utf8) != std::string::npos;
      },
      timeoutMs, quietMs);
}

bool PtyTerminal::WaitForAnyOutput(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Looks at characters only: a screen of coloured spaces still counts as empty.
  auto anything = [&] {
    for (int r = 1; r <= rows_; ++r)
      if (RowText(r).find_first_not_of(' ') != std::string::npos) return true;
    return false;
  };
  while (!anything()) {
    if (master_ < 0 || MsLeft(deadline) == 0) return false;
    Pump(MsLeft(deadline));
  }
  return true;
}

void PtyTerminal::WaitQuiet(int quietMs, int maxMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
  while (master_ >= 0 && MsLeft(deadline) > 0) {
    // Output restarts the quiet period, since each round waits up to quietMs afresh; maxMs bounds
    // the total for a program that keeps on drawing.
    if (!Pump(std::min(quietMs, MsLeft(deadline)))) {
      // Nothing for quietMs (or the master closed).
      return;
    }
  }
}

// Reads until the terminal closes before looking at the process: a child blocked on a full
// terminal buffer could not end, and its last output belongs on the screen. An empty result means
// it had not been seen to end in time.
std::optional<int> PtyTerminal::WaitForExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (master_ >= 0 && MsLeft(deadline) > 0) Pump(MsLeft(deadline));
  if (!exited_) {
    // A pidfd becomes readable when the process ends, so poll can wait for that with a timeout.
    // Where the call is not available, the branch below checks every 10 ms.
    int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (exitFd >= 0) {
      pollfd p{exitFd, POLLIN, 0};
      poll(&p, 1, MsLeft(deadline));
      close(exitFd);
      Reap(false);
    } else {
      while (!exited_ && MsLeft(deadline) > 0) {
        poll(nullptr, 0, 10);
        Reap(false);
      }
    }
  }
  if (!exited_) return std::nullopt;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // Follows the shell's convention, so a child ended by SIGKILL, number 9, gives 137.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return std::nullopt;
}

ScreenCell PtyTerminal::Cell(int col, int row) const {
  ScreenCell out;
  VTermScreenCell cell{};
  VTermPos pos{row - 1, col - 1};
  vterm_screen_get_cell(screen_, pos, &cell);
  // A cell never written holds no character; returning a space keeps the columns of RowText in
  // place.
  if (cell.chars[0] == 0) {
    out.text.push_back(' ');  // (assigning a literal here trips a false -Wrestrict in GCC 12)
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
      AppendUtf8(out.text, cell.chars[i]);
  }
  auto colour = [&](VTermColor c, bool foreground) {
    // Asked before the conversion to RGB, so that a default colour is reported as kDefaultColour
    // and not as the palette entry nearest to it.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
      return kDefaultColour;
    vterm_screen_convert_color_to_rgb(screen_, &c);
    return NearestTextColour(c.rgb.red, c.rgb.green, c.rgb.blue);
  };
  out.fg = colour(cell.fg, true);
  out.bg = colour(cell.bg, false);
  // The colours are returned as they appear on the screen, so callers need not know about the
  // reverse attribute.
  if (cell.attrs.reverse) std::swap(out.fg, out.bg);
  return out;
}

// Keeps the trailing blanks. The result is UTF-8, so a byte offset in it equals a column only as
// long as the characters before it are ASCII.
std::string PtyTerminal::RowText(int row) const {
  std::string s;
  for (int c = 1; c <= cols_; ++c) s += Cell(c, row).text;
  return s;
}

std::string PtyTerminal::ScreenText() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) s += RowText(r) + "\n";
  return s;
}

// Column first, then row, the same order as Cell's parameters.
std::pair<int, int> PtyTerminal::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

}  // namespace e2e
