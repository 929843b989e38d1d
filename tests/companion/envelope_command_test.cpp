// vortan-records envelope run in-process on small combined result files made by
// vortan-records make: the extremes, the governing combination, the concurrent forces, the
// count from the listing, the groups of a legend, the bad inputs; and the CSV forms of dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "companion/envelope_command.h"
#include "companion/records_command.h"
#include "runtime/number_text.h"
#include "runtime/real6.h"
#include "support/command_outcome.h"
#include "support/scratch_dir.h"

namespace vortan::companion {
namespace {

using vortan::testing::ScratchDir;

using vortan::testing::Outcome;

// Runs one vortan-records subcommand without starting a process and returns its exit status,
// output text and error text together. The input argument is what the command reads: make takes
// its rows from it, while envelope is given its files by path and leaves it empty. A test builds a
// file with make first and asserts that status, because every later check depends on that file.
Outcome Records(const std::vector<std::string>& args, const std::string& input = "") {
  return vortan::testing::RunInProcess(RecordsCommand(), args, input);
}

// The columns of --forces end. The default internal forces have N,V,M as their last three columns,
// so a test that leaves --forces out has to pass RowsByKey its own header.
constexpr const char* kEndForcesHeader = "bar,end,force,kind,value,combination,Fx,Fy,Mz";

/// CSV rows of the envelope by "bar,end,force,kind": "value,combination,Fx,Fy,Mz".
std::map<std::string, std::string> RowsByKey(const std::string& csv,
                                             const std::string& header = kEndForcesHeader) {
  // Keyed by text, so a lookup must spell the key exactly as the CSV does. A repeated key keeps
  // its last row: a CSV holding several groups has the same bar, end, force and kind once per
  // group and must be narrowed with --group before it is read this way.
  std::map<std::string, std::string> rows;
  std::istringstream in(csv);
  std::string line;
  // The header is consumed here so that it does not become a row. A wrong header is reported, but
  // reading goes on, so the row checks still show their own differences.
  std::getline(in, line);
  EXPECT_EQ(line, header);
  while (std::getline(in, line)) {
    // Steps past four commas. In "1,1,Fx,max,-2.0000,2,..." the fourth comma is at index 10, so
    // cut ends as 11: the key is the 10 characters before that comma and the row is everything
    // after it. This relies on each line having at least four commas, since a failed find plus one
    // wraps round to 0.
    std::size_t cut = 0;
    for (int i = 0; i < 4; ++i) cut = line.find(',', cut) + 1;
    rows[line.substr(0, cut - 1)] = line.substr(cut);
  }
  return rows;
}

/// A listing as the program writes it, for combinations 1..count and bars 1..bars.
std::string ListingText(int count, int bars) {
  // Seven blanks, the T and 64 blanks make 72 columns, so "fl:" begins at offset 72 with its page
  // number right-aligned in five columns. The page test looks for the same layout in the
  // envelope's own text.
  std::string text = "       T" + std::string(64, ' ') + "fl:    1\r\n";
  // One heading per combination. These headings carry the count that envelope takes when
  // --combinations is not given.
  for (int c = 1; c <= count; ++c) text += "\r\n       COMBINACAO.....:" + FormatInteger(c, 3) + "\r\n";
  // The bar section starts on a new page, after a form feed. Its bar lines are compared with the
  // number of bars in the combined file, so the bars argument must agree with the file unless a
  // test wants the listing refused.
  text += "\f\r\n       ESFORCOS NAS BARRAS \r\n";
  for (int b = 1; b <= bars; ++b) text += "      " + FormatInteger(b, 3) + " " + std::string(56, '-') + "\r\n";
  // The closing form feed marks the listing as complete. Without it envelope refuses to take a
  // count from the listing, which the CUT case of the bad inputs relies on.
  return text + "\f";
}

/// A listing whose combination table gives, for combination c (from 1), the factors of
/// frame 1's load cases 1, 2, ... as texts.
std::string ListingWithFactors(const std::vector<std::vector<std::string>>& factors, int bars) {
  // Same page layout as ListingText, with factor lines added under each combination heading. A
  // legend can only be compared with a listing that has these lines.
  std::string text = "       T" + std::string(64, ' ') + "fl:    1\r\n";
  for (std::size_t c = 0; c < factors.size(); ++c) {
    // The vectors count from 0 and the listing from 1, so factors[0] belongs to combination 1.
    text += "\r\n       COMBINACAO.....:" + FormatInteger(static_cast<int>(c + 1), 3) + "\r\n";
    // Position l of the inner vector becomes load case l + 1 of file 1. A legend term 1.4*1.2 is
    // therefore compared with the second text of its combination, and a term on a load case past
    // the end of the vector has no line to match.
    for (std::size_t l = 0; l < factors[c].size(); ++l)
      text += "         Fator do arquivo  1, carreg. " + FormatInteger(static_cast<int>(l + 1), 2) +
              " = " + PadLeft(factors[c][l], 10) + "\r\n";
  }
  text += "\f\r\n       ESFORCOS NAS BARRAS \r\n";
  // Bar lines have to match the combined file's bar count here too, or the listing is rejected
  // before any factor is compared.
  for (int b = 1; b <= bars; ++b) text += "      " + FormatInteger(b, 3) + " " + std::string(56, '-') + "\r\n";
  return text + "\f";
}

// Internal forces of fixtures whose answer statics gives. A cantilever of length L = 2.5
// fixed at end 1 with a tip load P = 10 acting in -y at end 2: the forces on the bar are
// Fy1 = P, Mz1 = P L, Fy2 = -P, Mz2 = 0, and so V1 = V2 = P, M1 = -P L (the top stretched),
// M2 = 0. A column in compression by P = 40: Fx1 = P, Fx2 = -P, N = -P at both ends.
TEST(EnvelopeCommand, InternalForcesAreThoseOfStatics) {
  // Each fixture has one combination, so it is both the maximum and the minimum of every force and
  // the expected rows show signs alone. With --ends on-joint all six values are taken with the
  // opposite sign first: Fy1 = -10 and Mz1 = -25 on the joint give the same V1 = 10 and M1 = -25
  // as 10 and 25 on the bar.
  struct Case {
    const char* what;
    const char* rows;  // one combination
    std::vector<std::string> options;
    // Only the rows where a sign matters are listed; the others of the envelope are not checked.
    std::map<std::string, std::string> expected;  // "value,combination,N,V,M" by key
  } cases[] = {
      {"a cantilever with a tip load",
       "1,1,0,10,25,0,-10,0\n", {},
       {{"1,1,M,min", "-25.0000,1,0.0000,10.0000,-25.0000"},
        {"1,1,V,max", "10.0000,1,0.0000,10.0000,-25.0000"},
        {"1,2,V,max", "10.0000,1,0.0000,10.0000,0.0000"},
        {"1,2,M,max", "0.0000,1,0.0000,10.0000,0.0000"}}},
      {"the same read from forces on the joints",
       "1,1,0,-10,-25,0,10,0\n", {"--ends", "on-joint"},
       {{"1,1,M,min", "-25.0000,1,0.0000,10.0000,-25.0000"},
        {"1,2,V,max", "10.0000,1,0.0000,10.0000,0.0000"}}},
      {"a column in compression",
       "1,1,40,0,0,-40,0,0\n", {},
       {{"1,1,N,max", "-40.0000,1,-40.0000,0.0000,0.0000"},
        {"1,2,N,min", "-40.0000,1,-40.0000,0.0000,0.0000"}}},
      {"the column read from forces on the joints: a tie",
       "1,1,40,0,0,-40,0,0\n", {"--ends", "on-joint"},
       {{"1,1,N,max", "40.0000,1,40.0000,0.0000,0.0000"},
        {"1,2,N,max", "40.0000,1,40.0000,0.0000,0.0000"}}},
      // A minus zero negated is plain zero; a small value negated shows as the listing shows
      // a small negative value.
      {"zeros are never negated into -0, small values keep their sign",
       "1,1,000000000080,0.00001,0,-0.00001,000000000080,000000000080\n", {},
       {{"1,1,N,max", "0.0000,1,0.0000,0.0000,0.0000"},
        {"1,2,N,max", "-0.0000,1,-0.0000,0.0000,-0.0000"}}},
  };
  // In the last fixture N1 = -Fx1 turns a minus zero into 0.0000, while N2 = Fx2 = -0.00001 is
  // rounded to four decimals and still shows its sign as -0.0000. M2 = Mz2 is not negated, so its
  // minus zero also stays -0.0000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(Records({"make", dir / "A.CBN"}, c.rows).status, 0);
    // --combinations is given because no listing is written here, and --forces is left out so that
    // the default internal forces are what is tested.
    std::vector<std::string> args = {"envelope", dir / "A.CBN", "--combinations", "1",
                                     "--format", "csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome r = Records(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> rows =
        RowsByKey(r.out, "bar,end,force,kind,value,combination,N,V,M");
    // rows[key] inserts an empty text for a missing key, so an absent row fails the comparison
    // instead of stopping the loop.
    for (const auto& [key, row] : c.expected) EXPECT_EQ(rows[key], row) << key;
  }
  // The text states the assumption, and --units labels its columns.
  ScratchDir dir;
  // The scratch directories of the loop are gone by now, so the cantilever is made again in a new
  // one.
  ASSERT_EQ(Records({"make", dir / "A.CBN"}, cases[0].rows).status, 0);
  Outcome text = Records({"envelope", dir / "A.CBN", "--combinations", "1", "--units", "kN,m"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("N1 = -Fx1, V1 = Fy1, M1 = -Mz1;   N2 = Fx2, V2 = -Fy2, M2 = Mz2."),
            std::string::npos);
  // --units takes FORCE,LENGTH: N and V are labelled with the force alone, and M with the product
  // of the two.
  EXPECT_NE(text.out.find("       ext esforco comb.            N [kN]            V [kN]"
                          "          M [kN.m]\r\n"),
            std::string::npos)
      << text.out;
  // The governing row of M carries the N and V that act with it: shear 10 beside the moment of
  // -25.
  EXPECT_NE(text.out.find("         1 M min       1            0.0000           10.0000"
                          "          -25.0000\r\n"),
            std::string::npos)
      << text.out;
  Outcome csv = Records(
      {"envelope", dir / "A.CBN", "--combinations", "1", "--units", "kN,m", "--format", "csv"});
  // The units label the text only. The CSV header stays the same, so a reader of its columns does
  // not depend on --units.
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "bar,end,force,kind,value,combination,N,V,M");
}

// A legend is checked against the listing beside the file: each factor read as the program
// reads one and written with 4 decimals is the listing's text, and a load case the formula
// leaves out shows 0.0000 there.
TEST(EnvelopeCommand, ALegendMustMatchTheListing) {
  struct Case {
    const char* what;
    const char* legend;
    // The middle of the message only. The test adds the program name before it and the paths of
    // the listing and the legend after it.
    const char* error;  // after "vortan-records: "; null when it matches
  } cases[] = {
      {"the legend of the run",
       "# rules of the run\n1 ELU 1.4*1.1 + 1.40*1.2(use)\n2 ELS 1*1.1 + 0.30*1.2(use)\n", nullptr},
      {"a factor the program does not read", "1 ELU 1.4*1.1 + 1.4*1.2\n2 ELS 1*1.1 + .3*1.2\n",
       "line 2: combination 2: the factor \".3\" of its formula is not a number as the program "
       "reads one"},
      {"a legend of other rules", "# other rules\n1 ELU 1.4*1.1 + 1.4*1.2(use)\n2 ELS 1.0*1.1\n",
       "line 3: combination 2, load case 1.2: the legend gives 0.0000 (not in its formula), the "
       "listing 0.3000"},
      {"a factor that differs", "1 ELU 1.4*1.1 + 1.5*1.2(use)\n2 ELS 1*1.1 + 0.3*1.2\n",
       "line 1: combination 1, load case 1.2: the legend gives 1.5000, the listing 1.4000"},
      {"a load case the listing does not have",
       "1 ELU 1.4*1.1 + 1.4*1.2 + 1*1.3\n2 ELS 1*1.1 + 0.3*1.2\n",
       "line 1: combination 1, load case 1.3: the legend gives 1.0000, the listing has no such "
       "load case"},
      {"a formula that is not one", "1 ELU 1.4*1.1 + 1.4*1.2\n2 ELS anything\n",
       "line 2: combination 2: the term \"anything\" of its formula is not FACTOR*FRAME.CASE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // One bar and two combinations, to agree with the listing written next. The force values do
    // not matter, as only the factors are compared.
    ASSERT_EQ(Records({"make", dir / "A.CBN"}, "1,1,1,0,0,0,0,0\n1,2,2,0,0,0,0,0\n").status, 0);
    // Combination 1 has factors 1.4 and 1.4, combination 2 has 1.0 and 0.3. The legend may write
    // 1.40 or 1 for these, since both sides are compared with four decimals.
    dir.Write("A.CMB", ListingWithFactors({{"1.4000", "1.4000"}, {"1.0000", "0.3000"}}, 1));
    dir.Write("legend.txt", c.legend);
    // Without --combinations the count of 2 comes from the same listing that the legend is checked
    // against.
    Outcome r = Records({"envelope", dir / "A.CBN", "--legend", dir / "legend.txt"});
    // A matching legend must leave the error text empty as well as succeed, because a legend that
    // could not be checked also ends with status 0 but says so there.
    if (c.error == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "") << "checked, so nothing to say";
      continue;
    }
    EXPECT_EQ(r.status, 1);
    // The whole message is compared: it names the listing in parentheses and ends with the legend,
    // so the user knows both files that disagree.
    EXPECT_EQ(r.err, "vortan-records: " + std::string(c.error) + " (" + (dir / "A.CMB") +
                         "): " + (dir / "legend.txt") + "\n");
    // The mismatch is found before any of the envelope is written.
    EXPECT_EQ(r.out, "");
  }
}

/// make's rows for bars 1..bars and combinations first..last, of values that differ from
/// combination to combination: value (bar, combination, slot).
std::string SpreadRows(int bars, int first, int last, int shift = 0) {
  // The remainder lies in 0 to 16, so the whole part runs from -8 to 8 and, with ".25" added as
  // text, no value is ever zero. Since 13 and 17 share no factor, up to 17 consecutive
  // combinations give different values at the same bar and slot. No ties occur, so the governing
  // combination does not depend on how a run is split.
  std::string rows;
  for (int bar = 1; bar <= bars; ++bar)
    for (int k = first; k <= last; ++k) {
      // The combination is written as k - shift, but the values below still come from k. With
      // shift 3, combination 4 of the whole run is written as combination 1 of the second file
      // with its forces unchanged: for bar 1, slot 0, (7 + 52) % 17 - 8 is 0, which gives 0.25.
      rows += std::to_string(bar) + "," + std::to_string(k - shift);
      for (int slot = 0; slot < 6; ++slot)
        rows += "," + std::to_string(((bar * 7 + k * 13 + slot * 5) % 17) - 8) + ".25";
      rows += "\n";
    }
  return rows;
}

// A run split over two combined files is enveloped as one run of all its combinations.
TEST(EnvelopeCommand, SplitRunsEnvelopedAsOneEqualOneRunOfAll) {
  ScratchDir dir;
  // The second file goes in a directory of its own, so its listing must be looked for beside it
  // and not beside the first file.
  std::filesystem::create_directory(dir / "sub");
  // ALL.CBN holds combinations 1 to 5. RUN1.CBN holds 1 to 3, and sub/RUN2.CBN holds 4 and 5
  // renumbered as 1 and 2.
  ASSERT_EQ(Records({"make", dir / "ALL.CBN"}, SpreadRows(4, 1, 5)).status, 0);
  ASSERT_EQ(Records({"make", dir / "RUN1.CBN"}, SpreadRows(4, 1, 3)).status, 0);
  ASSERT_EQ(Records({"make", dir / "sub/RUN2.CBN"}, SpreadRows(4, 4, 5, 3)).status, 0);
  // One factor of one load case per combination: 1, 2, ... in the listings.
  std::vector<std::vector<std::string>> factors;
  // Built in the same loop as the factors so that legend and listing agree. Odd combinations are
  // ELU and even ones ELS, which leaves both groups with combinations in both files: ELU has 1 and
  // 3 in RUN1 and 5 in RUN2.
  std::string legend;
  for (int k = 1; k <= 5; ++k) {
    // Combination k has the single factor k, so a legend paired with the wrong file or shifted by
    // one combination would disagree with the listing.
    factors.push_back({FormatReal(Real6FromInteger(k), 1, 4)});
    legend += std::to_string(k) + (k % 2 == 1 ? " ELU " : " ELS ") + std::to_string(k) + "*1.1\n";
  }
  dir.Write("ALL.CMB", ListingWithFactors(factors, 4));
  // The first three factors go to the first listing and the last two to the second. Each listing
  // numbers its combinations from 1 again, as its combined file does.
  dir.Write("RUN1.CMB", ListingWithFactors({factors.begin(), factors.begin() + 3}, 4));
  dir.Write("sub/RUN2.CMB", ListingWithFactors({factors.begin() + 3, factors.end()}, 4));
  dir.Write("all.txt", legend);
  // Each legend names its file on its first comment line; given in the other order.
  dir.Write("run1.txt", "# frames A B; combined file run1.cbn; run 1 of 2\n1 ELU 1*1.1\n"
                        "2 ELS 2*1.1\n3 ELU 3*1.1\n");
  // Combinations 4 and 5 of the whole run appear here as 1 and 2, but keep their groups and
  // factors: 4 is ELS and 5 is ELU.
  dir.Write("run2.txt", "# frames A B; combined file RUN2.CBN; run 2 of 2\n1 ELS 4*1.1\n"
                        "2 ELU 5*1.1\n");
  Outcome all = Records({"envelope", dir / "ALL.CBN", "--legend", dir / "all.txt", "--format", "csv"});
  ASSERT_EQ(all.status, 0) << all.err;
  // The legend of RUN2 is given first, so pairing by position would fail the check against the
  // listings. The file name in the legend's comment decides, whatever its case: run1.cbn finds
  // RUN1.CBN.
  Outcome split = Records({"envelope", dir / "RUN1.CBN", dir / "sub/RUN2.CBN", "--legend",
                           dir / "run2.txt", "--legend", dir / "run1.txt", "--format", "csv"});
  ASSERT_EQ(split.status, 0) << split.err;
  // Each legend was checked against the listing beside its own file, so there is no notice of an
  // unchecked one.
  EXPECT_EQ(split.err, "");
  // RUN1:k is combination k of the whole run, RUN2:k combination 3 + k.
  std::string renamed = split.out;
  // Turns the names of the split output back into numbers of the whole run. For RUN1 dropping the
  // prefix is enough; for RUN2 the number changes too, so its patterns include the closing comma.
  // The replacement never contains the pattern it replaces, which is why the search loop ends.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {",RUN1:", ","}, {",RUN2:1,", ",4,"}, {",RUN2:2,", ",5,"}})
    for (std::size_t at; (at = renamed.find(from)) != std::string::npos;)
      renamed.replace(at, from.size(), to);
  // The comparison covers the full text: row order, group order, values, concurrent forces and
  // formulas.
  EXPECT_EQ(renamed, all.out);
  // Shows that the second file's last combination does govern somewhere, so the equality above is
  // not met by results of the first file alone.
  EXPECT_NE(split.out.find(",RUN2:2,"), std::string::npos);
  // The text names both files and the combinations of each.
  Outcome text = Records({"envelope", dir / "RUN1.CBN", dir / "sub/RUN2.CBN", "--combinations", "3"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("       COMBINACOES...: RUN2:1 a RUN2:3\r\n"), std::string::npos);

  struct Bad {
    const char* what;
    std::vector<std::string> args;
    // Status 2 is for a command line that is wrong in itself, status 1 for one whose files are
    // missing or do not fit together.
    int status;
    // Only the start of the message, so that a row can leave out the paths or wording that follow.
    std::string error;
  } bad[] = {
      {"files of different bar counts", {dir / "RUN1.CBN", dir / "FEW.CBN", "--combinations", "1"},
       1, "it has 2 bars, and " + (dir / "RUN1.CBN") + " 4: " + (dir / "FEW.CBN")},
      {"one base name twice", {dir / "RUN1.CBN", dir / "sub/run1.cbn", "--combinations", "1"}, 2,
       "two files of the base name"},
      {"a legend naming none of the files",
       {dir / "RUN1.CBN", dir / "sub/RUN2.CBN", "--legend", dir / "all.txt", "--legend",
        dir / "other.txt"},
       1, "its line 1 names the combined file X.CBN, which is not one of those given: " +
              (dir / "other.txt")},
      {"a file without its legend", {dir / "RUN1.CBN", dir / "sub/RUN2.CBN", "--legend", dir / "run2.txt"},
       1, "no legend is given for it: " + (dir / "RUN1.CBN")},
  };
  // The table above holds paths only. The files it names are made here, before the loop runs a
  // command.
  ASSERT_EQ(Records({"make", dir / "FEW.CBN"}, SpreadRows(2, 1, 1)).status, 0);
  // Differs from RUN1.CBN in directory and in case only. The base name is what labels a
  // combination, so RUN1:1 would not tell the two files apart.
  ASSERT_EQ(Records({"make", dir / "sub/run1.cbn"}, SpreadRows(4, 1, 1)).status, 0);
  dir.Write("other.txt", "# frames A; combined file X.CBN\n1 ELU 1*1.1\n");
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<std::string> args = {"envelope"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    Outcome r = Records(args);
    EXPECT_EQ(r.status, b.status);
    // rfind with position 0 can match at the start of the text only, which makes this a test of
    // the prefix.
    EXPECT_EQ(r.err.rfind("vortan-records: " + b.error, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Combination names of several files longer than the name column ("PORTICO1:3") widen it,
// and the first force's column gives the room back: the rows stay aligned within 80 columns.
TEST(EnvelopeCommand, LongCombinationNamesKeepTheColumnsAligned) {
  ScratchDir dir;
  ASSERT_EQ(Records({"make", dir / "PORTICO1.CBN"}, SpreadRows(2, 1, 3)).status, 0);
  ASSERT_EQ(Records({"make", dir / "PORTICO2.CBN"}, SpreadRows(2, 4, 6, 3)).status, 0);
  // The two kinds of forces are both laid out with the wide names, since each has its own three
  // columns.
  for (const char* forces : {"internal", "end"}) {
    SCOPED_TRACE(forces);
    Outcome text = Records({"envelope", dir / "PORTICO1.CBN", dir / "PORTICO2.CBN",
                            "--combinations", "3", "--forces", forces});
    ASSERT_EQ(text.status, 0) << text.err;
    std::istringstream in(text.out);
    // rowLength is set by the first row and then compared with the rest. header and labels are the
    // columns just past the header's "comb." and just past the combination names; they are
    // compared once all lines are read.
    std::size_t rowLength = 0, rows = 0, header = 0, labels = 0;
    for (std::string line; std::getline(in, line);) {
      // Lines end in CR LF and getline removes only the LF. The CR has to go before the width is
      // measured, or a line of 80 columns would count as 81.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_LE(line.size(), 80u) << line;
      const bool row = line.find(" max ") != std::string::npos || line.find(" min ") != std::string::npos;
      // Selects the envelope rows alone: a combination name, an indent of seven blanks and more
      // than 70 characters. Another line with max or min in it is still held to 80 columns, but
      // not counted.
      if (row && line.find("PORTICO") != std::string::npos && line.rfind("       ", 0) == 0 &&
          line.size() > 70) {
        if (rowLength == 0) rowLength = line.size();
        EXPECT_EQ(line.size(), rowLength) << line;
        // One past the colon is the combination's digit and two past it the end of the name. This
        // holds because the files have combinations 1 to 3; a number of two digits would need
        // another step.
        labels = std::max(labels, line.find(':') + 2);
        ++rows;
      }
      // Measured from the header as printed, so it moves with the column if the names widen it.
      if (line.rfind("       ext esforco", 0) == 0) header = line.find("comb.") + 5;
    }
    EXPECT_EQ(rows, 2u * 2 * 3 * 2) << "bars x ends x forces x kinds";
    // The names end where the header's "comb." ends.
    EXPECT_EQ(header, labels);
  }
}

/// The CSV's lines after its header.
std::vector<std::string> CsvLines(const std::string& csv) {
  // Keeps lines whole and in order, unlike RowsByKey, so that a test can compare sequence and
  // repeated rows as well.
  std::vector<std::string> lines;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// An envelope of some bars is the whole envelope filtered to those bars; a group's extremes
// are those of its own bars.
TEST(EnvelopeCommand, ABarGroupEnvelopeIsTheWholeFilteredToItsBars) {
  // Six bars and four combinations with no equal values, so each extreme has one possible
  // governing combination and the comparison below is exact.
  ScratchDir dir;
  ASSERT_EQ(Records({"make", dir / "A.CBN"}, SpreadRows(6, 1, 4)).status, 0);
  const std::vector<std::string> base = {"envelope", dir / "A.CBN", "--combinations", "4"};
  // Works on a copy of the common arguments, so the options of one call do not remain for the
  // next.
  auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return Records(args);
  };
  Outcome whole = run({"--format", "csv"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Builds the expected lines from the full envelope, not from numbers written by hand. Every line
  // begins with its bar number and stoi stops at the comma after it, so "2,1,N,max,..." is kept
  // when 2 is in the set. The prefix becomes the bar_group column.
  auto filtered = [&](const std::set<int>& bars, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& line : CsvLines(whole.out))
      if (bars.count(std::stoi(line)) != 0) kept.push_back(prefix + line);
    return kept;
  };
  Outcome some = run({"--format", "csv", "--bars", "5,2-3"});
  // The list is given out of order and with a range; the rows still come in bar order: 2, 3, 5.
  ASSERT_EQ(some.status, 0) << some.err;
  EXPECT_EQ(CsvLines(some.out), filtered({2, 3, 5}, ""));

  // A comment line and a blank line are part of the fixture and must not become groups. Together
  // the two groups cover bars 1 to 6, each once.
  dir.Write("groups.txt", "# columns and beams\nPILARES: 1, 6\n\nVIGAS: 2-5\n");
  Outcome grouped = run({"--format", "csv", "--bar-groups", dir / "groups.txt"});
  ASSERT_EQ(grouped.status, 0) << grouped.err;
  EXPECT_EQ(grouped.out.substr(0, grouped.out.find('\n')),
            "bar_group,bar,end,force,kind,value,combination,N,V,M");
  // Groups follow each other in the order of the group file, so bar 6 of PILARES comes before bar
  // 2 of VIGAS.
  std::vector<std::string> expected = filtered({1, 6}, "PILARES,");
  for (const std::string& line : filtered({2, 3, 4, 5}, "VIGAS,")) expected.push_back(line);
  EXPECT_EQ(CsvLines(grouped.out), expected);

  // The text: a table per group, headed by its name, and the group's own extremes.
  Outcome text = run({"--bar-groups", dir / "groups.txt"});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::size_t columns = text.out.find("       ENVOLTORIA NAS BARRAS - PILARES\r\n");
  const std::size_t beams = text.out.find("       ENVOLTORIA NAS BARRAS - VIGAS\r\n");
  ASSERT_NE(columns, std::string::npos);
  ASSERT_NE(beams, std::string::npos);
  const std::size_t extremes = text.out.find("       EXTREMOS DO GRUPO PILARES");
  // Each group's table is followed by its own extremes before the next group starts. The assertion
  // also guards the next step, which takes the length as beams - extremes.
  ASSERT_TRUE(extremes > columns && extremes < beams) << text.out;
  // Cut off at the next group, so that no row of VIGAS can be counted for PILARES.
  std::istringstream lines(text.out.substr(extremes, beams - extremes));
  int rows = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string force, kind, value;
    int bar = 0;
    // A row of the extremes reads as force, kind, value, bar. Titles and headings fail to give an
    // integer in fourth place, or a kind in second, and are passed over.
    if (words >> force >> kind >> value >> bar && (kind == "max" || kind == "min")) {
      EXPECT_TRUE(bar == 1 || bar == 6) << line;
      ++rows;
    }
  }
  // Three forces with a maximum and a minimum each.
  EXPECT_EQ(rows, 6);

  struct Bad {
    const char* what;
    std::vector<std::string> more;
    int status;
    std::string error;
  } bad[] = {
      {"a bar outside the file", {"--bars", "2,7"}, 1,
       "--bars names bar 7, and it has 6 bars: " + (dir / "A.CBN")},
      {"a group naming a bar outside the file", {"--bar-groups", dir / "far.txt"}, 1,
       "line 2 names bar 9, and " + (dir / "A.CBN") + " has 6 bars: " + (dir / "far.txt")},
      {"a list that is not one", {"--bars", "2-x"}, 2, "--bars: \"2-x\" is not a bar"},
      {"a group file line that is not one", {"--bar-groups", dir / "bad.txt"}, 1,
       "line 1: not NAME: BARS: " + (dir / "bad.txt")},
  };
  dir.Write("far.txt", "A: 1\nB: 3-9\n");
  // A list of bars with no name before it. The list alone would be valid for --bars, but a group
  // file needs NAME: BARS.
  dir.Write("bad.txt", "1-3\n");
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    Outcome r = run(b.more);
    EXPECT_EQ(r.status, b.status);
    EXPECT_EQ(r.err.rfind("vortan-records: " + b.error, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Hand-made rows with end forces, each case holding one rule of choosing an extreme: which
// combinations take part, which of several equal ones governs, and which values are shown beside
// it. The expected texts can be worked out from the input rows directly.
TEST(EnvelopeCommand, FixturesGiveTheirExtremes) {
  struct Case {
    const char* what;
    const char* rows;  // make's input: bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2
    std::vector<std::string> options;
    // Without --combinations the listing decides how many take part. With "2,2" the -9 given for
    // combination 3 is left out, so the minimum of Fx at bar 1 is the -5 of combination 1.
    const char* listing;  // written as NAME.cmb beside the file when not null: "count,bars"
    // With a legend and --group els-qp only combinations 3 and 4 take part: the maximum is 3,
    // though combination 2 has 5. The group name is matched without regard to case.
    const char* legend;   // written and given with --legend when not null
    std::map<std::string, std::string> expected;  // some rows by key
    // Replaced only where a legend is given, as it adds the columns group and formula to each row.
    const char* header = kEndForcesHeader;
  } cases[] = {
      {"all Fx negative with N=3: the maximum is the least negative, not the zeros after N",
       "1,1,-5,1,0,0,0,0\n1,2,-2,2,0,0,0,0\n1,3,-9,3,0,0,0,0\n",
       {"--combinations", "3"}, nullptr, nullptr,
       {{"1,1,Fx,max", "-2.0000,2,-2.0000,2.0000,0.0000"},
        {"1,1,Fx,min", "-9.0000,3,-9.0000,3.0000,0.0000"}}},
      {"the governing combination is the first of equals, and minus zero equals zero",
       "1,1,4,000000000080,7,0,0,0\n1,2,4,0,7,0,0,0\n1,3,1,0,7,0,0,0\n"
       "2,1,0,-1,0,0,0,0\n2,2,0,-1,0,0,0,000000000080\n",
       {"--combinations", "3"}, nullptr, nullptr,
       {{"1,1,Fx,max", "4.0000,1,4.0000,-0.0000,7.0000"},
        {"1,1,Fx,min", "1.0000,3,1.0000,0.0000,7.0000"},
        // Combination 1's minus zero governs, and is shown as the listing shows it.
        {"1,1,Fy,max", "-0.0000,1,4.0000,-0.0000,7.0000"},
        {"1,1,Fy,min", "-0.0000,1,4.0000,-0.0000,7.0000"},
        {"1,1,Mz,min", "7.0000,1,4.0000,-0.0000,7.0000"},
        // Combination 3 of bar 2 was not given: its zeros count, as it is one of 1..N.
        {"2,1,Fy,max", "0.0000,3,0.0000,0.0000,0.0000"},
        {"2,1,Fy,min", "-1.0000,1,0.0000,-1.0000,0.0000"},
        {"2,2,Mz,max", "0.0000,1,0.0000,0.0000,0.0000"},
        {"2,2,Mz,min", "0.0000,1,0.0000,0.0000,0.0000"}}},
      {"the concurrent values are those of the governing combination, at the same end",
       "1,1,1,-20,300,-4,50,-600\n1,2,2,-10,100,-5,60,-700\n",
       {"--combinations", "2"}, nullptr, nullptr,
       {{"1,1,Fx,max", "2.0000,2,2.0000,-10.0000,100.0000"},
        {"1,1,Mz,max", "300.0000,1,1.0000,-20.0000,300.0000"},
        {"1,2,Fy,max", "60.0000,2,-5.0000,60.0000,-700.0000"},
        {"1,2,Mz,max", "-600.0000,1,-4.0000,50.0000,-600.0000"}}},
      {"N taken from the listing beside the file",
       "1,1,-5,0,0,0,0,0\n1,2,-2,0,0,0,0,0\n1,3,-9,0,0,0,0,0\n2,1,-1,0,0,0,0,0\n",
       {}, "2,2", nullptr,
       {{"1,1,Fx,max", "-2.0000,2,-2.0000,0.0000,0.0000"},
        {"1,1,Fx,min", "-5.0000,1,-5.0000,0.0000,0.0000"},
        {"2,1,Fx,min", "-1.0000,1,-1.0000,0.0000,0.0000"}}},
      {"--group envelopes that group's combinations only",
       "1,1,1,0,0,0,0,0\n1,2,5,0,0,0,0,0\n1,3,3,0,0,0,0,0\n1,4,-8,0,0,0,0,0\n",
       {"--combinations", "4", "--group", "els-qp"}, nullptr,
       "1 ELU 1.4*1.1\n2 ELU 1.4*1.1 + 1.4*1.2\n3 ELS-QP 1.0*1.1\n4 ELS-QP 1.0*1.1 + 0.3*1.2\n",
       // With a legend, each row names its group and formula.
       {{"1,1,Fx,max", "3.0000,3,3.0000,0.0000,0.0000,ELS-QP,1.0*1.1"},
        {"1,1,Fx,min", "-8.0000,4,-8.0000,0.0000,0.0000,ELS-QP,1.0*1.1 + 0.3*1.2"},
        {"1,2,Fx,max", "0.0000,3,0.0000,0.0000,0.0000,ELS-QP,1.0*1.1"}},
       "bar,end,force,kind,value,combination,Fx,Fy,Mz,group,formula"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(Records({"make", dir / "FRAME.CBN"}, c.rows).status, 0);
    std::vector<std::string> args = {"envelope", dir / "FRAME.CBN", "--format", "csv",
                                     "--forces", "end"};
    // Each case supplies its own --combinations here, or none when the listing is to give the
    // count.
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.listing != nullptr) {
      int count = 0, bars = 0;
      ASSERT_EQ(std::sscanf(c.listing, "%d,%d", &count, &bars), 2);
      // Written in lower case beside FRAME.CBN, so the listing has to be found whatever the case
      // of its name.
      dir.Write("frame.cmb", ListingText(count, bars));
    }
    if (c.legend != nullptr) {
      dir.Write("legend.txt", c.legend);
      args.insert(args.end(), {"--legend", dir / "legend.txt"});
    }
    Outcome r = Records(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> rows = RowsByKey(r.out, c.header);
    for (const auto& [key, row] : c.expected) EXPECT_EQ(rows[key], row) << key;
  }
}

// With a legend, one envelope per group in the order of the groups' first combinations, each
// headed by its name and followed by its governing combinations with their formulas.
TEST(EnvelopeCommand, OneEnvelopePerGroupWithItsGoverningFormulas) {
  // One bar with Fx1 of 1, 5 and 3 for combinations 1, 2 and 3. Combination 2 has the largest
  // value but belongs to the other group, so an envelope that mixed the groups would show it under
  // ELU.
  ScratchDir dir;
  ASSERT_EQ(Records({"make", dir / "A.CBN"},
                    "1,1,1,0,0,0,0,0\n1,2,5,0,0,0,0,0\n1,3,3,0,0,0,0,0\n")
                .status,
            0);
  // Combination 2 is on the first line on purpose: groups are ordered by their lowest combination
  // number, not by the order of the legend's lines. ELU has combination 1 and so comes first.
  dir.Write("legend.txt",
            "2 ELS-QP 1.0*1.1 + 0.3*1.2(use)\n1 ELU 1.4*1.1 + 1.4*1.2(use) + 0.84*1.3(wind) + "
            "0.72*2.1(temperature) + 1.4*2.2\n3 ELU 1.4*1.1\n");
  const std::vector<std::string> base = {"envelope", dir / "A.CBN", "--combinations", "3",
                                         "--legend", dir / "legend.txt", "--forces", "end"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return Records(args);
  };
  Outcome text = with({});
  ASSERT_EQ(text.status, 0) << text.err;
  // The run succeeds, but with --combinations given and no listing there is nothing to compare the
  // formulas with, and the error text has to say so.
  EXPECT_NE(text.err.find("no listing beside"), std::string::npos) << "it says it is not checked";
  const std::size_t elu = text.out.find("       ENVOLTORIA NAS BARRAS - ELU\r\n");
  const std::size_t qp = text.out.find("       ENVOLTORIA NAS BARRAS - ELS-QP\r\n");
  ASSERT_NE(elu, std::string::npos) << text.out;
  ASSERT_NE(qp, std::string::npos) << text.out;
  EXPECT_LT(elu, qp) << "ELU has the first combination";
  // The text is cut where the second group begins, so that a row found in one part cannot belong
  // to the other group.
  const std::string eluPart = text.out.substr(elu, qp - elu), qpPart = text.out.substr(qp);
  // Among ELU's combinations 1 and 3, the maximum of 3 is from combination 3 and the minimum of 1
  // from combination 1.
  EXPECT_NE(eluPart.find("         1 Fx max      3"), std::string::npos) << eluPart;
  EXPECT_NE(eluPart.find("         1 Fx min      1"), std::string::npos) << eluPart;
  // ELS-QP has combination 2 alone, which therefore governs its maximum.
  EXPECT_NE(qpPart.find("         1 Fx max      2"), std::string::npos) << qpPart;
  // The governing combinations' formulas, a long one wrapped at its blanks within 80 columns.
  EXPECT_NE(eluPart.find("       COMBINACOES QUE GOVERNAM - ELU\r\n"), std::string::npos);
  // The second line starts at column 24, under the first character of the formula, and the plus
  // sign stays at the end of the line before it.
  EXPECT_NE(eluPart.find("           1 ELU        1.4*1.1 + 1.4*1.2(use) + 0.84*1.3(wind) +\r\n"
                         "                        0.72*2.1(temperature) + 1.4*2.2\r\n"),
            std::string::npos)
      << eluPart;
  EXPECT_NE(eluPart.find("           3 ELU        1.4*1.1\r\n"), std::string::npos) << eluPart;
  EXPECT_EQ(eluPart.find("0.3*1.2(use)"), std::string::npos) << "combination 2 is ELS-QP's";
  EXPECT_NE(qpPart.find("           2 ELS-QP     1.0*1.1 + 0.3*1.2(use)\r\n"), std::string::npos);
  // 81 and not 80, because getline leaves the CR on the line.
  std::istringstream lines(text.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 81u) << line;

  // CSV: the groups one after the other.
  Outcome csv = with({"--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream rows(csv.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(rows, line);) got.push_back(line);
  // One header and, for each of the two groups, 12 rows: one bar, two ends, three forces, two
  // kinds. Row 1 thus opens ELU and row 13 opens ELS-QP.
  ASSERT_EQ(got.size(), 1u + 2 * 12);
  EXPECT_EQ(got[1], "1,1,Fx,max,3.0000,3,3.0000,0.0000,0.0000,ELU,1.4*1.1");
  EXPECT_EQ(got[13], "1,1,Fx,max,5.0000,2,5.0000,0.0000,0.0000,ELS-QP,1.0*1.1 + 0.3*1.2(use)");

  // --group keeps one.
  Outcome group = with({"--group", "els-qp"});
  ASSERT_EQ(group.status, 0) << group.err;
  EXPECT_NE(group.out.find("       GRUPO.........: ELS-QP\r\n"), std::string::npos);
  EXPECT_EQ(group.out.find("ENVOLTORIA NAS BARRAS - ELU"), std::string::npos) << group.out;
  // 1.4*1.1 occurs in the formulas of combinations 1 and 3 only, so finding it would mean that the
  // other group is still listed.
  EXPECT_EQ(group.out.find("1.4*1.1"), std::string::npos) << "combinations 1 and 3 are not enveloped";
  EXPECT_NE(group.out.find("  1 Fx max      2"), std::string::npos) << group.out;

  // Without a legend the head says that limit states are not told apart.
  Outcome all = Records({"envelope", dir / "A.CBN", "--combinations", "3"});
  ASSERT_EQ(all.status, 0) << all.err;
  // With no legend all three combinations form one envelope, and its caption has no group name
  // after it.
  EXPECT_NE(all.out.find("os estados limites (ELU, ELS) nao sao distinguidos"), std::string::npos);
  EXPECT_NE(all.out.find("       ENVOLTORIA NAS BARRAS \r\n"), std::string::npos);
}

// A file name of 12 characters can have lost part or all of its extension, and a directory typed
// before the name uses up some of the 12. The listing keeps its full .CMB, so envelope has to work
// out which names to look for; finding none would leave it without the number of combinations.
TEST(EnvelopeCommand, ANameCutTo12CharactersFindsItsListing) {
  struct Case {
    const char* file;     // the combined result file as the program names it
    const char* listing;  // the listing beside it, in some case
  } cases[] = {
      {"PORTICO_LONG", "portico_long.cmb"},  // frame PORTICO_LONGO: no extension is left
      {"PORTICO_LO.C", "PORTICO_LO.CMB"},
      {"PORTIC_LO.CB", "Portic_lo.Cmb"},
      {"sub/PORT1.CB", "sub/PORT1.CMB"},      // the frame typed as sub\PORT1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(Records({"make", dir / "A.CBN"}, "1,1,-5,0,0,0,0,0\n1,2,-2,0,0,0,0,0\n").status, 0);
    // The file is made under a plain name and then renamed, so only its name changes between the
    // cases, not its contents.
    std::filesystem::rename(dir / "A.CBN", dir / c.file);
    dir.Write(c.listing, ListingText(2, 1));
    // No --combinations, so success alone already shows that the listing was found. The value then
    // shows that its count of 2 was used, since -2 is combination 2's.
    Outcome r = Records({"envelope", dir / c.file, "--format", "csv", "--forces", "end"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RowsByKey(r.out)["1,1,Fx,max"], "-2.0000,2,-2.0000,0.0000,0.0000");
  }
  // A complete .CBN has one possible listing and another extension such as .DAT none. The
  // directory stays in front of the name.
  EXPECT_EQ(ListingNamesFor("w/PORT1.CBN"), std::vector<std::string>{"w/PORT1.CMB"});
  EXPECT_EQ(ListingNamesFor("w/PORT1.DAT"), std::vector<std::string>{});
  // For a 12-character name ending in .CB there are two candidates: the .CB as the rest of a cut
  // extension, or as part of the name. The order matters to whoever tries them in turn.
  EXPECT_EQ(ListingNamesFor("PORTICO_L.CB"),
            (std::vector<std::string>{"PORTICO_L.CMB", "PORTICO_L.CB.CMB"}));
}

// Splits the text at its form feeds and checks each page by itself: its number, its length, its
// caption and that no bar is broken over two pages. Nine bars of 12 rows need more than one page,
// so the breaks really occur.
TEST(EnvelopeCommand, TextPagesAreCaptionedNumberedAndKeepABarWhole) {
  ScratchDir dir;
  std::string rows;
  for (int bar = 1; bar <= 9; ++bar) rows += std::to_string(bar) + ",1,1,2,3,4,5,6\n";
  ASSERT_EQ(Records({"make", dir / "A.CBN"}, rows).status, 0);
  Outcome r = Records({"envelope", dir / "A.CBN", "--combinations", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Asserted before the split: with a form feed at the very end, the search in the loop below
  // always finds one.
  ASSERT_EQ(r.out.back(), '\f');
  std::vector<std::string> pages;
  // Each page runs up to its form feed, and the next starts three characters later, after the feed
  // and the CR LF that follows it. The last feed has nothing after it and ends the loop.
  for (std::size_t at = 0, ff; at < r.out.size(); at = ff + 3) {
    ff = r.out.find('\f', at);
    pages.push_back(r.out.substr(at, ff - at));
    if (ff + 1 == r.out.size()) break;
    ASSERT_EQ(r.out.substr(ff, 3), "\f\r\n") << "a line holding only the form feed";
  }
  ASSERT_GE(pages.size(), 3u);
  int bars = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::string& page = pages[p];
    // Pages are numbered from 1 in the same place as in a listing: "fl:" at offset 72, then five
    // columns for the number.
    EXPECT_EQ(page.substr(72, 8), "fl:" + FormatInteger(static_cast<int>(p + 1), 5));
    const auto lines = std::count(page.begin(), page.end(), '\n');
    EXPECT_LE(lines, 63) << "page " << p + 1;
    // Looks for a blank followed by dashes, which ends the number of a bar line but can also stand
    // in other lines.
    for (std::size_t at = page.find(" ----"); at != std::string::npos; at = page.find(" ----", at + 1)) {
      // A bar line has CR LF, six blanks and a number of three columns before that blank: 8 + 3 =
      // 11 characters back. The test on at comes first because at - 11 would wrap round for a
      // smaller offset.
      if (at < 11 || page.compare(at - 11, 8, "\r\n      ") != 0) continue;  // a bar line
      ++bars;
      // The bar's 12 rows follow on the same page.
      std::size_t end = at;
      // Steps over 14 line ends: the bar line's own, those of its 12 rows and one more. If the
      // page stops sooner, find returns npos and the bar was split.
      for (int k = 0; k < 14 && end != std::string::npos; ++k) end = page.find('\n', end + 1);
      EXPECT_NE(end, std::string::npos) << "page " << p + 1;
    }
    if (p > 0) {
      EXPECT_NE(page.find("ENVOLTORIA NAS BARRAS"), std::string::npos);
    }
  }
  // Also guards the checks inside the loop, which would pass unnoticed if no bar line were
  // recognised.
  EXPECT_EQ(bars, 9);
}

// Fixes the order of rows that readers of the CSV can count on, and treats a file without bars as
// a valid one with an empty result, not as an error.
TEST(EnvelopeCommand, RowsComeInOrderAndZeroBarsGiveTheHeaderAlone) {
  ScratchDir dir;
  // Only bar 2 is given. Bar 1 is then in the file as well, with zeros, and has its rows in the
  // envelope.
  ASSERT_EQ(Records({"make", dir / "A.CBN"}, "2,1,1,2,3,4,5,6\n").status, 0);
  Outcome r = Records(
      {"envelope", dir / "A.CBN", "--combinations", "1", "--format", "csv", "--forces", "end"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<std::string> keys;
  // Keeps the first four fields. Searching from offset 8 passes the earlier commas: in
  // "1,1,Fx,max,..." the next comma is at 10. This fits bar numbers of one digit.
  for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find(',', 8)));
  ASSERT_EQ(keys.size(), 1u + 2 * 12);
  EXPECT_EQ(keys[1], "1,1,Fx,max");
  // Kind changes fastest, then force, end and bar: six rows make an end and 12 a bar, so end 2
  // begins at row 7 and bar 2 at row 13.
  EXPECT_EQ(keys[2], "1,1,Fx,min");
  EXPECT_EQ(keys[3], "1,1,Fy,max");
  EXPECT_EQ(keys[7], "1,2,Fx,max");
  EXPECT_EQ(keys[13], "2,1,Fx,max");

  // Zero bytes are a whole number of records, namely none, so the file is accepted with zero bars.
  dir.Write("EMPTY.CBN", "");
  Outcome empty = Records({"envelope", dir / "EMPTY.CBN", "--combinations", "3", "--format",
                           "csv", "--forces", "end"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "bar,end,force,kind,value,combination,Fx,Fy,Mz\n");
  Outcome text = Records({"envelope", dir / "EMPTY.CBN", "--combinations", "3"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("(nenhuma barra)"), std::string::npos);
  EXPECT_EQ(text.out.back(), '\f');
}

// --decimal-comma without --sep also changes the separator to a semicolon, as a comma could no
// longer separate the fields. --bom puts the UTF-8 byte order mark before the header.
TEST(EnvelopeCommand, SpreadsheetFormsOfTheCsv) {
  ScratchDir dir;
  ASSERT_EQ(Records({"make", dir / "A.CBN"}, "1,1,128.842,-0.5,3,4,5,6\n").status, 0);
  const std::string base = dir / "A.CBN";
  Outcome comma = Records({"envelope", base, "--combinations", "1", "--format", "csv",
                           "--decimal-comma", "--forces", "end"});
  ASSERT_EQ(comma.status, 0) << comma.err;
  // The header is 45 characters with its line end at index 45, so a search from 48 finds the end
  // of the first row and both lines are compared together.
  EXPECT_EQ(comma.out.substr(0, comma.out.find('\n', 48) + 1),
            "bar;end;force;kind;value;combination;Fx;Fy;Mz\n"
            "1;1;Fx;max;128,8420;1;128,8420;-0,5000;3,0000\n");
  Outcome bom = Records({"envelope", base, "--combinations", "1", "--format", "csv", "--sep",
                         "tab", "--bom", "--forces", "end"});
  ASSERT_EQ(bom.status, 0) << bom.err;
  // Three bytes of mark and ten characters of header. The literal is in two pieces because the b
  // and a of "bar" are hexadecimal digits and would otherwise be read as part of the last escape.
  EXPECT_EQ(bom.out.substr(0, 13), "\xEF\xBB\xBF" "bar\tend\tfo");
}

// make has to accept whatever dump writes: any of the separators, decimal commas, the byte order
// mark and the header line. Otherwise a file edited as a table could not be turned back into a
// result file.
TEST(EnvelopeCommand, DumpFormsReadBackThroughMake) {
  ScratchDir dir;
  // Mixes decimals, an exponent and a number given as 12 hexadecimal digits, so that the dump has
  // to carry values which are not short decimals.
  const std::string rows = "1,1,128.842,-0.5,3,4,5,6\n2,2,-1.0E5,0.1,0,0,0,7FAAAAAAAAAA\n";
  ASSERT_EQ(Records({"make", dir / "A.CBN"}, rows).status, 0);
  const std::string original = dir.Read("A.CBN");
  const std::vector<std::vector<std::string>> forms = {
      {"--hex"},
      {"--hex", "--sep", ";", "--bom"},
      {"--hex", "--sep", "|"},
      {"--hex", "--sep", "tab"},
      {"--decimals", "11", "--decimal-comma"},
      {"--decimals", "11", "--decimal-comma", "--sep", "tab", "--bom"},
  };
  // The reference for the decimal forms, dumped with a point and the default separator. Comparing
  // dumps of the same form removes the differences of separator and decimal sign.
  const std::string plainDecimal =
      Records({"dump", dir / "A.CBN", "--combinations", "2", "--decimals", "11"}).out;
  for (const auto& form : forms) {
    std::vector<std::string> args = {"dump", dir / "A.CBN", "--combinations", "2"};
    args.insert(args.end(), form.begin(), form.end());
    Outcome dumped = Records(args);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // The dumped text goes in exactly as written, with no option telling make which form it has.
    Outcome made = Records({"make", dir / "B.CBN"}, dumped.out);
    ASSERT_EQ(made.status, 0) << form[0] << " " << made.err;
    // Hexadecimal digits keep every bit, so the file must come back byte for byte. Decimals are
    // rounded to 11 places, so for them only the values as dumped again are compared.
    if (form[0] == "--hex") {
      EXPECT_EQ(dir.Read("B.CBN"), original) << form.size();
    } else {
      EXPECT_EQ(Records({"dump", dir / "B.CBN", "--combinations", "2", "--decimals", "11"}).out,
                plainDecimal);
    }
  }
  Outcome semicolon = Records({"dump", dir / "A.CBN", "--combinations", "1", "--decimal-comma"});
  // The header's line end is at index 39; searching from 41 therefore takes in the first row too.
  EXPECT_EQ(semicolon.out.substr(0, semicolon.out.find('\n', 41) + 1),
            "bar;combination;Fx1;Fy1;Mz1;Fx2;Fy2;Mz2\n"
            "1;1;128,8420;-0,5000;3,0000;4,0000;5,0000;6,0000\n");
}

// Runs each wrong command in a fresh directory holding the same set of files, then checks the
// status, the start of the message, that there is no output and that the directory is unchanged.
// The last check matters most for the output cases, where a temporary file could stay behind.
TEST(EnvelopeCommand, BadInputSaysWhyOnOneLineAndWritesNothing) {
  struct Case {
    const char* what;
    // The real path is not known until the loop creates the directory, so arguments and messages
    // both use the placeholder and are filled in there.
    std::vector<std::string> args;  // "DIR/" stands for the scratch directory
    int status;
    const char* error;  // the start of the message after "vortan-records: "
  } cases[] = {
      {"a partial record", {"envelope", "DIR/PART.CBN", "--combinations", "1"}, 1,
       "its size, 1900 bytes, is not a whole number of 1,800-byte records: DIR/PART.CBN"},
      {"N of 0", {"envelope", "DIR/A.CBN", "--combinations", "0"}, 2,
       "--combinations must be 1 to 50"},
      {"N of 51", {"envelope", "DIR/A.CBN", "--combinations", "51"}, 2,
       "--combinations must be 1 to 50"},
      {"no listing", {"envelope", "DIR/A.CBN"}, 1,
       "no listing (NAME.CMB) beside it gives the number of combinations; give --combinations N"},
      {"a listing cut short", {"envelope", "DIR/CUT.CBN"}, 1,
       "the listing does not give the number of combinations (it is not complete (it does not "
       "end with its closing form feed)); give --combinations N"},
      {"a listing of another run", {"envelope", "DIR/OTHER.CBN"}, 1,
       "the listing does not give the number of combinations (its bar forces section has 3 "
       "bars, the combined result file 2); give --combinations N"},
      {"a legend naming a combination that is not there",
       {"envelope", "DIR/A.CBN", "--combinations", "2", "--legend", "DIR/legend.txt"}, 1,
       "line 3 names combination 3, and DIR/A.CBN has 2 combinations: DIR/legend.txt"},
      {"a legend that cannot be read",
       {"envelope", "DIR/A.CBN", "--combinations", "3", "--legend", "DIR/bad-legend.txt"}, 1,
       "line 1: combination 1 has no group: DIR/bad-legend.txt"},
      {"a group with no combination",
       {"envelope", "DIR/A.CBN", "--combinations", "3", "--legend", "DIR/legend.txt", "--group",
        "ELS-RARA"},
       1, "no combination of 1 to 3 is in the group ELS-RARA: DIR/legend.txt"},
      {"--group without a legend", {"envelope", "DIR/A.CBN", "--combinations", "3", "--group", "ELU"},
       2, "--group needs --legend FILE"},
      {"an output in a directory that does not exist",
       {"envelope", "DIR/A.CBN", "--combinations", "1", "--output", "DIR/none/out.txt"}, 1,
       "cannot"},
      {"an output that is a directory",
       {"envelope", "DIR/A.CBN", "--combinations", "1", "--format", "xlsx", "--output", "DIR/sub"},
       1, "cannot"},
      {"xlsx without --output", {"envelope", "DIR/A.CBN", "--combinations", "1", "--format", "xlsx"},
       2, "--format xlsx needs --output FILE"},
      {"an unknown format", {"envelope", "DIR/A.CBN", "--combinations", "1", "--format", "pdf"}, 2,
       "--format must be text, csv or xlsx"},
      {"csv options on text", {"envelope", "DIR/A.CBN", "--combinations", "1", "--bom"}, 2,
       "--bom is for CSV"},
      {"a comma with decimal commas",
       {"dump", "DIR/A.CBN", "--decimal-comma", "--sep", ","}, 2,
       "--decimal-comma needs a separator other than ','"},
      {"a separator that is not one", {"dump", "DIR/A.CBN", "--sep", "x"}, 2,
       "--sep must be one of"},
      {"an unknown --forces", {"envelope", "DIR/A.CBN", "--combinations", "1", "--forces", "net"},
       2, "--forces must be internal or end"},
      {"an unknown --ends", {"envelope", "DIR/A.CBN", "--combinations", "1", "--ends", "left"}, 2,
       "--ends must be on-bar or on-joint"},
      {"--ends with end forces",
       {"envelope", "DIR/A.CBN", "--combinations", "1", "--forces", "end", "--ends", "on-bar"}, 2,
       "--ends is for internal forces"},
      {"--units without a comma", {"envelope", "DIR/A.CBN", "--combinations", "1", "--units", "kN"},
       2, "--units must be FORCE,LENGTH"},
      {"a missing file", {"envelope", "DIR/NONE.CBN", "--combinations", "1"}, 1, "cannot open"},
      {"a directory", {"envelope", "DIR/sub", "--combinations", "1"}, 1, "cannot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(Records({"make", dir / "A.CBN"}, "1,1,1,1,1,1,1,1\n").status, 0);
    ASSERT_EQ(Records({"make", dir / "CUT.CBN"}, "1,1,1,1,1,1,1,1\n").status, 0);
    // Giving bar 2 alone makes a file of two bars, while the listing written for it below has
    // three.
    ASSERT_EQ(Records({"make", dir / "OTHER.CBN"}, "2,1,1,1,1,1,1,1\n").status, 0);
    // One whole record of 1,800 bytes and 100 bytes more.
    dir.Write("PART.CBN", std::string(1900, '\0'));
    // Sixty characters end inside the title line, so the listing has neither its combinations nor
    // its closing form feed.
    dir.Write("CUT.CMB", ListingText(2, 1).substr(0, 60));
    dir.Write("OTHER.CMB", ListingText(2, 3));
    // The formulas are not of the form FACTOR*FRAME.CASE. That goes unnoticed here because A.CBN
    // has no listing to check them against, so the errors expected are about the combination
    // number and the group.
    dir.Write("legend.txt", "1 ELU a\n2 ELU b\n3 ELU c\n");
    dir.Write("bad-legend.txt", "1\n");
    std::filesystem::create_directory(dir / "sub");
    // Taken after all fixtures are written, so any difference later comes from the command itself.
    const std::string before = dir.Listing();
    std::vector<std::string> args;
    // The argument is copied, not referred to, since the table is constant and the path is put
    // into the copy.
    for (std::string arg : c.args) {
      if (arg.rfind("DIR/", 0) == 0) arg = dir / arg.substr(4);
      args.push_back(arg);
    }
    Outcome r = Records(args);
    EXPECT_EQ(r.status, c.status);
    std::string expected = std::string("vortan-records: ") + c.error;
    // Messages can name more than one path, as the legend case does, so the placeholder is
    // replaced until none is left.
    for (std::size_t at; (at = expected.find("DIR/")) != std::string::npos;)
      expected.replace(at, 4, dir.path() + "/");
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    // Only errors about files or data are held to a single line; the messages for a wrong command
    // line are checked by their beginning alone.
    if (c.status == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.Listing(), before) << "no file written, no temporary file left";
  }
}

}  // namespace
}  // namespace vortan::companion
