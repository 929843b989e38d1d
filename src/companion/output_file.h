#pragma once
// An output named on the command line. "-" is the command's standard output. A file is
// written under a temporary name in the same directory and renamed over the name by Commit,
// so a failure, an exception or an interrupting signal leaves neither a half-written file nor
// a damaged old one (through a symbolic link, the file it leads to is replaced). A device or
// a pipe (/dev/null, a FIFO) is written directly.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace vortan::companion {

class OutputFile {
 public:
  /// Throws Failure when the temporary file cannot be made (a missing directory, a name that
  /// is a directory, no permission).
  OutputFile(std::string name, std::ostream& standardOutput);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Removes the temporary file unless Commit has renamed it.
  ~OutputFile();

  /// Buffered; throws Failure when the bytes cannot be written.
  void Write(std::string_view bytes);
  /// Flushes and closes the file and renames it over the name; throws Failure.
  void Commit();

  /// The name as given ("-" for standard output), for messages.
  const std::string& name() const { return name_; }
  bool toStandardOutput() const { return out_ != nullptr; }

 private:
  void Flush();
  void WriteOut(std::string_view bytes);

  std::string name_;
  std::string target_;  // the file renamed over: the name, or where its symbolic link leads
  std::string temp_;    // empty when the name is written directly (a device, a pipe)
  std::ostream* out_ = nullptr;
  int fd_ = -1;
  int slot_ = -1;
  bool committed_ = false;
  std::string buffer_;
};

/// All of size bytes of data to the open file fd, going on after an interrupted or a short
/// write; false, with errno set, when they cannot all be written.
bool WriteAll(int fd, const char* data, std::size_t size);

/// For main: SIGINT, SIGTERM and SIGHUP remove the temporary files of the outputs not yet
/// committed, then end the process as the signal would.
void RemoveUnfinishedOutputsOnSignals();

}  // namespace vortan::companion
