#pragma once
// Showing the graphics screen in a terminal that draws sixel images (DEC VT340 style).
#include <string>

namespace vortan {

class Framebuffer;

/// The framebuffer as one sixel image (DCS ... ST) of targetWidth x targetHeight pixels,
/// scaled nearest-neighbour, with the 16 colours the palette shows and run-length coding.
std::string EncodeSixel(const Framebuffer& framebuffer, int targetWidth, int targetHeight);
/// The same picture of imageWidth x imageHeight, centred across the top of a canvasWidth x
/// canvasHeight image whose margins take the background (palette entry 0).
std::string EncodeSixel(const Framebuffer& framebuffer, int imageWidth, int imageHeight,
                        int canvasWidth, int canvasHeight);

/// Asks the terminal on inFd/outFd (a tty) whether it draws sixel images: sends the primary
/// device attributes request (DA1) with the tty raw for the moment, and reads the reply up
/// to its final 'c', giving up after timeoutMs. True when the reply lists attribute 4.
/// pixelWidth/pixelHeight: the text area's size in pixels from the tty's window size, cut to
/// the largest image the terminal draws (XTSMGRAPHICS, asked only of a sixel terminal);
/// 0 when neither is known. False, without waiting, when inFd is not a terminal.
bool ProbeSixel(int inFd, int outFd, int timeoutMs, int& pixelWidth, int& pixelHeight);

/// The graphics presentation a terminal front end owns: Probe before the terminal is taken
/// over by the text front end, then Show for every graphics frame and Clear at the end.
class SixelDisplay {
 public:
  explicit SixelDisplay(int inFd = 0, int outFd = 1) : inFd_(inFd), outFd_(outFd) {}

  /// Probes once and remembers the answer; returns Available().
  bool Probe(int timeoutMs = 300);
  bool Available() const { return available_; }

  /// Draws the frame over the terminal window: the picture at the largest whole multiple of
  /// 640x480 that the probed pixel size holds (shrunk to fit a smaller window; 640x480 when
  /// the size is unknown), centred across the top of an image of the window's size whose
  /// margins take the background colour. Sixel display mode keeps the image at the top left
  /// without scrolling.
  void Show(const Framebuffer& framebuffer);
  /// Leaves sixel display mode and clears the terminal; the text front end then has to
  /// repaint its whole screen.
  void Clear();

  /// The bytes Show writes, for a window of the given pixel size.
  static std::string ShowSequence(const Framebuffer& framebuffer, int pixelWidth, int pixelHeight);

 private:
  void WriteAll(const std::string& bytes);
  int inFd_, outFd_;
  bool available_ = false;
  int pixelWidth_ = 0, pixelHeight_ = 0;
};

}  // namespace vortan
