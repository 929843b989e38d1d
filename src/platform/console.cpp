/*
 * Joins the screen model to a front end and turns raw keys into single keys or edited lines.
 * Screen operations act on a waiting break first, change the model, and mostly end in Tick, which
 * now and then presents and polls. Polled keys wait in pending_, which NextKey empties before it
 * blocks; CollectLine builds line_ from them for Peek and Advance. Break leaves by exception, so
 * callers must expect to be unwound from nearly any operation.
 */
#include "platform/console.h"

#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/run_end.h"

namespace vortan {
namespace {

// At most about 30 presentations and keyboard polls a second while the program only writes.
constexpr std::int64_t kRefreshIntervalMs = 33;
// Without the CR LF, so line_ holds at most 128 bytes.
constexpr std::size_t kMaxLineLength = 126;

Console* g_console = nullptr;

}  // namespace

// The first presentation waits for the first key read or pause, or the refresh interval, so
// that the screen the program starts with is not shown before it has been drawn.
Console::Console(Frontend& frontend) : frontend_(frontend), lastPresentMs_(MonotonicMilliseconds()) {}

void Console::Window(int x1, int y1, int x2, int y2) {
  CheckBreak();
  screen_.Window(x1, y1, x2, y2);
  Tick();
}

void Console::ClrScr() {
  CheckBreak();
  screen_.ClrScr();
  Tick();
}

void Console::DelLine() {
  CheckBreak();
  screen_.DelLine();
  Tick();
}

void Console::GotoXY(int x, int y) {
  CheckBreak();
  screen_.GotoXY(x, y);
  Tick();
}

void Console::TextColor(int colour) {
  CheckBreak();
  screen_.TextColor(colour);
}

void Console::TextBackground(int colour) {
  CheckBreak();
  screen_.TextBackground(colour);
}

void Console::Write(std::string_view cp437) {
  CheckBreak();
  screen_.Write(cp437);
  Tick();
}

void Console::WriteLine(std::string_view cp437) {
  CheckBreak();
  screen_.Write(cp437);
  screen_.Write("\r\n");
  Tick();
}

void Console::SetCursorShape(std::uint16_t shape) {
  CheckBreak();
  screen_.SetCursorShape(shape);
  Tick();
}

void Console::RestoreWindow(const TextScreen& earlier) {
  CheckBreak();
  screen_.RestoreWindow(earlier);
  Tick();
}

void Console::ClearCells(int x, int y, std::size_t count) {
  CheckBreak();
  screen_.ClearCells(x, y, count);
  Tick();
}

void Console::Delay(int milliseconds) {
  CheckBreak();
  Flush();
  if (milliseconds > 0) frontend_.Sleep(milliseconds);
  // Queues what was typed during the pause, so that a break key among it ends the run here.
  Poll();
  CheckBreak();
}

bool Console::KeyPressed() {
  CheckBreak();
  Flush();
  Poll();
  CheckBreak();
  return !pending_.empty() || frontend_.KeyTypedAhead();
}

std::uint8_t Console::ReadKey() {
  Flush();
  return NextKey().code;
}

int Console::Peek() {
  // CollectLine stores at least CR LF, so the index below is valid even after an empty answer.
  if (linePos_ >= line_.size()) CollectLine();
  return static_cast<unsigned char>(line_[linePos_]);
}

void Console::Advance() {
  if (linePos_ < line_.size()) ++linePos_;
}

void Console::ShowProgress(ProgressDisplay* display) {
  // The outgoing display is still used here, so it must be alive until it is replaced or
  // withdrawn.
  if (progress_ != nullptr) progress_->Paint(screen_);
  progress_ = display;
}

void Console::TickWithClock() {
  // This call counts as one of the 32, so the next 31 only count down.
  ticksToClockRead_ = kTicksPerClockRead - 1;
  const std::int64_t now = MonotonicMilliseconds();
  // Painting may change the screen's version, so it comes before the version test.
  if (progress_ != nullptr && now - lastPresentMs_ >= kRefreshIntervalMs)
    progress_->Paint(screen_);
  if (screen_.Version() != lastPresentedVersion_ && now - lastPresentMs_ >= kRefreshIntervalMs)
    PresentNow(now);
  // Polls keep their own time, so a break key is noticed even while the screen stays unchanged.
  if (!polledOnce_ || now - lastPollMs_ >= kRefreshIntervalMs) Poll();
  CheckBreak();
}

void Console::Flush() {
  if (progress_ != nullptr) progress_->Paint(screen_);
  if (screen_.Version() != lastPresentedVersion_) PresentNow(MonotonicMilliseconds());
}

void Console::Break() {
  if (progress_ != nullptr) progress_->Paint(screen_);
  // Written straight to the model: Console::Write would call CheckBreak, find the same break key
  // still queued and come back here without end.
  screen_.Write("^C\r\n");
  PresentNow(MonotonicMilliseconds());
  throw RunEnd{RunEnd::Kind::Break, 255, {}};
}

void Console::PresentNow(std::int64_t nowMs) {
  frontend_.Present(screen_);
  lastPresentedVersion_ = screen_.Version();
  lastPresentMs_ = nowMs;
  // Bells are passed on with the presentation, so a run of them rings once.
  if (screen_.BellCount() != bellsRung_) {
    bellsRung_ = screen_.BellCount();
    frontend_.Bell();
  }
}

void Console::Poll() {
  lastPollMs_ = MonotonicMilliseconds();
  polledOnce_ = true;
  while (auto key = frontend_.WaitForKey(0)) pending_.push_back(*key);
}

void Console::CheckBreak() {
  if (frontend_.SignalPending()) Break();
  // The whole queue is searched, so a break key overtakes keys typed before it: after "a", "b",
  // Ctrl-C the run ends and neither letter is delivered.
  if (!pending_.empty() &&
      std::any_of(pending_.begin(), pending_.end(),
                  [](const Key& k) { return k.code == kBreakKey && k.scan == 0; }))
    Break();
}

Key Console::NextKey() {
  CheckBreak();
  if (!pending_.empty()) {
    Key key = pending_.front();
    pending_.pop_front();
    return key;
  }
  for (;;) {
    std::optional<Key> key = frontend_.WaitForKey(-1);
    // Tested before the key, so a signal wins when both arrive. The break key is tested here too,
    // as these keys bypass pending_.
    if (frontend_.SignalPending()) Break();
    if (!key) continue;  // woken without a key (a resize, say)
    if (key->code == kBreakKey && key->scan == 0) Break();
    return *key;
  }
}

void Console::Echo(std::string_view cp437) {
  screen_.Write(cp437);
}

void Console::StoreAndEcho(char c) {
  line_ += c;
  Echo(std::string_view(&c, 1));
}

void Console::CollectLine() {
  // The destructor also runs when Break throws out of NextKey, so the front end is told that line
  // input ended.
  struct LineInputScope {
    Frontend& front;
    explicit LineInputScope(Frontend& f) : front(f) { front.LineInput(true); }
    ~LineInputScope() { front.LineInput(false); }
  } scope(frontend_);

  line_.clear();
  linePos_ = 0;
  auto removeLast = [&] {
    // pop_back needs a non-empty line, which both callers check.
    line_.pop_back();
    Echo("\b \b");
  };
  for (;;) {
    Flush();
    const Key key = NextKey();
    const std::uint8_t c = key.code;
    if (c >= 32) {
      if (line_.size() < kMaxLineLength) StoreAndEcho(static_cast<char>(c));
    } else if (c == 8 || c == 19) {
      if (!line_.empty()) removeLast();
    } else if (c == 27 || c == 1) {
      while (!line_.empty()) removeLast();
    } else if (c == 4) {
      // Copies from the same position in the previous line: with "ABC" before and "X" typed,
      // Ctrl-D gives "XB" and Ctrl-F "XBC". The previous line already fits kMaxLineLength, so no
      // limit is tested.
      if (line_.size() < previousLine_.size()) StoreAndEcho(previousLine_[line_.size()]);
    } else if (c == 6) {
      while (line_.size() < previousLine_.size()) StoreAndEcho(previousLine_[line_.size()]);
    } else if (c == 13) {
      Echo("\r\n");
      // Saved before CR LF is added, so recalling it never brings back a line end.
      previousLine_ = line_;
      line_ += "\r\n";
      ++linesCollected_;
      return;
    }
    // Ctrl-Z, other control characters and the extended keys (code 0) are ignored.
  }
}

Console& TheConsole() {
  if (g_console == nullptr) std::abort();
  return *g_console;
}

// Only the pointer is kept: the console must outlive its use, and after nullptr TheConsole aborts.
void InstallConsole(Console* console) { g_console = console; }

}  // namespace vortan
