#pragma once
// An input named on the command line, found whatever the case of its name as the program
// finds its own files (an exact match first); "-" is the command's standard input. Every
// input opened is noted, so that no output of the command replaces it (output_file.h).
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace vortan::cli {

class InputFile {
 public:
  /// Throws Failure for a file that cannot be opened or is a directory (standard input
  /// included).
  InputFile(const std::string& name, std::istream& standardInput);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  /// Up to size bytes; 0 at the end. Throws Failure for a read error.
  std::size_t Read(char* buffer, std::size_t size);
  /// The rest of the input; Failure tooLong (about the input) when it is longer than limit
  /// bytes, found without reading much more than that.
  std::string ReadAll(std::size_t limit = std::size_t{16} << 20,
                      const std::string& tooLong = "cannot read (larger than 16 MiB)");
  /// The next line into line, without its LF; false at the end of the input. Failure
  /// "line N is longer than LIMIT bytes" for a longer one, found without holding it.
  bool ReadLine(std::string& line, std::size_t limit);

  /// The name as given, for messages.
  const std::string& name() const { return name_; }
  /// The host path found ("-" for standard input).
  const std::string& path() const { return path_; }
  /// The open file, for a reader that maps it; -1 for standard input.
  int descriptor() const { return fd_; }
  /// The size of a regular file when it was opened; nullopt for anything else (standard
  /// input included, even when it is a regular file).
  std::optional<std::uint64_t> regularSize() const { return regularSize_; }

 private:
  std::string name_;
  std::string path_;
  std::istream* in_ = nullptr;
  int fd_ = -1;
  int readFd_ = -1;  // fd_, or 0 for the process's own standard input
  std::optional<std::uint64_t> regularSize_;
  std::string pending_;  // read past the last line
  std::size_t pendingAt_ = 0;
  long long lines_ = 0;
};

}  // namespace vortan::cli
