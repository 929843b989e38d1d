#include "runtime/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/dos_names.h"
#include "runtime/error_numbers.h"
#include "runtime/io_result.h"

namespace vortan {

namespace {

long long writeBudget = -1;
FailedOpen lastFailedOpen;
std::vector<std::string> createdFiles;
// The files that hold room taken ahead. A plain array: files of the program's state are
// closed by its destructors at exit, after those of other static objects may have run.
constexpr int kMostFilesWithRoom = 32;
int filesWithRoom[kMostFilesWithRoom];
int filesWithRoomCount = 0;

void NoteRoomOf(int fd) {
  for (int i = 0; i < filesWithRoomCount; ++i)
    if (filesWithRoom[i] == fd) return;
  if (filesWithRoomCount < kMostFilesWithRoom) filesWithRoom[filesWithRoomCount++] = fd;
}

void ForgetRoomOf(int fd) {
  int kept = 0;
  for (int i = 0; i < filesWithRoomCount; ++i)
    if (filesWithRoom[i] != fd) filesWithRoom[kept++] = filesWithRoom[i];
  filesWithRoomCount = kept;
}

/// Frees what the file holds beyond its end; its bytes are not touched.
void CutAtItsEnd(int fd) {
  // Cutting the file at its own size frees what lies beyond it.
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    int result;
    do {
      result = ftruncate(fd, st.st_size);
    } while (result != 0 && errno == EINTR);
  }
}

void NoteCreated(const std::string& hostPath) {
  std::string path = hostPath;
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return;
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    path = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + path;
  }
  for (const std::string& known : createdFiles)
    if (known == path) return;
  createdFiles.push_back(path);
}

bool ReadOnlyFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool IsPipe(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

}  // namespace

std::string HostFileName(std::string_view dosName) { return HostPath(dosName.substr(0, 79)); }

void SetWriteBudgetForTesting(long long bytes) { writeBudget = bytes; }

const FailedOpen& LastFailedOpen() { return lastFailedOpen; }

void NoteFailedOpen(int number, const std::string& hostPath, const std::string& why) {
  lastFailedOpen = {number, hostPath, why};
}

const std::vector<std::string>& CreatedHostFiles() { return createdFiles; }

int OpenHostFile(const std::string& hostPath, int flags) {
  if (hostPath.empty()) {
    SetIoResult(2);
    NoteFailedOpen(2, hostPath);
    return -1;
  }
  bool forWriting = (flags & O_ACCMODE) != O_RDONLY;
  struct stat st {};
  const bool exists = stat(hostPath.c_str(), &st) == 0;
  // A FIFO or a socket would hold the open, or the first read or write, until another
  // program came along, and no signal could end the run meanwhile: refused as no file.
  if (exists && (IsPipe(st) || (forWriting && ReadOnlyFile(st)))) {
    SetIoResult(5);
    NoteFailedOpen(5, hostPath);
    return -1;
  }
  int fd;
  do {
    // Without blocking, in case a FIFO took the name after the look above.
    fd = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    // A FIFO without a reader, opened for writing, or a socket.
    const int number =
        error == ENXIO && stat(hostPath.c_str(), &st) == 0 && IsPipe(st) ? 5 : ErrorNumberForPath(error, hostPath);
    SetIoResult(number);
    NoteFailedOpen(number, hostPath);
    return -1;
  }
  if (fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || IsPipe(st))) {
    close(fd);
    SetIoResult(5);
    NoteFailedOpen(5, hostPath);
    return -1;
  }
  if ((flags & O_CREAT) != 0) NoteCreated(hostPath);
  // Reads and writes wait as usual (a printer device may be slow to take a listing).
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

int CreateHostFileForThisRun(const std::string& hostPath) {
  // The lock of the file created before: a program creates one such file in a run.
  static int heldLock = -1;
  const int fd = OpenHostFile(hostPath, O_WRONLY | O_CREAT);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;  // a device, written as usual
  if (heldLock >= 0) close(heldLock);
  heldLock = -1;
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno == EWOULDBLOCK) {
    close(fd);
    SetIoResult(5);
    NoteFailedOpen(5, hostPath, "another run is writing it");
    return -1;
  }
  // A copy of the descriptor keeps the lock once the file is closed, to the end of the run.
  if (result == 0) heldLock = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  do {
    result = ftruncate(fd, 0);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int number = ErrorNumberFromErrno(errno, true);
    close(fd);
    SetIoResult(number);
    NoteFailedOpen(number, hostPath);
    return -1;
  }
  return fd;
}

HostFileLook LookAtFile(std::string_view dosName) {
  const std::string host = HostFileName(dosName);
  HostFileLook look;
  struct stat st {};
  if (host.empty()) return look;
  if (stat(host.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) look.kind = HostFileLook::Kind::Unknown;
    return look;
  }
  if (S_ISREG(st.st_mode)) {
    look.kind = HostFileLook::Kind::Regular;
    look.size = static_cast<std::int64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    look.kind = HostFileLook::Kind::Directory;
  } else if (IsPipe(st)) {
    look.kind = HostFileLook::Kind::Pipe;
  } else {
    look.kind = HostFileLook::Kind::Device;
  }
  look.device = static_cast<std::uint64_t>(st.st_dev);
  look.inode = static_cast<std::uint64_t>(st.st_ino);
  look.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return look;
}

int WriteToFile(int fd, const void* data, std::size_t size, std::int64_t offset,
                std::size_t& written) {
  const WritePart part{data, size};
  return WritePartsToFile(fd, &part, 1, offset, written);
}

int WriteTwoToFile(int fd, const void* first, std::size_t firstSize, const void* second,
                   std::size_t secondSize, std::int64_t offset, std::size_t& written) {
  const WritePart parts[2] = {{first, firstSize}, {second, secondSize}};
  return WritePartsToFile(fd, parts, 2, offset, written);
}

int WritePartsToFile(int fd, const WritePart* parts, int count, std::int64_t offset,
                     std::size_t& written) {
  written = 0;
  std::size_t size = 0;
  for (int i = 0; i < count; ++i) size += parts[i].size;
  std::size_t allowed = size;
  if (writeBudget >= 0 && static_cast<unsigned long long>(writeBudget) < size)
    allowed = static_cast<std::size_t>(writeBudget);
  int error = 0;
  while (written < allowed) {
    // The part of each piece not yet stored, within what is allowed.
    iovec pieces[kMaxWriteParts];
    int used = 0;
    std::size_t skip = written, left = allowed - written;
    for (int i = 0; i < count && left > 0; ++i) {
      if (skip >= parts[i].size) {
        skip -= parts[i].size;
        continue;
      }
      const std::size_t n = std::min(parts[i].size - skip, left);
      pieces[used++] = {const_cast<char*>(static_cast<const char*>(parts[i].data)) + skip, n};
      skip = 0;
      left -= n;
    }
    const ssize_t n =
        offset < 0 ? writev(fd, pieces, used)
                   : pwritev(fd, pieces, used,
                             static_cast<off_t>(offset + static_cast<std::int64_t>(written)));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk may still have room that this run took ahead for its files.
      if ((errno == ENOSPC || errno == EDQUOT) && GiveBackAllRoomAhead()) continue;
      error = ErrorNumberFromErrno(errno, true);
      break;
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (writeBudget >= 0) writeBudget -= static_cast<long long>(written);
  if (error == 0 && written < size) error = 101;
  return error;
}

void RoomAhead::Begin(int fd) {
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  takenTo_ = regular ? static_cast<std::int64_t>(st.st_size) : -1;
  taken_ = false;
}

void RoomAhead::Take(int fd, std::int64_t start, std::int64_t end) {
  // Noted at every taking, not only the first: room given back at a full disk and taken
  // again later is given back again at the next.
  NoteRoomOf(fd);
  const std::int64_t from = std::max(takenTo_, start);
  const std::int64_t to = (end / kStep + 1) * kStep;
  // The file's size stays where the writes leave it: room beyond the end is not a part of
  // it. A failure (no room left, a file system that cannot do this) ends the taking, and
  // the writes go on as usual: one that finds no room fails as it would have.
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
    taken_ = true;  // some of it may have been taken
    takenTo_ = -1;
    return;
  }
  taken_ = true;
  takenTo_ = to;
}

void RoomAhead::GiveBack(int fd) {
  if (!taken_) return;
  taken_ = false;
  takenTo_ = -1;
  ForgetRoomOf(fd);
  CutAtItsEnd(fd);  // best effort only
}

bool GiveBackAllRoomAhead() {
  if (filesWithRoomCount == 0) return false;
  // Each file's own RoomAhead cuts it once more at its close, which changes nothing.
  for (int i = 0; i < filesWithRoomCount; ++i) CutAtItsEnd(filesWithRoom[i]);
  filesWithRoomCount = 0;
  return true;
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
