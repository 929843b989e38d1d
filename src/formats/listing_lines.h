#pragma once
// The lines of a listing fed in pieces of any size, for its readers: each line ended by "\n",
// the "\r" before it dropped. A reader looks only for lines of a known length at most, so a
// longer line is not kept, and a listing of any length is read in a small, fixed memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace vortan::formats {

class ListingLines {
 public:
  /// Lines of more than longest bytes before their "\n" (the "\r" counted) are skipped.
  explicit ListingLines(std::size_t longest) : longest_(longest) {}

  /// line(text) for each line the bytes end, in order.
  template <typename OnLine>
  void Feed(std::string_view bytes, OnLine&& line) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      if (!tooLong_) {
        if (line_.size() + piece.size() > longest_)
          tooLong_ = true;
        else
          line_ += piece;
      }
      if (end == std::string_view::npos) return;
      bytes.remove_prefix(end + 1);
      if (!tooLong_) line(WithoutReturn(line_));
      line_.clear();
      tooLong_ = false;
    }
  }
  /// After the last piece: line(text) for a last line that has no "\n", if there is one.
  template <typename OnLine>
  void Finish(OnLine&& line) {
    if (!tooLong_ && !line_.empty()) line(WithoutReturn(line_));
    line_.clear();
    tooLong_ = false;
  }

 private:
  static std::string_view WithoutReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  std::size_t longest_;
  std::string line_;      ///< the line being read, while it is short enough to matter
  bool tooLong_ = false;  ///< the line being read is longer than any looked for
};

}  // namespace vortan::formats
