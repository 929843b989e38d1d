/*
 * Drives a console through a scripted front end and checks what its reads return, what its screen
 * model holds and what was presented. Keys are queued before the call that takes them, because a
 * script that runs out does not block: it ends the run with a RunEnd exception, as a break or a
 * termination signal does. Lines are read through Peek and Advance, single keys through ReadKey.
 * The last tests attach a progress display, which the console paints into its model when it is
 * about to show the screen.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/run_end.h"
#include "platform/scripted_frontend.h"

namespace vortan {
namespace {

// Rows count from 1. On a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so
// the result is the empty string.
std::string Trimmed(const TextScreen& s, int row) {
  std::string text = s.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Reads one delivered line through the character source, its CR LF included.
std::string ReadLine(Console& console) {
  // Peek leaves the character in place, so each round needs its Advance. If the script runs out
  // before a line feed, the RunEnd leaves through this loop and it cannot spin.
  std::string line;
  for (;;) {
    const int c = console.Peek();
    console.Advance();
    line += static_cast<char>(c);
    if (c == 10) return line;
  }
}

// Turns the RunEnd thrown by the action into a value to check; other exceptions pass through.
// ADD_FAILURE is used because the fatal assertions return without a value and so need a void
// function.
RunEnd ExpectRunEnd(auto&& action) {
  try {
    action();
  } catch (const RunEnd& end) {
    return end;
  }
  ADD_FAILURE() << "the run did not end";
  return {};
}

struct EditCase {
  // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  std::string previous;  // the line typed before, for Ctrl-D and Ctrl-F
  std::string keys;
  // Without the CR LF, which the test adds before comparing.
  std::string delivered;
  std::string echoed;  // what the line's row shows afterwards
};

// GoogleTest finds this by the argument's namespace and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class LineEditor : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditor, DeliversAndEchoesTheEditedLine) {
  const EditCase& c = GetParam();
  ScriptedFrontend front;
  Console console(front);
  // The previous line is typed even when it is empty, so the edited line is always echoed on row 2
  // and Enter leaves the cursor on row 3.
  front.TypeLine(c.previous).Type(c.keys);
  EXPECT_EQ(ReadLine(console), c.previous + "\r\n");
  EXPECT_EQ(ReadLine(console), c.delivered + "\r\n");
  EXPECT_EQ(Trimmed(console.Screen(), 2), c.echoed);
  EXPECT_EQ(console.WhereX(), 1);  // Enter echoed CR LF
  EXPECT_EQ(console.WhereY(), 3);
}

// Copying goes by position in the previous line. With hello before, two Ctrl-D give h and e, the X
// takes the place of the first l, and the next Ctrl-D gives the fourth character: heXl. Ctrl-F
// after he copies from the third character on. Where the new line is already as long as the
// previous one, both add nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditor,
    ::testing::Values(
        EditCase{"Plain", "", "abc \x87\r", "abc \x87", "abc \x87"},
        EditCase{"Backspace", "", "abc\b\bd\r", "ad", "ad"},
        EditCase{"CtrlSIsBackspace", "", "abc\x13\r", "ab", "ab"},
        EditCase{"BackspaceOnEmptyLine", "", "\b\x13x\r", "x", "x"},
        EditCase{"EscapeRemovesAll", "", "abc\x1bxy\r", "xy", "xy"},
        EditCase{"CtrlARemovesAll", "", "abc\x01\r", "", ""},
        EditCase{"CtrlDCopiesOneCharacter", "hello", "\x04\x04X\x04\r", "heXl", "heXl"},
        EditCase{"CtrlDStopsAtTheEnd", "ab", "abc\x04\x04\r", "abc", "abc"},
        EditCase{"CtrlFCopiesTheRest", "hello", "he\x06\r", "hello", "hello"},
        EditCase{"CtrlFAtTheEnd", "hi", "abc\x06\r", "abc", "abc"},
        EditCase{"CtrlFOnEmptyPrevious", "", "\x06\x04z\r", "z", "z"},
        EditCase{"IgnoredKeys", "", "a\x1a\x02\t\n\x7f" "b\r", "a\x7f" "b", "a\x7f" "b"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Console, TheFunctionAndCursorKeysAreIgnoredInALine) {
  ScriptedFrontend front;
  Console console(front);
  front.Type("a").PressExtended(scan::F1).PressExtended(scan::Left).TypeLine("b");
  EXPECT_EQ(ReadLine(console), "ab\r\n");
}

TEST(Console, ALineHoldsAtMost126Characters) {
  ScriptedFrontend front;
  Console console(front);
  front.TypeLine(std::string(130, 'x'));
  // Ctrl-F brings back the 126 characters kept of the 130 typed, the backspace leaves 125, and the
  // first y fills the line; the other two are dropped.
  front.Type("\x06\b" "yyy\r");  // copy, back one: room for one more
  front.Type("\x06" "z\r");      // a full copy leaves no room
  EXPECT_EQ(ReadLine(console), std::string(126, 'x') + "\r\n");
  EXPECT_EQ(ReadLine(console), std::string(125, 'x') + "y\r\n");
  // The copy comes from the line just edited, not the first one, hence the y at its end; the z
  // found no room.
  EXPECT_EQ(ReadLine(console), std::string(125, 'x') + "y\r\n");
}

TEST(Console, BlankLinesDoNotAnswerANumberQuestion) {
  // A number read skips every character up to code 32, line ends included, so the keyboard
  // collects lines until one holds a token; the cursor moves down with each Enter.
  ScriptedFrontend front;
  Console console(front);
  console.GotoXY(10, 5);
  front.TypeLine("").TypeLine("   ").TypeLine(" 42 7");
  while (console.Peek() <= 32) console.Advance();
  std::string token;
  while (console.Peek() > 32) {
    token += static_cast<char>(console.Peek());
    console.Advance();
  }
  EXPECT_EQ(token, "42");
  // Row 5 plus three Enters. The third line was therefore echoed on row 7.
  EXPECT_EQ(console.WhereY(), 8);
  EXPECT_EQ(Trimmed(console.Screen(), 7), " 42 7");
  // The keyboard took the whole third line up to its Enter, although only 42 has been consumed;
  // the rest waits in the console.
  EXPECT_EQ(front.KeysLeft(), 0u);
  // Nothing more typed: the keyboard has no end of file, it waits (here: the script ends).
  while (console.Peek() != 10) console.Advance();
  console.Advance();
  EXPECT_EQ(ExpectRunEnd([&] { console.Peek(); }).kind, RunEnd::Kind::InputEnded);
}

TEST(Console, ReadKeyGivesTheCodeWithoutEcho) {
  ScriptedFrontend front;
  Console console(front);
  front.Type("s").PressExtended(scan::F10).Type("\r");
  EXPECT_EQ(console.ReadKey(), 's');
  // An extended key reads as 0, and its scan code is not handed out: the next read already gives
  // the Enter.
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 13);
  EXPECT_EQ(Trimmed(console.Screen(), 1), "");
  EXPECT_EQ(console.WhereX(), 1);
}

// A terminal's keys arrive through polls; nothing typed ahead.
class PollingFrontend : public ScriptedFrontend {
 public:
  // With this false, a key still in the script does not count as pressed; only the keys that a
  // poll delivers do.
  bool KeyTypedAhead() override { return false; }
};

TEST(Console, KeysSeenWhilePollingComeFirstAndInOrder) {
  PollingFrontend front;
  Console console(front);
  front.Type("c");
  front.TypeDuringWork(Key{'a', 0}).TypeDuringWork(Key{'b', 0});
  // This poll collects a and b. They are handed out before c, which was queued first but is taken
  // only by a read that waits.
  EXPECT_TRUE(console.KeyPressed());
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.ReadKey(), 'b');
  EXPECT_FALSE(console.KeyPressed());
  EXPECT_EQ(console.ReadKey(), 'c');
}

TEST(Console, AWaitForKeyPressedEndsWhenTheTypedAheadInputEnds) {
  ScriptedFrontend front;
  Console console(front);
  int rounds = 0;
  // No key will ever come, so a program looping until KeyPressed would hang. The loop must stop
  // after its first round, and the end of input must arrive as a RunEnd.
  const RunEnd end = ExpectRunEnd([&] {
    do {
      console.Delay(500);
      ++rounds;
    } while (!console.KeyPressed());
    console.ReadKey();
  });
  EXPECT_EQ(end.kind, RunEnd::Kind::InputEnded);
  EXPECT_EQ(rounds, 1);
}

TEST(Console, BreakAtAKeyRead) {
  ScriptedFrontend front;
  Console console(front);
  console.Write("Question: ");
  front.Type("\x03");
  const RunEnd end = ExpectRunEnd([&] { console.ReadKey(); });
  EXPECT_EQ(end.kind, RunEnd::Kind::Break);
  EXPECT_EQ(end.exitCode, 255);
  EXPECT_EQ(Trimmed(console.Screen(), 1), "Question: ^C");
  EXPECT_EQ(console.WhereY(), 2);
  EXPECT_EQ(console.WhereX(), 1);
  ASSERT_TRUE(front.presented.has_value());
  EXPECT_EQ(Trimmed(*front.presented, 1), "Question: ^C");  // the break is shown at once
}

TEST(Console, BreakInsideALine) {
  ScriptedFrontend front;
  Console console(front);
  // The first Peek collects a whole line, so the break strikes before any character is delivered,
  // and 12 is seen only as echo. The literal is split because the 3 would otherwise join the hex
  // escape.
  front.Type("12\x03" "3\r");
  EXPECT_EQ(ExpectRunEnd([&] { console.Peek(); }).kind, RunEnd::Kind::Break);
  EXPECT_EQ(Trimmed(console.Screen(), 1), "12^C");
}

TEST(Console, BreakPressedDuringWorkEndsTheRunAtAWriteSoon) {
  ScriptedFrontend front;
  Console console(front);
  console.Write("start");
  front.TypeDuringWork(Key{kBreakKey, 0});
  const std::int64_t began = MonotonicMilliseconds();
  // No key is read here, so the writes themselves must notice the break. The 2000 ms limit only
  // ends the test if they do not. Each write covers the word start exactly, which puts the ^C
  // after 12345.
  const RunEnd end = ExpectRunEnd([&] {
    while (MonotonicMilliseconds() - began < 2000) console.Write("\r12345");
  });
  EXPECT_EQ(end.kind, RunEnd::Kind::Break);
  EXPECT_EQ(end.exitCode, 255);
  EXPECT_LT(MonotonicMilliseconds() - began, 500);
  EXPECT_EQ(Trimmed(console.Screen(), 1), "12345^C");
  EXPECT_EQ(console.WhereY(), 2);
}

TEST(Console, BreakDuringAPauseEndsTheRun) {
  ScriptedFrontend front;
  Console console(front);
  front.TypeDuringWork(Key{kBreakKey, 0});
  EXPECT_EQ(ExpectRunEnd([&] { console.Delay(1000); }).kind, RunEnd::Kind::Break);
  // One entry of the full length: the pause was asked of the front end once, not in slices.
  EXPECT_EQ(front.sleeps, std::vector<int>{1000});
}

TEST(Console, ATerminationSignalEndsTheRunLikeABreak) {
  ScriptedFrontend front;
  Console console(front);
  console.Write("x");
  front.RaiseSignal();
  const RunEnd end = ExpectRunEnd([&] { console.Write("y"); });
  EXPECT_EQ(end.kind, RunEnd::Kind::Break);
  EXPECT_EQ(end.exitCode, 255);
  EXPECT_EQ(Trimmed(console.Screen(), 1), "x^C");  // acted on before the write
}

TEST(Console, RefreshIsBoundedAndKeyReadsShowTheLatestScreen) {
  ScriptedFrontend front;
  Console console(front);
  const std::int64_t began = MonotonicMilliseconds();
  for (int i = 0; i < 1000000; ++i) console.Write(i % 2 == 0 ? "\r1" : "\r2");
  const std::int64_t elapsed = MonotonicMilliseconds() - began;
  // At most one presentation per 33 ms, with 2 to spare for the ends of the interval: 100 ms would
  // allow 100 / 33 + 2 = 5.
  EXPECT_LE(front.presents, elapsed / 33 + 2);
  front.Type("k");
  console.Write("\r3");
  // The 3 may have been written within the refresh interval, so the key read itself has to present
  // it before taking the key.
  console.ReadKey();
  ASSERT_TRUE(front.presented.has_value());
  EXPECT_EQ(front.presented->RowText(1), console.Screen().RowText(1));
  EXPECT_EQ(front.presented->At(1, 1).ch, '3');
  const int presents = front.presents;
  console.Flush();  // nothing changed: nothing to present
  EXPECT_EQ(front.presents, presents);
}

TEST(Console, DelayPresentsThenPauses) {
  ScriptedFrontend front;
  Console console(front);
  console.Write("a");
  console.Write("b");  // within the refresh interval: not yet presented
  console.Delay(1000);
  ASSERT_TRUE(front.presented.has_value());
  EXPECT_EQ(Trimmed(*front.presented, 1), "ab");
  EXPECT_EQ(front.sleeps, std::vector<int>{1000});
}

TEST(Console, BellsRingOncePerPresentation) {
  ScriptedFrontend front;
  Console console(front);
  console.Write("\a");
  console.Write("\a\a");
  console.Flush();
  // The first Write may present at once or not. If it does, its bell rings alone and the other two
  // ring together at the Flush; if not, all three ring as one.
  EXPECT_GE(front.bells, 1);
  EXPECT_LE(front.bells, 2);
  console.Flush();
  EXPECT_LE(front.bells, 2);
}

TEST(Console, CursorShapeReachesTheModel) {
  ScriptedFrontend front;
  Console console(front);
  console.SetCursorShape(0x2000);
  // No text was written, so the change of shape alone must be enough for a presentation.
  console.Flush();
  ASSERT_TRUE(front.presented.has_value());
  EXPECT_FALSE(front.presented->CursorVisible());
  console.SetCursorShape(0x0607);
  console.Flush();
  EXPECT_TRUE(front.presented->CursorVisible());
}

TEST(Console, TheInstalledConsole) {
  ScriptedFrontend front;
  Console console(front);
  InstallConsole(&console);
  EXPECT_EQ(&TheConsole(), &console);
  // The console is a local object, so the installed pointer must be taken back before it is
  // destroyed.
  InstallConsole(nullptr);
}

}  // namespace
}  // namespace vortan

namespace vortan {
namespace {

// Pads on the left to four columns, so 42 becomes two blanks and 42, and a shorter number covers
// the digits of a longer one.
std::string FormatStep(int step) {
  std::string text = std::to_string(step);
  return std::string(4 - text.size(), ' ') + text;
}

/// A step counter shown at (5, 3): painted only when its value changed.
class StepDisplay final : public ProgressDisplay {
 public:
  // Both values start at 0, so nothing is painted until the step first changes. The paints counter
  // therefore counts real writes to the model, not calls.
  void Paint(TextScreen& screen) override {
    if (step == shown) return;
    shown = step;
    ++paints;
    screen.WriteAt(5, 3, FormatStep(step));
  }
  int step = 0, shown = 0, paints = 0;
};

TEST(Console, AProgressDisplayIsPaintedWhenTheScreenIsShownNotAtEveryStep) {
  // 300 rounds of 50 steps: the value set last is what every presentation shows, and the
  // screen model is written a few times, not 15,000.
  ScriptedFrontend front;
  Console console(front);
  StepDisplay display;
  console.Write(" ");
  console.ShowProgress(&display);
  for (int round = 0; round < 300; ++round) {
    for (int step = 1; step <= 50; ++step) {
      display.step = round * 50 + step;
      console.Step();
      if (front.presented.has_value() && display.paints > 0) {
        // Compares with the value last painted, not the current step, which may have moved on
        // since. WriteAt's column 5 is index 4 in the row's text.
        ASSERT_EQ(front.presented->RowText(3).substr(4, 4), FormatStep(display.shown));
      }
    }
  }
  // Fewer than 1,500 paints for 15,000 steps.
  EXPECT_LT(display.paints, 300 * 50 / 10);
  display.step = 9999;
  console.Flush();
  EXPECT_EQ(front.presented->RowText(3).substr(4, 4), "9999");
  // Withdrawn, it is painted one last time and then no more.
  display.step = 42;
  console.ShowProgress(nullptr);
  // Read from the model without a Flush: withdrawing the display paints it right away.
  EXPECT_EQ(console.Screen().RowText(3).substr(4, 4), "  42");
  display.step = 43;
  console.Flush();
  EXPECT_EQ(front.presented->RowText(3).substr(4, 4), "  42");
}

TEST(Console, ABreakDuringProgressShowsTheLastValueThenTheBreakAtTheCursor) {
  ScriptedFrontend front;
  Console console(front);
  StepDisplay display;
  console.ShowProgress(&display);
  front.TypeDuringWork(Key{3, 0});
  const RunEnd end = ExpectRunEnd([&] {
    for (int step = 1; step <= 100000; ++step) {
      // The step at which the break is noticed varies with timing, so the expected row is built
      // from the value the loop had reached.
      display.step = step;
      console.Step();
    }
  });
  EXPECT_EQ(end.kind, RunEnd::Kind::Break);
  ASSERT_GT(display.step, 0);
  // "^C" lands where the painted value left the cursor.
  EXPECT_EQ(Trimmed(console.Screen(), 3), "    " + FormatStep(display.step) + "^C");
  // The display is destroyed before the console, which must not keep a pointer to it. The value is
  // already painted, so this last Paint returns at once and leaves the row as it was.
  console.ShowProgress(nullptr);
  EXPECT_EQ(Trimmed(console.Screen(), 3), "    " + FormatStep(display.step) + "^C");
}

}  // namespace
}  // namespace vortan
