#include "companion/envelope_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "companion/envelope.h"
#include "companion/envelope_report.h"
#include "companion/legend.h"
#include "companion/listing_count.h"

namespace vortan {

namespace {

constexpr std::size_t kCombinedRecordSize = 1800;
constexpr std::size_t kRecordsPerRead = 64;
constexpr std::size_t kFlushAt = 1 << 16;
constexpr off_t kLargestLegend = 1 << 20;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

/// The existing file whose name differs from path's only in the case of its last
/// component, the exact name first; empty when there is none.
std::string FindIgnoringCase(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (!SameIgnoringCase(entry->d_name, name)) continue;
    std::string candidate = (slash == std::string::npos ? "" : directory) + entry->d_name;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (found.empty() || candidate < found))
      found = candidate;
  }
  closedir(dir);
  return found;
}

bool ReadAt(int fd, std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

/// The output: the standard output for "-", otherwise a temporary file beside the named one
/// that Commit renames to it; a Output destroyed before Commit removes its temporary file.
class Output {
 public:
  explicit Output(std::string path) : path_(std::move(path)) {}
  ~Output() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  bool Open(std::string& error) {
    if (path_ == "-") {
      fd_ = STDOUT_FILENO;
      return true;
    }
    const std::size_t slash = path_.find_last_of('/');
    std::string pattern = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) +
                          "." + path_.substr(slash == std::string::npos ? 0 : slash + 1) +
                          ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
      error = SystemError("cannot write", path_);
      return false;
    }
    temp_ = name.data();
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) {
      error = SystemError("cannot write", path_);
      return false;
    }
    return true;
  }
  /// Where a library that writes a file by its name writes it.
  const std::string& TempPath() const { return temp_; }
  bool Write(std::string& bytes, std::string& error) {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) {
      error = SystemError("cannot write", path_ == "-" ? std::string("the standard output") : path_);
      return false;
    }
    bytes.clear();
    return true;
  }
  /// The file written by its temporary name (by a library) copied to the standard output.
  bool CopyToStandardOutput(const std::string& file, std::string& error) {
    int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      error = SystemError("cannot read", file);
      return false;
    }
    std::string chunk(kFlushAt, '\0');
    bool ok = true;
    for (;;) {
      ssize_t n = read(in, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      if (!WriteAll(STDOUT_FILENO, chunk.data(), static_cast<std::size_t>(n))) {
        ok = false;
        break;
      }
    }
    close(in);
    if (!ok) error = SystemError("cannot write", "the standard output");
    return ok;
  }
  bool Commit(std::string& error) {
    if (fd_ == STDOUT_FILENO) return true;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 || rename(temp_.c_str(), path_.c_str()) != 0) {
      error = SystemError("cannot write", path_);
      return false;
    }
    temp_.clear();
    return true;
  }

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
};

bool ReadListingCount(const std::string& path, int barCount, int& count, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError("cannot open", path);
    return false;
  }
  ListingCountReader reader;
  std::vector<char> chunk(kFlushAt);
  for (;;) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SystemError("cannot read", path);
      close(fd);
      return false;
    }
    if (n == 0) break;
    reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
  close(fd);
  std::string why;
  if (!reader.Finish(barCount, count, why)) {
    error = path + ": " + why + "; give --combinations N";
    return false;
  }
  return true;
}

bool ReadLegend(const std::string& path, Legend& legend, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError("cannot open", path);
    return false;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestLegend) {
    error = path + ": not a legend file (a text file of at most 1 MiB)";
    close(fd);
    return false;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  const bool ok = ReadAt(fd, reinterpret_cast<std::uint8_t*>(text.data()), text.size(), 0);
  close(fd);
  if (!ok) {
    error = SystemError("cannot read", path);
    return false;
  }
  std::string why;
  if (!ParseLegend(text, legend, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ListingNamesFor(const std::string& combinedFile) {
  std::vector<std::string> names;
  const std::size_t slash = combinedFile.find_last_of('/');
  const std::string name = slash == std::string::npos ? combinedFile : combinedFile.substr(slash + 1);
  if (name.size() > 4 && SameIgnoringCase(name.substr(name.size() - 4), ".CBN"))
    names.push_back(combinedFile.substr(0, combinedFile.size() - 4) + ".CMB");
  // The program names the file by the frame's name with ".CBN", the whole (a directory
  // part included) cut to 12 characters: the base name had k characters, 9 <= k <= 12.
  const std::size_t size = combinedFile.size();
  if (size >= 12 && (size == 12 || combinedFile[size - 13] == '/')) {
    const std::string cut = combinedFile.substr(size - 12);
    for (std::size_t k = 9; k <= 12; ++k)
      if (SameIgnoringCase(cut.substr(k), std::string_view(".CBN").substr(0, 12 - k)))
        names.push_back(combinedFile.substr(0, size - 12 + k) + ".CMB");
  }
  return names;
}

int RunEnvelope(const EnvelopeOptions& options, std::string& error) {
  const std::string& file = options.file;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError("cannot open", file);
    return 1;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = file + ": not a combined result file (not a regular file)";
    return 1;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size % kCombinedRecordSize != 0) {
    error = file + ": " + std::to_string(size) +
            " bytes is not a whole number of 1,800-byte records";
    return 1;
  }
  const std::uint64_t records = size / kCombinedRecordSize;
  if (records > 32768) {
    error = file + ": " + std::to_string(records - 1) + " bars, more than 32767";
    return 1;
  }
  EnvelopeSubject subject;
  subject.fileName = file;
  subject.barCount = records == 0 ? 0 : static_cast<int>(records - 1);

  if (options.combinations) {
    subject.combinationCount = *options.combinations;
  } else {
    std::string listing;
    for (const std::string& name : ListingNamesFor(file))
      if (listing = FindIgnoringCase(name); !listing.empty()) break;
    if (listing.empty()) {
      error = "no listing (NAME.CMB) beside " + file +
              " says the number of combinations; give --combinations N";
      return 1;
    }
    if (!ReadListingCount(listing, subject.barCount, subject.combinationCount, error)) return 1;
  }
  if (subject.combinationCount < 1 || subject.combinationCount > 50) {
    error = "the number of combinations must be 1 to 50";
    return 1;
  }

  Legend legend;
  if (options.legend) {
    if (!ReadLegend(*options.legend, legend, error)) return 1;
    for (const LegendEntry& entry : legend.entries) {
      if (entry.combination > subject.combinationCount) {
        error = *options.legend + ": line " + std::to_string(entry.line) + ": combination " +
                std::to_string(entry.combination) + " is not in " + file + ", which has " +
                std::to_string(subject.combinationCount) +
                (subject.combinationCount == 1 ? " combination" : " combinations");
        return 1;
      }
    }
    subject.legend = &legend;
  }
  if (options.group) {
    if (!options.legend) {
      error = "--group needs --legend FILE, which says the combinations' groups";
      return 1;
    }
    subject.group = *options.group;
  }
  for (int k = 1; k <= subject.combinationCount; ++k) {
    if (options.group) {
      const LegendEntry* entry = legend.Find(k);
      if (entry == nullptr || !SameIgnoringCase(entry->group, *options.group)) continue;
    }
    subject.combinations.push_back(k);
  }
  if (subject.combinations.empty()) {
    error = "no combination of 1 to " + std::to_string(subject.combinationCount) +
            " is in group " + *options.group;
    return 1;
  }

  Output output(options.output);
  if (!output.Open(error)) return 1;
  std::string bytes;
  std::optional<EnvelopeText> text;
  std::optional<EnvelopeCsv> csv;
  EnvelopeXlsx xlsx;
  std::string xlsxPath;
  char xlsxTemp[] = "/tmp/vortan-envelope-XXXXXX";
  struct TempRemover {
    std::string path;
    ~TempRemover() {
      if (!path.empty()) unlink(path.c_str());
    }
  } standardOutputCopy;
  switch (options.format) {
    case EnvelopeFormat::Text:
      text.emplace(subject, bytes);
      break;
    case EnvelopeFormat::Csv:
      csv.emplace(options.csv, bytes);
      break;
    case EnvelopeFormat::Xlsx:
      if (options.output == "-") {
        if (const char* dir = std::getenv("TMPDIR"); dir != nullptr && *dir != '\0') {
          std::string pattern = std::string(dir) + "/vortan-envelope-XXXXXX";
          std::vector<char> name(pattern.begin(), pattern.end());
          name.push_back('\0');
          int tmp = mkstemp(name.data());
          if (tmp >= 0) {
            close(tmp);
            xlsxPath = name.data();
          }
        }
        if (xlsxPath.empty()) {
          int tmp = mkstemp(xlsxTemp);
          if (tmp < 0) {
            error = SystemError("cannot create a temporary file in", "/tmp");
            return 1;
          }
          close(tmp);
          xlsxPath = xlsxTemp;
        }
        standardOutputCopy.path = xlsxPath;
      } else {
        xlsxPath = output.TempPath();
      }
      if (!xlsx.Open(xlsxPath, subject, error)) {
        error = "cannot write " + options.output + ": " + error;
        return 1;
      }
      break;
  }
  if (!output.Write(bytes, error)) return 1;

  StructureEnvelope structure;
  std::vector<std::uint8_t> block(kRecordsPerRead * kCombinedRecordSize);
  for (int bar = 1; bar <= subject.barCount;) {
    const std::size_t count = std::min<std::size_t>(
        kRecordsPerRead, static_cast<std::size_t>(subject.barCount - bar + 1));
    if (!ReadAt(fd, block.data(), count * kCombinedRecordSize,
                static_cast<off_t>(bar) * static_cast<off_t>(kCombinedRecordSize))) {
      error = SystemError("cannot read", file);
      return 1;
    }
    for (std::size_t i = 0; i < count; ++i, ++bar) {
      const BarEnvelope envelope =
          EnvelopeOfRecord(block.data() + i * kCombinedRecordSize, subject.combinations);
      structure.Add(bar, envelope);
      if (text) text->Bar(bar, envelope);
      if (csv) csv->Bar(bar, envelope);
      if (options.format == EnvelopeFormat::Xlsx) xlsx.Bar(bar, envelope);
    }
    if (bytes.size() >= kFlushAt && !output.Write(bytes, error)) return 1;
  }
  if (text) text->Finish(structure);
  if (options.format == EnvelopeFormat::Xlsx) {
    if (!xlsx.Finish(structure, error)) {
      error = "cannot write " + options.output + ": " + error;
      return 1;
    }
    if (options.output == "-" && !output.CopyToStandardOutput(xlsxPath, error)) return 1;
  }
  if (!output.Write(bytes, error)) return 1;
  return output.Commit(error) ? 0 : 1;
}

}  // namespace vortan
