// Parts of a document made by cairo side by side and joined: one document whose pages are the
// parts' pages in order, every font embedded, the first part's metadata, the parts' streams as
// they were, nothing a reader complains of, the same bytes every time; a part that is not a
// PDF is refused before anything is written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/failure.h"
#include "pdf/glyph_runs.h"
#include "pdf/sheets.h"
#include "report/pdf_join.h"
#include "report/poppler.h"
#include "support/test_directory.h"

namespace vortan::report {
namespace {

/// A part of pages pages, each with the line "PART p PAGE n" (a number of the part's own).
PartFile Part(pdf::ListingFonts& fonts, int part, int pages, const std::string& title) {
  PartFile bytes;
  const pdf::SheetSize a4 = pdf::SheetSizeOf(pdf::Paper::A4);
  pdf::PdfDocument document(a4, [&](std::string_view b) { bytes.Append(b); });
  document.SetMetadata(CAIRO_PDF_METADATA_TITLE, title);
  document.SetMetadata(CAIRO_PDF_METADATA_CREATE_DATE, "2027-01-01T00:00:00Z");
  {
    pdf::Sheets sheets(a4, document.surface());
    pdf::GlyphRuns runs;
    for (int page = 1; page <= pages; ++page) {
      sheets.Next();
      runs.SetTargets(sheets.pdf(), nullptr);
      const std::string line = "PART " + std::to_string(part) + " PAGE " + std::to_string(page) +
                               (part == 2 ? " \xC3\xA7" : "");  // a part with a glyph more
      double x = 72;
      for (unsigned char c : line) {
        const char32_t ch = c < 0x80 ? c : U'\u00E7';
        if ((c & 0xC0) == 0x80) continue;
        runs.Add(fonts.GlyphFor(ch, page % 2 == 0), x, 100, 12, 12, ch);
        x += 7.2;
      }
      runs.Flush();
    }
    sheets.End();
  }
  document.Finish("part");
  bytes.Flush();
  return bytes;
}

std::string BytesOf(const PartFile& part) {
  std::string bytes(static_cast<std::size_t>(part.size()), '\0');
  bytes.resize(part.Read(0, bytes.data(), bytes.size()));
  return bytes;
}

/// The data of every stream of a document, as it is in the file (the data of a stream holds
/// no "endstream").
std::vector<std::string> StreamsOf(const std::string& pdf) {
  std::vector<std::string> streams;
  for (std::size_t at = pdf.find("stream\n"); at != std::string::npos;
       at = pdf.find("stream\n", at + 1)) {
    if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
    const std::size_t end = pdf.find("endstream", at);
    if (end == std::string::npos) break;
    std::size_t stop = end;  // the end of line before endstream is not the stream's
    if (stop > at + 7 && pdf[stop - 1] == '\n') --stop;
    if (stop > at + 7 && pdf[stop - 1] == '\r') --stop;
    streams.push_back(pdf.substr(at + 7, stop - at - 7));
    at = end;
  }
  return streams;
}

class Join : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTestDirectory("pdf-join"); }
  void TearDown() override { testing::RemoveTestDirectory(dir_, HasFailure()); }
  /// The command's standard output and, after it, what it said on standard error.
  std::string Run(const std::string& command) {
    return testing::CommandOutput(command + " 2>" + dir_ + "/err") +
           testing::CommandOutput("cat " + dir_ + "/err");
  }
  std::string dir_;
};

TEST_F(Join, ThePartsPagesInOrderWithTheirFontsStreamsAndTheFirstsMetadata) {
  pdf::ListingFonts fonts;
  // The last part written to its file in several pieces.
  const std::vector<int> pages = {3, 1, 300};
  std::vector<PartFile> parts;
  for (std::size_t p = 0; p < pages.size(); ++p)
    parts.push_back(Part(fonts, static_cast<int>(p) + 1, pages[p], "TITLE " + std::to_string(p + 1)));
  ASSERT_GT(parts.back().size(), 3u << 16);
  std::string joined;
  JoinPdf(parts, [&](std::string_view b) { joined += b; }, "joined.pdf");
  const std::string file = dir_ + "/joined.pdf";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(joined.data(), 1, joined.size(), f);
  std::fclose(f);

  const std::string info = Run("pdfinfo -isodates '" + file + "'");
  ASSERT_NE(info.find("Pages:"), std::string::npos) << "pdfinfo (poppler-utils) is needed";
  EXPECT_NE(info.find("Pages:           304"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           TITLE 1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("CreationDate:    2027-01-01T00:00:00Z"), std::string::npos) << info;
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  std::string expected;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (int page = 1; page <= pages[p]; ++page)
      expected += "PART " + std::to_string(p + 1) + " PAGE " + std::to_string(page) +
                  (p == 1 ? " \xC3\xA7" : "") + "\n\f";
  EXPECT_EQ(Run("pdftotext -layout '" + file + "' -"), expected);
  const std::string fontsList = Run("pdffonts '" + file + "'");
  int faces = 0;
  std::size_t at = fontsList.find('\n', fontsList.find("-----"));
  for (; at != std::string::npos && at + 1 < fontsList.size(); at = fontsList.find('\n', at + 1)) {
    const std::string line = fontsList.substr(at + 1, fontsList.find('\n', at + 1) - at - 1);
    if (line.empty()) continue;
    ++faces;
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << "not embedded: " << line;
  }
  EXPECT_EQ(faces, 5) << "regular and bold of each part, the part of one page no bold\n"
                      << fontsList;
  // Every stream of every part (its pages' content, its fonts) as it was: none decoded,
  // compressed again or left out.
  int streams = 0;
  for (const PartFile& part : parts)
    for (const std::string& stream : StreamsOf(BytesOf(part))) {
      ++streams;
      EXPECT_NE(joined.find(stream), std::string::npos) << "a stream of " << stream.size()
                                                        << " bytes changed or left out";
    }
  EXPECT_GE(streams, 304 + 5) << "a content stream a page and a font file a face at least";

  // The same parts joined again, a second later (past a time the document's /ID might take
  // in), give the same bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::string again;
  JoinPdf(parts, [&](std::string_view b) { again += b; }, "joined.pdf");
  EXPECT_TRUE(again == joined) << "two joins of the same parts differ";
}

TEST(JoinRefuses, APartThatIsNotAPdfWithNothingWritten) {
  pdf::ListingFonts fonts;
  const std::string good = BytesOf(Part(fonts, 1, 2, "TITLE"));
  for (const std::string& bytes :
       {std::string("not a pdf"),
        good.substr(0, good.size() / 2),  // a part cut short
        std::string("%PDF-1.5\n1 0 obj\n<< >>\nendobj\nstartxref\n9\n%%EOF\n"),
        std::string("%PDF-1.5\nxref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
                    "trailer\n<< /Size 2 >>\nstartxref\n9\n%%EOF\n")}) {
    std::vector<PartFile> parts(2);
    parts[0].Append(good);
    parts[1].Append(bytes);
    std::string out;
    try {
      JoinPdf(parts, [&](std::string_view b) { out += b; }, "joined.pdf");
      ADD_FAILURE() << "joined: " << bytes.substr(0, 60);
    } catch (const cli::Failure& failure) {
      EXPECT_EQ(failure.file, "joined.pdf");
      EXPECT_EQ(failure.problem.rfind("cannot join the PDF's parts (part 2", 0), 0)
          << failure.problem;
    }
    EXPECT_EQ(out, "") << "nothing written of parts that cannot all be read";
  }
}

}  // namespace
}  // namespace vortan::report
