#pragma once
// Showing the graphics screen in a terminal that draws sixel images (DEC VT340 style).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vortan {

class Framebuffer;

/// The framebuffer as one sixel image (DCS ... ST) of targetWidth x targetHeight pixels,
/// scaled nearest-neighbour, with the 16 colours the palette shows and run-length coding.
std::string EncodeSixel(const Framebuffer& framebuffer, int targetWidth, int targetHeight);
/// The same picture of imageWidth x imageHeight, centred across the top of a canvasWidth x
/// canvasHeight image whose margins take the background (palette entry 0). Only the bands of
/// six rows that hold canvas rows firstRow to lastRow are drawn; the others pass empty, and
/// leave what the terminal shows there as it is.
std::string EncodeSixel(const Framebuffer& framebuffer, int imageWidth, int imageHeight,
                        int canvasWidth, int canvasHeight, int firstRow = 0,
                        int lastRow = 1 << 30);

/// Asks the terminal on inFd/outFd (a tty) whether it draws sixel images: sends the primary
/// device attributes request (DA1) with the tty raw for the moment, and reads the reply up
/// to its final 'c', giving up after timeoutMs. True when the reply lists attribute 4.
/// pixelWidth/pixelHeight: the text area's size in pixels from the tty's window size, cut to
/// the largest image the terminal draws (XTSMGRAPHICS, asked only of a sixel terminal);
/// 0 when neither is known. False, without waiting, when inFd is not a terminal.
/// read (when given) gets every byte read meanwhile: the replies and whatever was typed, for
/// the key decoder, which keeps the keys and drops the replies.
bool ProbeSixel(int inFd, int outFd, int timeoutMs, int& pixelWidth, int& pixelHeight,
                std::string* read = nullptr);
/// Asks a sixel terminal for its text area's size in pixels as ProbeSixel does (after a
/// resize, say), without asking what it can show. False when inFd is not a terminal.
bool ProbeTextAreaPixels(int inFd, int outFd, int timeoutMs, int& pixelWidth, int& pixelHeight,
                         std::string* read = nullptr);

/// The graphics presentation a terminal front end owns: Probe before the terminal is taken
/// over by the text front end, then Show for every graphics frame and Clear at the end.
class SixelDisplay {
 public:
  explicit SixelDisplay(int inFd = 0, int outFd = 1) : inFd_(inFd), outFd_(outFd) {}

  /// Probes once and remembers the answer; returns Available(). read: as for ProbeSixel.
  bool Probe(int timeoutMs = 300, std::string* read = nullptr);
  /// After a resize: asks a sixel terminal for its text area's pixels again; true when they
  /// changed. read: as for ProbeSixel.
  bool AskSizeAgain(int timeoutMs = 300, std::string* read = nullptr);
  /// A sixel terminal whose text area holds at least half of 640x480.
  bool Available() const { return available_ && PictureWidth() > 0; }

  /// The size the picture is drawn at for a text area of the given pixels: the largest 4:3
  /// that fits, never cut; 640x480 when the size is unknown (0); 0 x 0 below half of 640x480.
  static std::pair<int, int> PictureSize(int pixelWidth, int pixelHeight);
  int PictureWidth() const { return PictureSize(pixelWidth_, pixelHeight_).first; }
  int PictureHeight() const { return PictureSize(pixelWidth_, pixelHeight_).second; }

  /// Draws the frame (a framebuffer of PictureWidth x PictureHeight) over the terminal
  /// window: the first time whole, centred across the top of an image of the window's size
  /// whose margins take the background colour; after that only the bands of rows that
  /// changed (the blinking prompt). Sixel display mode keeps the image at the top left
  /// without scrolling.
  void Show(const Framebuffer& framebuffer);
  /// The next Show draws the whole picture again.
  void Invalidate() { shown_.clear(); }
  /// Leaves sixel display mode; the text front end's next frame clears and repaints all.
  void Clear();

  /// The bytes Show writes for the whole picture, and for its rows firstRow to lastRow only,
  /// in a window of the given pixel size.
  static std::string ShowSequence(const Framebuffer& framebuffer, int pixelWidth, int pixelHeight,
                                  int firstRow = 0, int lastRow = 1 << 30);

 private:
  void WriteAll(const std::string& bytes);
  int inFd_, outFd_;
  bool available_ = false;
  int pixelWidth_ = 0, pixelHeight_ = 0;
  std::vector<std::uint8_t> shown_;  // the pixels (their colours' registers) last sent
};

}  // namespace vortan
