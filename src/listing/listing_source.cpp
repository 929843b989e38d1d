#include "listing/listing_source.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/failure.h"
#include "cli/output_file.h"

namespace vortan::listing {

namespace {

using cli::Failure;
using cli::SystemFailure;
using cli::WriteAll;

// Small enough to stay in the processor's cache between the read and the parse.
constexpr std::size_t kChunk = 1 << 17;

/// How many first bytes tell a file that is surely no listing.
constexpr std::size_t kHeadBytes = 5;

/// The first bytes of a PDF, a PNG, a ZIP or an ELF file.
bool StartsAsAnotherKind(std::string_view head) {
  for (std::string_view magic : {std::string_view("%PDF-"), std::string_view("\x89PNG"),
                                 std::string_view("PK\x03\x04"), std::string_view("PK\x05\x06"),
                                 std::string_view("\x7F" "ELF")})
    if (head.substr(0, magic.size()) == magic) return true;
  return false;
}

// ReadAt reads this without a lock, so an observer has to be set before reading threads start.
std::function<void(std::uint64_t)>& ReadObserver() {
  static std::function<void(std::uint64_t)> observer;
  return observer;
}

// Bytes [begin, end) of fd into into; false with errno set for a read error, and with errno 0
// when the file ends before end.
bool ReadFully(int fd, std::uint64_t begin, std::uint64_t end, char* into) {
  // pread may return fewer bytes than asked for, so the loop goes on from where it stopped. It
  // leaves the descriptor's own offset alone, which lets several threads share fd.
  while (begin < end) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, 1 << 30));
    ssize_t n = pread(fd, into, want, static_cast<off_t>(begin));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Callers tell an early end from a read error by this 0.
      if (n == 0) errno = 0;
      return false;
    }
    into += n;
    begin += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string SpoolDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A file in dir that has no name: gone with the process however it ends.
int NamelessFile(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // These errors mean that nameless files are not supported here; any other, such as a refused
  // permission, goes back to the caller in errno.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  // A file system without nameless files: a name removed at once.
  std::string name = dir + "/.vortan-listing-XXXXXX";
  // mkostemp writes the chosen name over the X's, and unlink needs that result.
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

void ObserveListingReadsForTests(std::function<void(std::uint64_t)> observer) {
  ReadObserver() = std::move(observer);
}

ListingSource::ListingSource(cli::InputFile& input, bool twoPasses)
    : input_(input), twoPasses_(twoPasses) {
  struct stat st {};
  if (input.descriptor() >= 0 && fstat(input.descriptor(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size > 0)
    size_ = static_cast<std::uint64_t>(st.st_size);
  if (size_) {  // looked at before any output is made
    char head[kHeadBytes];
    const ssize_t n = pread(input.descriptor(), head, kHeadBytes, 0);
    if (n > 0 && StartsAsAnotherKind(std::string_view(head, static_cast<std::size_t>(n))))
      throw Failure("not a listing", name());
  }
}

ListingSource::~ListingSource() {
  if (spool_ >= 0) close(spool_);
}

void ListingSource::ReadAt(std::uint64_t begin, std::uint64_t end, char* into) const {
  if (!ReadFully(input_.descriptor(), begin, end, into)) {
    if (errno == 0) throw Failure("cannot read (the file was cut short while it was read)", name());
    throw SystemFailure("cannot read", name());
  }
  if (const auto& observer = ReadObserver()) observer(end);
}

std::uint64_t ListingSource::Pass(const std::function<void(std::string_view)>& consume) {
  const bool again = passes_++ > 0;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  if (size_) {
    for (std::uint64_t at = 0; at < *size_;) {
      const std::uint64_t end = std::min<std::uint64_t>(*size_, at + kChunk);
      ReadAt(at, end, buffer.get());
      consume({buffer.get(), static_cast<std::size_t>(end - at)});
      at = end;
    }
    return *size_;
  }
  if (again) {
    if (spool_ < 0) throw Failure("cannot read the input a second time", name());
    for (std::uint64_t at = 0; at < firstPassBytes_;) {
      const std::uint64_t end = std::min<std::uint64_t>(firstPassBytes_, at + kChunk);
      if (!ReadFully(spool_, at, end, buffer.get())) {
        if (errno == 0) errno = EIO;
        throw SystemFailure("cannot read the temporary copy of the input",
                            SpoolDirectory());
      }
      consume({buffer.get(), static_cast<std::size_t>(end - at)});
      at = end;
    }
    return firstPassBytes_;
  }
  if (twoPasses_) {
    spool_ = NamelessFile(SpoolDirectory());
    if (spool_ < 0)
      throw SystemFailure("cannot create a temporary copy of the input", SpoolDirectory());
  }
  // The first bytes are held back until they are known not to be another kind of file's.
  std::string head;
  bool checked = false;
  auto check = [&] {
    checked = true;
    if (StartsAsAnotherKind(head)) throw Failure("not a listing", name());
    if (!head.empty()) consume(head);
  };
  std::uint64_t total = 0;
  while (std::size_t n = input_.Read(buffer.get(), kChunk)) {
    if (spool_ >= 0 && !WriteAll(spool_, buffer.get(), n))
      throw SystemFailure("cannot write a temporary copy of the input",
                          SpoolDirectory());
    total += n;
    std::string_view bytes(buffer.get(), n);
    if (!checked) {
      const std::size_t take = std::min(bytes.size(), kHeadBytes - head.size());
      head.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (head.size() < kHeadBytes) continue;
      check();
    }
    if (!bytes.empty()) consume(bytes);
  }
  if (!checked) check();
  firstPassBytes_ = total;
  return total;
}

}  // namespace vortan::listing
