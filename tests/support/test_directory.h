#pragma once
// The temporary directories of the tests: each under TMPDIR (or /tmp), made fresh for one test
// and removed with all it holds when the test ends, also when it has failed, unless the
// environment variable VORTAN_KEEP_TEST_DIRS is set (not empty): then a failed test's
// directory stays, and its path is printed for a look.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vortan::testing {

/// A fresh directory prefix-XXXXXX under the temporary directory.
inline std::string MakeTestDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

/// Removes path and what it holds (read-only entries included), unless failed and the
/// environment asks to keep failed tests' directories.
inline void RemoveTestDirectory(const std::string& path, bool failed) {
  if (path.empty()) return;
  const char* keep = std::getenv("VORTAN_KEEP_TEST_DIRS");
  if (failed && keep != nullptr && *keep != '\0') {
    std::printf("kept %s for a look\n", path.c_str());
    return;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // Read-only files and folders do not stop root, but let the removal work for anyone.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       ++it)
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

}  // namespace vortan::testing
