#pragma once
// The program's two case rules. Answers, the file picker's names and masks, and the
// extensions of record files know the case of ASCII letters alone; the case-blind look-up of
// a host file name folds the Latin-1 letters as well.
#include <string_view>

namespace vortan {

/// ASCII letters to upper case; every other byte as it is.
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Whether a and b are the same bytes but for the case of ASCII letters.
constexpr bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

/// The fold of the name look-up, on Unicode code points: ASCII and Latin-1 letters to lower
/// case (code page 437 has no other letters with two cases but a few Greek ones).
constexpr char32_t FoldNameLetter(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

}  // namespace vortan
