#pragma once
// The text screen and keyboard service the program talks to: the screen model, the key
// source (a front end), the keyboard's line input with its editing keys, pauses, and the
// break key. One console is installed for the run; tests install their own.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/char_source.h"
#include "platform/frontend.h"
#include "platform/text_screen.h"

namespace vortan {

/// What a long phase shows of its progress (a bar and a combination being worked on): the
/// phase sets its values as it goes, and the console paints them into the screen when it is
/// about to present it, before "^C", and when the display is withdrawn, so that a value set
/// a million times costs a store, not a screen write.
class ProgressDisplay {
 public:
  /// Writes what changed since the last call into the screen (nothing, when nothing did).
  virtual void Paint(TextScreen& screen) = 0;

 protected:
  ~ProgressDisplay() = default;
};

class Console : public CharSource {
 public:
  explicit Console(Frontend& frontend);

  TextScreen& Screen() { return screen_; }
  const TextScreen& Screen() const { return screen_; }
  Frontend& Front() { return frontend_; }

  // Screen operations (each acts on the break key first).
  void Window(int x1, int y1, int x2, int y2);
  void ClrScr();
  void DelLine();
  void GotoXY(int x, int y);
  int WhereX() const { return screen_.WhereX(); }
  int WhereY() const { return screen_.WhereY(); }
  void TextColor(int colour);
  void TextBackground(int colour);
  void Write(std::string_view cp437);
  void WriteLine(std::string_view cp437 = {});  // text, then CR LF
  /// GotoXY(x, y), then Write(cp437), acting on the break key once: for progress texts
  /// written millions of times.
  void WriteAt(int x, int y, std::string_view cp437) {
    CheckBreak();
    screen_.WriteAt(x, y, cp437);
    Tick();
  }
  void SetCursorShape(std::uint16_t shape);
  /// TextScreen::RestoreWindow and TextScreen::ClearCells.
  void RestoreWindow(const TextScreen& earlier);
  void ClearCells(int x, int y, std::size_t count);

  void Delay(int milliseconds);
  /// A key is waiting (in batch and scripted runs, whenever the input has one).
  bool KeyPressed();
  /// One key without echo; 0 for function and cursor keys.
  std::uint8_t ReadKey();

  // Keyboard line input (CharSource): when a read needs a character and none is left, a new
  // line is collected with echo and the editing keys.
  int Peek() override;
  void Advance() override;
  /// Lines collected so far in the run, and the characters the last one stored (its echo,
  /// without the line end): what a question that asks again needs to put its place back.
  std::uint64_t LinesCollected() const { return linesCollected_; }
  std::size_t LastLineLength() const {
    return line_.size() >= 2 ? line_.size() - 2 : 0;
  }

  /// Presents the model if it changed and the last presentation is older than the bounded
  /// refresh interval; also looks for a break key. Called by every write; the clock is read
  /// at every kTicksPerClockRead-th call only, which keeps a loop of millions of small writes
  /// cheap and still presents and polls within a fraction of a millisecond of the interval.
  void Tick() {
    // A signal that arrives in between is acted on by the next operation's CheckBreak.
    if (ticksToClockRead_ != 0 && polledOnce_) {
      --ticksToClockRead_;
      return;
    }
    TickWithClock();
  }
  /// Shows display until it is withdrawn with nullptr, which paints it one last time.
  void ShowProgress(ProgressDisplay* display);
  /// A step of a phase that shows its progress (a bar): acts on the break key, and presents
  /// as a write would.
  void Step() {
    CheckBreak();
    Tick();
  }
  static constexpr unsigned kTicksPerClockRead = 32;
  /// Presents now (before every key read and pause).
  void Flush();

  /// Ends a run by break: writes "^C" and a line end, throws RunEnd{Break, 255}.
  [[noreturn]] void Break();

 private:
  void CheckBreak();
  void TickWithClock();
  void CollectLine();
  Key NextKey();  // blocking; acts on the break key and signals
  void Poll();    // queues the keys the front end has without waiting
  void PresentNow(std::int64_t nowMs);
  void Echo(std::string_view cp437);
  void StoreAndEcho(char c);

  Frontend& frontend_;
  TextScreen screen_;
  std::deque<Key> pending_;  // keys seen while polling for the break key
  std::string line_;         // the line being delivered (ends with CR LF)
  std::size_t linePos_ = 0;
  std::string previousLine_;  // for Ctrl-D and Ctrl-F
  std::uint64_t linesCollected_ = 0;
  std::uint64_t lastPresentedVersion_ = ~0ull;
  std::int64_t lastPresentMs_ = 0;
  std::int64_t lastPollMs_ = 0;
  bool polledOnce_ = false;
  unsigned ticksToClockRead_ = 0;
  unsigned bellsRung_ = 0;  // the model's bells already passed to the front end
  ProgressDisplay* progress_ = nullptr;
};

/// The console of the run.
Console& TheConsole();
void InstallConsole(Console* console);

}  // namespace vortan
