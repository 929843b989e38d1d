// TextToInteger on arbitrary text, against a plain reading of the integer form (an optional
// sign, decimal digits up to 2^31 - 1 or $ and hexadecimal digits up to 32 bits, nothing
// after); an accepted value reads back from IntegerToText to the same 32 bits, and the 16-bit
// reading from a character source takes its low 16 bits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/char_source.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"

using vortan::fuzz::Check;

namespace {

std::optional<std::int32_t> Expected(std::string_view t) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
  std::uint64_t value = 0;
  std::size_t digits = 0;
  if (pos < t.size() && t[pos] == '$') {
    for (++pos; pos < t.size(); ++pos, ++digits) {
      const char c = t[pos];
      int g = -1;
      if (c >= '0' && c <= '9') g = c - '0';
      if (c >= 'a' && c <= 'f') g = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') g = c - 'A' + 10;
      if (g < 0) break;
      value = value * 16 + static_cast<std::uint64_t>(g);
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
  } else {
    for (; pos < t.size() && t[pos] >= '0' && t[pos] <= '9'; ++pos, ++digits) {
      value = value * 10 + static_cast<std::uint64_t>(t[pos] - '0');
      if (value > 0x7FFFFFFFu) return std::nullopt;
    }
  }
  if (digits == 0 || pos != t.size()) return std::nullopt;
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown(text.substr(0, 80));

  std::int32_t value = 0;
  const bool ok = vortan::TextToInteger(text, value);
  const std::optional<std::int32_t> expected = Expected(text);
  Check(ok == expected.has_value(), ok ? "accepted a text that is not a number"
                                       : "refused a number", shown);
  if (!ok) return 0;
  Check(value == *expected, "wrong value", shown + " -> " + std::to_string(value));

  const std::string printed = vortan::IntegerToText(value);
  std::int32_t back = 0;
  const bool backOk = vortan::TextToInteger(printed, back);
  if (value == INT32_MIN) {
    // Its decimal magnitude is above 2^31 - 1: only the hexadecimal form reaches it.
    Check(!backOk, "-2147483648 read as a decimal number", printed);
  } else {
    Check(backOk && back == value, "IntegerToText does not read back", printed);
  }

  // The 16-bit reading of a token takes the low 16 bits (a token of at most 32 characters
  // with no character of code 32 or below is read whole).
  bool plainToken = size <= 32;
  for (char c : text) plainToken = plainToken && static_cast<unsigned char>(c) > 32;
  if (plainToken) {
    vortan::TakeIoResult();
    vortan::StringSource source{std::string(text)};
    const std::int16_t read = vortan::ReadInteger(source);
    Check(vortan::TakeIoResult() == 0, "ReadInteger refused an accepted token", shown);
    Check(read == static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)),
          "ReadInteger is not the low 16 bits", shown);
  }
  return 0;
}
