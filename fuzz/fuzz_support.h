#pragma once
// Shared pieces of the fuzz targets: a scratch directory that lives as long as the process,
// keys from fuzzed bytes, a check that aborts with a message (libFuzzer then keeps the
// input), and the lowest free file descriptor, to see that a run leaks none.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key.h"

namespace vortan::fuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
  std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) Fail(what, detail);
}

/// A fresh directory under TMPDIR (or /tmp), removed when the process ends normally.
inline const std::filesystem::path& ScratchRoot() {
  static const std::filesystem::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/vortan-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchRoot(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return root;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(static_cast<bool>(out), "write", path.string());
}

/// Keys as the batch input gives them: a 0 byte and the byte after it are one extended key
/// (its scan code); every other byte is the key of that code.
inline std::vector<Key> KeysFromBytes(const std::uint8_t* data, std::size_t size) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (i + 1 < size) keys.push_back(Key{0, data[++i]});
    } else {
      keys.push_back(Key{data[i], 0});
    }
  }
  return keys;
}

/// The descriptor the next open would get.
inline int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

}  // namespace vortan::fuzz
