#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "combination/bar_forces_report.h"
#include "combination/combining.h"
#include "combination/listing.h"
#include "combination/state.h"
#include "platform/run_end.h"
#include "runtime/block_work.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/record_file.h"
#include "services/listing_header.h"
#include "support/console_fixture.h"

namespace vortan {
namespace {

real6 Bytes(std::initializer_list<int> b) {
  real6 r;
  int i = 0;
  for (int v : b) r.bytes[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(v);
  return r;
}
real6 Number(const char* text) {
  real6 r;
  EXPECT_TRUE(TextToReal6(text, r)) << text;
  return r;
}

class Combining : public testing::ConsoleTest {
 protected:
  Combining() {
    ResetProgramState();
    SetListingTitleLines();
  }
  ~Combining() override { TakeIoResult(); }
  void WriteResultFile(const std::string& name, int bars,
                       void (*fill)(ResultRecord&, int bar)) {
    std::string bytes(static_cast<std::size_t>(bars + 1) * sizeof(ResultRecord), '\x55');
    for (int bar = 1; bar <= bars; ++bar) {
      ResultRecord record;
      fill(record, bar);
      std::memcpy(&bytes[static_cast<std::size_t>(bar) * sizeof record], &record, sizeof record);
    }
    dir.Write(name, bytes);
  }
  CombinedRecord CombinedAt(const std::string& bytes, int bar) {
    CombinedRecord record;
    std::memcpy(&record, &bytes.at(static_cast<std::size_t>(bar) * sizeof record), sizeof record);
    return record;
  }
  testing::ScratchDirectory dir;
};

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
  // The accumulator is left with the last bar's sums; the progress window on the last bar
  // and combination.
  EXPECT_EQ(std::memcmp(&s.Accumulator, &bar2, sizeof bar2), 0);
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

TEST_F(Combining, ACombinedRecordThatCannotBeReadEndsTheReportAtItsBarLine) {
  // The combined result file holds bars 1..14 of 20: the report writes bar 15's line and the
  // blank after it, then reading its record fails with 100. The same with and without
  // worker threads.
  std::string listings[2];
  for (int workers : {0, 8}) {
    SCOPED_TRACE(workers);
    SetBlockWorkerCountForTesting(workers);
    ResetProgramState();
    ProgramState& s = State();
    s.CombinationCount = 1;
    s.BarCount = 20;
    s.BaseName = "REP";
    s.SeparatorLine = std::string(7, ' ') + std::string(73, '-');
    std::string cbn(15 * sizeof(CombinedRecord), '\0');
    for (int bar = 1; bar <= 14; ++bar) {
      CombinedRecord record;
      for (int g = 0; g < kGroups; ++g) record.value[g][0] = Real6FromInteger(bar * 10 + g);
      std::memcpy(&cbn[static_cast<std::size_t>(bar) * sizeof record], &record, sizeof record);
    }
    dir.Write("REP.CBN", cbn);
    OpenRecordFile(s.CombinedFile, "REP.CBN", sizeof(CombinedRecord));
    CreateText(s.Listing, "REP.CMB");
    ASSERT_EQ(IoResult, 0);
    try {
      WriteBarForcesReport();
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exitCode, 100);
    }
    SetBlockWorkerCountForTesting(-1);
    TakeIoResult();
    listings[workers == 0 ? 0 : 1] = dir.Read("REP.CMB");
  }
  const std::string& listing = listings[0];
  const std::string bar14 = "      14 " + std::string(56, '-') + "\r\n \r\n       " +
                            "    1          140.0000          141.0000          142.0000\r\n";
  EXPECT_NE(listing.find(bar14), std::string::npos);
  const std::string end = "      15 " + std::string(56, '-') + "\r\n \r\n";
  ASSERT_GE(listing.size(), end.size());
  EXPECT_EQ(listing.substr(listing.size() - end.size()), end);
  EXPECT_EQ(listings[1], listings[0]);
  EXPECT_EQ(Text(30, 13, 14), "BARRA....:  15");
}

TEST_F(Combining, AFailedListingWriteInTheReportLeavesTheProgressOnTheBarWhoseTextMadeItKnown) {
  // The listing goes to the system in pieces that end at multiples of 64 KiB; a write that
  // fails is known when its piece ends, and the progress line then shows the bar whose text
  // (its lines, and a page break after them) the piece's last byte belongs to: the last bar
  // whose bar line begins before that byte. Here a write budget makes each of the listing's
  // pieces fail in turn, with and without worker threads; the listing keeps exactly the
  // budget's bytes.
  constexpr int kBars = 1500;
  auto run = [&](long long budget, int workers) {
    SetBlockWorkerCountForTesting(workers);
    ResetProgramState();
    SetListingTitleLines();
    ProgramState& s = State();
    s.CombinationCount = 5;
    s.BarCount = kBars;
    s.BaseName = "REP";
    s.SeparatorLine = std::string(7, ' ') + std::string(73, '-');
    OpenRecordFile(s.CombinedFile, "REP.CBN", sizeof(CombinedRecord));
    CreateText(s.Listing, "REP.CMB");
    EXPECT_EQ(IoResult, 0);
    SetWriteBudgetForTesting(budget);
    int exitCode = 0;
    try {
      WriteBarForcesReport();
    } catch (const RunEnd& end) {
      exitCode = end.exitCode;
    }
    SetWriteBudgetForTesting(-1);
    SetBlockWorkerCountForTesting(-1);
    TakeIoResult();
    return exitCode;
  };
  std::string cbn((kBars + 1) * sizeof(CombinedRecord), '\0');
  for (int bar = 1; bar <= kBars; ++bar) {
    CombinedRecord record;
    for (int g = 0; g < kGroups; ++g)
      for (int c = 0; c < 5; ++c) record.value[g][c] = Real6FromInteger(bar * 7 - g * 1000 + c);
    std::memcpy(&cbn[static_cast<std::size_t>(bar) * sizeof record], &record, sizeof record);
  }
  dir.Write("REP.CBN", cbn);
  run(-1, 0);
  const std::string full = dir.Read("REP.CMB");
  // Where each bar's line begins.
  std::vector<std::size_t> barLine(kBars + 2, 0);
  for (int bar = 1; bar <= kBars; ++bar) {
    const std::string line = "\r\n      " + FormatInteger(bar, 3) + " -";
    const std::size_t at = full.find(line, barLine[static_cast<std::size_t>(bar - 1)]);
    ASSERT_NE(at, std::string::npos) << bar;
    barLine[static_cast<std::size_t>(bar)] = at + 2;
  }
  barLine[kBars + 1] = full.size();
  ASSERT_GT(full.size(), 15u * 65536);
  for (std::size_t piece = 1; (piece + 1) * 65536 < full.size(); ++piece) {
    const std::size_t last = (piece + 1) * 65536 - 1;  // the failing piece's last byte
    std::size_t expected = 0;
    while (expected < kBars && barLine[expected + 1] <= last) ++expected;
    for (int workers : {0, 8}) {
      SCOPED_TRACE(::testing::Message() << "piece " << piece << " workers " << workers);
      const long long budget = static_cast<long long>(piece * 65536 + 1000);
      EXPECT_EQ(run(budget, workers), 101);
      EXPECT_EQ(dir.Read("REP.CMB"), full.substr(0, static_cast<std::size_t>(budget)));
      char progress[16];
      std::snprintf(progress, sizeof progress, "BARRA....:%4d", static_cast<int>(expected));
      EXPECT_EQ(Text(30, 13, 14), progress);
    }
  }
}

TEST_F(Combining, ListingBreaksPagesBeforeTheFactorLineThatFindsTheCountAbove60) {
  ProgramState& s = State();
  s.FileCount = 1;
  s.CombinationCount = 11;
  s.LoadCaseCount[1] = 3;
  s.FrameFileName[1] = s.BaseName = "TAB";
  for (int c = 1; c <= 11; ++c)
    for (int l = 1; l <= 3; ++l) s.FactorTable[c][l][1] = Number(l == 1 ? "1.4" : "-0.9");
  WriteCombinationListing();
  CloseText(s.Listing);
  ASSERT_EQ(IoResult, 0);
  EXPECT_EQ(s.PageNumber, 3);
  const std::string cmb = dir.Read("TAB.CMB");
  const std::string breakThenCaption = "\f\r\n        " + std::string(64, ' ') + "fl:    3\r\n";
  const std::string before = "         Fator do arquivo  1, carreg.  2 =    -0.9000\r\n";
  const std::string after = "         Fator do arquivo  1, carreg.  3 =    -0.9000\r\n";
  EXPECT_NE(cmb.find(before + breakThenCaption + after), std::string::npos);
  EXPECT_NE(cmb.find("       COMBINACAO.....: 11\r\n"), std::string::npos);
  EXPECT_EQ(s.LineCount, 8);
}

TEST_F(Combining, OneCombinationOfOneLoadCase) {
  ProgramState& s = State();
  s.FileCount = 1;
  s.CombinationCount = 1;
  s.LoadCaseCount[1] = 1;
  s.FrameFileName[1] = s.BaseName = "UM";
  s.FactorTable[1][1][1] = Number("1.4");
  WriteCombinationListing();
  CloseText(s.Listing);
  EXPECT_EQ(s.LineCount, 10);
  const std::string cmb = dir.Read("UM.CMB");
  const std::string page2 = "\f\r\n        " + std::string(64, ' ') + "fl:    2\r\n       " +
                            std::string(73, '-') + "\r\n\r\n       COMBINACAO.....:  1\r\n" +
                            "         Fator do arquivo  1, carreg.  1 =     1.4000\r\n";
  ASSERT_GE(cmb.size(), page2.size());
  EXPECT_EQ(cmb.substr(cmb.size() - page2.size()), page2);
}

}  // namespace
}  // namespace vortan
