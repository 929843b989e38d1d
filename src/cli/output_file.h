#pragma once
// An output named on the command line. "-" is the command's standard output. A file is
// written into a new file that has no name yet (O_TMPFILE; where the file system cannot make
// one, a short hidden name in the same directory, removed on a failure or an ending signal),
// synced, and only then put under its name, so a failure, an exception, a signal or a power
// cut leaves neither a half-written file nor a damaged old one. A symbolic link, dangling or
// not, stays one: the file it leads to is the one written. A hard link is replaced: the new
// file takes the name, the other names keep the old bytes. A device or a pipe (/dev/null, a
// FIFO) is written directly.
//
// An output is never an input: each output is compared, by device and inode, with every file
// the command has opened as an input (InputFile, NoteInput) and with its other outputs; a
// match is a Failure before anything is written.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>

struct stat;

namespace vortan::cli {

/// What a file is for the comparison of outputs with inputs: its device and inode; for a file
/// not yet made, its directory's and its name in it.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  std::string leaf;  // empty for a file that exists
  bool operator==(const FileIdentity&) const = default;
};

class OutputFile {
 public:
  /// Throws Failure when the file cannot be made (a missing directory, a name that is a
  /// directory, no permission) or when it is one of the command's inputs or outputs.
  OutputFile(std::string name, std::ostream& standardOutput);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Discards what was written unless Place has put it under its name.
  ~OutputFile();

  /// Buffered; throws Failure when the bytes cannot be written.
  void Write(std::string_view bytes);
  /// Writes out what is buffered and syncs the file; nothing is under the name yet (a device
  /// or standard output has then had every byte). Throws Failure.
  void Complete();
  /// Puts the completed file under its name; throws Failure.
  void Place();
  /// Complete, then Place.
  void Commit();

  /// A file being made (not standard output, a device or a pipe) may instead be written at
  /// offsets, in any order, and read back: WriteAt, ReadAt and Resize, not mixed with Write.
  bool positioned() const { return out_ == nullptr && !direct_; }
  /// Throws Failure when the bytes cannot be written.
  void WriteAt(std::uint64_t offset, std::string_view bytes);
  /// Bytes never written read as zeros; throws Failure.
  void ReadAt(std::uint64_t offset, char* data, std::size_t size);
  /// The file cut or lengthened (with zeros) to size bytes; throws Failure.
  void Resize(std::uint64_t size);

  /// The name as given ("-" for standard output), for messages.
  const std::string& name() const { return name_; }
  bool toStandardOutput() const { return out_ != nullptr; }

 private:
  void Flush();
  void WriteOut(std::string_view bytes);
  void Discard();

  std::string name_;
  std::string target_;     // the name written: the name, or where its symbolic links lead
  std::string directory_;  // target_'s directory, "." when it has none
  std::string temp_;       // the hidden name of a file that could not be made without one
  std::ostream* out_ = nullptr;
  int fd_ = -1;
  int slot_ = -1;
  bool nameless_ = false;  // fd_ is an O_TMPFILE file
  bool direct_ = false;    // a device or a pipe, written where it is
  bool completed_ = false;
  bool placed_ = false;
  bool registered_ = false;  // identity_ is among the command's outputs
  FileIdentity identity_;
  std::string buffer_;
};

/// Completes every output given (null ones left out), and only when all are complete puts
/// them under their names: one that fails leaves none of them placed.
void CommitAll(std::initializer_list<OutputFile*> outputs);

/// Throws Failure "the output is the input" when the file name leads to (or, through its
/// links, would be made as) is one the command has read; nothing when it is not or cannot be
/// told. OutputFile makes this check itself; a command calls it to refuse before work.
void RefuseInputAsOutput(const std::string& name);
/// True when a and b name one regular file (the same device and inode, links followed), or
/// the same file yet to be made; a device or a pipe (/dev/null) may take several outputs.
bool SameFile(const std::string& a, const std::string& b);
/// A file the command reads by other means than InputFile, so that no output replaces it.
void NoteInput(const std::string& path, const std::string& name);
void NoteInput(const struct stat& st, const std::string& name);
/// Forgets the inputs and outputs of an earlier command (RunCommand calls it).
void ForgetFilesOfEarlierCommand();

/// All of size bytes of data to the open file fd, going on after an interrupted or a short
/// write; false, with errno set, when they cannot all be written.
bool WriteAll(int fd, const char* data, std::size_t size);
/// The same at offset, the file's own offset left as it is.
bool WriteAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset);
/// size bytes at offset from the open file fd, those past its end zeros; false, with errno
/// set, when they cannot be read.
bool ReadAllAt(int fd, char* data, std::size_t size, std::uint64_t offset);

/// A hidden directory beside the outputs that are written into it and moved out when all
/// are complete (the pages of --png-dir); it and what is left in it are removed when it is
/// destroyed, and by an ending signal.
class StagingDirectory {
 public:
  /// Throws Failure when it cannot be made in directory.
  explicit StagingDirectory(const std::string& directory);
  ~StagingDirectory();
  StagingDirectory(const StagingDirectory&) = delete;
  StagingDirectory& operator=(const StagingDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;
};

/// A file a command writes and reads back while it works, in $TMPDIR (or /tmp). It never has
/// a name there that outlives its making: it is made without one, or, where the file system
/// cannot, under a hidden name that an ending signal removes and that is removed as soon as
/// the file is open. So nothing of it is left however the command ends. A library that opens
/// files by name reaches it as path() (/proc/self/fd/N).
class ScratchFile {
 public:
  /// description names the file in messages ("the workbook's scratch file"). Throws Failure
  /// "cannot create a scratch file in (why)" of the directory.
  explicit ScratchFile(std::string description);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  const std::string& description() const { return description_; }
  /// The file's bytes from its start, a piece at a time, to out; throws Failure.
  void CopyTo(OutputFile& out) const;

 private:
  int fd_ = -1;
  std::string path_, description_;
};

/// For main: SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files of the outputs
/// not yet placed, then end the process as the signal would. A closed pipe on standard
/// output ends the command so too (exit status 141 to a shell), whatever SIGPIPE's
/// disposition was.
void RemoveUnfinishedOutputsOnSignals();
/// Removes the temporary files and ends the process as SIGPIPE does.
[[noreturn]] void EndAsByClosedPipe();

}  // namespace vortan::cli
