// The listing's printer-code parser on arbitrary bytes: the same pages whether the bytes come
// whole or in two pieces and with or without the plain-line shortcut; no line wider than the
// paper, no control character in a cell; the text is UTF-8 with no control character but the
// line ends and the form feeds between its pages, one form-feed line fewer than pages, and
// the same when made in pieces cut at clean line boundaries.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "listing/listing_parser.h"
#include "listing/text_renderer.h"
#include "platform/cp437.h"

using vortan::fuzz::Check;
using namespace vortan::listing;

namespace {

std::vector<Page> InTwoPieces(std::string_view bytes, std::size_t cut) {
  struct Collector : ListingSink {
    void OnLine(const Line& line) override { pages.back().push_back(line); }
    void OnPageStart() override { pages.emplace_back(); }
    std::vector<Page> pages;
  } collector;
  ListingParser parser(collector);
  parser.Feed(bytes.substr(0, cut));
  parser.Feed(bytes.substr(cut));
  parser.Finish();
  return collector.pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<Page> pages = ParseListing(bytes);
  Check(ParseListing(bytes, false) == pages, "the plain-line shortcut changes the pages");
  std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  Check(InTwoPieces(bytes, cut) == pages, "a cut changes the pages", std::to_string(cut));
  for (const Page& page : pages)
    for (const Line& line : page) {
      Check(ColumnsOf(line) <= kMaxColumns, "a line wider than the paper");
      for (const Cell& cell : line) {
        Check(cell.first >= 0x20 && cell.first != 0x7F, "a control character in a cell");
        Check(cell.second == 0 || (cell.second > 0x20 && cell.second != 0x7F),
              "a blank or control character struck over a cell");
      }
    }

  std::string text = ListingToText(bytes);
  std::size_t pos = 0, formFeedLines = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    Check(vortan::DecodeUtf8(text, pos, c), "text that is not UTF-8");
    if (c == U'\f') {
      Check(pos < text.size() && text[pos] == '\n' && (pos == 1 || text[pos - 2] == '\n'),
            "a form feed not on a line of its own");
      ++formFeedLines;
    } else {
      Check(c >= 0x20 || c == U'\n', "a control character in the text");
    }
  }
  Check(text.empty() || text.back() == '\n', "text not ended by a line end");
  std::string inPieces;
  ListingToTextInParallel(bytes, true, 1, [&](std::string& piece) {
    inPieces += piece;
    piece.clear();
  }, 1 + (size == 0 ? 0 : data[size - 1] % 64));
  Check(inPieces == text, "the text made in pieces differs");
  Check(pages.empty() ? text.empty() : formFeedLines + 1 == pages.size(),
        "form-feed lines and pages do not agree");
  return 0;
}
