// vortan-records run in-process: make and dump through the files, the errors and statuses.
#include <gtest/gtest.h>

#include <sstream>

#include "companion/records_command.h"
#include "support/command_outcome.h"
#include "support/scratch_dir.h"

namespace vortan::companion {
namespace {

using vortan::testing::ScratchDir;

using vortan::testing::Outcome;

// The input text is what the command reads as its standard input; make takes its rows from there.
Outcome Records(const std::vector<std::string>& args, const std::string& input = "") {
  return vortan::testing::RunInProcess(RecordsCommand(), args, input);
}

TEST(RecordsCommand, MakeThenDumpReadsBackWhateverTheCaseOfTheName) {
  ScratchDir dir;
  // The row holds the bar, the case and six values. The last value is twelve hexadecimal digits,
  // which come back unchanged in the dump, so they are taken as the stored bytes and not as a
  // decimal number.
  Outcome made = Records({"make", dir / "FRAME.F3F"}, "1,2,1,-2.5,0,0,0,810000000000\n");
  ASSERT_EQ(made.status, 0) << made.err;
  // Six values of six bytes for 8 cases make 36 x 8 = 288 bytes a record. The file has two records
  // although only bar 1 was given, and the dump shows rows for bar 1 alone.
  EXPECT_EQ(dir.Read("FRAME.F3F").size(), 2u * 288);

  Outcome dumped = Records({"dump", dir / "frame.f3f", "--cases=2", "--hex"});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  // Case 1 was not given and reads back as zeros. For -2.5, the first byte 82 is the exponent 130,
  // less the bias 129, and the last byte A0 holds the sign and the fraction 0.25: -1.25 x 2.
  EXPECT_EQ(dumped.out,
            "bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n"
            "1,1,000000000000,000000000000,000000000000,000000000000,000000000000,000000000000\n"
            "1,2,810000000000,8200000000A0,000000000000,000000000000,000000000000,810000000000\n");
}

TEST(RecordsCommand, FailuresLeaveNoFileAndSayWhy) {
  ScratchDir dir;
  // Fields are counted from 1 with bar and case included, which makes 1.5.2 the fifth.
  Outcome bad = Records({"make", dir / "BAD.F3F"}, "1,1,1,1,1.5.2,0,0,0\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "vortan-records: line 1: field 5 \"1.5.2\" is not a number\n");
  EXPECT_EQ(dir.Listing(), "");

  // One whole record of 1800 bytes is followed by 100 bytes of another. The heading is still
  // printed, but the rest at the end makes the status 1.
  dir.Write("PART.CBN", std::string(1800 + 100, '\0'));
  Outcome partial = Records({"dump", dir / "PART.CBN", "--combinations", "1"});
  EXPECT_EQ(partial.status, 1);
  EXPECT_EQ(partial.out, "bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n");
  EXPECT_EQ(partial.err, "vortan-records: ends in a partial record of 100 bytes (not shown): " +
                             (dir / "PART.CBN") + "\n");

  Outcome missing = Records({"dump", dir / "NONE.F3F"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "vortan-records: cannot open (no such file or directory): " + (dir / "NONE.F3F") + "\n");
}

TEST(RecordsCommand, WrongCommandLinesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"list", "X.F3F"}, "unknown command list"},
      {{"dump"}, "dump needs a FILE"},
      {{"dump", "A.F3F", "B.F3F"}, "more than one FILE given"},
      {{"dump", "X.CMB"}, "X.CMB: the name must end in .F3F or .CBN"},
      {{"dump", "X.F3F", "--cases", "9"}, "--cases must be 1 to 8"},
      {{"dump", "X.F3F", "--combinations", "3"}, "--combinations is for a combined result file (.CBN)"},
      {{"dump", "X.CBN", "--decimals", "x"}, "--decimals must be 0 to 11"},
      {{"dump", "X.F3F", "--hex=yes"}, "--hex takes no value"},
      {{"make", "X.F3F", "--hex"}, "make takes no options"},
      {{"make"}, "make needs exactly one FILE"},
  };
  // Status 2 marks a wrong command line and status 1 a failed run. No file named in these cases is
  // created, so the arguments must be refused before a file is looked for.
  for (const Case& c : cases) {
    Outcome o = Records(c.args);
    EXPECT_EQ(o.status, 2) << c.message;
    // Only the first line is compared, because the usage text follows it.
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), std::string("vortan-records: ") + c.message);
    EXPECT_NE(o.err.find("usage: vortan-records dump FILE"), std::string::npos);
  }
  // Help that was asked for is a success and goes to the standard output, not to the error stream.
  Outcome help = Records({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("make reads such rows"), std::string::npos);
}

}  // namespace
}  // namespace vortan::companion
