/*
 * Shows the files that fit a mask in a fixed window of the text screen. The mask is split into a
 * directory and a pattern, the directory is scanned, and what matches is sorted, cut to the number
 * of slots and written in cells of ten characters. A directory that cannot be opened yields an
 * empty list, so it gives the same message as one without matches.
 */
#include "services/file_picker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/letter_case.h"
#include "runtime/dos_names.h"
#include "runtime/number_text.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

constexpr std::size_t kNameSlots = 67;

// '*' matches any run of characters, '?' any one; letters match whatever their case.
bool Matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Mismatch after a '*': let the star take one more character and try the rest again. With
      // "*.dat" and "a.b.dat", the '.' first matches at 1, 'b' fails against 'd', and the retries
      // go on from 2 until ".dat" fits at 3.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The ordinary files that match the mask, as upper-case code page 437 names, in name order.
std::vector<std::string> FindFiles(std::string_view mask) {
  const std::string dosMask = SlashedPath(mask);
  std::string directory = ".", pattern = dosMask;
  if (auto slash = dosMask.find_last_of('/'); slash != std::string::npos) {
    // A slash in front leaves nothing before it, so the root is named outright.
    directory = slash == 0 ? "/" : HostPath(dosMask.substr(0, slash));
    pattern = dosMask.substr(slash + 1);
  }
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string hostName = entry->d_name;
    if (hostName.empty() || hostName[0] == '.') continue;  // hidden files are not listed
    std::string name = Utf8ToCp437(hostName);
    // Matched after conversion, so '?' stands for one code page character and not for one byte of
    // a longer UTF-8 sequence.
    if (!Matches(pattern, name)) continue;
    struct stat st {};
    // Needs the host's own spelling, not the converted name. stat follows links, so a link to an
    // ordinary file is listed too.
    if (stat((directory + "/" + hostName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::transform(name.begin(), name.end(), name.begin(), AsciiUpper);
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void ListFiles(std::string_view mask) {
  Console& c = TheConsole();
  c.Window(8, 10, 72, 20);
  c.TextColor(kLightCyan);
  c.TextBackground(kBlue);
  c.ClrScr();
  c.Write("Diretorio " + std::string(mask));
  c.Window(8, 12, 67, 20);

  std::vector<std::string> found = FindFiles(mask);
  // Cut after sorting, so the names kept are the first in order and not the first that readdir
  // returned.
  if (found.size() > kNameSlots) found.resize(kNameSlots);
  if (found.empty()) {
    c.WriteLine("NAO HA ARQUIVOS ");
  } else {
    for (const std::string& name : found) {
      // The dot and the three-letter extension are cut off; at most 8 characters stay.
      std::string shown = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
      if (shown.size() > 8) shown.resize(8);
      c.Write(PadLeft(shown, 10));
    }
  }
  FullScreenWindow();
}

}  // namespace vortan
