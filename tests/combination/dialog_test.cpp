#include "combination/dialog.h"

#include <gtest/gtest.h>

#include "combination/frame_data.h"
#include "combination/state.h"
#include "platform/run_end.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "support/console_fixture.h"

namespace vortan {
namespace {

class Dialog : public testing::ConsoleTest {
 protected:
  Dialog() { ResetProgramState(); }
  ~Dialog() override { TakeIoResult(); }
  int RunExpectingEnd(void (*phase)()) {
    try {
      phase();
    } catch (const RunEnd& end) {
      return end.exitCode;
    }
    ADD_FAILURE() << "the phase returned";
    return -1;
  }
};

// A count out of range is asked again in its place, its field cleared: what stands there is
// what is typed now (60 then 3 shows 3, not 30).
TEST_F(Dialog, CountsOutOfRangeAreAskedAgainAtTheSamePlace) {
  frontend.TypeLine("3").TypeLine("0").TypeLine("-1").TypeLine("").TypeLine("  2 extra");
  frontend.TypeLine("51").TypeLine("0").TypeLine("50").Type("n");
  frontend.TypeLine("10").TypeLine("2").TypeLine("60").TypeLine("3").Type("s");
  CountsDialog();
  EXPECT_EQ(State().FileCount, 2);
  EXPECT_EQ(State().CombinationCount, 3);
  EXPECT_EQ(State().Answer, 'S');
  EXPECT_EQ(Text(20, 10, 39), "numero de arquivos a combinar.........:");
  EXPECT_EQ(Text(20, 12, 39), "numero de combinacoes.................:");
  EXPECT_EQ(Text(59, 10, 2), "2 ");
  EXPECT_EQ(Text(59, 12, 2), "3 ");
  EXPECT_EQ(frontend.KeysLeft(), 0u);
}

// The bottom line as a message leaves it during its pause: the text centred at 40 - n/2.
std::string MessageAt(const TextScreen& screen, const std::string& message) {
  // RowText is indexed from 0 and columns count from 1. The 16 characters of " VALOR INVALIDO "
  // begin at column 40 - 8 = 32, index 31.
  const int column = 40 - static_cast<int>(message.size()) / 2;
  return screen.RowText(25).substr(static_cast<std::size_t>(column - 1), message.size());
}

TEST_F(Dialog, ANonNumberAtACountIsAskedAgainInItsPlace) {
  const std::string message = " VALOR INVALIDO: DIGITE UM NUMERO INTEIRO ";
  for (const char* slip : {"2.0", "xy", "1,5", "dois tres"}) {
    SCOPED_TRACE(slip);
    testing::SnapshotFrontend front;
    Console own(front);
    // The console needs the frontend to be built, so the frontend can be given the console's
    // screen only afterwards.
    front.screen = &own.Screen();
    InstallConsole(&own);
    ResetProgramState();
    // A slip at each count; the first after a count out of range, whose digits the question
    // asked again clears.
    front.TypeLine("77").TypeLine(slip).TypeLine("1").TypeLine(slip).TypeLine("").TypeLine(slip);
    front.TypeLine("4").Type("s");
    CountsDialog();
    // The local console dies with this pass of the loop, so the fixture's must be installed again
    // before that.
    InstallConsole(&console);
    EXPECT_EQ(State().FileCount, 1);
    EXPECT_EQ(State().CombinationCount, 4);
    // One slip at the file count and two at the combination count. The 77 out of range and the
    // empty line make no pause.
    ASSERT_EQ(front.pauses.size(), 3u);
    for (const TextScreen& pause : front.pauses) EXPECT_EQ(MessageAt(pause, message), message);
    // Each slip is gone from its row: only the question and the good answer stand there.
    const TextScreen& screen = own.Screen();
    // The question takes 39 characters, which leaves three for the answer: the two blanks after
    // the digit show that neither the 77 nor the slip left anything there.
    EXPECT_EQ(screen.RowText(10).substr(19, 42), "numero de arquivos a combinar.........:1  ");
    EXPECT_EQ(screen.RowText(12).substr(19, 42), "numero de combinacoes.................:4  ");
    EXPECT_EQ(screen.RowText(11).substr(1, 78), std::string(78, ' '));
    EXPECT_EQ(front.KeysLeft(), 0u);
  }
}

/// A run of FactorDialog for two frames of 8 load cases, whose 19 lines scroll the window.
struct FactorRun {
  TextScreen screen;                         // as the dialog leaves it
  std::vector<TextScreen> pauses;            // the screens of the messages
  std::vector<std::string> factors;          // every factor as 4-decimal text
};

// The lines must answer all 16 factor questions in order; slips and empty lines may stand between
// them. The state and the console are new for each call, so two runs differ only by what was
// typed.
FactorRun RunFactors(const std::vector<std::string>& lines, Console& restore) {
  testing::SnapshotFrontend front;
  Console own(front);
  front.screen = &own.Screen();
  InstallConsole(&own);
  ResetProgramState();
  ProgramState& s = State();
  s.FileCount = 2;
  s.CombinationCount = 1;
  s.LoadCaseCount[1] = 8;
  s.LoadCaseCount[2] = 8;
  s.FrameFileName[1] = "P";
  for (const std::string& line : lines) front.TypeLine(line);
  front.Type("s");
  FactorDialog();
  InstallConsole(&restore);
  // The screen and the pauses are copied out here, since the console and frontend they come from
  // end with this function.
  FactorRun run{own.Screen(), front.pauses, {}};
  // Frame 1's eight factors come first, then frame 2's, in the order of the questions: index 15 is
  // load case 8 of frame 2.
  for (int frame = 1; frame <= 2; ++frame)
    for (int l = 1; l <= 8; ++l) run.factors.push_back(Real6ToText(s.FactorTable[1][l][frame], 4));
  EXPECT_EQ(front.KeysLeft(), 0u);
  return run;
}

TEST_F(Dialog, ANonNumberAtAFactorIsAskedAgainAndLeavesTheScreenAsWithoutIt) {
  std::vector<std::string> answers;
  // Each answer is different, so one that landed at the wrong question would show in the factors.
  for (int i = 1; i <= 16; ++i) answers.push_back(std::to_string(i) + ".5");
  const FactorRun clean = RunFactors(answers, console);
  ASSERT_TRUE(clean.pauses.empty());
  ASSERT_EQ(clean.factors[15], "16.5000");

  struct Slip {
    std::string typed, message;
  };
  const std::string plain = " VALOR INVALIDO ";
  // A decimal comma gets a message of its own. The 40-digit number is about 1.2E39, beyond the
  // largest real6, about 1.7E38.
  const Slip slips[] = {{"1,5", " VALOR INVALIDO: USE PONTO DECIMAL (EX.: 1.5) "},
                        {"a", plain},
                        {".5", plain},
                        {"-", plain},
                        {"1234567890123456789012345678901234567890", plain},
                        {"1E38", plain},
                        {"  x 2", plain},
                        // 126 characters: wraps over three rows, at the window's bottom scrolls it
                        {std::string(126, 'z'), plain}};
  // The first question, one in mid-window, the one at the bottom of the scrolled window, the last.
  for (std::size_t at : {std::size_t{0}, std::size_t{6}, std::size_t{13}, std::size_t{15}})
    for (const Slip& slip : slips) {
      SCOPED_TRACE("\"" + slip.typed.substr(0, 12) + "\" at factor " + std::to_string(at + 1));
      std::vector<std::string> lines = answers;
      // The slip goes in before the good answer to the same question, so at index 6 factor 7 is
      // first given the slip and then 7.5.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), slip.typed);
      const FactorRun run = RunFactors(lines, console);
      EXPECT_EQ(run.factors, clean.factors);
      ASSERT_EQ(run.pauses.size(), 1u);
      EXPECT_EQ(MessageAt(run.pauses[0], slip.message), slip.message);
      // All 25 rows are compared, so the message's row must be restored too, and so must the
      // scrolling a long slip caused.
      for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(run.screen.RowText(row), clean.screen.RowText(row)) << "row " << row;
      // A failed EXPECT does not end the loops; without this, one fault could be reported for all
      // 4 x 8 = 32 runs.
      if (HasFailure()) return;
    }
}

TEST_F(Dialog, EmptyLinesBeforeANonNumberLeaveTheQuestionInItsPlace) {
  std::vector<std::string> answers;
  for (int i = 1; i <= 16; ++i) answers.push_back(std::to_string(i));
  const FactorRun clean = RunFactors(answers, console);
  std::vector<std::string> lines = answers;
  // The third question gets two empty lines and then the word, before its answer 3.
  lines.insert(lines.begin() + 2, {"", "", "dois"});
  const FactorRun run = RunFactors(lines, console);
  EXPECT_EQ(run.factors, clean.factors);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.screen.RowText(row), clean.screen.RowText(row)) << row;
}

TEST_F(Dialog, FactorsFillTheTableAndARepeatReplacesThem) {
  ProgramState& s = State();
  s.FileCount = 2;
  s.CombinationCount = 2;
  s.LoadCaseCount[1] = 3;
  s.LoadCaseCount[2] = 2;
  s.FrameFileName[1] = "C:\\CALC\\PORTICO1";
  s.FactorTable[40][9][2] = Real6FromInteger(5);  // cleared before the factors are asked
  // Combination 1 has 3 + 2 = 5 factors. The N discards this first round and asks all five again.
  frontend.TypeLine("1").TypeLine("2").TypeLine("3").TypeLine("4").TypeLine("5").Type("N");
  // Six lines for five factors: the empty one answers nothing, so 2 goes to load case 1 of frame 2
  // and 1E1 to its load case 2.
  frontend.TypeLine("1.4").TypeLine("-0.9").TypeLine("0").TypeLine("").TypeLine("2").TypeLine("1E1");
  frontend.Type("s");
  frontend.TypeLine("6").TypeLine("7").TypeLine("8").TypeLine("9").TypeLine("10").Type("S");
  FactorDialog();
  // The base name comes from the first frame's path, here without its last four characters.
  EXPECT_EQ(s.BaseName, "C:\\CALC\\PORT");
  auto value = [&](int c, int l, int f) { return Real6ToText(s.FactorTable[c][l][f], 4); };
  EXPECT_EQ(value(1, 1, 1), "1.4000");
  EXPECT_EQ(value(1, 2, 1), "-0.9000");
  EXPECT_EQ(value(1, 3, 1), "0.0000");
  EXPECT_EQ(value(1, 1, 2), "2.0000");
  EXPECT_EQ(value(1, 2, 2), "10.0000");
  EXPECT_EQ(value(2, 3, 1), "8.0000");
  EXPECT_EQ(value(2, 2, 2), "10.0000");
  EXPECT_TRUE(s.FactorTable[40][9][2].IsZero());
  EXPECT_TRUE(s.FactorTable[3][1][1].IsZero());

  // The window of the last combination, from the top.
  EXPECT_EQ(Text(4, 6, 12), "combinacao:2");
  EXPECT_EQ(Text(4, 7, 10), "  arquivo:");
  EXPECT_EQ(Text(4, 8, 26), "    fator do carreg. 1 = 6");
  // Frame 1's three factors fill rows 8 to 10, so frame 2's heading falls on row 11 and its second
  // factor on row 13.
  EXPECT_EQ(Text(4, 11, 11), "  arquivo:2");
  EXPECT_EQ(Text(4, 13, 27), "    fator do carreg. 2 = 10");
  EXPECT_EQ(Text(2, 2, 1), " ");
}

// The only key queued is the closing s, so a factor question asked by mistake would find no
// answer. Row 8, where the first one would stand, must stay blank.
TEST_F(Dialog, ZeroLoadCasesShowOnlyTheFrameLine) {
  ProgramState& s = State();
  s.FileCount = 1;
  s.CombinationCount = 1;
  s.LoadCaseCount[1] = 0;
  s.FrameFileName[1] = "P";
  frontend.Type("s");
  FactorDialog();
  EXPECT_EQ(Text(4, 6, 12), "combinacao:1");
  EXPECT_EQ(Text(4, 7, 11), "  arquivo:1");
  EXPECT_EQ(Text(4, 8, 20), std::string(20, ' '));
}

}  // namespace
}  // namespace vortan
