#include "runtime/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/cp437.h"
#include "platform/letter_case.h"

namespace vortan {

std::string Cp437ToUtf8(std::string_view cp437) { return Cp437TextToUtf8(cp437, false); }

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = 0;
    if (!DecodeUtf8(utf8, pos, c)) {
      out += '?';
    } else if (c < 0x80) {
      out += static_cast<char>(c);  // control characters pass through as they are
    } else {
      bool found = false;
      out += static_cast<char>(UnicodeToCp437(c, found));
    }
  }
  return out;
}

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t i0 = i, j0 = j;
    char32_t ca = 0, cb = 0;
    bool okA = DecodeUtf8(a, i, ca), okB = DecodeUtf8(b, j, cb);
    if (!okA || !okB) {
      // Bytes that are not UTF-8 compare as they are.
      if (okA != okB || a[i0] != b[j0]) return false;
      continue;
    }
    if (FoldNameLetter(ca) != FoldNameLetter(cb)) return false;
  }
  return i == a.size() && j == b.size();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entry of directory that equals name whatever its case; the first in byte order when
// several do, so that the choice does not depend on the order of the directory.
bool FindIgnoringCase(const std::string& directory, const std::string& name,
                      std::string& found) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(dir)) {
    if (SameNameIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (matches.empty()) return false;
  found = *std::min_element(matches.begin(), matches.end());
  return true;
}

}  // namespace

std::string SlashedPath(std::string_view dosName) {
  if (dosName.size() >= 2 && dosName[1] == ':') dosName.remove_prefix(2);
  std::string name(dosName);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string HostPath(std::string_view dosName) {
  return CaseBlindPath(Cp437ToUtf8(SlashedPath(dosName)));
}

std::string CaseBlindPath(std::string_view hostPath) {
  std::string name(hostPath);
  std::string result;
  std::size_t start = 0;
  if (!name.empty() && name[0] == '/') {
    result.push_back('/');
    start = 1;
  }
  // Once a component exists in no case, the rest cannot exist either: keep it as given.
  bool searching = true;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string component = name.substr(start, slash - start);
    if (searching && !component.empty() && component != "." && component != "..") {
      std::string candidate = result + component;
      if (!Exists(candidate)) {
        std::string found;
        if (FindIgnoringCase(result, component, found))
          component = found;
        else
          searching = false;
      }
    }
    result += component;
    if (slash < name.size()) result += '/';
    start = slash + 1;
  }
  return result;
}

}  // namespace vortan
