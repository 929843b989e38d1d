#pragma once
// An input named on the command line, found whatever the case of its name as the program
// finds its own files (an exact match first); "-" is the command's standard input.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace vortan::companion {

class InputFile {
 public:
  /// Throws Failure for a file that cannot be opened or is a directory.
  InputFile(const std::string& name, std::istream& standardInput);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  /// Up to size bytes; 0 at the end. Throws Failure for a read error.
  std::size_t Read(char* buffer, std::size_t size);
  /// The rest of the input.
  std::string ReadAll();

  /// The name as given, for messages.
  const std::string& name() const { return name_; }
  /// The host path found ("-" for standard input).
  const std::string& path() const { return path_; }
  /// The open file, for a reader that maps it; -1 for standard input.
  int descriptor() const { return fd_; }

 private:
  std::string name_;
  std::string path_;
  std::istream* in_ = nullptr;
  int fd_ = -1;
};

}  // namespace vortan::companion
