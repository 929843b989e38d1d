#include "terminal/sixel.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/framebuffer.h"

namespace vortan {
namespace {

constexpr int kSixelBand = 6;

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// One colour's row of sixels, run-length coded; the trailing empty run is left out.
void AppendSixelRow(std::string& out, const std::vector<char>& row) {
  std::size_t end = row.size();
  while (end > 0 && row[end - 1] == '?') --end;
  for (std::size_t i = 0; i < end;) {
    std::size_t j = i;
    while (j < end && row[j] == row[i]) ++j;
    const std::size_t run = j - i;
    if (run >= 4) {
      out += '!';
      AppendNumber(out, static_cast<int>(run));
      out += row[i];
    } else {
      out.append(run, row[i]);
    }
    i = j;
  }
}

bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

using Clock = std::chrono::steady_clock;

// A terminal's reply "ESC [ ? params final".
struct Reply {
  std::vector<int> params;
  char final = 0;
};

// The first reply in text that ends with final.
bool FindReply(const std::string& text, char final, Reply& reply) {
  for (std::size_t at = text.find("\x1b[?"); at != std::string::npos;
       at = text.find("\x1b[?", at + 1)) {
    std::vector<int> params{0};
    std::size_t i = at + 3;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        params.back() = std::min(params.back() * 10 + (c - '0'), 100000);
      } else if (c == ';') {
        params.push_back(0);
      } else {
        break;
      }
    }
    if (i < text.size() && text[i] == final) {
      reply.params = std::move(params);
      reply.final = final;
      return true;
    }
  }
  return false;
}

// Reads from fd until text holds a DA1 reply (final 'c') or the deadline passes.
bool ReadUntilDa1(int fd, Clock::time_point deadline, std::string& text) {
  Reply reply;
  while (!FindReply(text, 'c', reply)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The reply to "report the character cell's size" (CSI 16 t): ESC [ 6 ; height ; width t.
bool FindCellSize(const std::string& text, int& width, int& height) {
  for (std::size_t at = text.find("\x1b[6;"); at != std::string::npos; at = text.find("\x1b[6;", at + 1)) {
    int values[2] = {0, 0};
    std::size_t i = at + 4;
    for (int k = 0; k < 2; ++k) {
      while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        values[k] = std::min(values[k] * 10 + (text[i++] - '0'), 100000);
      if (i >= text.size() || text[i] != (k == 0 ? ';' : 't')) break;
      ++i;
      if (k == 1 && values[0] > 0 && values[1] > 0) {
        height = values[0];
        width = values[1];
        return true;
      }
    }
  }
  return false;
}

bool WindowPixels(int fd, int& width, int& height) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_xpixel == 0 || ws.ws_ypixel == 0) return false;
  width = ws.ws_xpixel;
  height = ws.ws_ypixel;
  return true;
}

}  // namespace

std::string EncodeSixel(const Framebuffer& framebuffer, int targetWidth, int targetHeight) {
  return EncodeSixel(framebuffer, targetWidth, targetHeight, targetWidth, targetHeight);
}

std::string EncodeSixel(const Framebuffer& framebuffer, int imageWidth, int imageHeight,
                        int canvasWidth, int canvasHeight, int firstRow, int lastRow) {
  canvasWidth = std::max(canvasWidth, 1);
  canvasHeight = std::max(canvasHeight, 1);
  imageWidth = std::clamp(imageWidth, 1, canvasWidth);
  imageHeight = std::clamp(imageHeight, 1, canvasHeight);
  const int offsetX = (canvasWidth - imageWidth) / 2, offsetY = 0;

  // Entries that show the same colour share one colour register.
  std::array<std::uint8_t, kPaletteSize> reg{};
  for (int i = 0; i < kPaletteSize; ++i) {
    reg[i] = static_cast<std::uint8_t>(i);
    for (int j = 0; j < i; ++j)
      if (framebuffer.PaletteRgb(j) == framebuffer.PaletteRgb(i)) {
        reg[i] = static_cast<std::uint8_t>(j);
        break;
      }
  }
  // Nearest source column and row of every canvas column and row (-1: margin).
  auto sourceOf = [](int target, int offset, int size, int sourceSize) {
    const int t = target - offset;
    if (t < 0 || t >= size) return -1;
    return static_cast<int>((2LL * t + 1) * sourceSize / (2LL * size));
  };
  std::vector<int> sourceX(static_cast<std::size_t>(canvasWidth));
  for (int x = 0; x < canvasWidth; ++x)
    sourceX[x] = sourceOf(x, offsetX, imageWidth, framebuffer.Width());

  std::string out = "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, canvasWidth);
  out += ';';
  AppendNumber(out, canvasHeight);
  for (int i = 0; i < kPaletteSize; ++i) {
    if (reg[i] != i) continue;
    const Rgb c = framebuffer.PaletteRgb(i);
    out += '#';
    AppendNumber(out, i);
    out += ";2";  // RGB, in percent
    for (int v : {c.r, c.g, c.b}) {
      out += ';';
      AppendNumber(out, (v * 100 + 127) / 255);
    }
  }

  const auto width = static_cast<std::size_t>(canvasWidth);
  std::vector<std::uint8_t> band(width * kSixelBand);  // registers of one band's pixels
  std::vector<char> row(width);
  for (int top = 0; top < canvasHeight; top += kSixelBand) {
    const int rows = std::min(kSixelBand, canvasHeight - top);
    if (top + rows <= firstRow || top > lastRow) {  // a band left as the terminal shows it
      if (top + kSixelBand < canvasHeight) out += '-';
      continue;
    }
    std::array<bool, kPaletteSize> used{};
    for (int r = 0; r < rows; ++r) {
      const int sy = sourceOf(top + r, offsetY, imageHeight, framebuffer.Height());
      for (std::size_t x = 0; x < width; ++x) {
        const int sx = sourceX[x];
        const std::uint8_t entry = sy < 0 || sx < 0 ? 0 : framebuffer.Pixel(sx, sy);
        band[static_cast<std::size_t>(r) * width + x] = reg[entry];
        used[reg[entry]] = true;
      }
    }
    bool first = true;
    for (int colour = 0; colour < kPaletteSize; ++colour) {
      if (!used[colour]) continue;
      if (!first) out += '$';
      first = false;
      out += '#';
      AppendNumber(out, colour);
      for (std::size_t x = 0; x < width; ++x) {
        int bits = 0;
        for (int r = 0; r < rows; ++r)
          if (band[static_cast<std::size_t>(r) * width + x] == colour) bits |= 1 << r;
        row[x] = static_cast<char>('?' + bits);
      }
      AppendSixelRow(out, row);
    }
    if (top + kSixelBand < canvasHeight) out += '-';
  }
  out += "\x1b\\";
  return out;
}

namespace {

// The text area's size in pixels on a sixel terminal (the tty raw for the moment): the
// window's size from the tty, the character cell's size times the rows and columns, and the
// largest image the terminal draws, each where known, the smallest of them. read gets every
// byte read.
void AskTextAreaPixels(int inFd, int outFd, Clock::time_point deadline, int& pixelWidth,
                       int& pixelHeight, std::string& read) {
  pixelWidth = pixelHeight = 0;
  const bool window = WindowPixels(outFd, pixelWidth, pixelHeight);
  // XTSMGRAPHICS, read geometry: ESC [ ? 2 ; 0 ; width ; height S, the largest image the
  // terminal draws (a VT340's 800x480 in xterm, whatever its window). DA1 again marks the
  // end of the answers, so a terminal that ignores the question costs no wait.
  // The character cell's size (CSI 16 t) gives the text area itself: a window's pixel size
  // may count the border around it.
  std::string text;
  Reply geometry;
  if (WriteAllTo(outFd, "\x1b[?2;1;0S\x1b[16t\x1b[c") && ReadUntilDa1(inFd, deadline, text)) {
    int cellWidth = 0, cellHeight = 0;
    winsize ws{};
    if (FindCellSize(text, cellWidth, cellHeight) && ::ioctl(outFd, TIOCGWINSZ, &ws) == 0 &&
        ws.ws_col > 0 && ws.ws_row > 0) {
      const int areaWidth = cellWidth * ws.ws_col, areaHeight = cellHeight * ws.ws_row;
      pixelWidth = window ? std::min(pixelWidth, areaWidth) : areaWidth;
      pixelHeight = window ? std::min(pixelHeight, areaHeight) : areaHeight;
    }
    if (FindReply(text, 'S', geometry) && geometry.params.size() == 4 && geometry.params[0] == 2 &&
        geometry.params[1] == 0 && geometry.params[2] > 0 && geometry.params[3] > 0) {
      const bool known = pixelWidth > 0 && pixelHeight > 0;
      pixelWidth = known ? std::min(pixelWidth, geometry.params[2]) : geometry.params[2];
      pixelHeight = known ? std::min(pixelHeight, geometry.params[3]) : geometry.params[3];
    }
  }
  if (pixelHeight > 0) {
    // xterm leaves out the bands of an image that would begin below the top of the last text
    // row: the picture keeps above that.
    winsize ws{};
    if (::ioctl(outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1) {
      const int cellHeight = pixelHeight / ws.ws_row;
      pixelHeight = std::min(pixelHeight, ((ws.ws_row - 1) * cellHeight / kSixelBand + 1) * kSixelBand);
    }
  }
  read += text;
}

// Runs ask with the tty raw (no echo, no line editing) for the moment.
template <typename Ask>
bool WithRawTty(int inFd, Ask ask) {
  if (!::isatty(inFd)) return false;
  termios saved{};
  if (::tcgetattr(inFd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(inFd, TCSANOW, &raw) != 0) return false;
  ask();
  ::tcsetattr(inFd, TCSANOW, &saved);
  return true;
}

}  // namespace

bool ProbeSixel(int inFd, int outFd, int timeoutMs, int& pixelWidth, int& pixelHeight,
                std::string* read) {
  pixelWidth = pixelHeight = 0;
  bool sixel = false;
  std::string text;
  WithRawTty(inFd, [&] {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Reply da1;
    if (WriteAllTo(outFd, "\x1b[c") && ReadUntilDa1(inFd, deadline, text) &&
        FindReply(text, 'c', da1))
      sixel = std::find(da1.params.begin() + 1, da1.params.end(), 4) != da1.params.end();
    if (sixel)
      AskTextAreaPixels(inFd, outFd, deadline, pixelWidth, pixelHeight, text);
    else
      WindowPixels(outFd, pixelWidth, pixelHeight);
  });
  if (read != nullptr) *read += text;
  return sixel;
}

bool ProbeTextAreaPixels(int inFd, int outFd, int timeoutMs, int& pixelWidth, int& pixelHeight,
                         std::string* read) {
  pixelWidth = pixelHeight = 0;
  std::string text;
  const bool asked = WithRawTty(inFd, [&] {
    AskTextAreaPixels(inFd, outFd, Clock::now() + std::chrono::milliseconds(timeoutMs),
                      pixelWidth, pixelHeight, text);
  });
  if (read != nullptr) *read += text;
  return asked;
}

bool SixelDisplay::Probe(int timeoutMs, std::string* read) {
  available_ = ProbeSixel(inFd_, outFd_, timeoutMs, pixelWidth_, pixelHeight_, read);
  return available_;
}

bool SixelDisplay::AskSizeAgain(int timeoutMs, std::string* read) {
  if (!available_) return false;
  const std::pair<int, int> before{pixelWidth_, pixelHeight_};
  ProbeTextAreaPixels(inFd_, outFd_, timeoutMs, pixelWidth_, pixelHeight_, read);
  return std::pair{pixelWidth_, pixelHeight_} != before;
}

std::pair<int, int> SixelDisplay::PictureSize(int pixelWidth, int pixelHeight) {
  if (pixelWidth <= 0 || pixelHeight <= 0) return {kGraphicsWidth, kGraphicsHeight};
  int width = std::min(pixelWidth, pixelHeight * 4 / 3);
  width -= width % 4;  // 4:3 in whole pixels
  const int height = width * 3 / 4;
  if (width < kGraphicsWidth / 2 || height < kGraphicsHeight / 2) return {0, 0};
  return {width, height};
}

std::string SixelDisplay::ShowSequence(const Framebuffer& framebuffer, int pixelWidth,
                                       int pixelHeight, int firstRow, int lastRow) {
  if (pixelWidth <= 0 || pixelHeight <= 0) {
    pixelWidth = framebuffer.Width();
    pixelHeight = framebuffer.Height();
  }
  return "\x1b[?80h\x1b[H" + EncodeSixel(framebuffer, framebuffer.Width(), framebuffer.Height(),
                                         pixelWidth, pixelHeight, firstRow, lastRow);
}

void SixelDisplay::Show(const Framebuffer& framebuffer) {
  const int width = framebuffer.Width(), height = framebuffer.Height();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // What a pixel shows: its palette entry's colour.
      const Rgb c = framebuffer.PixelRgb(x, y);
      int colour = 0;
      while (colour < kPaletteSize - 1 && kStandardColours[colour] != c) ++colour;
      pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(colour);
    }
  if (shown_.size() != pixels.size()) {
    WriteAll(ShowSequence(framebuffer, pixelWidth_, pixelHeight_));
  } else {
    int first = height, last = -1;
    for (int y = 0; y < height; ++y)
      if (!std::equal(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width,
                      pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * width,
                      shown_.begin() + static_cast<std::ptrdiff_t>(y) * width)) {
        first = std::min(first, y);
        last = y;
      }
    if (last >= 0) WriteAll(ShowSequence(framebuffer, pixelWidth_, pixelHeight_, first, last));
  }
  shown_ = std::move(pixels);
}

void SixelDisplay::Clear() {
  WriteAll("\x1b[?80l");
  Invalidate();
}

void SixelDisplay::WriteAll(const std::string& bytes) { WriteAllTo(outFd_, bytes); }

}  // namespace vortan
