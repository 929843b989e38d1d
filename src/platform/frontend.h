#pragma once
// What presents the text screen model and delivers keys: the terminal (ncursesw), the batch
// log (standard input and output not a terminal), or a scripted front end in tests.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/key.h"
#include "platform/text_screen.h"

namespace vortan {

class Framebuffer;

class Frontend {
 public:
  virtual ~Frontend() = default;

  /// Brings the presentation up to date with the model.
  virtual void Present(const TextScreen& screen) = 0;
  /// Waits up to timeoutMs (negative: without limit) for a key. nullopt on timeout. A front
  /// end whose input has ended throws RunEnd{InputEnded}. A pending signal also returns
  /// early (nullopt); the console then asks SignalPending().
  virtual std::optional<Key> WaitForKey(int timeoutMs) = 0;
  /// Pauses; a batch front end skips pauses.
  virtual void Sleep(int milliseconds) = 0;
  virtual void Bell() = 0;
  /// SIGTERM or SIGHUP arrived: the run ends like a break.
  virtual bool SignalPending() { return false; }
  /// Called once when the run ends: restores the terminal and leaves the last screen
  /// readable. For a run-time error the message has already been written into the model.
  virtual void Finish(const TextScreen& screen, const struct RunEnd& end) = 0;
  /// A line of its own for a batch log (the run-time error message, the end of input).
  virtual void LogLine(const std::string& /*utf8*/) {}
  /// Keys are waiting that polls do not deliver (batch input, a test script), or the input
  /// has ended: KeyPressed() then reports a key, and the read that follows takes it or ends
  /// the run. A terminal, whose polls deliver every key typed, answers false.
  virtual bool KeyTypedAhead() { return false; }
  /// The console starts (true) or ends (false) collecting a line with echo; a batch log
  /// shows the screen once per line rather than at every key of it.
  virtual void LineInput(bool /*active*/) {}
  /// The keys come from a file or a pipe, not from someone at a keyboard: a script wrote
  /// them, and a slip in them cannot be typed again.
  virtual bool KeysFromFile() const { return false; }
  /// For keys from a file: the line of the input the last key delivered stands on, counted
  /// from 1 (a line end stands on the line it ends); 0 otherwise.
  virtual std::uint64_t KeyLine() const { return 0; }

  // Graphics for the opening screen. A front end that cannot show pixels says so, and the
  // text-mode stand-in is used instead.
  virtual bool SupportsGraphics() { return false; }
  /// The pixels the picture is to be drawn at: 640x480 unless the terminal holds another size.
  virtual std::pair<int, int> GraphicsSize() { return {640, 480}; }
  virtual void PresentGraphics(const Framebuffer& /*fb*/) {}
  virtual void EndGraphics() {}
};

}  // namespace vortan
