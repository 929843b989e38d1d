// The real program in a terminal that draws sixel images: xterm in its VT340 mode on a
// virtual X server. The opening screen must come as a picture (cyan background, the dark grey
// frame where the picture puts it), a key must bring the text dialog in its place, and Ctrl-C
// must end the run with code 255. What the terminal shows is read from screenshots of the
// X server; every wait polls them with a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/case_runner.h"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kWaitMs = 10000;  // for each thing the test waits for
constexpr int kPollMs = 40;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

/// The full path of an executable found on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

/// This process's environment with the given variables removed and the given ones set.
std::vector<std::string> Environment(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const auto named = [&](const std::string& s) { return s.substr(0, s.find('=')) == name; };
    if (std::find(drop.begin(), drop.end(), name) == drop.end() &&
        std::none_of(set.begin(), set.end(), named))
      env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

/// A child process that is ended (SIGTERM, then SIGKILL) when the object goes.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// Starts argv[0] (a full path) in cwd with env; its standard output goes to outFd and its
  /// standard error to errFd (each /dev/null when -1).
  bool Start(std::vector<std::string> argv, std::vector<std::string> env, const std::string& cwd,
             int outFd = -1, int errFd = -1) {
    std::vector<char*> args = Pointers(argv), envp = Pointers(env);
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here on: the test process may have threads.
      ::dup2(devnull, 0);
      ::dup2(outFd >= 0 ? outFd : devnull, 1);
      ::dup2(errFd >= 0 ? errFd : devnull, 2);
      for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD}) ::signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (devnull >= 0) ::close(devnull);
    return pid_ > 0;
  }

  /// Waits up to timeoutMs for the child to end: its exit code (128 + signal after a
  /// signal), or nullopt while it still runs.
  std::optional<int> Wait(int timeoutMs) {
    if (done_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) {
        done_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (MsLeft(deadline) == 0) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  void Stop() {
    if (pid_ <= 0 || done_) return;
    ::kill(pid_, SIGTERM);
    if (!Wait(3000)) {
      ::kill(pid_, SIGKILL);
      Wait(3000);
    }
  }

  /// Stops the child and makes the object ready for another Start.
  void Reset() {
    Stop();
    pid_ = -1;
    done_ = false;
  }

  bool Running() { return pid_ > 0 && !Wait(0).has_value(); }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = 0;
};

/// Runs a short command to its end and returns its standard output, or nullopt when it
/// failed or took longer than timeoutMs.
std::optional<std::string> Capture(std::vector<std::string> argv, const std::vector<std::string>& env,
                                   int timeoutMs = 5000) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Child child;
  const bool started = child.Start(std::move(argv), env, "/", fds[1]);
  ::close(fds[1]);
  std::string out;
  const auto deadline = Clock::now() + milliseconds(timeoutMs);
  char buf[1 << 16];
  for (bool open = started; open;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) break;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      open = false;
  }
  ::close(fds[0]);
  const auto rc = child.Wait(MsLeft(deadline));
  if (!rc || *rc != 0) return std::nullopt;
  return out;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

/// Sixel colours travel as percentages, so a colour of the picture comes back within a
/// step or two of its 0..255 value.
bool Near(Rgb a, Rgb b) {
  constexpr int kTolerance = 3;
  return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance &&
         std::abs(a.b - b.b) <= kTolerance;
}

std::string Show(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

constexpr Rgb kCyan{0, 170, 170}, kDarkGrey{85, 85, 85}, kBlue{0, 0, 170};

/// A screenshot of the X server, read from xwd's dump format (ZPixmap, TrueColor).
class Shot {
 public:
  /// Parses an xwd dump; false (with the reason in error) on a form it does not read.
  bool Parse(const std::string& d, std::string& error) {
    const auto card = [&](std::size_t field) -> std::uint32_t {
      const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + field * 4;
      return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    };
    if (d.size() < 100) return (error = "short xwd header"), false;
    const std::uint32_t headerSize = card(0), format = card(2), byteOrder = card(7), bpp = card(11),
                        bytesPerLine = card(12), visualClass = card(13), ncolours = card(19);
    width_ = static_cast<int>(card(4));
    height_ = static_cast<int>(card(5));
    masks_[0] = card(14);
    masks_[1] = card(15);
    masks_[2] = card(16);
    if (card(1) != 7 || format != 2 || (bpp != 32 && bpp != 24) || visualClass != 4)
      return (error = "xwd dump not a TrueColor ZPixmap of 24 or 32 bits"), false;
    const std::size_t start = headerSize + std::size_t{ncolours} * 12;
    if (d.size() < start + std::size_t{bytesPerLine} * static_cast<std::size_t>(height_))
      return (error = "xwd dump shorter than its image"), false;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), {});
    const auto* image = reinterpret_cast<const unsigned char*>(d.data()) + start;
    const std::size_t step = bpp / 8;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const unsigned char* p = image + std::size_t{bytesPerLine} * static_cast<std::size_t>(y) +
                                 step * static_cast<std::size_t>(x);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < step; ++k)
          v |= std::uint32_t{p[k]} << (8 * (byteOrder == 0 ? k : step - 1 - k));
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)] = Rgb{Channel(v, 0), Channel(v, 1), Channel(v, 2)};
      }
    }
    return true;
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{-100, -100, -100};
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
  }

  /// Number of pixels of the rectangle (x, y, w, h) near colour.
  long Count(int x0, int y0, int w, int h, Rgb colour) const {
    long n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += Near(At(x, y), colour) ? 1 : 0;
    return n;
  }

  /// Writes the shot as a binary PPM, for a look after a failure.
  void SavePpm(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (const Rgb& c : pixels_) {
      const char rgb[3] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
      out.write(rgb, 3);
    }
  }

 private:
  int Channel(std::uint32_t v, int i) const {
    const std::uint32_t mask = masks_[i];
    if (mask == 0) return 0;
    const int shift = __builtin_ctz(mask);
    const std::uint32_t max = mask >> shift;
    return static_cast<int>((((v & mask) >> shift) * 255 + max / 2) / max);
  }

  int width_ = 0, height_ = 0;
  std::uint32_t masks_[3] = {};
  std::vector<Rgb> pixels_;
};

/// The xterm window's text area on the screen, in pixels.
struct TextArea {
  int x = 0, y = 0, width = 0, height = 0;
};

/// Where the opening picture must be: the 640x480 picture at the largest whole multiple that
/// the text area holds, centred across its top.
/// The picture's frame as the screen shows it: the box around the dark grey pixels of the
/// text area, and whether each of its four sides is dark grey all along.
struct FrameSeen {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool sidesWhole = false;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

FrameSeen FindFrame(const Shot& shot, const TextArea& area) {
  FrameSeen f;
  f.left = area.x + area.width;
  f.top = area.y + area.height;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x)
      if (Near(shot.At(x, y), kDarkGrey)) {
        f.left = std::min(f.left, x);
        f.right = std::max(f.right, x);
        f.top = std::min(f.top, y);
        f.bottom = std::max(f.bottom, y);
      }
  if (f.right < f.left || f.bottom < f.top) return f;
  bool whole = true;
  for (int x = f.left; x <= f.right; ++x)
    whole = whole && Near(shot.At(x, f.top), kDarkGrey) && Near(shot.At(x, f.bottom), kDarkGrey);
  for (int y = f.top; y <= f.bottom; ++y)
    whole = whole && Near(shot.At(f.left, y), kDarkGrey) && Near(shot.At(f.right, y), kDarkGrey);
  f.sidesWhole = whole;
  return f;
}

constexpr int kInternalBorder = 2;  // xterm's -b, between the window's edge and its text

class SixelTerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xterm", "xwd", "xdotool"}) {
      tools_.push_back(FindOnPath(tool));
      if (tools_.back().empty())
        GTEST_SKIP() << tool << " is not installed: the sixel terminal test needs Xvfb, xterm, "
                     << "xwd (x11-apps) and xdotool";
    }
    tmp_ = std::make_unique<TempDir>("sixel");
    const std::string root = tmp_->path();
    ASSERT_EQ(::mkdir((root + "/work").c_str(), 0755), 0);
    std::ofstream(root + "/CONFIG.KT", std::ios::binary) << "..\r\nwork\r\n";
    std::ofstream(root + "/work/F1.DAT", std::ios::binary) << "P\r\nF\r\n0\r\n1\r\n1\r\n0\r\nPP\r\n";
    logFd_ = ::open((root + "/x.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(logFd_, 0);
    ASSERT_TRUE(StartXServer()) << "no virtual X server could be started; see " << root << "/x.log";
  }

  void TearDown() override {
    if (HasFailure() && tmp_ != nullptr) {
      if (last_.Width() > 0) last_.SavePpm(tmp_->path() + "/last-screen.ppm");
      std::cout << "the last screenshot is " << tmp_->path() << "/last-screen.ppm; the X server's and "
                << "xterm's messages are in x.log, the program's error output in stderr.txt\n";
    }
    xterm_.Stop();
    xserver_.Stop();
    if (logFd_ >= 0) ::close(logFd_);
  }

  const std::string& Xvfb() const { return tools_[0]; }
  const std::string& Xterm() const { return tools_[1]; }
  const std::string& Xwd() const { return tools_[2]; }
  const std::string& Xdotool() const { return tools_[3]; }

  /// Starts Xvfb on a display of :90 to :99 whose lock file is absent (then :100 on, should
  /// all of those be taken), trying the next one when another server took it first. Xvfb's
  /// lock file settles such a race before a server touches any socket (-displayfd would skip
  /// the lock file, so it is not used). The server is ready
  /// once its lock file names it and an X client gets through: its socket takes connections
  /// a little before it lets local clients in. -noreset: without it the server resets when
  /// that client leaves, and turns away whoever connects meanwhile.
  bool StartXServer() {
    std::vector<int> candidates;
    const int first = static_cast<int>(::getpid() % 10);
    for (int i = 0; i < 10; ++i) candidates.push_back(90 + (first + i) % 10);
    for (int n = 100; n < 200; ++n) candidates.push_back(n);
    for (int n : candidates) {
      if (::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
      xserver_.Reset();
      if (!xserver_.Start({Xvfb(), ":" + std::to_string(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                           "-noreset"},
                          Environment({}, {}), "/", logFd_, logFd_))
        return false;
      const auto deadline = Clock::now() + milliseconds(kWaitMs);
      while (xserver_.Running() && MsLeft(deadline) > 0) {
        if (LockHolder(n) == xserver_.Pid()) {
          display_ = ":" + std::to_string(n);
          if (Tool({Xdotool(), "getdisplaygeometry"})) return true;
        }
        std::this_thread::sleep_for(milliseconds(20));
      }
    }
    return false;
  }

  /// The process id in display n's lock file, or -1.
  static pid_t LockHolder(int n) {
    std::ifstream in("/tmp/.X" + std::to_string(n) + "-lock");
    long pid = -1;
    return in >> pid ? static_cast<pid_t>(pid) : -1;
  }

  std::vector<std::string> XEnvironment() const {
    return Environment({"DISPLAY", "COLUMNS", "LINES", "WINDOWID", "TMUX", "STY", "XAUTHORITY"},
                       {"DISPLAY=" + display_, "LC_ALL=C.UTF-8"});
  }

  /// Starts xterm as a VT340 (sixel images) running the program through a shell that writes
  /// the program's exit code to the file rc. The text colours are the VGA ones.
  bool StartTerminal(const std::vector<std::string>& font) {
    const std::string quoted = "'" + std::string(VORTAN_COMB_PATH) + "'";
    std::vector<std::string> argv = {Xterm(), "-ti", "vt340", "-tn", "xterm"};
    argv.insert(argv.end(), font.begin(), font.end());
    argv.insert(argv.end(), {"-bw",
                                     "0",
                                     "-b",
                                     std::to_string(kInternalBorder),
                                     "-geometry",
                                     "80x25+0+0",
                                     "-xrm",
                                     "XTerm*allowSendEvents: true"});
    static const char* const kVga[16] = {
        "00/00/00", "aa/00/00", "00/aa/00", "aa/55/00", "00/00/aa", "aa/00/aa", "00/aa/aa", "aa/aa/aa",
        "55/55/55", "ff/55/55", "55/ff/55", "ff/ff/55", "55/55/ff", "ff/55/ff", "55/ff/ff", "ff/ff/ff"};
    for (int i = 0; i < 16; ++i)
      argv.insert(argv.end(), {"-xrm", "XTerm*color" + std::to_string(i) + ": rgb:" + kVga[i]});
    argv.insert(argv.end(), {"-e", "sh", "-c", quoted + " 2>stderr.txt; echo $? > rc"});
    return xterm_.Start(argv, XEnvironment(), tmp_->path(), logFd_, logFd_);
  }

  std::optional<std::string> Tool(std::vector<std::string> argv) {
    return Capture(std::move(argv), XEnvironment());
  }

  /// Waits until xterm's window is mapped; its id, or "" on timeout.
  std::string WaitForWindow() {
    const auto deadline = Clock::now() + milliseconds(kWaitMs);
    while (MsLeft(deadline) > 0 && xterm_.Running()) {
      if (auto out = Tool({Xdotool(), "search", "--onlyvisible", "--class", "xterm"}); out && !out->empty())
        return out->substr(0, out->find('\n'));
      std::this_thread::sleep_for(milliseconds(kPollMs));
    }
    return {};
  }

  /// The text area of the window, from its geometry (no window manager: no decorations).
  std::optional<TextArea> TextAreaOf(const std::string& window) {
    auto out = Tool({Xdotool(), "getwindowgeometry", "--shell", window});
    if (!out) return std::nullopt;
    std::istringstream lines(*out);
    std::string line;
    int x = -1, y = -1, w = -1, h = -1;
    while (std::getline(lines, line)) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (name == "X") x = value;
      if (name == "Y") y = value;
      if (name == "WIDTH") w = value;
      if (name == "HEIGHT") h = value;
    }
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return std::nullopt;
    return TextArea{x + kInternalBorder, y + kInternalBorder, w - 2 * kInternalBorder,
                    h - 2 * kInternalBorder};
  }

  /// Takes screenshots until seen(shot) holds; false on timeout or when xterm ended. The last
  /// shot stays in last_.
  bool WaitForScreen(const std::function<bool(const Shot&)>& seen) {
    const auto deadline = Clock::now() + milliseconds(kWaitMs);
    do {
      if (auto dump = Tool({Xwd(), "-root", "-silent"})) {
        std::string error;
        Shot shot;
        if (!shot.Parse(*dump, error)) {
          ADD_FAILURE() << error;
          return false;
        }
        last_ = std::move(shot);
        if (seen(last_)) return true;
      }
      std::this_thread::sleep_for(milliseconds(kPollMs));
    } while (MsLeft(deadline) > 0 && xterm_.Running());
    return false;
  }

  bool SendKey(const std::string& window, const std::string& key) {
    return Tool({Xdotool(), "key", "--window", window, key}).has_value();
  }

  std::string FileText(const std::string& name) const {
    std::ifstream in(tmp_->path() + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<std::string> tools_;
  std::unique_ptr<TempDir> tmp_;
  int logFd_ = -1;
  std::string display_;
  Child xserver_;  // declared before xterm_: xterm goes first
  Child xterm_;
  Shot last_;
};

/// The fonts the picture is checked with: a large one (the text area holds more than 640x480)
/// and xterm's default (6x13 cells: 484x329 pixels for 80x25).
struct FontCase {
  const char* name;
  std::vector<std::string> args;
};

class SixelPicture : public SixelTerminalRun, public ::testing::WithParamInterface<FontCase> {};

TEST_P(SixelPicture, OpeningPictureThenDialogThenBreakEndsWith255) {
  ASSERT_TRUE(StartTerminal(GetParam().args));
  const std::string window = WaitForWindow();
  ASSERT_FALSE(window.empty()) << "no xterm window appeared on " << display_;
  const auto area = TextAreaOf(window);
  ASSERT_TRUE(area.has_value()) << "no geometry for window " << window;

  // (1) The opening screen. Wait until the frame is on the screen with its four sides whole
  // (sixel bands arrive from the top, so the bottom side comes last) and the margins beside
  // the picture show the background colour; then check the picture in that shot. The margins
  // are part of the wait: xterm may paint its text cursor for a moment before the image.
  FrameSeen frame;
  const auto marginsCyan = [&](const Shot& shot, const FrameSeen& f) {
    const int leftMargin = f.left - area->x, rightMargin = area->x + area->width - 1 - f.right;
    return shot.Count(area->x, area->y, leftMargin, f.bottom - area->y, kCyan) == long{leftMargin} * (f.bottom - area->y) &&
           shot.Count(f.right + 1, area->y, rightMargin, f.bottom - area->y, kCyan) ==
               long{rightMargin} * (f.bottom - area->y);
  };
  const bool shown = WaitForScreen([&](const Shot& shot) {
    frame = FindFrame(shot, *area);
    return frame.sidesWhole && frame.Height() > area->height / 2 && marginsCyan(shot, frame);
  });
  ASSERT_TRUE(shown) << "no whole frame in a " << area->width << "x" << area->height << " text area: box ("
                     << frame.left << "," << frame.top << ")-(" << frame.right << "," << frame.bottom
                     << "), sides whole: " << frame.sidesWhole;
  // The whole frame line stands inside the text area, at the largest 4:3 that fits it.
  EXPECT_GE(frame.left, area->x);
  EXPECT_LT(frame.bottom, area->y + area->height) << "the frame's bottom line is cut off";
  const double ratio = double(frame.Width()) / frame.Height();
  EXPECT_NEAR(ratio, 4.0 / 3.0, 0.02) << frame.Width() << "x" << frame.Height();
  EXPECT_TRUE(frame.Height() >= area->height * 95 / 100 || frame.Width() >= area->width * 95 / 100)
      << "a " << frame.Width() << "x" << frame.Height() << " frame in a " << area->width << "x"
      << area->height << " text area";
  long otherColour = 0;
  std::string firstOther;
  for (int y = frame.top; y <= frame.bottom; ++y)
    for (int x = area->x; x < area->x + area->width; ++x) {
      const Rgb c = last_.At(x, y);
      if (Near(c, kCyan) || Near(c, kDarkGrey)) continue;
      if (otherColour++ == 0) firstOther = Show(c) + " at (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  EXPECT_EQ(otherColour, 0) << "picture pixels neither cyan nor dark grey, the first " << firstOther;
  EXPECT_GT(last_.Count(frame.left, frame.top, frame.Width(), frame.Height(), kCyan),
            long{frame.Width()} * frame.Height() * 8 / 10)
      << "the cyan background does not fill the picture";

  // (2) A key ends the opening screen: the counts dialog comes on its blue background and no
  // cyan of the picture stays.
  const long areaPixels = long{area->width} * area->height;
  ASSERT_TRUE(SendKey(window, "Return"));
  const bool dialog = WaitForScreen([&](const Shot& shot) {
    return shot.Count(area->x, area->y, area->width, area->height, kBlue) > areaPixels * 3 / 4 &&
           shot.Count(area->x, area->y, area->width, area->height, kCyan) == 0;
  });
  EXPECT_TRUE(dialog) << "the dialog did not replace the picture: of " << areaPixels << " pixels "
                      << last_.Count(area->x, area->y, area->width, area->height, kBlue) << " blue, "
                      << last_.Count(area->x, area->y, area->width, area->height, kCyan) << " cyan";

  // (3) Ctrl-C ends the run with the break's exit code, and xterm closes after the shell.
  // xdotool may report a failure here: the window can be gone before it releases the keys.
  SendKey(window, "ctrl+c");
  const auto deadline = Clock::now() + milliseconds(kWaitMs);
  while (FileText("rc").empty() && MsLeft(deadline) > 0) std::this_thread::sleep_for(milliseconds(kPollMs));
  EXPECT_EQ(FileText("rc"), "255\n") << "error output: " << FileText("stderr.txt");
  EXPECT_EQ(xterm_.Wait(MsLeft(deadline) + 1000), std::optional<int>(0))
      << "xterm did not end after the program";
}

INSTANTIATE_TEST_SUITE_P(Fonts, SixelPicture,
                         ::testing::Values(FontCase{"LargeFont", {"-fa", "Monospace", "-fs", "12"}},
                                           FontCase{"DefaultFont", {}}),
                         [](const ::testing::TestParamInfo<FontCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
