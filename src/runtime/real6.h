#pragma once
// The six-byte real: exponent byte (bias 129), then a 39-bit fraction least significant byte
// first, the sign in bit 7 of the last byte. Arithmetic is exact integer work on 40-bit
// significands and always truncates. Examples (bytes 0..5):
//   1.0  -> 81 00 00 00 00 00     -2.5 -> 82 00 00 00 00 A0     10.0 -> 84 00 00 00 00 20
//   1/3  -> 7F AA AA AA AA 2A     text "0.1" read -> 7D CC CC CC CC 4C
#include <cstdint>
#include <source_location>

#include "runtime/real6_value.h"

namespace vortan {

using Where = std::source_location;

real6 Real6FromInteger(std::int32_t n);
/// Error 205 on overflow.
real6 Real6Add(real6 a, real6 b, Where where = Where::current());
real6 Real6Subtract(real6 a, real6 b, Where where = Where::current());
real6 Real6Multiply(real6 a, real6 b, Where where = Where::current());
/// Error 200 for a zero divisor, 205 on overflow.
real6 Real6Divide(real6 a, real6 b, Where where = Where::current());
/// Real6Add and Real6Multiply without the error exit: false where they would end the run
/// with error 205 (result is then left as it is).
bool Real6TryAdd(real6 a, real6 b, real6& result);
bool Real6TryMultiply(real6 a, real6 b, real6& result);
/// Nearest integer, halves away from zero; error 207 out of the 32-bit range.
std::int32_t Real6Round(real6 a, Where where = Where::current());
/// 10 x a for a >= 0; false on overflow (reported to the caller, not an error exit).
bool Real6Times10(real6 a, real6& result);
/// a x 10^n for -38 <= n <= 38; false when it fails.
bool Real6ScalePow10(real6 a, int n, real6& result);

}  // namespace vortan
