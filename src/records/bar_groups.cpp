/*
 * Turns text with one group to a line, such as "beams: 1-3, 7", into named lists of bar numbers,
 * each list sorted and free of duplicates. ParseBarGroups strips comments, checks the name and
 * hands what follows the colon to ParseBarList, which reads single bars and ranges. The first
 * mistake ends the reading, empties the result and leaves a message for the caller.
 */
#include "records/bar_groups.h"

#include <algorithm>

#include "formats/legend.h"

namespace vortan::records {

using namespace formats;

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The limit of five characters keeps the number within 99999, so the sum cannot overflow an int;
// leading zeros count towards the five. On failure bar may hold a partial number.
bool ReadBar(std::string_view text, int& bar) {
  text = Trimmed(text);
  if (text.empty() || text.size() > 5) return false;
  bar = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    bar = bar * 10 + (c - '0');
  }
  return bar >= 1 && bar <= kLargestBar;
}

}  // namespace

bool ParseBarList(std::string_view text, std::vector<int>& bars, std::string& why) {
  bars.clear();
  if (Trimmed(text).empty()) {
    why = "no bar given";
    return false;
  }
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    int first = 0, last = 0;
    // A single bar is read into both ends, so 7 goes on as the range 7-7. The split is at the
    // first dash, so 1-2-3 fails on its second half "2-3".
    const bool read = dash == std::string_view::npos
                          ? ReadBar(item, first) && ReadBar(item, last)
                          : ReadBar(item.substr(0, dash), first) &&
                                ReadBar(item.substr(dash + 1), last);
    if (!read) {
      why = "\"" + std::string(Trimmed(item)) + "\" is not a bar (1 to 32767) or a range A-B";
      bars.clear();
      return false;
    }
    if (last < first) {
      why = "the range \"" + std::string(Trimmed(item)) + "\" ends below its start";
      bars.clear();
      return false;
    }
    for (int bar = first; bar <= last; ++bar) bars.push_back(bar);
    if (comma == std::string_view::npos) break;
    // After a trailing comma the rest is empty, and the next turn refuses it as no bar.
    text.remove_prefix(comma + 1);
  }
  // Overlapping items are allowed: "5, 1-3, 2" ends as 1, 2, 3, 5.
  std::sort(bars.begin(), bars.end());
  bars.erase(std::unique(bars.begin(), bars.end()), bars.end());
  return true;
}

bool ParseBarGroups(std::string_view text, std::vector<BarGroup>& groups, std::string& error) {
  groups.clear();
  PlainTextLines lines(text);
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lines.number()) + ": " + why;
    groups.clear();
    return false;
  };
  std::string_view line;
  std::string unreadable;
  while (lines.Next(line, unreadable)) {
    const int lineNumber = lines.number();
    line = Trimmed(line.substr(0, line.find('#')));  // '#' to the end of a line a comment
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail("not NAME: BARS");
    const std::string name(Trimmed(line.substr(0, colon)));
    if (name.empty() || name.find_first_of(" \t") != std::string::npos ||
        name.find("\xEF\xBB\xBF") != std::string::npos)  // a byte order mark is no word
      return fail("the group's name must be one word");
    for (const BarGroup& g : groups)
      if (g.name == name)
        return fail("the group " + name + " was already given on line " + std::to_string(g.line));
    BarGroup group{name, {}, lineNumber};
    std::string why;
    if (!ParseBarList(line.substr(colon + 1), group.bars, why)) return fail(why);
    groups.push_back(std::move(group));
  }
  if (!unreadable.empty()) return fail(unreadable);
  // Text of blank lines and comments alone gets here; there is no line to blame, so fail is not
  // used.
  if (groups.empty()) {
    error = "no group of bars in it";
    return false;
  }
  return true;
}

}  // namespace vortan::records
