/*
 * Reads an input through one of three sources: a stream handed in, the process's standard input by
 * descriptor, or a file it opens and owns. ReadAll and ReadLine both take their bytes from Read.
 * ReadLine fetches blocks of 64 KiB and keeps what follows the line in pending_, which Read hands
 * out first, so the calls can be mixed without losing bytes.
 */
#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <istream>

#include "cli/failure.h"
#include "cli/output_file.h"
#include "runtime/dos_names.h"

namespace vortan::cli {

InputFile::InputFile(const std::string& name, std::istream& standardInput) : name_(name) {
  if (name == "-") {
    path_ = name;
    if (&standardInput != &std::cin) {
      in_ = &standardInput;
      return;
    }
    // The process's own standard input is read by its descriptor, so that a read error is
    // one (the standard stream takes it for the end).
    readFd_ = STDIN_FILENO;
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) throw SystemFailure("cannot read", "standard input");
    if (S_ISDIR(st.st_mode)) throw SystemFailure("cannot read", "standard input", EISDIR);
    if (S_ISREG(st.st_mode)) NoteInput(st, "standard input");
    return;
  }
  if (name.empty()) throw Failure("an input name is empty");
  path_ = CaseBlindPath(name);
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemFailure("cannot open", name);
  struct stat st {};
  // Opening a directory for reading succeeds, so it is refused here. The error is kept in a
  // variable because close may change errno.
  int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error != 0) {
    // Closed by hand: the destructor does not run when a constructor throws.
    close(fd);
    throw SystemFailure(error == EISDIR ? "cannot read" : "cannot open", name, error);
  }
  if (S_ISREG(st.st_mode)) {
    regularSize_ = static_cast<std::uint64_t>(st.st_size);
    NoteInput(st, name);
  }
  fd_ = fd;
  readFd_ = fd;
}

InputFile::~InputFile() {
  // fd_ stays -1 for standard input, whose descriptor is left open.
  if (fd_ >= 0) close(fd_);
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  // May give fewer bytes than asked although more follow; only 0 means the end.
  if (pendingAt_ < pending_.size()) {
    std::size_t n = std::min(size, pending_.size() - pendingAt_);
    std::copy_n(pending_.data() + pendingAt_, n, buffer);
    pendingAt_ += n;
    return n;
  }
  if (in_ != nullptr) {
    in_->read(buffer, static_cast<std::streamsize>(size));
    // A short read at the end sets the fail bit as well, so only bad() counts as an error.
    if (in_->bad()) throw Failure("cannot read", "standard input");
    return static_cast<std::size_t>(in_->gcount());
  }
  for (;;) {
    ssize_t n = read(readFd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw SystemFailure("cannot read", fd_ < 0 ? "standard input" : name_);
  }
}

std::string InputFile::ReadAll(std::size_t limit, const std::string& tooLong) {
  // Spares reading a file known to be too large; the loop still checks, for pipes and files that
  // grow.
  if (regularSize_ && *regularSize_ > limit) throw Failure(tooLong, name_);
  std::string bytes;
  std::string chunk(1 << 16, '\0');
  while (std::size_t n = Read(chunk.data(), chunk.size())) {
    // Written as a subtraction that cannot wrap. With limit 100 and 90 bytes held, 10 more fit and
    // 11 throw.
    if (n > limit - std::min(limit, bytes.size())) throw Failure(tooLong, name_);
    bytes.append(chunk.data(), n);
  }
  return bytes;
}

bool InputFile::ReadLine(std::string& line, std::size_t limit) {
  line.clear();
  ++lines_;
  for (;;) {
    std::string_view rest(pending_);
    rest.remove_prefix(pendingAt_);
    std::size_t end = rest.find('\n');
    std::size_t take = end == std::string_view::npos ? rest.size() : end;
    // Checked before appending, so line never grows past limit; a line of exactly limit bytes
    // passes.
    if (line.size() + take > limit)
      throw Failure("line " + std::to_string(lines_) + " is longer than " +
                        std::to_string(limit) + " bytes",
                    name_ == "-" ? "standard input" : name_);
    line.append(rest.substr(0, take));
    if (end != std::string_view::npos) {
      pendingAt_ += end + 1;
      return true;
    }
    pending_.resize(1 << 16);
    pendingAt_ = pending_.size();  // nothing pending: Read takes from the input itself
    std::size_t n = Read(pending_.data(), pending_.size());
    pending_.resize(n);
    pendingAt_ = 0;
    // A last line without LF still counts: "a\nb" gives "a", "b", then false, while "a\n" gives
    // "a", then false.
    if (n == 0) return !line.empty();
  }
}

}  // namespace vortan::cli
