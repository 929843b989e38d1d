// vortan-listing run in-process: a listing cut short by another program while it is read is a
// one-line failure that leaves no output, whichever way it is read; standard input made into
// pages goes through a temporary copy that leaves nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "listing/listing_command.h"
#include "listing/listing_source.h"
#include "support/command_outcome.h"
#include "support/scratch_dir.h"

namespace vortan::listing {
namespace {

using vortan::testing::ScratchDir;

using vortan::testing::Outcome;

Outcome RunListing(const std::vector<std::string>& args, const std::string& in = {}) {
  return vortan::testing::RunInProcess(ListingCommand(), args, in);
}

// Pages of a heading in emphasis and 60 lines, about 3 KiB each.
std::string Listing(int pages) {
  const std::string line = "       linha de texto da listagem, como as outras\r\n";
  std::string listing;
  for (int p = 0; p < pages; ++p) {
    listing += "\x1b" "E" + line + "\x1b" "F";
    for (int l = 0; l < 60; ++l) listing += line;
    listing += "\f\r\n";
  }
  return listing;
}

// The page count pdfinfo gives and the text pdftotext takes from the PDF.
std::pair<long long, std::string> PdfPagesAndText(const std::string& pdf) {
  auto output = [](const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::size_t n = fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
      pclose(p);
    }
    return text;
  };
  std::string info = output("pdfinfo '" + pdf + "'");
  std::size_t at = info.find("\nPages:");
  long long pages = at == std::string::npos ? -1 : std::atoll(info.c_str() + at + 7);
  return {pages, output("pdftotext -layout '" + pdf + "' -")};
}

TEST(ListingCutShort, AOneLineFailureAndNoOutputWhicheverWayItIsRead) {
  const std::string large = Listing(1700);  // above 4 MiB: read in pieces on several threads
  const std::string small = Listing(100);   // 300 KB: read in three steps in each pass
  ASSERT_GT(large.size(), 5u << 20);
  struct Case {
    const char* what;
    const std::string& listing;
    std::vector<std::string> outputs;  // names in the listing's directory after each option
    // After this read the file is cut to 100,000 bytes (0: never); every read after it fails.
    // The first read of a file read in pieces is made before any piece is started.
    int cutAtRead;
    std::string left;  // the directory afterwards
  } cases[] = {
      {"text in pieces, cut after the first read", large, {"--text", "OUT.txt"}, 1, "L.CMB\n"},
      {"text read in order", small, {"--text", "OUT.txt"}, 1, "L.CMB\n"},
      {"pdf, cut while it is measured", small, {"--pdf", "OUT.pdf"}, 1, "L.CMB\n"},
      {"pdf, cut while it is drawn", small, {"--pdf", "OUT.pdf"}, 4, "L.CMB\n"},
      {"pdf and text, cut while it is drawn", small, {"--pdf", "OUT.pdf", "--text", "OUT.txt"},
       4, "L.CMB\n"},
      {"png pages, cut while they are measured", small, {"--png-dir", "png"}, 2, "L.CMB\n"},
      {"pdf and text, not cut", small, {"--pdf", "OUT.pdf", "--text", "OUT.txt"}, 0,
       "L.CMB\nOUT.pdf\nOUT.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("L.CMB", c.listing);
    const std::string input = dir / "L.CMB";
    std::atomic<int> reads{0};
    ObserveListingReadsForTests([&](std::uint64_t) {
      if (++reads == c.cutAtRead) {
        ASSERT_EQ(truncate(input.c_str(), 100000), 0);
      }
    });
    std::vector<std::string> args = {input};
    for (std::size_t i = 0; i + 1 < c.outputs.size(); i += 2)
      args.insert(args.end(), {c.outputs[i], dir / c.outputs[i + 1]});
    Outcome r = RunListing(args);
    ObserveListingReadsForTests({});
    EXPECT_EQ(dir.Listing(), c.left) << "no output, no temporary file";
    if (c.cutAtRead == 0) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_GE(reads, c.cutAtRead);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vortan-listing: cannot read (the file was cut short while it was read): " +
                         input + "\n");
  }
}

TEST(ListingFromStandardInput, PagesThroughATemporaryCopyThatLeavesNothing) {
  ScratchDir dir;
  const std::string listing = Listing(300);
  dir.Write("L.CMB", listing);
  ASSERT_EQ(mkdir((dir / "tmp").c_str(), 0700), 0);
  const char* saved = getenv("TMPDIR");
  const std::string savedTmp = saved != nullptr ? saved : "";
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  Outcome piped = RunListing({"-", "--pdf", dir / "IN.pdf", "--text", dir / "IN.txt"}, listing);
  setenv("TMPDIR", (dir / "none").c_str(), 1);
  Outcome noTemporary = RunListing({"-", "--pdf", dir / "NONE.pdf"}, listing);
  if (saved != nullptr) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
  Outcome named =
      RunListing({dir / "L.CMB", "--pdf", dir / "FILE.pdf", "--text", dir / "FILE.txt"});

  ASSERT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(dir.Read("IN.txt"), dir.Read("FILE.txt"));
  auto [pages, text] = PdfPagesAndText(dir / "IN.pdf");
  EXPECT_EQ(pages, 300);
  EXPECT_EQ(std::make_pair(pages, text), PdfPagesAndText(dir / "FILE.pdf"));
  EXPECT_NE(text.find("linha de texto da listagem"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "the copy has no name";
  EXPECT_EQ(dir.Listing(), "FILE.pdf\nFILE.txt\nIN.pdf\nIN.txt\nL.CMB\ntmp\n");

  EXPECT_EQ(noTemporary.status, 1);
  EXPECT_EQ(noTemporary.err,
            "vortan-listing: cannot create a temporary copy of the input (no such file or "
            "directory): " + dir / "none" + "\n");
}

TEST(ListingOfAnotherKind, RefusedByItsFirstBytesWithNothingWritten) {
  struct Case {
    const char* what;
    std::string head;
  } cases[] = {
      {"a PDF", "%PDF-1.5\n%"},
      {"a PNG", "\x89PNG\r\n\x1a\n"},
      {"a ZIP (a workbook)", std::string("PK\x03\x04\x14\0", 6)},
      {"an ELF program", std::string("\x7F" "ELF\x02\x01\x01\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.head + Listing(2);
    for (bool piped : {false, true}) {
      ScratchDir dir;
      dir.Write("X.CMB", bytes);
      const std::string name = piped ? "-" : dir / "X.CMB";
      Outcome r = RunListing({name, "--text", "-", "--pdf", dir / "X.pdf"}, piped ? bytes : "");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "vortan-listing: not a listing: " + name + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(dir.Listing(), "X.CMB\n");
      Outcome text = RunListing({name, "--text", "-"}, piped ? bytes : "");
      EXPECT_EQ(text.status, 1);
      EXPECT_EQ(text.out, "");
    }
  }
  // A listing whose title holds a NUL, or that begins as a word of those does, converts.
  for (const std::string& head : {std::string("\0PDF", 4), std::string("PK"), std::string("%PD")}) {
    Outcome r = RunListing({"-", "--text", "-"}, head);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
  }
}

}  // namespace
}  // namespace vortan::listing
