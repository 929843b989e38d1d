#pragma once
// The legend of a run's combinations: one line per combination,
//   N GROUP FORMULA        e.g.  "1 ELU 1.4*1.1 + 1.4*1.2(use)"
// N 1 to 50, GROUP one word (ELU, ELS-QP, ELS-FREQ, ELS-RARA or any word of the user's),
// FORMULA the rest of the line, free text. Blank lines and lines whose first character
// other than a blank is '#' are passed over. The text is UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace vortan::formats {

struct LegendEntry {
  int combination = 0;
  int line = 0;  ///< where the legend gives it
  std::string group;
  std::string formula;  ///< without the blanks around it; may be empty
};

struct Legend {
  std::vector<LegendEntry> entries;  ///< in the order of their lines
  /// The first comment line, without its '#' and the blanks around it; vortan-factors writes
  /// "frames PORT1 PORT2; combined file PORT1.CBN; run 2 of 3" there.
  std::string firstComment;
  int firstCommentLine = 0;  ///< 0 when there is none

  /// nullptr when the legend does not name the combination.
  const LegendEntry* Find(int combination) const;
  /// The highest combination named, 0 for an empty legend.
  int HighestCombination() const;
};

/// The next line of a text taken off its front, without its LF or CR LF.
std::string_view TakeLine(std::string_view& text);
/// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) without
/// control characters other than the tab.
bool IsPlainUtf8(std::string_view s);

/// The lines of a small text file that people write (a legend, a file of bar groups): a
/// UTF-8 byte order mark passed over, the lines counted from 1.
class PlainTextLines {
 public:
  explicit PlainTextLines(std::string_view text);
  /// The next line, without its line end; false at the end, or with why set (and false) for
  /// a line that is not plain UTF-8.
  bool Next(std::string_view& line, std::string& why);
  /// The number of the line Next gave last.
  int number() const { return number_; }

 private:
  std::string_view text_;
  int number_ = 0;
};

/// The combined result file a legend's first comment line names: the text after
/// "combined file " up to the next ';' or the line's end, blanks trimmed; empty for none.
std::string CombinedFileNamed(const Legend& legend);

/// False with error "line L: why" for a line it cannot read: N not 1 to 50, no group, a
/// combination named twice, text that is not UTF-8 or holds control characters.
bool ParseLegend(std::string_view text, Legend& legend, std::string& error);

}  // namespace vortan::formats
