// vortan-records run in-process: make and dump through the files, the errors and statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "formats/records_csv.h"
#include "records/records_command.h"
#include "support/command_outcome.h"
#include "support/scratch_dir.h"

namespace vortan::records {
namespace {

using vortan::testing::ScratchDir;

using vortan::testing::Outcome;

// Calls the command in this process instead of starting a program: args are the words after the
// program's name, input is what make reads as its rows, and the Outcome carries the exit status
// and the two output texts.
Outcome Records(const std::vector<std::string>& args, const std::string& input = "") {
  return vortan::testing::RunInProcess(RecordsCommand(), args, input);
}

TEST(RecordsCommand, MakeThenDumpReadsBackWhateverTheCaseOfTheName) {
  ScratchDir dir;
  Outcome made = Records({"make", dir / "FRAME.F3F"}, "1,2,1,-2.5,0,0,0,810000000000\n");
  ASSERT_EQ(made.status, 0) << made.err;
  // A record holds 8 cases of six six-byte reals, 8 * 6 * 6 = 288 bytes. The highest bar given is
  // 1, yet there are two records: the file has one more than the highest bar number, and dump
  // prints no rows for the extra one.
  EXPECT_EQ(dir.Read("FRAME.F3F").size(), 2u * 288);

  // The name is asked for in lower case though the file was made in upper case. With --hex the six
  // bytes are shown as they lie: -2.5 is -1.25 * 2, so its exponent byte is 82 and its last byte
  // A0, the sign bit 80 plus 20 for the fraction. The field 810000000000 comes back unchanged, the
  // bytes of 1, so make took those twelve digits as bytes and not as a decimal number.
  Outcome dumped = Records({"dump", dir / "frame.f3f", "--cases=2", "--hex"});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.out,
            "bar,case,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n"
            "1,1,000000000000,000000000000,000000000000,000000000000,000000000000,000000000000\n"
            "1,2,810000000000,8200000000A0,000000000000,000000000000,000000000000,810000000000\n");
}

// Rows in an order that makes make put records aside and take them up again (bars 1, 1025 and
// 2049 are held in one place): the file is the one the rows give in memory, written into the
// file or, for a pipe, through a temporary file; a row given twice names its first line even
// when its record was put aside in between.
TEST(RecordsCommand, MakeTakesRowsInAnyOrder) {
  ScratchDir dir;
  std::string rows = "bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n";
  // With the slot in the outer loop, a bar's three rows lie five lines apart, and bars 2049, 1 and
  // 1025 follow each other in each round, so each pushes out the one before.
  for (int slot : {50, 1, 2})
    for (int bar : {2049, 1, 1025, 3, 1026})
      rows += std::to_string(bar) + "," + std::to_string(slot) + ",1.5,-2," +
              std::to_string(bar) + "," + std::to_string(slot) + ",0,7\n";
  std::vector<std::uint8_t> image;
  std::string error;
  // The expected bytes come from the parser that takes the whole text in memory, so the test
  // compares two ways of building one file.
  ASSERT_TRUE(formats::ParseCsvRecords(formats::RecordKind::Combined, rows, image, error));
  // Bar 2049 is the highest, so there are 2050 records, each of 50 combinations * 6 values * 6
  // bytes = 1800 bytes.
  ASSERT_EQ(image.size(), 2050u * 1800);
  const std::string expected(image.begin(), image.end());

  Outcome made = Records({"make", dir / "A.CBN"}, rows);
  ASSERT_EQ(made.status, 0) << made.err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 3,690,000 bytes.
  EXPECT_TRUE(dir.Read("A.CBN") == expected);

  ASSERT_EQ(mkfifo((dir / "F.CBN").c_str(), 0600), 0);
  std::string piped;
  // The reader needs its own thread: opening a FIFO for writing normally waits for a reader, and a
  // pipe holds far less than this file, so make would otherwise block here.
  std::thread reader([&] {
    std::ifstream in(dir / "F.CBN", std::ios::binary);
    piped.assign(std::istreambuf_iterator<char>(in), {});
  });
  made = Records({"make", dir / "F.CBN"}, rows);
  // The reader stops at end of file, once the writing end is closed; piped may be looked at only
  // after the join.
  reader.join();
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(piped == expected) << piped.size() << " bytes";

  made = Records({"make", dir / "B.CBN"}, rows + "1,2,0,0,0,0,0,0\n");
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err, "vortan-records: line 17: bar 1 combination 2 was already given on line 13\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "B.CBN"));

  // The output is made before the rows are read, but a bad row is still the error told first.
  made = Records({"make", dir / "none/C.CBN"}, "1,1,0,0,0,0,0,0\nx\n");
  EXPECT_EQ(made.err,
            "vortan-records: line 2: expected 8 fields "
            "(bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2), found 1\n");
  // The same impossible path with good rows: now the failure to create the output is what gets
  // told.
  made = Records({"make", dir / "none/C.CBN"}, "1,1,0,0,0,0,0,0\n");
  EXPECT_EQ(made.err, "vortan-records: cannot create (no such file or directory): " +
                          (dir / "none/C.CBN") + "\n");
}

TEST(RecordsCommand, FailuresLeaveNoFileAndSayWhy) {
  ScratchDir dir;
  Outcome bad = Records({"make", dir / "BAD.F3F"}, "1,1,1,1,1.5.2,0,0,0\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "vortan-records: line 1: field 5 \"1.5.2\" is not a number\n");
  // An empty listing asks for more than a missing BAD.F3F: no temporary file may stay behind
  // either.
  EXPECT_EQ(dir.Listing(), "");

  // A file that is not a whole number of records is refused before any output; --partial
  // shows its whole records and says what was left over.
  dir.Write("PART.CBN", std::string(2 * 1800 + 100, '\0'));
  // The name ends in .F3F, so only the size gives this file away: 9 + 600 = 609 bytes, two records
  // of 288 and 33 bytes over.
  dir.Write("SHOWN.PDF.F3F", "%PDF-1.4\n" + std::string(600, 'x'));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    std::string err;
  } cases[] = {
      {{"dump", dir / "PART.CBN", "--combinations", "1"},
       1,
       "",
       "its size, 3700 bytes, is not a whole number of 1800-byte records (dump --partial shows "
       "the whole ones): " + (dir / "PART.CBN")},
      {{"dump", dir / "SHOWN.PDF.F3F"},
       1,
       "",
       "its size, 609 bytes, is not a whole number of 288-byte records (dump --partial shows "
       "the whole ones): " + (dir / "SHOWN.PDF.F3F")},
      {{"dump", dir / "PART.CBN", "--combinations", "1", "--partial"},
       0,
       "bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n1,1,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000\n",
       "the last 100 bytes, less than one of its 1800-byte records, are not shown: " +
           (dir / "PART.CBN")},
  };
  for (const Case& c : cases) {
    Outcome o = Records(c.args);
    EXPECT_EQ(o.status, c.status) << c.args[1];
    EXPECT_EQ(o.out, c.out);
    // The program's name and the line end are added here, so the table holds the bare message.
    // With --partial the message is only a note: the status is 0 and the rows are still printed.
    EXPECT_EQ(o.err, "vortan-records: " + c.err + "\n");
  }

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
      {{"dump", "X.F3F", "--all"}, "--all is for a combined result file (.CBN)"},
      {{"dump", "X.CBN", "--all", "--combinations", "2"},
       "--all and --combinations N contradict each other"},
      {{"envelope", "X.CBN", "--format", "csv", "--output", "X.XLSX"},
       "--format csv disagrees with the extension of --output X.XLSX"},
      {{"envelope", "X.CBN", "--output", "X.txt", "--sep", ";"}, "--sep is for CSV, not --format text"},
      {{"make"}, "make needs exactly one FILE"},
  };
  for (const Case& c : cases) {
    Outcome o = Records(c.args);
    // Status 2 marks a wrong command line, where a failure with a file or its rows gives 1. The
    // test creates none of the files named, so these errors must come before a file is opened.
    EXPECT_EQ(o.status, 2) << c.message;
    // Only the first line is compared, as the usage text follows it.
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), std::string("vortan-records: ") + c.message);
    EXPECT_NE(o.err.find("usage: vortan-records dump FILE"), std::string::npos);
  }
  // Help that was asked for goes to standard output with status 0; after an error the usage goes
  // to standard error.
  Outcome help = Records({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("make reads such rows"), std::string::npos);
}

/// A listing as the program writes it, for combinations 1..count and bars 1..bars: the
/// lines the count is read from, and the closing form feed.
std::string ListingOf(int count, int bars) {
  std::string text = "       T" + std::string(64, ' ') + "fl:    1\r\n";
  // The number is padded to two columns, so 9 and 10 end in the same place.
  for (int c = 1; c <= count; ++c)
    text += "\r\n       COMBINACAO.....:" + std::string(c < 10 ? "  " : " ") + std::to_string(c) + "\r\n";
  text += "\f\r\n       ESFORCOS NAS BARRAS \r\n";
  for (int b = 1; b <= bars; ++b)
    text += "        " + std::to_string(b) + " " + std::string(56, '-') + "\r\n";
  return text + "\f";
}

// Counts line ends, the header's included, which is why callers expect 1 + bars * combinations.
std::size_t RowsOf(const std::string& csv) {
  return static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
}

TEST(RecordsCommand, DumpShowsTheCombinationsOfTheListingBeside) {
  ScratchDir dir;
  ASSERT_EQ(Records({"make", dir / "PORT1.CBN"}, "1,3,1,2,3,4,5,6\n2,1,1,1,1,1,1,1\n").status, 0);
  // The note spells the listing after the file's real name, PORT1, but repeats the path as it was
  // typed, port1.cbn.
  const std::string noListing =
      "vortan-records: note: all 50 combinations shown, their number not known (no listing "
      "PORT1.CMB beside it); --combinations N shows 1 to N: " + (dir / "port1.cbn") + "\n";
  Outcome alone = Records({"dump", dir / "port1.cbn"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(RowsOf(alone.out), 1u + 2 * 50);
  EXPECT_EQ(alone.err, noListing);

  // This spelling matches neither the file's name nor the typed one in full, so the listing too
  // must be found whatever its case. It names combinations 1 to 3 and bars 1 and 2, the same bars
  // as the file.
  dir.Write("port1.CMB", ListingOf(3, 2));
  Outcome beside = Records({"dump", dir / "port1.cbn"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.err, "");
  EXPECT_EQ(beside.out, Records({"dump", dir / "PORT1.CBN", "--combinations", "3"}).out);
  EXPECT_EQ(RowsOf(beside.out), 1u + 2 * 3);
  EXPECT_NE(beside.out.find("\n1,3,1.0000,2.0000,3.0000,4.0000,5.0000,6.0000\n"), std::string::npos);

  // With --all the fifty combinations are asked for, so the rows are those of the dump without a
  // listing but no note is given.
  Outcome all = Records({"dump", dir / "PORT1.CBN", "--all"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, alone.out);
  EXPECT_EQ(all.err, "");

  // A listing of other bars, or one cut short, does not give the number.
  for (const std::string& listing : {ListingOf(3, 5), ListingOf(3, 2).substr(0, 90)}) {
    // ListingOf(3, 5) has five bars against the file's two. The cut one keeps the first line, 82
    // bytes with its line end, and 8 bytes more, so it stops before the first combination number.
    dir.Write("port1.CMB", listing);
    Outcome other = Records({"dump", dir / "PORT1.CBN"});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(RowsOf(other.out), 1u + 2 * 50);
    // rfind from position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(other.err.rfind("vortan-records: note: all 50 combinations shown, their number not "
                              "known (" + (dir / "port1.CMB") + ": ", 0),
              0u)
        << other.err;
  }
}

TEST(RecordsCommand, EnvelopeFormatFollowsTheOutputsExtension) {
  ScratchDir dir;
  ASSERT_EQ(Records({"make", dir / "F.CBN"}, "1,1,1,2,3,4,5,6\n").status, 0);
  // The extension counts whatever its case, and an unknown one such as .out gives text. The .CSV
  // case passes --sep without --format, so the extension alone must have chosen CSV. PK is how a
  // zip archive, and so a workbook, begins.
  struct Case {
    const char* output;
    std::vector<std::string> more;
    const char* start;
  } cases[] = {
      {"E.csv", {}, "bar,end,force,kind"},
      {"E.CSV", {"--sep", ";"}, "bar;end;force;kind"},
      {"E.Txt", {}, "       ENVOLTORIA DE"},
      {"E.xlsx", {}, "PK"},
      {"E.csv", {"--format", "csv"}, "bar,end,force,kind"},
      {"E.out", {}, "       ENVOLTORIA DE"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"envelope", dir / "F.CBN", "--combinations", "1",
                                     "--output", dir / c.output};
    args.insert(args.end(), c.more.begin(), c.more.end());
    Outcome o = Records(args);
    EXPECT_EQ(o.status, 0) << c.output << ": " << o.err;
    EXPECT_EQ(dir.Read(c.output).rfind(c.start, 0), 0u) << c.output;
  }
}

TEST(RecordsCommand, EnvelopeTextKeepsALongPathWithin80Columns) {
  ScratchDir dir;
  // A directory name of 70 characters makes the path too long for one line of 80 beside its label.
  const std::string deep = dir / std::string(70, 'd');
  ASSERT_TRUE(std::filesystem::create_directory(deep));
  const std::string file = deep + "/PORTICO.CBN";
  ASSERT_EQ(Records({"make", file}, "1,1,1,2,3,4,5,6\n").status, 0);
  Outcome o = Records({"envelope", file, "--combinations", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);) {
    // getline leaves the carriage return of each line end, which is no column and must not count
    // towards the 80.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 80u) << line;
  }
  // The label takes 23 columns and the dots 3, which leaves 54 for the end of the path: 23 + 3 +
  // 54 = 80, and 2 more bytes for the line end.
  const std::string arquivo = "       ARQUIVO.......: ..." + file.substr(file.size() - 54) + "\r\n";
  EXPECT_NE(o.out.find(arquivo), std::string::npos) << o.out.substr(0, 800);
  EXPECT_EQ(arquivo.size(), 80u + 2);
}

}  // namespace
}  // namespace vortan::records
