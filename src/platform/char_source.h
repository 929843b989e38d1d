#pragma once
// A source of code page 437 characters for the readers of numbers and texts: a text file,
// the keyboard's line input, or a string in tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace vortan {

inline constexpr int kEndOfFileChar = 26;  // Ctrl-Z

class CharSource {
 public:
  virtual ~CharSource() = default;
  /// The next character (0..255) without consuming it; kEndOfFileChar at the end. A keyboard
  /// never reaches an end: it collects a new line when none is left.
  virtual int Peek() = 0;
  /// Consumes the character Peek() returned. The end-of-file character is never consumed.
  virtual void Advance() = 0;
};

/// A fixed text, for tests and conversions.
class StringSource : public CharSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  int Peek() override {
    if (pos_ >= text_.size()) return kEndOfFileChar;
    return static_cast<unsigned char>(text_[pos_]);
  }
  void Advance() override {
    if (Peek() != kEndOfFileChar) ++pos_;
  }
  std::size_t Position() const { return pos_; }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace vortan
