#pragma once
// The terminal front end: presents the text screen model on the terminal of standard output
// through its terminfo description, one write per frame (see terminal_renderer.h), and reads
// keys from standard input (see terminal_keys.h). Ctrl-C arrives as key 3 (raw mode);
// SIGTERM, SIGHUP and SIGINT end the run like a break; SIGTSTP gives the terminal back and
// stops, SIGCONT takes it again and repaints; a resize repaints once, and below
// 80x24 a notice asks for a larger terminal while the keys typed wait.
#include <deque>
#include <optional>
#include <string>
#include <termios.h>

#include "platform/frontend.h"
#include "platform/text_screen.h"
#include "terminal/sixel.h"
#include "terminal/terminal_keys.h"
#include "terminal/terminal_renderer.h"

namespace vortan {

/// The terminfo description to drive the terminal with.
struct TerminalChoice {
  std::string name;  // the description's name
  bool usable = false;
  /// A line for standard error (without the program's name): the description that stands in
  /// for an unknown TERM, or why the terminal cannot be used. Empty when TERM just works.
  std::string note;
};
/// TERM itself when its description can position the cursor; for TERM unset, empty or
/// without a description, the first of xterm-256color, xterm and vt100 that exists; not
/// usable for TERM=dumb or a terminal that cannot position the cursor. Leaves the chosen
/// description set up (setupterm) for standard output.
TerminalChoice ChooseTerminal(const char* term);

class TerminalFrontend : public Frontend {
 public:
  /// Takes over the terminal on standard input and output with the description set up by
  /// ChooseTerminal; throws std::runtime_error when the terminal cannot be used.
  TerminalFrontend();
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  void Present(const TextScreen& screen) override;
  std::optional<Key> WaitForKey(int timeoutMs) override;
  void Sleep(int milliseconds) override;
  void Bell() override;
  bool SignalPending() override;
  /// Restores the terminal and leaves the lines ShellLines gives right above the next
  /// prompt (on a terminal without an alternate screen, on a cleared screen).
  void Finish(const TextScreen& screen, const RunEnd& end) override;

  /// Pixels for the opening screen, where the terminal shows sixel images and is large
  /// enough for the dialog (below that, the text stand-in shows the notice). Both can change
  /// with a resize: the picture's owner looks again before each frame.
  bool SupportsGraphics() override { return sixel_.Available() && !KeysHeld(); }
  std::pair<int, int> GraphicsSize() override { return {sixel_.PictureWidth(), sixel_.PictureHeight()}; }
  void PresentGraphics(const Framebuffer& framebuffer) override;
  void EndGraphics() override;

  /// Restores the terminal on an unplanned way out (exit, std::terminate).
  static void EmergencyRestore();

 private:
  void Restore(const std::string& lines);
  void EnterRawMode();  // from the modes saved_ holds
  /// At SIGTSTP: the terminal restored as at the end, then the program stops; at SIGCONT
  /// (after that stop or another): the screen taken again and repainted whole.
  void HandleStopAndContinue();
  void Emit(const std::string& bytes);  // one write (more only if the system cuts it short)
  void Pump(int timeoutMs);             // waits for input or a signal, queues the keys that came
  void ReadAvailable();
  bool UpdateSize();  // true when the size changed
  void HandleResize();
  void Draw();
  bool KeysHeld() const;

  TerminalCaps caps_;
  TerminalPicture shown_;
  int columns_ = kScreenColumns, rows_ = kScreenRows;
  termios saved_{};
  bool haveSaved_ = false;
  bool finished_ = false;
  bool leftScreen_ = false;  // stopped at SIGTSTP with the terminal given back
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  TextScreen model_;  // the last model presented, for repaints after a resize
  bool haveModel_ = false;
  int emptyWakes_ = 0;
  SixelDisplay sixel_{0, 1};
  bool inGraphics_ = false;  // a picture covers the terminal: text presents wait
};

}  // namespace vortan
