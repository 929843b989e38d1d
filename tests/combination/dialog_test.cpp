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

TEST_F(Dialog, CountsOutOfRangeAreAskedAgainAtTheSamePlace) {
  frontend.TypeLine("3").TypeLine("0").TypeLine("-1").TypeLine("").TypeLine("  2 extra");
  frontend.TypeLine("51").TypeLine("0").TypeLine("50").Type("n");
  frontend.TypeLine("1").TypeLine("7").Type("s");
  CountsDialog();
  EXPECT_EQ(State().FileCount, 1);
  EXPECT_EQ(State().CombinationCount, 7);
  EXPECT_EQ(State().Answer, 'S');
  EXPECT_EQ(Text(20, 10, 39), "numero de arquivos a combinar.........:");
  EXPECT_EQ(Text(20, 12, 39), "numero de combinacoes.................:");
  EXPECT_EQ(Text(59, 10, 2), "1 ");
  EXPECT_EQ(frontend.KeysLeft(), 0u);
}

TEST_F(Dialog, NonNumberAtACountEndsTheRunWith106) {
  frontend.TypeLine("dois");
  EXPECT_EQ(RunExpectingEnd(CountsDialog), 106);
}

TEST_F(Dialog, FactorsFillTheTableAndARepeatReplacesThem) {
  ProgramState& s = State();
  s.FileCount = 2;
  s.CombinationCount = 2;
  s.LoadCaseCount[1] = 3;
  s.LoadCaseCount[2] = 2;
  s.FrameFileName[1] = "C:\\CALC\\PORTICO1";
  s.FactorTable[40][9][2] = Real6FromInteger(5);  // cleared before the factors are asked
  frontend.TypeLine("1").TypeLine("2").TypeLine("3").TypeLine("4").TypeLine("5").Type("N");
  frontend.TypeLine("1.4").TypeLine("-0.9").TypeLine("0").TypeLine("").TypeLine("2").TypeLine("1E1");
  frontend.Type("s");
  frontend.TypeLine("6").TypeLine("7").TypeLine("8").TypeLine("9").TypeLine("10").Type("S");
  FactorDialog();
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
  EXPECT_EQ(Text(4, 11, 11), "  arquivo:2");
  EXPECT_EQ(Text(4, 13, 27), "    fator do carreg. 2 = 10");
  EXPECT_EQ(Text(2, 2, 1), " ");
}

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
