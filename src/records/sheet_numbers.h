#pragma once
// The number texts of a worksheet's XML made exact. libxlsxwriter writes a number as "%.16G"
// of its double, and sixteen digits do not always lead back to the double itself (that can
// take seventeen). Every number the envelope writes is a six-byte real or a small integer,
// and so a double of at most 40 significant bits; two such values differ by far more than a
// unit of the sixteenth digit, so the sixteen digits name exactly one of them, and the text
// can be given anew as the shortest one that reads back as that double.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vortan::records {

/// Significant bits of a six-byte real (the hidden one included).
inline constexpr int kReal6Bits = 40;

/// For the "%.16G" text of a double of at most 40 significant bits, the shortest text that
/// reads back as that double ("E" for the exponent, as the library writes it). Nothing for a
/// text that is not the "%.16G" of such a double: it is left as it is.
std::optional<std::string> ExactNumberText(std::string_view text);

/// Copies a worksheet's XML from the pieces fed to it, with the value of every numeric cell
/// (a <v> directly in a <c> of no type or of type "n") given by ExactNumberText where that
/// has one. Everything else passes unchanged. It holds no more than a few hundred bytes between
/// pieces, whatever the pieces and however long the text.
class SheetNumberRewriter {
 public:
  /// Appends to out what of in can be written now.
  void Feed(std::string_view in, std::string& out);
  /// Appends the rest; then the rewriter is ready for a new text.
  void Finish(std::string& out);

  /// How many values were given anew, and how many numeric cells' values were left.
  std::size_t rewritten() const { return rewritten_; }
  std::size_t left() const { return left_; }

 private:
  void EndTag();
  void EndNumber(std::string& out);

  enum class State { Text, Tag, TagQuoted, Number };
  State state_ = State::Text;
  char quote_ = 0;
  std::string tag_;        // the start of the tag being read, for its name and type
  bool tagCut_ = false;    // the tag is longer than what is kept of it
  bool numericCell_ = false;  // in a numeric cell, before any of its children
  std::string number_;     // a value's text, held back until its end
  std::size_t rewritten_ = 0;
  std::size_t left_ = 0;
};

}  // namespace vortan::records
