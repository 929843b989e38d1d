#pragma once
// A program run in a pseudo-terminal, its output fed to a libvterm screen of 25 by 80 cells,
// so that a test types as a user and reads back what the terminal shows. Waits poll the
// pseudo-terminal with a timeout; nothing waits a fixed time to synchronise.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

/// The sixteen colours of the text screen by their usual numbers (1 blue, 4 red, 11 light
/// cyan, 14 yellow, 15 white); kDefaultColour for the terminal's default colour.
inline constexpr int kDefaultColour = -1;

struct ScreenCell {
  std::string text;  // UTF-8, " " for an empty cell
  int fg = kDefaultColour;
  int bg = kDefaultColour;
};

/// How the program is started: the terminal's size, TERM (nullopt: unset), the locale and
/// whether the terminal decodes UTF-8, where its standard error goes (empty: the terminal),
/// and a command the program runs under (strace, say).
struct PtyOptions {
  int rows = 25, cols = 80;
  std::optional<std::string> term = "xterm-256color";
  std::string locale = "C.UTF-8";
  bool utf8 = true;
  std::string stderrPath;
  std::vector<std::string> wrapper;
  /// The pixels of a character cell of a terminal that draws sixel images (0 x 0: one that
  /// does not, as libvterm). See PtyTerminal::SixelImages.
  int cellWidth = 0, cellHeight = 0;
};

/// A sixel image the program sent, as it was sent (DCS ... ST), and where in the output.
struct SentImage {
  std::string sequence;
  std::size_t at = 0;  // the bytes written before it
};

class PtyTerminal {
 public:
  static constexpr int kRows = 25, kCols = 80;

  explicit PtyTerminal(int rows = kRows, int cols = kCols);
  ~PtyTerminal();  // kills the child if it still runs
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  /// Starts program in workingDirectory with TERM=xterm-256color and LC_ALL=C.UTF-8.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& workingDirectory);
  /// The same with the given options (the emulator takes their size and character set).
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& workingDirectory, const PtyOptions& options);

  /// Bytes as the terminal would send them (a late reply to a query, say).
  void SendRaw(std::string_view bytes);
  /// Gives the terminal a new size, as a user dragging its window does; a sixel terminal
  /// may get another font with it (cells of cellWidth x cellHeight pixels, -1: unchanged).
  void Resize(int rows, int cols, int cellWidth = -1, int cellHeight = -1);
  /// On a sixel terminal (PtyOptions::cellWidth): the images sent so far. The terminal
  /// answers what the program asks it (device attributes with sixel, the cell's size in
  /// pixels; the largest image it draws it does not tell) and keeps the images rather than
  /// drawing them; the pty's window size counts the pixels.
  const std::vector<SentImage>& SixelImages() const { return images_; }
  /// Bytes the program has written to the terminal so far.
  std::size_t BytesRead() const { return bytesRead_; }
  int Rows() const { return rows_; }

  /// Types text as keys (each character through libvterm's keyboard).
  void Type(std::string_view utf8);
  void Enter();
  /// A control key: Ctrl('c') sends code 3.
  void Ctrl(char letter);

  /// Waits until text appears (on the given row 1..25, or anywhere with row 0), then until
  /// the output has been quiet for quietMs. False on timeout.
  bool WaitForText(std::string_view utf8, int timeoutMs = 5000, int row = 0, int quietMs = 30);
  /// Waits until done() holds for the screen, then until the output has been quiet.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000, int quietMs = 30);
  /// Waits until any output has arrived and the screen holds a non-blank cell.
  bool WaitForAnyOutput(int timeoutMs = 5000);
  /// Reads output until none arrives for quietMs (or maxMs passes).
  void WaitQuiet(int quietMs = 30, int maxMs = 2000);
  /// Waits for the child to exit, reading its output meanwhile; its exit code, or 128 +
  /// signal, or nullopt on timeout.
  std::optional<int> WaitForExit(int timeoutMs = 5000);

  /// Row 1..Rows() as UTF-8 text, every column (an empty cell reads as a blank).
  std::string RowText(int row) const;
  std::string ScreenText() const;  // all rows, each followed by '\n'
  /// Cell at column 1..80, row 1..25, colours as text-screen colour numbers.
  ScreenCell Cell(int col, int row) const;
  /// Cursor column and row, 1-based.
  std::pair<int, int> Cursor() const;
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreen() const { return altScreen_; }
  bool Exited() const { return exited_; }
  pid_t Pid() const { return pid_; }

 private:
  /// Reads what the master has, up to timeoutMs; false when nothing came.
  bool Pump(int timeoutMs);
  void Feed(const char* bytes, std::size_t n);
  /// A sixel terminal's part: takes its queries and images out of the output.
  std::string TakeSixelTraffic(const char* bytes, std::size_t n);
  void Reap(bool block);

  int rows_, cols_;
  std::size_t bytesRead_ = 0;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int cellWidth_ = 0, cellHeight_ = 0;
  std::string heldBack_;  // a query or image not yet whole
  std::vector<SentImage> images_;
  friend struct PtyCallbacks;
};

/// The text-screen colour number nearest to an RGB colour (VGA and common terminal palettes).
int NearestTextColour(int r, int g, int b);

}  // namespace e2e
