// vortan-records: prints a result file (.F3F) or a combined result file (.CBN) as CSV, and
// makes a result file from CSV, for preparing and checking runs of vortan-comb.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "runtime/records_csv.h"

namespace {

using vortan::RecordKind;

constexpr const char* kUsage =
    "usage: vortan-records dump FILE [--cases N | --combinations N] [--decimals D] [--hex]\n"
    "       vortan-records make FILE < CSV\n"
    "FILE is a result file (.F3F) or a combined result file (.CBN), whatever the case of the\n"
    "extension. dump prints bar 1 on as rows bar,slot,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2: N load cases\n"
    "(1-8, default 8) or combinations (1-50, default 50) per bar, D decimals (0-11, default\n"
    "4), or with --hex each value as its six bytes in hexadecimal. make reads such rows from\n"
    "standard input and writes FILE with records 0 to the highest bar given.\n";

int Usage(const std::string& problem) {
  std::cerr << "vortan-records: " << problem << "\n" << kUsage;
  return 2;
}

int Fail(const std::string& problem) {
  std::cerr << "vortan-records: " << problem << "\n";
  return 1;
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool ParseCount(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 3) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  value = n;
  return true;
}

bool ReadWholeFile(int fd, std::vector<std::uint8_t>& bytes) {
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int Dump(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  std::optional<int> cases, combinations;
  int decimals = 4;
  bool hex = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i], value;
    bool takesValue = arg == "--cases" || arg == "--combinations" || arg == "--decimals";
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      takesValue = true;
    } else if (takesValue) {
      if (i + 1 == args.size()) return Usage(arg + " needs a value");
      value = args[++i];
    }
    int n = 0;
    if (arg == "--cases") {
      if (!ParseCount(value, 1, 8, n)) return Usage("--cases must be 1 to 8");
      cases = n;
    } else if (arg == "--combinations") {
      if (!ParseCount(value, 1, 50, n)) return Usage("--combinations must be 1 to 50");
      combinations = n;
    } else if (arg == "--decimals") {
      if (!ParseCount(value, 0, 11, decimals)) return Usage("--decimals must be 0 to 11");
    } else if (arg == "--hex" && !takesValue) {
      hex = true;
    } else if (arg.rfind("-", 0) == 0 && arg != "-") {
      return Usage("unknown option " + args[i]);
    } else if (path) {
      return Usage("more than one FILE given");
    } else {
      path = arg;
    }
  }
  if (!path) return Usage("dump needs a FILE");
  RecordKind kind;
  if (!vortan::RecordKindFromName(*path, kind))
    return Usage(*path + ": the name must end in .F3F or .CBN");
  if (kind == RecordKind::Result && combinations)
    return Usage("--combinations is for a combined result file (.CBN)");
  if (kind == RecordKind::Combined && cases)
    return Usage("--cases is for a result file (.F3F)");
  const vortan::RecordLayout& layout = vortan::LayoutOf(kind);
  int slots = kind == RecordKind::Result ? cases.value_or(8) : combinations.value_or(50);

  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("cannot open", *path));
  std::vector<std::uint8_t> bytes;
  bool readOk = ReadWholeFile(fd, bytes);
  close(fd);
  if (!readOk) return Fail(SystemError("cannot read", *path));

  std::size_t records = bytes.size() / layout.recordSize;
  std::string out = vortan::CsvHeader(kind);
  for (std::size_t bar = 1; bar < records; ++bar) {
    out += vortan::CsvRows(kind, static_cast<int>(bar), bytes.data() + bar * layout.recordSize,
                           slots, decimals, hex);
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write the output");
  if (bytes.size() % layout.recordSize != 0)
    return Fail(*path + ": ends in a partial record of " +
                std::to_string(bytes.size() % layout.recordSize) + " bytes (not shown)");
  return 0;
}

// The new file is written beside the old one under a temporary name and renamed at the end,
// so that a failure leaves neither a half-written file nor a damaged old one.
int Make(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0].rfind("-", 0) == 0 && args[0] != "-"))
    return Usage("make needs exactly one FILE");
  const std::string& path = args[0];
  RecordKind kind;
  if (!vortan::RecordKindFromName(path, kind))
    return Usage(path + ": the name must end in .F3F or .CBN");

  std::string text(std::istreambuf_iterator<char>(std::cin), {});
  if (std::cin.bad()) return Fail("cannot read the standard input");
  std::vector<std::uint8_t> image;
  std::string error;
  if (!vortan::ParseCsvRecords(kind, text, image, error)) return Fail(error);

  std::size_t slash = path.find_last_of('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash != std::string::npos && directory.empty()) directory = "/";
  std::string temp = (slash == std::string::npos ? std::string() : directory) + "." + base +
                     ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return Fail(SystemError("cannot create a file in", directory));
  temp = name.data();
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, image.data(), image.size());
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = saved;
    return Fail(SystemError("cannot write", path));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit then shows as a failed write, not as the end of the tool.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "dump") return Dump(args);
  if (command == "make") return Make(args);
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  return Usage("unknown command " + command);
}
