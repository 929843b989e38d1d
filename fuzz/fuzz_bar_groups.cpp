// The file of bar groups and the bar lists on arbitrary bytes: an accepted file has groups of
// one-word names, each once, whose bars are ascending, each once, 1 to 32767; written back as
// "NAME: b1,b2,..." lines it reads back the same. A refused one says which line.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "records/bar_groups.h"

using vortan::fuzz::Check;

// Feeds the same bytes to ParseBarList and ParseBarGroups and checks what each promises on
// acceptance and on refusal. Accepted groups are also written out in a plain form and parsed
// again, which must give the same names and bars. A refused group file ends the input early, as
// there is nothing to write back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<int> bars;
  std::string why;
  if (vortan::records::ParseBarList(text, bars, why)) {
    Check(!bars.empty(), "an empty list accepted");
    for (std::size_t i = 0; i < bars.size(); ++i) {
      Check(bars[i] >= 1 && bars[i] <= vortan::records::kLargestBar, "a bar out of range");
      // The strict comparison catches disorder and repeats together: 5,3 fails and so does 3,3.
      Check(i == 0 || bars[i - 1] < bars[i], "bars not ascending or twice");
    }
  } else {
    Check(!why.empty() && bars.empty(), "a refused list without why, or with bars");
  }

  std::vector<vortan::records::BarGroup> groups;
  std::string error;
  if (!vortan::records::ParseBarGroups(text, groups, error)) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    Check(error.rfind("line ", 0) == 0 || error == "no group of bars in it",
          "an error without its line", error);
    Check(groups.empty(), "groups kept after a refusal");
    return 0;
  }
  Check(!groups.empty(), "no group accepted");
  std::set<std::string> names;
  std::string written;
  for (const vortan::records::BarGroup& g : groups) {
    Check(!g.name.empty() && g.name.find_first_of(" \t:#\r\n") == std::string::npos,
          "a name that is not one word", g.name);
    // insert gives false in second when the name is already in the set.
    Check(names.insert(g.name).second, "a name twice", g.name);
    Check(!g.bars.empty() && g.line >= 1, "a group without bars or line");
    written += g.name + ":";
    for (std::size_t i = 0; i < g.bars.size(); ++i) {
      Check(g.bars[i] >= 1 && g.bars[i] <= vortan::records::kLargestBar, "a bar out of range");
      Check(i == 0 || g.bars[i - 1] < g.bars[i], "bars not ascending or twice");
      written += (i == 0 ? " " : ",") + std::to_string(g.bars[i]);
    }
    written += "\n";
  }
  std::vector<vortan::records::BarGroup> again;
  Check(vortan::records::ParseBarGroups(written, again, error), "a written file is refused", error);
  // Sizes are compared first because the loop below indexes both vectors. Line numbers are not
  // compared: the written text has one line per group, so they may differ from the input's.
  Check(again.size() == groups.size(), "a written file reads back otherwise");
  for (std::size_t i = 0; i < again.size(); ++i)
    Check(again[i].name == groups[i].name && again[i].bars == groups[i].bars,
          "a written file reads back otherwise", groups[i].name);
  return 0;
}
