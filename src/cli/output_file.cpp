#include "cli/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <ostream>
#include <vector>

#include "cli/failure.h"

namespace vortan::cli {

namespace {

constexpr std::size_t kBufferSize = 1 << 18;

// The temporary names a signal handler removes: fixed storage, so that the handler touches
// nothing but these slots and system calls. A directory's slot removes what is in it too.
constexpr int kSlots = 16;
constexpr std::size_t kSlotName = 4096;
char gTempNames[kSlots][kSlotName];
bool gSlotIsDirectory[kSlots];
std::atomic<bool> gSlotUsed[kSlots];

int TakeSlot(const std::string& temp, bool directory = false) {
  if (temp.size() >= kSlotName) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (gSlotUsed[i].compare_exchange_strong(expected, true)) {
      std::memcpy(gTempNames[i], temp.c_str(), temp.size() + 1);
      gSlotIsDirectory[i] = directory;
      return i;
    }
  }
  return -1;
}

void FreeSlot(int& slot) {
  if (slot >= 0) gSlotUsed[slot].store(false);
  slot = -1;
}

// A directory and the files in it, with system calls only (a signal handler's work).
void RemoveDirectory(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char entries[4096];
    for (;;) {
      long n = syscall(SYS_getdents64, fd, entries, sizeof entries);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const char* entry = entries + at;
        unsigned short length = 0;
        std::memcpy(&length, entry + 16, sizeof length);
        const char* name = entry + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
        at += length;
      }
    }
    close(fd);
  }
  rmdir(path);
}

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i) {
    if (!gSlotUsed[i].load()) continue;
    if (gSlotIsDirectory[i])
      RemoveDirectory(gTempNames[i]);
    else
      unlink(gTempNames[i]);
  }
}

void RemoveAndReraise(int signalNumber) {
  RemoveTemporaries();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

using Identity = FileIdentity;

struct KnownFile {
  Identity identity;
  std::string name;
  // An input's change time too: an inode given back and used again by another file, in a
  // process that runs several commands, is not the input.
  struct timespec changed {};
};

bool SameChangeTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::mutex gKnownMutex;
std::vector<KnownFile> gInputs;
std::vector<KnownFile> gOutputs;

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where name leads through its symbolic links, the last one possibly dangling; the name
// itself when it is no link. error is ELOOP for a loop.
std::string FollowLinks(const std::string& name, int& error) {
  error = 0;
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
    if (n < 0) return path;
    if (static_cast<std::size_t>(n) >= target.size() - 1) {
      error = ENAMETOOLONG;
      return path;
    }
    std::string next(target.data(), static_cast<std::size_t>(n));
    path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  error = ELOOP;
  return path;
}

// false when neither the file nor its directory can be looked at.
bool IdentityOf(const std::string& target, Identity& identity,
                struct timespec* changed = nullptr) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    identity = {st.st_dev, st.st_ino, {}};
    if (changed != nullptr) *changed = st.st_ctim;
    return true;
  }
  if (errno != ENOENT || stat(DirectoryOf(target).c_str(), &st) != 0) return false;
  identity = {st.st_dev, st.st_ino, LeafOf(target)};
  return true;
}

bool IdentityOfName(const std::string& name, Identity& identity) {
  int error = 0;
  std::string target = FollowLinks(name, error);
  return error == 0 && IdentityOf(target, identity);
}

void RefuseKnownInput(const Identity& identity, const struct timespec& changed,
                      const std::string& name) {
  if (!identity.leaf.empty()) return;  // a file not yet made is nobody's input
  std::lock_guard<std::mutex> lock(gKnownMutex);
  for (const KnownFile& input : gInputs) {
    if (!(input.identity == identity) || !SameChangeTime(input.changed, changed)) continue;
    if (input.name == name) throw Failure("the output is the input", name);
    throw Failure("the output " + name + " is the input", input.name);
  }
}

bool ProcessFileDescriptorsShown() {
  static const bool shown = access("/proc/self/fd", X_OK) == 0;
  return shown;
}

// A short hidden name in directory that nothing has yet: ".vortan-" and six letters, so
// that any name the file system takes can be an output.
std::string HiddenName(const std::string& directory) {
  static std::atomic<unsigned> counter{0};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ counter.fetch_add(7919u) ^
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&counter));
  std::string name = directory + "/.vortan-";
  for (int i = 0; i < 6; ++i) {
    name += kLetters[seed % 36];
    seed = seed / 36 + 0x9e3779b9u * static_cast<unsigned>(i + 1);
  }
  return name;
}

mode_t ModeOfNewFile() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

namespace {

// One write after another until every byte is out: at the file's offset, or at offset when
// one is given (the file's own offset then left as it is).
bool WriteEvery(int fd, const char* data, std::size_t size, const std::uint64_t* offset) {
  std::uint64_t at = offset != nullptr ? *offset : 0;
  while (size > 0) {
    ssize_t n = offset != nullptr ? pwrite(fd, data, size, static_cast<off_t>(at))
                                  : write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
  return WriteEvery(fd, data, size, nullptr);
}

bool WriteAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  return WriteEvery(fd, data, size, &offset);
}

bool ReadAllAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {  // past the end
      std::memset(data, 0, size);
      return true;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

void RemoveUnfinishedOutputsOnSignals() {
  // An interrupt or a hang-up ignored by whoever started the command (nohup) stays ignored.
  for (int s : {SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    signal(s, RemoveAndReraise);
  }
  for (int s : {SIGTERM, SIGPIPE}) signal(s, RemoveAndReraise);
}

void EndAsByClosedPipe() {
  RemoveTemporaries();
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

void NoteInput(const std::string& path, const std::string& name) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) NoteInput(st, name);
}

void NoteInput(const struct stat& st, const std::string& name) {
  std::lock_guard<std::mutex> lock(gKnownMutex);
  gInputs.push_back({{st.st_dev, st.st_ino, {}}, name, st.st_ctim});
}

void ForgetFilesOfEarlierCommand() {
  std::lock_guard<std::mutex> lock(gKnownMutex);
  gInputs.clear();
  gOutputs.clear();
}

void RefuseInputAsOutput(const std::string& name) {
  int error = 0;
  std::string target = FollowLinks(name, error);
  Identity identity;
  struct timespec changed {};
  if (error == 0 && IdentityOf(target, identity, &changed))
    RefuseKnownInput(identity, changed, name);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat st {};
  if (stat(a.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;  // /dev/null twice
  if (a == b) return true;
  Identity first, second;
  return IdentityOfName(a, first) && IdentityOfName(b, second) && first == second;
}

OutputFile::OutputFile(std::string name, std::ostream& standardOutput) : name_(std::move(name)) {
  if (name_ == "-") {
    out_ = &standardOutput;
    struct stat st {};
    if (out_ == &std::cout && fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
      std::lock_guard<std::mutex> lock(gKnownMutex);
      for (const KnownFile& input : gInputs)
        if (input.identity == Identity{st.st_dev, st.st_ino, {}} &&
            SameChangeTime(input.changed, st.st_ctim))
          throw Failure("the standard output is the input", input.name);
    }
    return;
  }
  if (name_.empty()) throw Failure("an output name is empty");
  int error = 0;
  target_ = FollowLinks(name_, error);
  if (error != 0) throw SystemFailure("cannot write", name_, error);
  directory_ = DirectoryOf(target_);
  struct stat st {};
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw SystemFailure("cannot write", name_);
  if (exists && S_ISDIR(st.st_mode)) throw SystemFailure("cannot write", name_, EISDIR);

  // A file, or one to be made, is compared with the inputs and the other outputs; a device
  // or a pipe may take several outputs (/dev/null).
  struct timespec changed {};
  const bool compared = (!exists || S_ISREG(st.st_mode)) && IdentityOf(target_, identity_, &changed);
  if (compared) {
    RefuseKnownInput(identity_, changed, name_);
    std::lock_guard<std::mutex> lock(gKnownMutex);
    for (const KnownFile& output : gOutputs)
      if (output.identity == identity_)
        throw Failure("the output is written twice, also as " + output.name, name_);
  }

  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a pipe or a socket (/dev/null, /dev/stdout, a FIFO) is written as it is:
    // putting a file under its name would replace it.
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw SystemFailure("cannot write", name_);
    direct_ = true;
    buffer_.reserve(kBufferSize);
    return;
  }
  // A replaced file keeps its permissions; a new one gets those of a file created plainly.
  const mode_t mode = exists ? st.st_mode & 07777 : ModeOfNewFile();
  if (ProcessFileDescriptorsShown()) {
    fd_ = open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      throw SystemFailure("cannot create", name_);
    nameless_ = fd_ >= 0;
  }
  if (fd_ < 0) {
    // A file system without nameless files: a hidden name beside the output.
    std::string pattern = directory_ + "/.vortan-XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw SystemFailure("cannot create", name_);
    temp_ = pattern;
    slot_ = TakeSlot(temp_);
  }
  if (fchmod(fd_, mode) != 0) {
    int failed = errno;
    Discard();
    throw SystemFailure("cannot create", name_, failed);
  }
  buffer_.reserve(kBufferSize);
  if (compared) {
    std::lock_guard<std::mutex> lock(gKnownMutex);
    gOutputs.push_back({identity_, name_, {}});
    registered_ = true;
  }
}

OutputFile::~OutputFile() {
  if (!placed_) Discard();
  if (registered_) {
    std::lock_guard<std::mutex> lock(gKnownMutex);
    for (auto it = gOutputs.begin(); it != gOutputs.end(); ++it)
      if (it->identity == identity_ && it->name == name_) {
        gOutputs.erase(it);
        break;
      }
  }
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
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
    errno = 0;
    out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*out_) {
      if (out_ != &std::cout) throw Failure("cannot write", "standard output");
      if (errno == EPIPE) EndAsByClosedPipe();
      throw SystemFailure("cannot write", "standard output", errno != 0 ? errno : EIO);
    }
  } else if (!WriteAll(fd_, bytes.data(), bytes.size())) {
    if (errno == EPIPE) EndAsByClosedPipe();
    throw SystemFailure("cannot write", name_);
  }
}

void OutputFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (!WriteAllAt(fd_, bytes.data(), bytes.size(), offset))
    throw SystemFailure("cannot write", name_);
}

void OutputFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  if (!ReadAllAt(fd_, data, size, offset)) throw SystemFailure("cannot write", name_);
}

void OutputFile::Resize(std::uint64_t size) {
  int failed = 0;
  do {
    failed = ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
  } while (failed == EINTR);
  if (failed != 0) throw SystemFailure("cannot write", name_, failed);
}

void OutputFile::Complete() {
  if (completed_) return;
  Flush();
  if (out_ != nullptr) {
    errno = 0;
    out_->flush();
    if (!*out_) {
      if (out_ != &std::cout) throw Failure("cannot write", "standard output");
      if (errno == EPIPE) EndAsByClosedPipe();
      throw SystemFailure("cannot write", "standard output", errno != 0 ? errno : EIO);
    }
  } else if (!direct_ && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS &&
             errno != ENOTSUP) {
    throw SystemFailure("cannot write", name_);
  }
  completed_ = true;
}

void OutputFile::Place() {
  if (placed_) return;
  if (!completed_) Complete();
  if (out_ == nullptr && !direct_) {
    if (nameless_) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      bool linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(),
                           AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) throw SystemFailure("cannot write", name_);
      if (!linked) {
        // An old file is there: the new one gets a hidden name and is renamed over it.
        for (int tries = 0; temp_.empty(); ++tries) {
          std::string hidden = HiddenName(directory_);
          slot_ = TakeSlot(hidden);
          if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) ==
              0) {
            temp_ = hidden;
            break;
          }
          int failed = errno;
          FreeSlot(slot_);
          if (failed != EEXIST || tries > 100) throw SystemFailure("cannot write", name_, failed);
        }
      }
    }
    if (!temp_.empty()) {
      if (rename(temp_.c_str(), target_.c_str()) != 0) throw SystemFailure("cannot write", name_);
      temp_.clear();
      FreeSlot(slot_);
    }
    // The new name itself made lasting, where the file system allows it.
    int directory = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
      fsync(directory);
      close(directory);
    }
  }
  if (fd_ >= 0 && close(fd_) != 0 && direct_) {
    fd_ = -1;
    throw SystemFailure("cannot write", name_);
  }
  fd_ = -1;
  placed_ = true;
}

void OutputFile::Commit() {
  Complete();
  Place();
}

void CommitAll(std::initializer_list<OutputFile*> outputs) {
  for (OutputFile* output : outputs)
    if (output != nullptr) output->Complete();
  for (OutputFile* output : outputs)
    if (output != nullptr) output->Place();
}

StagingDirectory::StagingDirectory(const std::string& directory) {
  std::string pattern = directory + "/.vortan-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw SystemFailure("cannot write", directory);
  path_ = pattern;
  slot_ = TakeSlot(path_, true);
}

StagingDirectory::~StagingDirectory() {
  RemoveDirectory(path_.c_str());
  FreeSlot(slot_);
}

ScratchFile::ScratchFile(std::string description) : description_(std::move(description)) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    throw SystemFailure("cannot create a scratch file in", dir);
  for (int tries = 0; fd_ < 0; ++tries) {
    // No nameless files here: a hidden name, known to the signal handler while it exists.
    const std::string hidden = HiddenName(dir);
    int slot = TakeSlot(hidden);
    // A name the handler cannot know (too long for its room, or its room full) is not made:
    // a signal before its unlink would leave the file.
    if (slot < 0)
      throw SystemFailure("cannot create a scratch file in", dir,
                          hidden.size() >= kSlotName ? ENAMETOOLONG : EMFILE);
    fd_ = open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int failed = errno;
    if (fd_ >= 0) unlink(hidden.c_str());
    FreeSlot(slot);
    if (fd_ < 0 && (failed != EEXIST || tries > 100))
      throw SystemFailure("cannot create a scratch file in", dir, failed);
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

ScratchFile::~ScratchFile() { close(fd_); }

void ScratchFile::CopyTo(OutputFile& out) const {
  std::vector<char> chunk(1 << 16);
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemFailure("cannot read", description_);
    if (n == 0) return;
    out.Write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    at += n;
  }
}

}  // namespace vortan::cli
