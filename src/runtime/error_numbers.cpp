#include "runtime/error_numbers.h"

#include <sys/stat.h>

#include <cerrno>

namespace vortan {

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

const char* RunTimeErrorMeaning(int number) {
  switch (number) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    case 104: return "file not open for reading";
    case 105: return "file not open for writing";
    case 106: return "invalid numeric format";
    case 150: return "read-only file system";
    case 152: return "device not ready";
    case 162: return "input/output failure";
    case 200: return "division by zero";
    case 205: return "floating point overflow";
    case 207: return "invalid floating point operation";
    default: return number >= 150 && number <= 162 ? "disk fault" : "run-time error";
  }
}

}  // namespace vortan
