#pragma once
// A real6 from its parts, stray bytes and all, for tests that reach every rule.
#include <cstdint>

#include "runtime/real6.h"

namespace vortan::testing {

inline real6 Raw(std::uint8_t e, std::uint64_t fraction, bool negative) {
  real6 r;
  r.bytes[0] = e;
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  r.bytes[5] = static_cast<std::uint8_t>((r.bytes[5] & 0x7F) | (negative ? 0x80 : 0));
  return r;
}

}  // namespace vortan::testing
