#pragma once
// The six-byte real as a value: exponent byte (bias 129), then a 39-bit fraction least
// significant byte first, the sign in bit 7 of the last byte. Its arithmetic is in real6.h.
#include <array>
#include <cstdint>

namespace vortan {

struct real6 {
  std::array<std::uint8_t, 6> bytes{};
  bool operator==(const real6&) const = default;

  std::uint8_t Exponent() const { return bytes[0]; }
  bool IsZero() const { return bytes[0] == 0; }
  bool Negative() const { return (bytes[5] & 0x80) != 0; }
  /// The 40-bit significand 2^39 + fraction (meaningless for zero).
  std::uint64_t Significand() const;
  static real6 FromParts(bool negative, int exponent, std::uint64_t significand);
};

/// The ten entries 10^0, 10^4, ..., 10^36: each the six-byte value nearest to its power of
/// ten; up to 10^16 they are exact.
inline constexpr std::array<real6, 10> PowersOfTen = {{
    {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},  // 10^0
    {{0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}},  // 10^4
    {{0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E}},  // 10^8
    {{0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68}},  // 10^12
    {{0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E}},  // 10^16
    {{0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D}},  // 10^20
    {{0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53}},  // 10^24
    {{0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01}},  // 10^28
    {{0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D}},  // 10^32
    {{0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40}},  // 10^36
}};

}  // namespace vortan
