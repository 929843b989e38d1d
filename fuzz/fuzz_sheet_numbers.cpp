// The worksheet number rewriter on arbitrary bytes: fed whole and fed in pieces of sizes taken
// from the input it writes the same, a text with no value element passes unchanged, and every
// new number text it gives (for the input as one text, and for the C library's "%.16G" of a
// value of 40 bits made from the input's first bytes) reads back as a value of at most 40
// significant bits whose "%.16G" is the old text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "records/sheet_numbers.h"

using vortan::fuzz::Check;

namespace {

std::string Sixteen(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.16G", v);
  return text;
}

bool FortyBits(double v) {
  if (v == 0) return true;
  int exponent = 0;
  const double scaled = std::ldexp(std::frexp(v, &exponent), vortan::records::kReal6Bits);
  return scaled == std::nearbyint(scaled);
}

void CheckExact(const std::string& text, const std::string& exact) {
  char* end = nullptr;
  const double v = std::strtod(exact.c_str(), &end);
  Check(end == exact.c_str() + exact.size(), "a new text that is not all a number", exact);
  Check(std::isfinite(v) && FortyBits(v), "a new text of more than 40 bits", exact);
  Check(Sixteen(v) == text, "a new text of another value", text + " -> " + exact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  vortan::records::SheetNumberRewriter whole;
  std::string out;
  whole.Feed(text, out);
  whole.Finish(out);
  if (text.find("<v>") == std::string_view::npos) {
    Check(out == text, "a text with no value changed");
    Check(whole.rewritten() == 0 && whole.left() == 0, "values counted where there are none");
  }

  vortan::records::SheetNumberRewriter pieces;
  std::string piecesOut;
  std::size_t piece = 1 + (size > 0 ? data[0] % 7 : 0);
  for (std::size_t at = 0; at < text.size(); at += piece, piece = 1 + (piece * 5 + 3) % 11)
    pieces.Feed(text.substr(at, piece), piecesOut);
  pieces.Finish(piecesOut);
  Check(piecesOut == out, "pieces give another text");
  Check(pieces.rewritten() == whole.rewritten() && pieces.left() == whole.left(),
        "pieces count otherwise");

  const std::string asText(text);
  if (const std::optional<std::string> exact = vortan::records::ExactNumberText(asText))
    CheckExact(asText, *exact);

  // The C library's text of a 40-bit value made from the first eight bytes: always given anew,
  // and exactly.
  if (size >= 8) {
    double v = 0;
    std::memcpy(&v, data, sizeof v);
    if (std::isfinite(v) && v != 0) {
      int exponent = 0;
      const double fraction = std::frexp(v, &exponent);
      // Six-byte reals lie between 2^-129 and 2^127; here somewhat wider.
      exponent = exponent % 300;
      v = std::ldexp(std::nearbyint(std::ldexp(fraction, vortan::records::kReal6Bits)),
                     exponent - vortan::records::kReal6Bits);
      const std::string sixteen = Sixteen(v);
      const std::optional<std::string> exact = vortan::records::ExactNumberText(sixteen);
      Check(exact.has_value(), "the text of a 40-bit value left", sixteen);
      CheckExact(sixteen, *exact);
      Check(std::strtod(exact->c_str(), nullptr) == v, "not the value itself", sixteen);
    }
  }
  return 0;
}
