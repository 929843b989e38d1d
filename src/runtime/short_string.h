#pragma once
// Short strings: code page 437 texts of at most 255 characters with a declared maximum;
// longer texts keep their first characters, silently.
#include <string>
#include <string_view>

namespace vortan {

inline constexpr std::size_t kShortStringMax = 255;

/// The first max characters of text (and never more than 255).
inline std::string Cut(std::string_view text, std::size_t max = kShortStringMax) {
  if (max > kShortStringMax) max = kShortStringMax;
  return std::string(text.substr(0, max));
}

/// Joins texts, keeping at most 255 characters.
inline std::string Join(std::string_view a, std::string_view b) {
  std::string r(a);
  r.append(b);
  return Cut(r);
}

}  // namespace vortan
