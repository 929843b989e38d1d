#include "companion/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "companion/failure.h"

namespace vortan::companion {

namespace {

constexpr std::size_t kBufferSize = 1 << 18;

// The temporary names a signal handler removes: fixed storage, so that the handler touches
// nothing but these slots and unlink.
constexpr int kSlots = 16;
constexpr std::size_t kSlotName = 4096;
char gTempNames[kSlots][kSlotName];
std::atomic<bool> gSlotUsed[kSlots];

int TakeSlot(const std::string& temp) {
  if (temp.size() >= kSlotName) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (gSlotUsed[i].compare_exchange_strong(expected, true)) {
      std::memcpy(gTempNames[i], temp.c_str(), temp.size() + 1);
      return i;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) gSlotUsed[slot].store(false);
}

void RemoveAndReraise(int signalNumber) {
  for (int i = 0; i < kSlots; ++i)
    if (gSlotUsed[i].load()) unlink(gTempNames[i]);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void RemoveUnfinishedOutputsOnSignals() {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, RemoveAndReraise);
}

OutputFile::OutputFile(std::string name, std::ostream& standardOutput) : name_(std::move(name)) {
  if (name_ == "-") {
    out_ = &standardOutput;
    return;
  }
  if (name_.empty()) throw Failure("an output name is empty");
  struct stat st {};
  bool exists = stat(name_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw SystemFailure("cannot write", name_, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a pipe or a socket (/dev/null, /dev/stdout, a FIFO) is written as it is:
    // renaming a file over it would replace it.
    fd_ = open(name_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw SystemFailure("cannot write", name_);
    buffer_.reserve(kBufferSize);
    return;
  }
  // A symbolic link stays one: the file it leads to is the one replaced.
  std::string target = name_;
  if (exists) {
    if (char* real = realpath(name_.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  target_ = target;

  std::size_t slash = target.find_last_of('/');
  std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = directory + "." + base + ".XXXXXX";
  std::string buffer = pattern;
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) throw SystemFailure("cannot create", name_);
  temp_ = buffer;
  slot_ = TakeSlot(temp_);
  // A replaced file keeps its permissions; a new one gets those of a file created plainly.
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) {
    int error = errno;
    close(fd_);
    fd_ = -1;
    unlink(temp_.c_str());
    FreeSlot(slot_);
    throw SystemFailure("cannot create", name_, error);
  }
  buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty() && !committed_) unlink(temp_.c_str());
  FreeSlot(slot_);
}

void OutputFile::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    WriteOut(bytes);  // large pieces go straight out, without a copy
  } else {
    buffer_.append(bytes);
  }
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  WriteOut(buffer_);
  buffer_.clear();
}

void OutputFile::WriteOut(std::string_view bytes) {
  if (out_ != nullptr) {
    out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*out_) throw Failure("cannot write", "standard output");
  } else if (!WriteAll(fd_, bytes.data(), bytes.size())) {
    throw SystemFailure("cannot write", name_);
  }
}

void OutputFile::Commit() {
  Flush();
  if (out_ != nullptr) {
    out_->flush();
    if (!*out_) throw Failure("cannot write", "standard output");
    committed_ = true;
    return;
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw SystemFailure("cannot write", name_);
  if (!temp_.empty() && rename(temp_.c_str(), target_.c_str()) != 0)
    throw SystemFailure("cannot write", name_);
  committed_ = true;
}

}  // namespace vortan::companion
