/*
 * Reads a named file or, for "-", the command's standard input through one interface. The
 * constructor sets either in_ or fd_, and Read chooses by whether in_ is null. ReadAll repeats
 * Read until it returns 0.
 */
#include "companion/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <istream>

#include "companion/failure.h"
#include "runtime/dos_names.h"

namespace vortan::companion {

InputFile::InputFile(const std::string& name, std::istream& standardInput) : name_(name) {
  if (name == "-") {
    path_ = name;
    in_ = &standardInput;
    return;
  }
  if (name.empty()) throw Failure("an input name is empty");
  path_ = CaseBlindPath(name);
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemFailure("cannot open", name);
  struct stat st {};
  // A directory can be opened for reading, so it has to be recognised here.
  int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error != 0) {
    // The destructor does not run when the constructor throws, so the descriptor is closed by
    // hand. The error was saved beforehand, as close may change errno.
    close(fd);
    throw SystemFailure(error == EISDIR ? "cannot read" : "cannot open", name, error);
  }
  fd_ = fd;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  if (in_ != nullptr) {
    in_->read(buffer, static_cast<std::streamsize>(size));
    // Reaching the end sets the stream's fail and eof bits but not bad, so a short last block is
    // returned normally.
    if (in_->bad()) throw Failure("cannot read", "standard input");
    return static_cast<std::size_t>(in_->gcount());
  }
  for (;;) {
    ssize_t n = read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A read interrupted by a signal is simply tried again.
    if (errno != EINTR) throw SystemFailure("cannot read", name_);
  }
}

std::string InputFile::ReadAll() {
  std::string bytes;
  std::string chunk(1 << 16, '\0');
  while (std::size_t n = Read(chunk.data(), chunk.size())) bytes.append(chunk.data(), n);
  return bytes;
}

}  // namespace vortan::companion
