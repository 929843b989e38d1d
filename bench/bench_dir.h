#pragma once
// Where a benchmark keeps its jobs and finds the programs it runs: its executable's folder,
// the build directory.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace bench {

/// The folder of the running executable, or the current folder where it cannot be told.
inline std::filesystem::path ExecutableFolder() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::filesystem::path(std::string(self, static_cast<std::size_t>(n))).parent_path()
               : std::filesystem::current_path();
}

}  // namespace bench
