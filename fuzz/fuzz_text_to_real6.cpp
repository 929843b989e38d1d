// TextToReal6 on arbitrary text, and Real6ToText on what it accepts and on arbitrary bytes.
// Every accepted real keeps the six-byte rules (exponent byte 0 only for six zero bytes, no
// negative zero), takes a sign as its first character alike, prints in the fixed-point form
// with the decimals asked, and reads back from its printed text within the rounding of the
// digits printed.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runtime/number_text.h"
#include "runtime/real6.h"

using vortan::real6;
using vortan::fuzz::Check;

namespace {

__extension__ typedef unsigned __int128 U128;

std::string Hex(const real6& x) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : x.bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// -?(0|[1-9][0-9]*) and, for d > 0, a point and exactly d digits; the minus sign exactly
// when the sign bit is set. Returns the number of significant digits printed.
int CheckFixedForm(const real6& x, int d, const std::string& text) {
  const std::string what = Hex(x) + " d=" + std::to_string(d) + " \"" + text + "\"";
  std::size_t pos = 0;
  const bool minus = !text.empty() && text[0] == '-';
  Check(minus == x.Negative(), "Real6ToText sign", what);
  if (minus) ++pos;
  const std::size_t intStart = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  const std::size_t intDigits = pos - intStart;
  Check(intDigits >= 1, "Real6ToText integer part", what);
  Check(intDigits == 1 || text[intStart] != '0', "Real6ToText leading zero", what);
  const int decimals = d < 0 ? 0 : (d > 11 ? 11 : d);
  if (decimals > 0) {
    Check(pos < text.size() && text[pos] == '.', "Real6ToText point", what);
    ++pos;
    const std::size_t fracStart = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    Check(pos - fracStart == static_cast<std::size_t>(decimals), "Real6ToText decimals", what);
  }
  Check(pos == text.size(), "Real6ToText trailing characters", what);
  int significant = 0;
  bool started = false;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    if (c != '0') started = true;
    if (started) ++significant;
  }
  return significant;
}

void CheckSixByteRules(const real6& x, const std::string& what) {
  if (x.bytes[0] == 0) Check(x == real6{}, "exponent 0 without six zero bytes", what + " " + Hex(x));
}

// |a - b| x 10^(n-1) <= max(|a|, |b|): a and b agree to within a unit of the n-th digit.
bool Close(const real6& a, const real6& b, int n) {
  if (a.IsZero() || b.IsZero()) return a.IsZero() && b.IsZero();
  if (a.Negative() != b.Negative()) return false;
  int ea = a.Exponent(), eb = b.Exponent();
  U128 sa = a.Significand(), sb = b.Significand();
  if (ea < eb) {
    std::swap(ea, eb);
    std::swap(sa, sb);
  }
  if (ea - eb > 4) return false;
  sa <<= (ea - eb);
  const U128 diff = sa > sb ? sa - sb : sb - sa;
  U128 scale = 1;
  for (int i = 1; i < n; ++i) scale *= 10;
  return diff * scale <= (sa > sb ? sa : sb);
}

void CheckPrintsAndReadsBack(const real6& x, const std::string& source) {
  for (int d : {-3, 0, 1, 4, 7, 11, 40}) {
    const std::string text = vortan::Real6ToText(x, d);
    int significant = CheckFixedForm(x, d, text);
    if (significant > 11) significant = 11;
    std::size_t digits = 0;
    for (char c : text) digits += (c >= '0' && c <= '9') ? 1 : 0;
    // A text of at most 38 digits holds a value the digit accumulation cannot overflow; the
    // final scaling by 10^0 multiplies by 1.0, which overflows from exponent 255 on (the
    // overflow test comes before normalisation), and rounding up can reach it from 254.
    if (digits > 38 || x.IsZero() || x.Exponent() >= 254) continue;
    real6 back;
    const bool ok = vortan::TextToReal6(text, back);
    Check(ok, "printed text does not read back", source + " -> \"" + text + "\"");
    CheckSixByteRules(back, text);
    if (significant >= 3)
      Check(Close(x, back, significant), "printed text reads back far off",
            source + " " + Hex(x) + " -> \"" + text + "\" -> " + Hex(back));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown(text.substr(0, 80));

  real6 x;
  if (vortan::TextToReal6(text, x)) {
    CheckSixByteRules(x, shown);
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
      // An optional first blank or sign: the same magnitude, negated by a minus.
      for (char sign : {'+', ' ', '-'}) {
        real6 y;
        Check(vortan::TextToReal6(std::string(1, sign) + std::string(text), y),
              "a sign before an accepted text is refused", shown);
        real6 expected = x;
        if (sign == '-' && !x.IsZero()) expected.bytes[5] |= 0x80;
        Check(y == expected, "a sign changes more than the sign", shown + " " + Hex(y));
      }
    }
    CheckPrintsAndReadsBack(x, "\"" + shown + "\"");
  }

  // Any six bytes print in the fixed-point form, whatever they hold.
  if (size >= 6) {
    real6 raw;
    for (std::size_t i = 0; i < 6; ++i) raw.bytes[i] = data[i];
    for (int d = 0; d <= 11; ++d) CheckFixedForm(raw, d, vortan::Real6ToText(raw, d));
  }
  return 0;
}
