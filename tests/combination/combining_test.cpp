// The combining: its sums, and how it ends at a bar that fails.
#include <gtest/gtest.h>

#include "combination/combination_fixture.h"

namespace vortan {
namespace {

TEST_F(Combining, SumsInFrameThenLoadCaseOrderWithTruncation) {
  ProgramState& s = State();
  s.FileCount = 2;
  s.CombinationCount = 2;
  s.BarCount = 2;
  s.LoadCaseCount[1] = 2;
  s.LoadCaseCount[2] = 1;
  s.FrameFileName[1] = "one";
  s.FrameFileName[2] = "two";
  s.BaseName = "one";
  // Combination 1: 3 x 1.4 (frame 1, case 1) + 0 x value (case 2) + 1 x value (frame 2).
  s.FactorTable[1][1][1] = Real6FromInteger(3);
  s.FactorTable[1][2][1] = {};
  s.FactorTable[1][1][2] = Real6FromInteger(1);
  // Combination 2: 1 + 2^-40 is 1: the small term is shifted out whatever comes after it.
  s.FactorTable[2][1][1] = Real6FromInteger(1);
  s.FactorTable[2][2][1] = Real6FromInteger(1);
  s.FactorTable[2][1][2] = Real6FromInteger(-1);
  WriteResultFile("ONE.F3F", 2, [](ResultRecord& r, int bar) {
    for (int g = 0; g < kGroups; ++g) {
      r.value[g][0] = bar == 1 ? Number("1.4") : Real6FromInteger(1);
      r.value[g][1] = bar == 1 ? Real6FromInteger(7) : Bytes({0x58, 0, 0, 0, 0, 0});  // 2^-40
    }
  });
  WriteResultFile("two.f3f", 2, [](ResultRecord& r, int bar) {
    for (int g = 0; g < kGroups; ++g) r.value[g][0] = Real6FromInteger(bar == 1 ? 0 : 1);
  });
  OpenResultFiles();
  CombineResults();
  CloseRecordFile(s.CombinedFile);
  ASSERT_EQ(IoResult, 0);
  const std::string cbn = dir.Read("one.CBN");
  ASSERT_EQ(cbn.size(), 3u * 1800u);
  EXPECT_EQ(cbn.substr(0, 1800), std::string(1800, '\0'));
  const CombinedRecord bar1 = CombinedAt(cbn, 1), bar2 = CombinedAt(cbn, 2);
  for (int g = 0; g < kGroups; ++g) {
    EXPECT_EQ(bar1.value[g][0], Bytes({0x83, 0x66, 0x66, 0x66, 0x66, 0x06})) << g;
    // 1.4 + 7 - 0: the aligned 1.4 loses two bits, the carry one more.
    EXPECT_EQ(bar1.value[g][1], Bytes({0x84, 0x66, 0x66, 0x66, 0x66, 0x06})) << g;
    EXPECT_TRUE(bar2.value[g][1].IsZero()) << g;  // (1 + 2^-40) - 1
    for (int k = 2; k < kMaxCombinations; ++k) ASSERT_TRUE(bar2.value[g][k] == real6{});
  }
  // Bar 2, combination 1: 3 x 1 + 0 x 2^-40 + 1 x 1. The progress window is left on the
  // last bar and combination.
  for (int g = 0; g < kGroups; ++g) EXPECT_EQ(bar2.value[g][0], Real6FromInteger(4)) << g;
  EXPECT_EQ(Text(31, 11, 21), "Barra..........:    2");
  EXPECT_EQ(Text(31, 13, 21), "Combinacao....->    2");
}

TEST_F(Combining, ResultFileShortOfItsBarsEndsWith100AndKeepsWhatWasWritten) {
  ProgramState& s = State();
  s.FileCount = 1;
  s.CombinationCount = 1;
  s.BarCount = 3;
  s.LoadCaseCount[1] = 1;
  s.FrameFileName[1] = s.BaseName = "short";
  WriteResultFile("short.f3f", 2, [](ResultRecord&, int) {});
  OpenResultFiles();
  try {
    CombineResults();
    FAIL() << "no error";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitCode, 100);
  }
  EXPECT_EQ(dir.Read("short.CBN").size(), 3u * 1800u);
}

TEST_F(Combining, AFailedWriteOfTheCombinedFileEndsTheRunAtTheBarWhoseRecordItStopsIn) {
  // The combined records go to the file in pieces that end at multiples of 64 KiB, a block's
  // last records waiting for the next block. Whichever piece a full disk stops, the run ends
  // with 101, the file holds exactly the bytes that fit, and the window shows the bar whose
  // record holds the first byte that did not (its first combination), as one bar after the
  // other would; with and without worker threads.
  constexpr int kBars = 200;
  auto run = [&](long long budget, int workers, std::uint64_t& sizeBefore) {
    SetBlockWorkerCountForTesting(workers);
    ResetProgramState();
    ProgramState& s = State();
    s.FileCount = 1;
    s.CombinationCount = 2;
    s.BarCount = kBars;
    s.LoadCaseCount[1] = 1;
    s.FrameFileName[1] = s.BaseName = "full";
    s.FactorTable[1][1][1] = Real6FromInteger(1);
    s.FactorTable[2][1][1] = Real6FromInteger(3);
    OpenResultFiles();
    sizeBefore = dir.Read("full.CBN").size();
    SetWriteBudgetForTesting(budget);
    int exitCode = 0;
    try {
      CombineResults();
    } catch (const RunEnd& end) {
      exitCode = end.exitCode;
    }
    SetWriteBudgetForTesting(-1);
    SetBlockWorkerCountForTesting(-1);
    CloseRecordFile(s.CombinedFile);
    TakeIoResult();
    return exitCode;
  };
  WriteResultFile("full.f3f", kBars, [](ResultRecord& r, int bar) {
    for (int g = 0; g < kGroups; ++g) r.value[g][0] = Real6FromInteger(bar * 10 + g);
  });
  std::uint64_t sizeBefore = 0;
  EXPECT_EQ(run(-1, 0, sizeBefore), 0);
  const std::string full = dir.Read("full.CBN");
  ASSERT_EQ(full.size(), (kBars + 1) * sizeof(CombinedRecord));
  // Budgets inside a block's first records, across multiples of 64 KiB, inside the records
  // that wait for the next block, and at the last bars.
  for (long long budget : {1000LL, 60000LL, 65535LL, 65536LL, 65537LL, 100000LL, 131072LL,
                           200000LL, 300001LL, 358000LL, 359999LL}) {
    for (int workers : {0, 8}) {
      SCOPED_TRACE(::testing::Message() << "budget " << budget << " workers " << workers);
      std::uint64_t before = 0;
      ASSERT_EQ(run(budget, workers, before), 101);
      // Record 0 is left as a hole: the writes begin at bar 1's record.
      ASSERT_EQ(before, 0u);
      const std::size_t stored = sizeof(CombinedRecord) + static_cast<std::size_t>(budget);
      const std::string cbn = dir.Read("full.CBN");
      EXPECT_EQ(cbn.size(), stored);
      EXPECT_TRUE(cbn == full.substr(0, stored));
      const int bar = static_cast<int>(stored / sizeof(CombinedRecord));
      EXPECT_EQ(Text(31, 11, 21), "Barra..........: " + FormatInteger(bar, 4));
      EXPECT_EQ(Text(31, 13, 21), "Combinacao....->    1");
    }
  }
}

TEST_F(Combining, OverflowFarIntoTheBarsEndsWith205AtThatBarWithTheBarsBeforeItWritten) {
  // Bars 1..70 hold their own number, bar 50 a value near the top of the range, which four
  // times over does not fit. Whether the sums are formed by worker threads or by this one,
  // the run ends at bar 50 with its first combination in the window and bars 1..49 written.
  for (int workers : {0, 8}) {
    SCOPED_TRACE(workers);
    SetBlockWorkerCountForTesting(workers);
    ResetProgramState();
    ProgramState& s = State();
    s.FileCount = 1;
    s.CombinationCount = 2;
    s.BarCount = 70;
    s.LoadCaseCount[1] = 1;
    s.FrameFileName[1] = s.BaseName = "big";
    s.FactorTable[1][1][1] = Real6FromInteger(1);
    s.FactorTable[2][1][1] = Real6FromInteger(4);
    WriteResultFile("big.f3f", 70, [](ResultRecord& r, int bar) {
      for (int g = 0; g < kGroups; ++g)
        r.value[g][0] = bar == 50 ? Bytes({0xFF, 0, 0, 0, 0, 0}) : Real6FromInteger(bar + g);
    });
    OpenResultFiles();
    try {
      CombineResults();
      ADD_FAILURE() << "no error";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exitCode, 205);
    }
    SetBlockWorkerCountForTesting(-1);
    CloseRecordFile(s.CombinedFile);
    TakeIoResult();
    const std::string cbn = dir.Read("big.CBN");
    ASSERT_EQ(cbn.size(), 50u * 1800u);
    for (int bar = 1; bar < 50; ++bar) {
      const CombinedRecord record = CombinedAt(cbn, bar);
      for (int g = 0; g < kGroups; ++g) {
        ASSERT_EQ(record.value[g][0], Real6FromInteger(bar + g)) << bar;
        ASSERT_EQ(record.value[g][1], Real6FromInteger(4 * (bar + g))) << bar;
      }
    }
    EXPECT_EQ(Text(31, 11, 21), "Barra..........:   50");
    EXPECT_EQ(Text(31, 13, 21), "Combinacao....->    1");
  }
}

}  // namespace
}  // namespace vortan
