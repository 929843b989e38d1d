/*
 * Decodes the sixel images made from a known picture and compares them with the colours the
 * framebuffer shows, then tries the terminal side on pseudo-terminals. The encoding and layout
 * tests work on returned strings alone. The update and probe tests hand the slave side to the code
 * under test and read or answer on the master side. For the probes a thread in FakeTerminal gives
 * the replies, and it must be stopped before its record is read.
 */
#include "terminal/sixel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "platform/framebuffer.h"
#include "support/sixel_image.h"

namespace vortan {
namespace {

using testing::Decode;
using testing::Decoded;

// Sixel colours are in percent: within 2 of the 0..255 value.
bool Near(Rgb a, Rgb b) {
  auto close = [](int u, int v) { return std::abs(u - v) <= 2; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// The last line is drawn in entry 3 over the entry 0 background: another index but the same cyan,
// so it shows only where it cuts the yellow diagonal. This tells encoding by shown colour from
// encoding by index.
Framebuffer& TestPicture(Framebuffer& fb) {
  fb.SetPalette(1, 8);
  fb.SetBkColor(3);  // entries 0 and 3 now show the same colour
  fb.SetColor(1);
  fb.SetLineStyle(LineThickness::Thick);
  fb.Line(3, 3, 636, 3);
  fb.SetColor(14);
  fb.Line(0, 479, 639, 0);
  fb.SetColor(3);
  fb.Line(0, 240, 639, 240);
  return fb;
}

TEST(Sixel, EncodesEveryPixelInTheColourItShowsAtAnyScale) {
  Framebuffer fb;
  TestPicture(fb);
  for (auto [w, h] : {std::pair{640, 480}, std::pair{804, 504}, std::pair{320, 241}}) {
    Decoded d;
    ASSERT_TRUE(Decode(EncodeSixel(fb, w, h), d)) << w << "x" << h;
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The centre of each output pixel picks its source pixel. At width 320, x 0 gives 640 /
        // 640 = 1 and x 319 gives 639 * 640 / 640 = 639; at width 640 each x maps to itself.
        const int sx = (2 * x + 1) * kGraphicsWidth / (2 * w);
        const int sy = (2 * y + 1) * kGraphicsHeight / (2 * h);
        ASSERT_NE(d.At(x, y), -1) << x << "," << y;
        ASSERT_TRUE(Near(d.registers.at(d.At(x, y)), fb.PixelRgb(sx, sy)))
            << w << ": " << x << "," << y;
      }
  }
  const std::string native = EncodeSixel(fb, 640, 480);
  // Without repeats, one pass over 80 bands of 640 columns would already take 51,200 characters,
  // so the bound fails if runs are not folded.
  EXPECT_LT(native.size(), 20000u);
  EXPECT_EQ(native.find("#3;"), std::string::npos);  // cyan defined once, as register 0
}

// The expected sizes are whole units of 4 by 3. For 484x329, 329 / 3 gives 109 units and 484 / 4
// gives 121; the smaller wins, hence 436x327. For 319x400, 79 units would be 316x237, under
// 320x240, so the result is 0x0.
TEST(Sixel, ThePictureIsTheLargestFourToThreeThatTheWindowHolds) {
  const struct {
    int windowWidth, windowHeight, width, height;
  } cases[] = {
      {804, 504, 672, 504}, {484, 329, 436, 327},  // xterm's default font: 6x13 cells
      {1300, 1000, 1300, 975}, {640, 480, 640, 480}, {320, 240, 320, 240},
      {0, 0, 640, 480},     // unknown
      {319, 400, 0, 0},     {600, 239, 0, 0},  // below half of 640x480: the text stand-in
  };
  for (const auto& c : cases)
    EXPECT_EQ(SixelDisplay::PictureSize(c.windowWidth, c.windowHeight), std::make_pair(c.width, c.height))
        << c.windowWidth << "x" << c.windowHeight;
}

TEST(Sixel, ShowPutsThePictureAcrossTheTopOfTheWindowWithBackgroundMargins) {
  struct Case {
    int windowWidth, windowHeight;  // 0 x 0: unknown
    // The image fills the whole window, and imageLeft is where the centred picture starts in it:
    // (804 - 672) / 2 = 66, (484 - 436) / 2 = 24.
    int width, height, imageLeft;
  };
  const Case cases[] = {
      {804, 504, 804, 504, 66},
      {484, 329, 484, 329, 24},
      {0, 0, 640, 480, 0},
  };
  const Rgb cyan{0, 170, 170}, yellow{255, 255, 85}, grey{85, 85, 85};
  for (const Case& c : cases) {
    const auto [imageWidth, imageHeight] = SixelDisplay::PictureSize(c.windowWidth, c.windowHeight);
    // The framebuffer has the picture's own size while TestPicture still draws in 640x480
    // coordinates. With 327 rows, the line at y 3 is therefore looked for in row 327 * 3 / 480 =
    // 2.
    Framebuffer fb({}, std::string(kSystemFontDirectory), imageWidth, imageHeight);
    TestPicture(fb);
    const std::string shown = SixelDisplay::ShowSequence(fb, c.windowWidth, c.windowHeight);
    ASSERT_EQ(shown.rfind("\x1b[?80h\x1b[H", 0), 0u);
    Decoded d;
    // The mode setting and the cursor home take 6 + 3 = 9 bytes, and Decode accepts nothing ahead
    // of the image's introducer.
    ASSERT_TRUE(Decode(shown.substr(9), d)) << c.windowWidth;
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.height, c.height);
    auto at = [&](int x, int y) { return d.registers.at(d.At(x, y)); };
    const int right = c.imageLeft + imageWidth - 1, bottom = imageHeight - 1;
    EXPECT_TRUE(Near(at(c.imageLeft, bottom), yellow)) << c.windowWidth;  // the diagonal's ends
    EXPECT_TRUE(Near(at(right, 0), yellow)) << c.windowWidth;
    // The thick line at the top: at least one pixel wide at every size, all along.
    for (int x = c.imageLeft + imageWidth / 10; x < right - imageWidth / 10; ++x)
      ASSERT_TRUE(Near(at(x, fb.Height() * 3 / 480), grey)) << c.windowWidth << ": " << x;
    for (int y = 0; y < c.height; y += 7) {
      if (c.imageLeft > 0) {
        EXPECT_TRUE(Near(at(c.imageLeft - 1, y), cyan)) << c.windowWidth;
      }
      if (right + 1 < c.width) {
        EXPECT_TRUE(Near(at(right + 1, y), cyan)) << c.windowWidth;
      }
    }
    if (bottom + 1 < c.height) {
      EXPECT_TRUE(Near(at(c.imageLeft, bottom + 1), cyan)) << c.windowWidth;
    }
  }
}

// The pixels Show wrote on a pseudo-terminal, read from its master side.
TEST(Sixel, AfterTheWholePictureOnlyTheRowsThatChangeAreSent) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  tcgetattr(slave, &raw);
  // Raw mode keeps the line discipline from altering output, such as turning a newline into CR LF,
  // so the master reads the bytes as written.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  auto drain = [&] {
    std::string got;
    char buf[65536];
    // Output counts as finished after 50 ms of silence, which is also how the test finds that
    // nothing was sent.
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 50) > 0;) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  };
  SixelDisplay display(slave, slave);
  Framebuffer fb;
  TestPicture(fb);
  display.Show(fb);  // a few kilobytes: the pseudo-terminal takes them without a reader
  const std::string whole = drain();
  fb.SetColor(14);
  fb.Line(300, 469, 340, 469);  // a prompt's worth of change near the bottom
  display.Show(fb);
  const std::string part = drain();
  display.Show(fb);
  EXPECT_EQ(drain(), "") << "nothing changed, nothing sent";
  close(slave);
  close(master);

  Decoded d;
  ASSERT_TRUE(Decode(part.substr(9), d));
  EXPECT_LT(part.size() * 8, whole.size()) << part.size() << " bytes for a line of 41 pixels";
  for (int y = 0; y < 480; ++y) {
    // Row 469 is in band 78, rows 468 to 473. Decode leaves unpainted pixels at -1, so samples
    // outside that band must be -1, and those inside it painted, unchanged ones included.
    const bool inBand = y / 6 == 469 / 6;
    for (int x = 0; x < 640; x += 13) {
      ASSERT_EQ(d.At(x, y) != -1, inBand) << x << "," << y;
      if (inBand) {
        ASSERT_TRUE(Near(d.registers.at(d.At(x, y)), fb.PixelRgb(x, y))) << x << "," << y;
      }
    }
  }
}

// A pseudo-terminal whose master side plays the terminal.
class FakeTerminal {
 public:
  FakeTerminal(unsigned short xpixel, unsigned short ypixel) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The checks here are EXPECT because ASSERT returns from its function, which a constructor
    // does not allow.
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    winsize ws{25, 80, xpixel, ypixel};
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  ~FakeTerminal() {
    // The thread reads master_, so it must be joined before the descriptors close.
    Stop();
    close(slave_);
    close(master_);
  }
  /// Answers each query it recognises with the given reply ("" leaves it unanswered).
  void Play(std::string da1Reply, std::string geometryReply, std::string cellReply = {}) {
    player_ = std::thread([this, da1Reply, geometryReply, cellReply] {
      std::string seen;
      std::size_t answered = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        // A query cut off by the end of a read matches no branch, so answered stays put and the
        // search starts again at the same Esc when more bytes come. An unrecognised sequence holds
        // up those behind it too: a new query needs its own branch here.
        for (std::size_t at; (at = seen.find("\x1b[", answered)) != std::string::npos;) {
          if (seen.compare(at, 3, "\x1b[c") == 0) {
            if (!da1Reply.empty()) Reply(da1Reply);
            answered = at + 3;
          } else if (seen.compare(at, 9, "\x1b[?2;1;0S") == 0) {
            if (!geometryReply.empty()) Reply(geometryReply);
            answered = at + 9;
          } else if (seen.compare(at, 5, "\x1b[16t") == 0) {
            if (!cellReply.empty()) Reply(cellReply);
            answered = at + 5;
          } else {
            break;
          }
        }
        queries = seen;
      }
    });
  }
  // The player writes queries without a lock, so it may be read only after this join. A second
  // call, as from the destructor, finds nothing to join.
  void Stop() {
    stop_ = true;
    if (player_.joinable()) player_.join();
  }
  int Slave() const { return slave_; }
  std::string queries;

 private:
  void Reply(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "reply not sent";
  }
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread player_;
};

TEST(SixelProbe, ReadsDeviceAttributesAndThePixelSize) {
  struct Case {
    const char* name;
    unsigned short xpixel, ypixel;
    std::string da1, geometry, cell;
    // Sixel support is a 4 after the first number of the device attributes; a 4 in first place is
    // the terminal's class.
    bool sixel;
    // With both sizes known, the smaller counts in each direction: 804 and 800 give 800, 504 and
    // 1000 give 504. The row height is then 504 / 25 = 20 whole pixels. A cell reply of 13 by 6
    // gives rows of 13 and a width of 80 * 6 = 480 instead. Without sixel the window's size comes
    // back uncut.
    int width, height;
  };
  // A sixel picture keeps to the bands that begin above the last of the 25 text rows' tops:
  // 24 rows of 19 pixels give 462, of 20 give 486, of 13 give 318.
  const Case cases[] = {
      {"window cut to the geometry", 804, 504, "\x1b[?63;1;2;4;6;9;15;16;22;28c",
       "\x1b[?2;0;800;480S", "", true, 800, 462},
      {"geometry larger than the window", 804, 504, "\x1b[?63;4c", "\x1b[?2;0;1000;1000S", "", true,
       804, 486},
      {"geometry only", 0, 0, "\x1b[?63;1;2;4;6c", "\x1b[?2;0;800;480S", "", true, 800, 462},
      {"geometry refused", 804, 504, "\x1b[?63;4c", "\x1b[?2;3;0S", "", true, 804, 486},
      {"the window counts its border; the cell size does not", 484, 329, "\x1b[?63;4c", "",
       "\x1b[6;13;6t", true, 480, 318},
      {"geometry unanswered", 0, 0, "\x1b[?63;4c", "", "", true, 0, 0},
      {"no sixel", 804, 504, "\x1b[?1;2c", "", "", false, 804, 504},
      {"4 only as the class", 0, 0, "\x1b[?4;2c", "", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    FakeTerminal term(c.xpixel, c.ypixel);
    termios before{};
    tcgetattr(term.Slave(), &before);
    term.Play(c.da1, c.geometry, c.cell);
    // Starting from -1 shows that the probe sets both sizes even when it returns false.
    int w = -1, h = -1;
    EXPECT_EQ(ProbeSixel(term.Slave(), term.Slave(), 1000, w, h), c.sixel) << c.name;
    term.Stop();
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
    EXPECT_EQ(term.queries.find("\x1b[?2;1;0S") != std::string::npos, c.sixel)
        << c.name;  // the geometry is asked only of a sixel terminal
    termios after{};
    tcgetattr(term.Slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.name;
  }
}

TEST(SixelProbe, GivesUpOnASilentTerminalAndIgnoresAPipe) {
  FakeTerminal term(0, 0);
  term.Play("", "");
  int w = -1, h = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ProbeSixel(term.Slave(), term.Slave(), 300, w, h));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The bounds leave slack around the 300 ms limit. The player stays for up to two seconds, so it
  // is the probe that gives up.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(800));
  term.Stop();

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto pipeStart = std::chrono::steady_clock::now();
  SixelDisplay display(fds[0], fds[1]);
  EXPECT_FALSE(display.Probe());
  EXPECT_LT(std::chrono::steady_clock::now() - pipeStart, std::chrono::milliseconds(50));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace vortan
