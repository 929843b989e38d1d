#pragma once
// The one place where text files and files of records meet the system's open and write, so
// that the read-only rule and the fault seam of SetWriteBudgetForTesting act on both.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortan {

/// The host path of a file name of the program: cut to 79 characters, then HostPath.
std::string HostFileName(std::string_view dosName);

/// Opens hostPath with the open(2) flags; -1 with IoResult set when it fails. A directory, a
/// FIFO and a socket are refused (5), and so is writing to a file that no one may write to (5,
/// the read-only attribute), also for the superuser, before anything is truncated. The open
/// never waits (a character device, a printer say, is opened and then written as usual).
int OpenHostFile(const std::string& hostPath, int flags);

/// Creates hostPath for writing, or empties it, for this run alone: opened without emptying,
/// locked (an exclusive lock, kept until the program ends or creates the next such file, also
/// once the file is closed), then emptied. A file another run holds is error 5, left as it
/// is; a file that cannot be locked (a device, a file system without locks) is written as
/// usual. -1 with IoResult set when it fails.
int CreateHostFileForThisRun(const std::string& hostPath);

/// What a file name of the program names on the host, looked at without opening it: nothing
/// (also when a directory on its path is missing), a regular file and its size, a directory,
/// a FIFO or socket (Pipe), a device, or Unknown when the look itself fails (a directory on
/// the path that may not be searched, say).
struct HostFileLook {
  enum class Kind { Missing, Regular, Directory, Pipe, Device, Unknown };
  Kind kind = Kind::Missing;
  std::int64_t size = 0;
  /// Which file it is, links followed, and when it was last written, in nanoseconds since
  /// 1970 (valid unless Missing or Unknown).
  std::uint64_t device = 0, inode = 0;
  std::int64_t modified = 0;
  bool Seen() const { return kind != Kind::Missing && kind != Kind::Unknown; }
  bool SameFileAs(const HostFileLook& other) const {
    return Seen() && kind == other.kind && device == other.device && inode == other.inode;
  }
};
HostFileLook LookAtFile(std::string_view dosName);

/// Writes size bytes at offset (at the descriptor's own position when offset is negative);
/// written gets the number stored. Returns 0 when all were stored, else the error number
/// (101 for a short write or a full disk).
int WriteToFile(int fd, const void* data, std::size_t size, std::int64_t offset,
                std::size_t& written);
/// WriteToFile of first and then second at offset (at the descriptor's own position when
/// offset is negative), in one system call where the system takes them whole.
int WriteTwoToFile(int fd, const void* first, std::size_t firstSize, const void* second,
                   std::size_t secondSize, std::int64_t offset, std::size_t& written);
/// One of the pieces of memory WritePartsToFile writes one after the other.
struct WritePart {
  const void* data;
  std::size_t size;
};
/// The same for count parts (at most kMaxWriteParts).
inline constexpr int kMaxWriteParts = 20;
int WritePartsToFile(int fd, const WritePart* parts, int count, std::int64_t offset,
                     std::size_t& written);

/// Disk room taken ahead of the writes of a file the program creates, a few MiB at a time
/// once it has grown past the first step, so that the system need not find room for it page
/// by page as the writes come (it writes a large file about a quarter faster here). The
/// file's size and bytes are those it would have without it; the room beyond the file's end
/// is given back when it is closed, also at the end of a run that fails. A file system that
/// cannot take room ahead is written as usual. A write that finds the disk full first gives
/// back the room every open file holds beyond its end, and is tried again (a file that then
/// finds no room to take ahead takes none any more).
class RoomAhead {
 public:
  static constexpr std::int64_t kStep = std::int64_t{4} << 20;
  /// For the file just created on fd: room is taken ahead only for a regular file.
  void Begin(int fd);
  /// The next write goes from start to end: room from there up to a step beyond it, when
  /// what was taken is used up (what was written before that has its room already).
  void Before(int fd, std::int64_t start, std::int64_t end) {
    if (end > takenTo_ && takenTo_ >= 0 && end > kStep) Take(fd, start, end);
  }
  /// Gives back the room beyond the file's end, before it is closed.
  void GiveBack(int fd);

 private:
  void Take(int fd, std::int64_t start, std::int64_t end);
  std::int64_t takenTo_ = -1;  // the room's end; -1 when no room is taken for the file
  bool taken_ = false;         // some room was taken (also when taking more failed)
};

/// Gives back the room taken ahead by every open file; true when some file had any.
bool GiveBackAllRoomAhead();

/// The fault seam for tests: when set, a write to any file stores at most this many more bytes
/// in all, as on a disk that fills up. Negative: no limit.
void SetWriteBudgetForTesting(long long bytes);

/// Changes the current directory: cut to 127 characters; empty does nothing; a drive alone
/// ("C:") does nothing here; a failure sets IoResult (3 for a path that does not exist).
void ChangeDirectory(std::string_view path);

/// The files of the run, for its last words on standard error: the error number and host
/// path (as given) of the last open or change of directory that failed, and the absolute
/// host paths of the files created, in the order of their creation.
struct FailedOpen {
  int number = 0;
  std::string hostPath;
  std::string why;  // what stands behind the number, when it alone would mislead; or empty
};
const FailedOpen& LastFailedOpen();
void NoteFailedOpen(int number, const std::string& hostPath, const std::string& why = {});
const std::vector<std::string>& CreatedHostFiles();

}  // namespace vortan
