#include "runtime/number_text.h"

#include <array>

#include "runtime/io_result.h"
#include "runtime/short_string.h"

namespace vortan {

namespace {

constexpr int kCR = 13;
constexpr int kLF = 10;

int FloorDiv(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// An optional sign, then decimal digits or $ and hexadecimal digits, from t[pos]; pos ends
/// at the first character that is not a digit of the chosen base.
bool ParseInteger(std::string_view t, std::size_t& pos, std::int32_t& value) {
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    negative = t[pos] == '-';
    ++pos;
  }
  std::uint32_t magnitude = 0;
  std::size_t digits = 0;
  if (pos < t.size() && t[pos] == '$') {
    ++pos;
    for (; pos < t.size(); ++pos, ++digits) {
      const int g = HexDigitValue(t[pos]);
      if (g < 0) break;
      if ((magnitude >> 28) != 0) return false;  // a bit would be carried out of 32
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(g);
    }
  } else {
    for (; pos < t.size() && IsDecimalDigit(t[pos]); ++pos, ++digits) {
      // In 64 bits, so that a tenth digit cannot wrap the value back under the limit.
      const std::uint64_t next =
          std::uint64_t{magnitude} * 10 + static_cast<std::uint64_t>(t[pos] - '0');
      if (next > 0x7FFFFFFFu) return false;
      magnitude = static_cast<std::uint32_t>(next);
    }
  }
  if (digits == 0) return false;
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<std::int32_t>(magnitude);
  return true;
}

/// Accumulates the decimal digits at t[pos] into acc; false when the accumulation overflows.
bool AccumulateDigits(std::string_view t, std::size_t& pos, real6& acc, int& count) {
  count = 0;
  for (; pos < t.size() && IsDecimalDigit(t[pos]); ++pos, ++count) {
    if (!Real6Times10(acc, acc)) return false;
    // Cannot overflow: at an exponent near the top the digit is shifted out entirely.
    acc = Real6Add(acc, Real6FromInteger(t[pos] - '0'));
  }
  return true;
}

/// A token held without allocation: at most Capacity characters are kept.
template <std::size_t Capacity>
struct Token {
  std::array<char, Capacity> text;
  std::size_t size = 0;
  std::string_view View() const { return {text.data(), size}; }
};

/// Skips characters of codes 32 and below, then collects the token; the character that ends
/// it, and the end-of-file character, stay unread.
template <std::size_t Capacity>
Token<Capacity> CollectToken(CharSource& in) {
  Token<Capacity> token;
  int c;
  while ((c = in.Peek()) <= 32 && c != kEndOfFileChar) in.Advance();
  while ((c = in.Peek()) > 32) {
    if (token.size < Capacity) token.text[token.size++] = static_cast<char>(c);
    in.Advance();
  }
  return token;
}

}  // namespace

std::string IntegerToText(std::int32_t n) {
  std::uint32_t magnitude =
      n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  char buffer[12];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  return std::string(p, end);
}

std::string Real6ToText(real6 x, int decimals) {
  const int d = decimals < 0 ? 0 : (decimals > 11 ? 11 : decimals);

  // Twelve truncated digits d1.d2...d12 x 10^E of |x|.
  std::array<int, 12> digits{};
  int exponent10 = 0;
  if (!x.IsZero()) {
    real6 y = x;
    y.bytes[5] &= 0x7F;
    exponent10 = FloorDiv((x.Exponent() - 128) * 77 + 5, 256);
    if (exponent10 == -39) exponent10 = -38;
    // The estimate keeps y between 0.29 and 9.91, so neither step can overflow.
    Real6ScalePow10(y, -exponent10, y);
    if (y.Exponent() < 129) {
      Real6Times10(y, y);
      --exponent10;
    }
    // 4 integer bits and 44 fraction bits; 1 <= y < 10 makes the shift 0 to 3.
    constexpr std::uint64_t kFraction = (std::uint64_t{1} << 44) - 1;
    std::uint64_t fixed = (y.Significand() << 8) >> (132 - y.Exponent());
    for (int& digit : digits) {
      digit = static_cast<int>(fixed >> 44);
      fixed = (fixed & kFraction) * 10;
    }
  }

  // Round to the n = d + E + 1 significant digits that are printed, judged on the truncated
  // digits; at most 11 are ever kept.
  int kept = d + exponent10 + 1;
  if (kept < 0) {
    kept = 0;
  } else {
    if (kept > 11) kept = 11;
    if (digits[static_cast<std::size_t>(kept)] >= 5) {
      int i = kept - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == 9) {
        digits[static_cast<std::size_t>(i)] = 0;
        --i;
      }
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {
        digits[0] = 1;
        kept = 1;
        ++exponent10;
      }
    }
  }
  auto digitAt = [&](int i) { return static_cast<char>('0' + (i < kept ? digits[i] : 0)); };

  std::string text;
  if (x.Negative()) text.push_back('-');
  int next = 0;
  if (exponent10 < 0) {
    text.push_back('0');
  } else {
    for (; next <= exponent10; ++next) text.push_back(digitAt(next));
  }
  if (d > 0) {
    text.push_back('.');
    int written = 0;
    if (exponent10 < 0) {
      const int zeros = -exponent10 - 1 < d ? -exponent10 - 1 : d;
      text.append(static_cast<std::size_t>(zeros), '0');
      written = zeros;
    }
    for (; written < d; ++written, ++next) text.push_back(digitAt(next));
  }
  return text;
}

std::string PadLeft(std::string_view text, int width) {
  std::string r;
  if (width > 0 && text.size() < static_cast<std::size_t>(width))
    r.assign(static_cast<std::size_t>(width) - text.size(), ' ');
  r.append(text);
  return r;
}

bool TextToInteger(std::string_view t, std::int32_t& result) {
  std::size_t pos = 0;
  std::int32_t value;
  if (!ParseInteger(t, pos, value) || pos != t.size()) return false;
  result = value;
  return true;
}

bool TextToReal6(std::string_view t, real6& result) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == ' ' || t[pos] == '+' || t[pos] == '-')) {
    negative = t[pos] == '-';
    ++pos;
  }
  real6 acc{};
  int count;
  if (!AccumulateDigits(t, pos, acc, count) || count == 0) return false;
  int fractionDigits = 0;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    if (!AccumulateDigits(t, pos, acc, fractionDigits) || fractionDigits == 0) return false;
  }
  std::int32_t exponent = 0;
  if (pos < t.size() && (t[pos] == 'E' || t[pos] == 'e')) {
    ++pos;
    if (!ParseInteger(t, pos, exponent) || exponent < -63 || exponent > 63) return false;
  }
  if (pos != t.size()) return false;
  int n = exponent - fractionDigits;
  if (n < -36) {
    if (!Real6ScalePow10(acc, -36, acc)) return false;
    n += 36;
  }
  if (!Real6ScalePow10(acc, n, acc)) return false;
  if (acc.IsZero()) {
    acc = real6{};
  } else if (negative) {
    acc.bytes[5] |= 0x80;
  }
  result = acc;
  return true;
}

std::int16_t ReadInteger(CharSource& in) {
  if (IoResult != 0) return 0;
  const auto token = CollectToken<32>(in);
  if (token.size == 0) return 0;
  std::int32_t value;
  if (!TextToInteger(token.View(), value)) {
    SetIoResult(106);
    return 0;
  }
  // The low 16 bits, as a signed number.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

real6 ReadReal(CharSource& in) {
  if (IoResult != 0) return real6{};
  const auto token = CollectToken<64>(in);
  if (token.size == 0) return real6{};
  real6 value;
  if (!TextToReal6(token.View(), value)) {
    SetIoResult(106);
    return real6{};
  }
  return value;
}

std::string ReadText(CharSource& in, std::size_t maxLength) {
  std::string text;
  if (IoResult != 0) return text;
  if (maxLength > kShortStringMax) maxLength = kShortStringMax;
  int c;
  while (text.size() < maxLength && (c = in.Peek()) != kCR && c != kLF && c != kEndOfFileChar) {
    text.push_back(static_cast<char>(c));
    in.Advance();
  }
  return text;
}

void SkipLine(CharSource& in) {
  if (IoResult != 0) return;
  for (int c = in.Peek(); c != kEndOfFileChar; c = in.Peek()) {
    in.Advance();
    if (c == kLF) return;
    if (c == kCR) {
      if (in.Peek() == kLF) in.Advance();
      return;
    }
  }
}

}  // namespace vortan
