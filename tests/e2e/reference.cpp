/*
 * Builds the bytes a run is expected to leave behind, and the helpers tests use to read and
 * compare them. A fixed-point integer goes through EncodeExact and FixedText4 into a Value, which
 * carries six bytes for the result files and text for the listing. A caller sets the counts in a
 * RunModel, calls Resize, fills factors and slots, and hands the model to ListingCombinationPart,
 * ListingComplete or CombinedFile. The listing functions drive a Writer, whose page number runs on
 * from one part to the next; ListingPages takes a listing apart again.
 */
#include "e2e/reference.h"

#include <bit>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace e2e {

// Shifts the magnitude until its leading one is bit 39, then stores the exponent in byte 0 and the
// other 39 bits, low byte first, in bytes 1 to 5. For -2.5, m is 163840 with 18 bits, so the
// exponent is 18 + 112 = 130 (hex 82); the fraction 2^37 puts hex 20 in the last byte, A0 with the
// sign.
std::optional<Bytes> EncodeExact(std::int64_t num) {
  Bytes out(6, '\0');
  // Zero has no leading one to shift into place, so it leaves early as six zero bytes.
  if (num == 0) return out;
  bool negative = num < 0;
  auto m = static_cast<std::uint64_t>(negative ? -num : num);
  int length = static_cast<int>(std::bit_width(m));
  std::uint64_t significand;
  if (length > 40) {
    // The bits about to be shifted out must be zero, or the encoding would silently lose part of
    // the value.
    if ((m & ((std::uint64_t{1} << (length - 40)) - 1)) != 0) return std::nullopt;
    significand = m >> (length - 40);
  } else {
    significand = m << (40 - length);
  }
  // value = m * 2^-16 = significand * 2^(e - 168), significand in [2^39, 2^40)
  int exponent = length + 168 - 40 - kFracBits;
  if (exponent < 1 || exponent > 255) return std::nullopt;
  // The leading one is implied, not stored, which leaves the top bit of the last byte free for the
  // sign.
  std::uint64_t fraction = significand - (std::uint64_t{1} << 39);
  out[0] = static_cast<char>(exponent);
  for (int i = 1; i <= 5; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((fraction >> (8 * (i - 1))) & 0xFF);
  if (negative) out[5] = static_cast<char>(static_cast<unsigned char>(out[5]) | 0x80);
  return out;
}

std::optional<std::string> FixedText4(std::int64_t num) {
  // The product needs 128 bits because num * 10000 can exceed 64. For -0.0625, num is -4096, the
  // product -40960000 and units -625.
  Int128 scaled = static_cast<Int128>(num) * 10000;
  if (scaled % kOne != 0) return std::nullopt;
  auto units = static_cast<std::int64_t>(scaled / kOne);
  std::int64_t mag = units < 0 ? -units : units;
  std::string frac = std::to_string(mag % 10000);
  frac.insert(0, 4 - frac.size(), '0');
  // The sign is written apart because mag / 10000 is 0 for values between -1 and 1 and could not
  // carry it.
  return std::string(units < 0 ? "-" : "") + std::to_string(mag / 10000) + "." + frac;
}

// Gathers all digits into one integer and divides by the power of ten only at the end, so nothing
// is rounded on the way. 0.0625 gives 625 * 65536 / 10000 = 4096; 1.4 gives 917504 / 10, which
// leaves 4, hence nullopt.
std::optional<std::int64_t> ParseExactDecimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  Int128 digits = 0;
  int intDigits = 0, fracDigits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    digits = digits * 10 + (text[i++] - '0');
    ++intDigits;
  }
  if (intDigits == 0) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      digits = digits * 10 + (text[i++] - '0');
      ++fracDigits;
    }
    if (fracDigits == 0) return std::nullopt;
  }
  // Leftover text, such as a comma or a blank, rejects the input. A multiple of 2^-16 needs at
  // most 16 decimals, so a longer fraction is refused even if it only adds zeros.
  if (i != text.size() || fracDigits > 16) return std::nullopt;
  Int128 scale = 1;
  for (int k = 0; k < fracDigits; ++k) scale *= 10;
  Int128 scaled = digits * kOne;
  if (scaled % scale != 0) return std::nullopt;
  auto num = static_cast<std::int64_t>(scaled / scale);
  return negative ? -num : num;
}

// Blanks are skipped wherever they stand, even between the two digits of a byte. Empty text gives
// empty bytes, not nullopt; an odd number of digits gives nullopt.
std::optional<Bytes> ParseHexBytes(std::string_view hex) {
  Bytes out;
  int pending = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    if (pending < 0) {
      pending = v;
    } else {
      out += static_cast<char>(pending * 16 + v);
      pending = -1;
    }
  }
  if (pending >= 0) return std::nullopt;
  return out;
}

std::string HexBytes(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (char c : bytes) {
    // Where char is signed, a byte of 80 or above is negative and would index outside digits.
    auto b = static_cast<unsigned char>(c);
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::optional<Value> KnownInexactFactor(std::string_view text) {
  // The decimal reading accumulates the digits and divides by a power of ten, truncating:
  // 0.1 and 0.2 are 1 and 2 divided by 10, both with the significand CC CC CC CC CC.
  struct Known {
    const char* text;
    const char* hex;
    const char* printed;
  };
  static const Known known[] = {
      {"1.4", "81 33 33 33 33 33", "1.4000"},
      {"0.1", "7D CC CC CC CC 4C", "0.1000"},
      {"0.2", "7E CC CC CC CC 4C", "0.2000"},
  };
  // The whole text must match: 1.40 or +1.4 gives nullopt although the value is the same.
  for (const Known& k : known)
    if (text == k.text) return Value::Given(*ParseHexBytes(k.hex), k.printed);
  return std::nullopt;
}

// Throws unless both forms exist: 1/32 fits in six bytes but needs five decimals, so it is
// refused.
Value Value::Exact(std::int64_t num) {
  Value v;
  auto bytes = EncodeExact(num);
  auto text = FixedText4(num);
  if (!bytes || !text) throw std::invalid_argument("value not exact in six bytes and 4 decimals");
  v.bytes = *bytes;
  v.text = *text;
  v.num = num;
  return v;
}

Value Value::Given(Bytes bytes, std::string text) {
  Value v;
  v.bytes = std::move(bytes);
  v.text = std::move(text);
  // num stays 0 here, so it has a meaning only while exact is true.
  v.exact = false;
  return v;
}

// Text longer than width comes back whole, so the line grows and no digits are cut.
std::string RightAlign(std::string_view text, std::size_t width) {
  std::string s;
  if (text.size() < width) s.assign(width - text.size(), ' ');
  s += text;
  return s;
}

std::string Blanks(int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), ' ') : std::string(); }

// Indices start at 1, so one more element is allotted and element 0 is spare. assign replaces what
// was there: set the counts, call this, then fill in values. A negative count is taken as zero.
void RunModel::Resize() {
  factors.assign(static_cast<std::size_t>(std::max(combinations, 0) + 1), {});
  slots.assign(static_cast<std::size_t>(std::max(bars, 0) + 1),
               std::vector<std::array<Value, kGroups + 1>>(static_cast<std::size_t>(std::max(combinations, 0) + 1)));
}

namespace {

const std::string kRule = "       " + std::string(73, '-');
// The literals are split because a hex escape swallows every hex digit after it; unsplit, the E
// and the F would become part of the escape.
const std::string kTitleLine = std::string(20, ' ') + "\x1B" "EVORTAN\x1B" "F";
const std::string kVersionLine = std::string(33, ' ') + "VERSAO  3.0";

std::string Int(long n, std::size_t width = 0) { return RightAlign(std::to_string(n), width); }

/// The heading line of the bar forces section: each label ends in a fixed column.
std::string ColumnHeading() {
  std::string line(66, ' ');
  auto put = [&](std::string_view label, std::size_t firstColumn) {
    line.replace(firstColumn - 1, label.size(), label);
  };
  // Fx, Fy and Mz end in columns 30, 48 and 66, where the values end: 12 columns first, then 18
  // for each value.
  put("barra", 8);
  put("Fx", 29);
  put("Fy", 47);
  put("Mz", 65);
  return line;
}

// Line does not count what it writes: each part keeps the tally in lines itself, and PageTest acts
// on it. The model is held by reference and must outlive the writer.
class Writer {
 public:
  explicit Writer(const RunModel& m) : m_(m) {}

  void Line(std::string_view text) {
    out += text;
    out += "\r\n";
  }
  void StartPage() {
    if (page != 0) Line("\f");
    ++page;
    const std::string& title = m_.projectTitle;
    // 7 blanks, 65 columns of title, "fl:" and 5 for the number make 80; a longer title pushes the
    // number to the right.
    Line("       " + title + Blanks(65 - static_cast<int>(title.size())) + "fl:" + Int(page, 5));
  }
  void Header() {
    StartPage();
    Line(kRule);
    Line(kTitleLine);
    Line(kVersionLine);
    Line(kRule);
    Line("");
    const std::string& code = m_.projectCode;
    const std::string& id = m_.frameCode;
    Line("       PROJETO   : " + code + Blanks(12 - static_cast<int>(code.size())) + "  PORTICO    : " + id +
         Blanks(12 - static_cast<int>(id.size())) + Blanks(8) + "DATA: " + m_.dateText);
    Line("");
  }

  void CombinationPart() {
    StartPage();
    Line(kRule);
    Line(kTitleLine);
    Line(kVersionLine);
    Line(kRule);
    for (int i = 0; i < 6; ++i) Line(" ");
    Line(std::string(19, ' ') + "*  VORTAN  *");
    Line("");
    // The backspace makes a printer strike the tilde over the letter, so the line has more bytes
    // than printed columns.
    Line(std::string(32, ' ') + "versa\b~o setembro/1989");
    Line("");
    Line(std::string(27, ' ') + "autor:Ravindel");
    for (int i = 0; i < 6; ++i) Line("");
    Line(kRule);
    for (int i = 0; i < 10; ++i) Line("");
    Line("\x0E" + std::string(10, ' ') + "M'\bODULO DE COMBINAC~\bOES");

    StartPage();
    Line(kRule);
    lines = 7;
    for (int c = 1; c <= m_.combinations; ++c) {
      Line("");
      ++lines;
      Line("       COMBINACAO.....:" + Int(c, 3));
      ++lines;
      for (int f = 1; f <= m_.fileCount; ++f)
        for (int l = 1; l <= m_.loadCases[static_cast<std::size_t>(f)]; ++l) {
          // Only factor lines are tested, so a heading can end a page. With one load case the
          // tally here is 3c + 6: 60 at combination 18, 63 at 19, whose heading stays behind while
          // its factor opens the next page.
          PageTest(false);
          const Value& v = m_.factors[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)][static_cast<std::size_t>(l)];
          Line("         Fator do arquivo " + Int(f, 2) + ", carreg. " + Int(l, 2) + " = " + RightAlign(v.text, 10));
          ++lines;
        }
    }
  }

  void BarForcesHeading() {
    Line("       ESFORCOS NAS BARRAS ");
    Line(kRule);
    Line(" ");
    Line(ColumnHeading());
    Line("         comb. ");
  }

  void BarForcesPart() {
    // The tally is a set figure, not the number of lines written. One bar makes it 19 and each
    // combination adds 3, so the 14th reaches 61 and starts a new page, even when nothing but the
    // heading follows.
    lines = 17;
    Header();
    BarForcesHeading();
    for (int b = 1; b <= m_.bars; ++b) {
      PageTest(true);
      Line(std::string(6, ' ') + Int(b, 3) + " " + std::string(56, '-'));
      Line(" ");
      lines += 2;
      PageTest(true);
      for (int k = 1; k <= m_.combinations; ++k) {
        const auto& s = m_.slots[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)];
        Line(std::string(7, ' ') + Int(k, 5) + RightAlign(s[1].text, 18) + RightAlign(s[2].text, 18) +
             RightAlign(s[3].text, 18));
        Line(std::string(12, ' ') + RightAlign(s[4].text, 18) + RightAlign(s[5].text, 18) +
             RightAlign(s[6].text, 18));
        Line(" ");
        lines += 3;
        PageTest(true);
      }
    }
    // This form feed has no line end; ListingPages tells it by that from one that opens a page.
    out += "\f";
  }

  Bytes out;

 private:
  void PageTest(bool withHeading) {
    if (lines <= 60) return;
    lines = 7;
    StartPage();
    if (withHeading) BarForcesHeading();
  }

  const RunModel& m_;
  int page = 0;
  int lines = 0;
};

}  // namespace

Bytes ListingCombinationPart(const RunModel& model) {
  Writer w(model);
  w.CombinationPart();
  return w.out;
}

Bytes ListingComplete(const RunModel& model) {
  Writer w(model);
  w.CombinationPart();
  w.BarForcesPart();
  return w.out;
}

Bytes CombinedFile(const RunModel& model) {
  // Without bars the file is empty; not even record 0 is written.
  if (model.bars <= 0) return {};
  Bytes file(static_cast<std::size_t>(model.bars + 1) * kCombinedRecordSize, '\0');
  for (int b = 1; b <= model.bars; ++b)
    for (int k = 1; k <= model.combinations && k <= kMaxCombinations; ++k)
      for (int g = 1; g <= kGroups; ++g) {
        // A record holds 6 groups of 50 six-byte slots, 300 bytes a group. Bar 1, group 4,
        // combination 1 lies at 1800 + 900 + 0 = 2700.
        std::size_t at = static_cast<std::size_t>(b) * kCombinedRecordSize + 300 * static_cast<std::size_t>(g - 1) +
                         6 * static_cast<std::size_t>(k - 1);
        file.replace(at, 6, model.slots[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)][static_cast<std::size_t>(g)].bytes);
      }
  return file;
}

std::vector<std::vector<std::string>> ListingPages(const Bytes& listing) {
  std::vector<std::vector<std::string>> pages(1);
  std::size_t pos = 0;
  while (pos < listing.size()) {
    std::size_t end = listing.find("\r\n", pos);
    std::string line = listing.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? listing.size() : end + 2;
    if (line == "\f") {
      if (end != std::string::npos) pages.emplace_back();  // the listing's last form feed has no line end
    } else {
      pages.back().push_back(line);
    }
  }
  return pages;
}

// A record holds 6 groups of 8 six-byte values: bar 1, group 2, load case 3 lies at 288 + 48 + 12
// = 348. Whatever stands at index 0 of a dimension is ignored.
Bytes ResultFile(const std::vector<std::array<std::array<std::int64_t, 9>, kGroups + 1>>& forces) {
  Bytes file(forces.size() * kResultRecordSize, '\0');
  for (std::size_t b = 1; b < forces.size(); ++b)
    for (int g = 1; g <= kGroups; ++g)
      for (int l = 1; l <= 8; ++l) {
        auto bytes = EncodeExact(forces[b][static_cast<std::size_t>(g)][static_cast<std::size_t>(l)]);
        if (!bytes) throw std::invalid_argument("force not exact in six bytes");
        file.replace(b * kResultRecordSize + 48 * static_cast<std::size_t>(g - 1) + 6 * static_cast<std::size_t>(l - 1), 6,
                     *bytes);
      }
  return file;
}

}  // namespace e2e
