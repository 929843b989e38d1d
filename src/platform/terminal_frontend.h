#pragma once
// The terminal front end: presents the text screen model through ncursesw and reads keys
// from the terminal. Ctrl-C arrives as key 3 (raw mode); SIGTERM, SIGHUP and SIGINT end the
// run like a break; a resize redraws, and a terminal below 80x25 asks to be enlarged.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/frontend.h"
#include "platform/sixel.h"
#include "platform/text_screen.h"

struct screen;  // ncurses' SCREEN

namespace vortan {

class TerminalFrontend : public Frontend {
 public:
  /// Takes over the terminal on standard input and output; throws std::runtime_error when
  /// the terminal cannot be used (the caller may then fall back to the batch front end).
  TerminalFrontend();
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  void Present(const TextScreen& screen) override;
  std::optional<Key> WaitForKey(int timeoutMs) override;
  void Sleep(int milliseconds) override;
  void Bell() override;
  bool SignalPending() override;
  /// Restores the terminal and leaves the last screen's text (its rows down to the cursor)
  /// in the terminal's normal screen.
  void Finish(const TextScreen& screen, const RunEnd& end) override;

  /// Pixels for the opening screen, where the terminal shows sixel images.
  bool SupportsGraphics() override { return sixel_.Available(); }
  void PresentGraphics(const Framebuffer& framebuffer) override;
  void EndGraphics() override;

  /// Restores the terminal on an unplanned way out (exit, std::terminate).
  static void EmergencyRestore();

 private:
  enum class ColourMode { None, Eight, Sixteen, Palette256 };
  void Restore(const TextScreen* screen);
  void Pump(int timeoutMs);  // waits for input or a signal, queues the keys that came
  void ReadAvailable();
  void DecodeFunctionKey(int code);
  void DecodeCharacter(std::uint32_t c);
  void HandleResize();
  void Draw(const TextScreen& screen);
  void DrawCell(int column, int row, const Cell& cell);
  short PairFor(int foreground, int background);

  ::screen* term_ = nullptr;
  bool finished_ = false;
  bool alternateScreen_ = false;
  ColourMode colourMode_ = ColourMode::None;
  std::deque<Key> keys_;
  TextScreen model_;            // the last model presented, for redraws after a resize
  bool haveModel_ = false;
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};  // what the terminal shows
  bool shownValid_ = false;
  bool showingNotice_ = false;  // the terminal is too small
  int cursorVisibility_ = -1;
  std::array<short, 256> pairs_{};  // colour pair per (foreground, background); 0: none yet
  int nextPair_ = 1;
  int emptyWakes_ = 0;
  SixelDisplay sixel_{0, 1};
  bool inGraphics_ = false;  // a picture covers the terminal: text presents wait
};

}  // namespace vortan
