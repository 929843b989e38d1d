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

class PtyTerminal {
 public:
  static constexpr int kRows = 25, kCols = 80;

  PtyTerminal();
  ~PtyTerminal();  // kills the child if it still runs
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  /// Starts program in workingDirectory with TERM=xterm-256color and LC_ALL=C.UTF-8.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& workingDirectory);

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

  /// Row 1..25 as UTF-8 text, 80 cells (an empty cell reads as a blank).
  std::string RowText(int row) const;
  std::string ScreenText() const;  // all rows, each followed by '\n'
  /// Cell at column 1..80, row 1..25, colours as text-screen colour numbers.
  ScreenCell Cell(int col, int row) const;
  /// Cursor column and row, 1-based.
  std::pair<int, int> Cursor() const;
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreen() const { return altScreen_; }
  bool Exited() const { return exited_; }

 private:
  /// Reads what the master has, up to timeoutMs; false when nothing came.
  bool Pump(int timeoutMs);
  void Feed(const char* bytes, std::size_t n);
  void Reap(bool block);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  friend struct PtyCallbacks;
};

/// The text-screen colour number nearest to an RGB colour (VGA and common terminal palettes).
int NearestTextColour(int r, int g, int b);

}  // namespace e2e
