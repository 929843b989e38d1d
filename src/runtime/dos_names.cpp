#include "runtime/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/cp437.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"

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

// Simple case folding for the letters a file name of the program can hold: ASCII and the
// Latin-1 letters (code page 437 has no others with two cases besides a few Greek ones).
char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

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
    if (Fold(ca) != Fold(cb)) return false;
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

std::string HostPath(std::string_view dosName) {
  if (dosName.size() >= 2 && dosName[1] == ':') dosName.remove_prefix(2);
  std::string name(dosName);
  std::replace(name.begin(), name.end(), '\\', '/');
  return CaseBlindPath(Cp437ToUtf8(name));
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

// How the host's errors become the error numbers of the I/O result:
//   ENOENT                          2 file not found (3 from ErrorNumberForPath when a
//                                     directory on the path is missing)
//   ENOTDIR, ENAMETOOLONG, ELOOP    3 path not found
//   EMFILE, ENFILE                  4 too many open files
//   EACCES, EPERM, EISDIR, EEXIST,  5 access denied (EBADF: a write to a file opened for
//   ETXTBSY, EBUSY, EBADF             reading alone)
//   ENOSPC, EDQUOT, EFBIG         101 disk write error when writing; 5 otherwise (no room
//                                     for a new directory entry)
//   EROFS                         150 write-protected disk
//   ENXIO, ENODEV, ENOMEDIUM,     152 drive not ready
//   ETIMEDOUT, ESTALE
//   EIO and everything else       162 general failure
int ErrorNumberFromErrno(int error, bool writing) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY:
    case EBADF:
      return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return writing ? 101 : 5;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case ESTALE:
      return 152;
    default:
      return 162;
  }
}

int ErrorNumberForPath(int error, const std::string& hostPath, bool writing) {
  if (error != ENOENT) return ErrorNumberFromErrno(error, writing);
  std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return 2;  // the current directory exists
  std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat st {};
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 2 : 3;
}

void ChangeDirectory(std::string_view path) {
  if (path.size() > 127) path = path.substr(0, 127);
  if (path.empty()) return;
  // There are no drives here: a drive alone changes nothing, and a leading one is dropped.
  if (path.size() >= 2 && path[1] == ':') {
    if (path.size() == 2) return;
    path.remove_prefix(2);
  }
  std::string host = HostPath(path);
  if (chdir(host.c_str()) != 0) {
    int error = errno;
    const int number = error == ENOENT ? 3 : ErrorNumberFromErrno(error);
    SetIoResult(number);
    NoteFailedOpen(number, host);
  }
}

}  // namespace vortan
