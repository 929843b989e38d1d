// The count of combinations read from a listing, on arbitrary bytes: fed whole and fed in
// pieces of sizes taken from the input, the reader gives the same answer, and that answer is
// the one of a plain reading of the whole text line by line. The first two bytes give the
// bar count of the combined result file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/listing_count.h"
#include "fuzz_support.h"
#include "runtime/number_text.h"

using vortan::fuzz::Check;

namespace {

/// text is FormatInteger(n, width) for an n of at most 5 digits.
bool Exactly(std::string_view text, int width, int& n) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size() || text.size() - i > 5) return false;
  n = 0;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    n = n * 10 + (text[k] - '0');
  }
  return n > 0 && vortan::FormatInteger(n, width) == text;
}

/// The rules, read the plain way: the whole text split into lines.
bool Plain(std::string_view text, int bars, int& count) {
  if (text.empty() || text.back() != '\f') return false;
  const std::string heading = "       COMBINACAO.....:";
  const std::string rule = " " + std::string(56, '-');
  int combinations = 0, barLines = 0;
  bool section = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int n = 0;
    if (!section && line.substr(0, heading.size()) == heading &&
        Exactly(line.substr(heading.size()), 3, n)) {
      if (n != combinations + 1) return false;
      ++combinations;
    } else if (line == "       ESFORCOS NAS BARRAS ") {
      section = true;
    } else if (section && line.size() > 6 + rule.size() && line.substr(0, 6) == "      " &&
               line.substr(line.size() - rule.size()) == rule &&
               Exactly(line.substr(6, line.size() - 6 - rule.size()), 3, n)) {
      if (n != barLines + 1) return false;
      ++barLines;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (combinations == 0 || combinations > 50 || !section || barLines != bars) return false;
  count = combinations;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int bars = (data[0] | (data[1] << 8)) % 40;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  int whole = 0;
  std::string error;
  const bool ok = vortan::formats::CombinationCountFromListing(text, bars, whole, error);
  Check(ok == error.empty(), "an answer with an error, or no answer without one", error);
  Check(!ok || (whole >= 1 && whole <= 50), "a count outside 1 to 50", std::to_string(whole));

  vortan::formats::ListingCountReader reader;
  std::size_t piece = 1 + data[0] % 7;
  for (std::size_t at = 0; at < text.size(); at += piece, piece = 1 + (piece * 5 + 3) % 11)
    reader.Feed(text.substr(at, piece));
  int pieces = 0;
  std::string pieceError;
  const bool piecesOk = reader.Finish(bars, pieces, pieceError);
  Check(piecesOk == ok && pieceError == error && (!ok || pieces == whole),
        "pieces give another answer", error + " / " + pieceError);

  int plain = 0;
  const bool plainOk = Plain(text, bars, plain);
  Check(plainOk == ok && (!ok || plain == whole), "not the plain reading",
        std::to_string(ok) + " " + error);
  return 0;
}
