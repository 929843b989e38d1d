/*
 * Turns a legend's text into entries, one line at a time. ParseLegend pulls lines from
 * PlainTextLines, which cuts them with TakeLine and checks each with IsPlainUtf8 before it is
 * parsed; NextWord then takes the number and the group off the front, so what remains is the
 * formula. The views passed around point into the caller's text, and only the strings stored in
 * the Legend are copies.
 */
#include "formats/legend.h"

namespace vortan::formats {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view NextWord(std::string_view& s) {
  s = TrimBlanks(s);
  std::size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  return word;
}

}  // namespace

bool IsPlainUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
      ++i;
      continue;
    }
    // Bytes 0x80 to 0xC1 get length 0: they are continuation bytes, or leads that could only start
    // an overlong form.
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c > 0xF4 || i + static_cast<std::size_t>(length) > s.size())
      return false;
    // Keeps the lead byte's payload bits, mask 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // gives 2, then 130, then 8364, which is U+20AC.
    std::uint32_t code = c & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string_view TakeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

const LegendEntry* Legend::Find(int combination) const {
  for (const LegendEntry& entry : entries)
    if (entry.combination == combination) return &entry;
  return nullptr;
}

int Legend::HighestCombination() const {
  int highest = 0;
  for (const LegendEntry& entry : entries)
    if (entry.combination > highest) highest = entry.combination;
  return highest;
}

PlainTextLines::PlainTextLines(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
}

bool PlainTextLines::Next(std::string_view& line, std::string& why) {
  if (text_.empty()) return false;
  // Counted before the check, so number() also names a line that is refused.
  ++number_;
  line = TakeLine(text_);
  if (IsPlainUtf8(line)) return true;
  why = "not plain UTF-8 text (control characters or bad bytes)";
  return false;
}

std::string CombinedFileNamed(const Legend& legend) {
  constexpr std::string_view kWords = "combined file ";
  const std::string_view comment = legend.firstComment;
  const std::size_t at = comment.find(kWords);
  if (at == std::string_view::npos) return {};
  std::string_view name = comment.substr(at + kWords.size());
  // Without a ';' find gives npos, and substr keeps the whole rest.
  name = name.substr(0, name.find(';'));
  return std::string(TrimBlanks(name));
}

bool ParseLegend(std::string_view text, Legend& legend, std::string& error) {
  legend = Legend{};
  PlainTextLines lines(text);
  // The line that gave each combination, indexed 1 to 50; 0 can mean "not given yet" because lines
  // count from 1.
  int lineOf[51] = {};
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lines.number()) + ": " + why;
    // A failed legend keeps its first comment but no entries.
    legend.entries.clear();
    return false;
  };
  std::string_view line;
  std::string unreadable;
  while (lines.Next(line, unreadable)) {
    const int lineNumber = lines.number();
    line = TrimBlanks(line);
    if (!line.empty() && line.front() == '#' && legend.firstCommentLine == 0) {
      legend.firstComment = std::string(TrimBlanks(line.substr(1)));
      legend.firstCommentLine = lineNumber;
    }
    if (line.empty() || line.front() == '#') continue;

    const std::string_view number = NextWord(line);
    int combination = 0;
    // A word of more than two characters is refused before any digit is added, so combination
    // cannot overflow; "07" reads as 7.
    bool digits = number.size() <= 2;
    for (char c : number) {
      if (c < '0' || c > '9') digits = false;
      if (digits) combination = combination * 10 + (c - '0');
    }
    if (!digits || combination < 1 || combination > 50)
      return fail("combination \"" + std::string(number) + "\" is not 1 to 50");
    const std::string_view group = NextWord(line);
    if (group.empty())
      return fail("combination " + std::to_string(combination) + " has no group");
    if (lineOf[combination] != 0)
      return fail("combination " + std::to_string(combination) + " was already given on line " +
                  std::to_string(lineOf[combination]));
    lineOf[combination] = lineNumber;
    legend.entries.push_back(
        LegendEntry{combination, lineNumber, std::string(group), std::string(TrimBlanks(line))});
  }
  // Next returns false both at the end of the text and on a bad line; only the bad line fills
  // unreadable.
  if (!unreadable.empty()) return fail(unreadable);
  return true;
}

}  // namespace vortan::formats
