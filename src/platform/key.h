#pragma once
#include <cstdint>

namespace vortan {

/// One key press. code is the character (code page 437) or 0 for a key that gives no
/// character (function and cursor keys), whose scan code is then in scan.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

inline constexpr std::uint8_t kBreakKey = 3;  // Ctrl-C is the break key

// Scan codes of the extended keys we decode.
namespace scan {
inline constexpr std::uint8_t F1 = 59, F10 = 68, Home = 71, Up = 72, PageUp = 73, Left = 75,
                              Right = 77, End = 79, Down = 80, PageDown = 81, Insert = 82,
                              Delete = 83, F11 = 133, F12 = 134;
}

}  // namespace vortan
