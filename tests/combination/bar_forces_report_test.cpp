// The bar forces report: how it ends at a combined record it cannot read or a write that
// fails.
#include <gtest/gtest.h>

#include "combination/combination_fixture.h"

namespace vortan {
namespace {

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

}  // namespace
}  // namespace vortan
