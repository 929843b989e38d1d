#pragma once
// A front end for in-process tests: a script of keys, and a record of what the console asked
// of it. Blocking reads take the script's keys in order and end the run with
// RunEnd{InputEnded, 255} when none is left; polls see only the keys typed "during work"
// (TypeDuringWork), as a break pressed while the program computes. KeyPressed() is always
// true: the script is typed ahead.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend.h"
#include "platform/key.h"
#include "platform/run_end.h"
#include "platform/text_screen.h"

namespace vortan {

class ScriptedFrontend : public Frontend {
 public:
  /// Each byte is one key (code page 437; "\r" is Enter).
  ScriptedFrontend& Type(std::string_view keys) {
    for (char c : keys) script_.push_back(Key{static_cast<std::uint8_t>(c), 0});
    return *this;
  }
  /// The text and Enter.
  ScriptedFrontend& TypeLine(std::string_view text) { return Type(text).Type("\r"); }
  ScriptedFrontend& Press(Key key) {
    script_.push_back(key);
    return *this;
  }
  ScriptedFrontend& PressExtended(std::uint8_t scanCode) { return Press(Key{0, scanCode}); }
  /// A key that is already waiting when the console next polls (Ctrl-C during work, say).
  ScriptedFrontend& TypeDuringWork(Key key) {
    typedAhead_.push_back(key);
    return *this;
  }
  void RaiseSignal() { signal_ = true; }

  std::size_t KeysLeft() const { return script_.size() + typedAhead_.size(); }

  void Present(const TextScreen& screen) override {
    ++presents;
    presented = screen;
  }
  std::optional<Key> WaitForKey(int timeoutMs) override {
    if (!typedAhead_.empty()) return Pop(typedAhead_);
    if (timeoutMs >= 0) return std::nullopt;
    ++blockingReads;
    if (script_.empty()) throw RunEnd{RunEnd::Kind::InputEnded, 255, {}};
    return Pop(script_);
  }
  /// The script counts as typed ahead; once it is used up the next read ends the run, so a
  /// loop waiting for KeyPressed() never spins.
  bool KeyTypedAhead() override { return true; }
  void Sleep(int milliseconds) override { sleeps.push_back(milliseconds); }
  void Bell() override { ++bells; }
  bool SignalPending() override { return signal_; }
  void Finish(const TextScreen& screen, const RunEnd& end) override {
    presented = screen;
    finished = end;
  }
  void LogLine(const std::string& utf8) override { logLines.push_back(utf8); }

  int presents = 0;
  int blockingReads = 0;
  int bells = 0;
  std::vector<int> sleeps;
  std::vector<std::string> logLines;
  std::optional<TextScreen> presented;  // the last model presented
  std::optional<RunEnd> finished;

 private:
  static Key Pop(std::deque<Key>& keys) {
    Key key = keys.front();
    keys.pop_front();
    return key;
  }
  std::deque<Key> script_;
  std::deque<Key> typedAhead_;
  bool signal_ = false;
};

}  // namespace vortan
