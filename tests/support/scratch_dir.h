#pragma once
// A fresh directory under the temporary directory for one test, removed with what it holds.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_directory.h"

namespace vortan::testing {

class ScratchDir {
 public:
  ScratchDir() {
    path_ = MakeTestDirectory("vortan-test");
  }
  ~ScratchDir() { RemoveTestDirectory(path_, false); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(*this / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  /// The names in the directory, sorted, one a line.
  std::string Listing() const {
    std::string names;
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      all.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorted, files b and a always list as "a\nb\n".
    std::sort(all.begin(), all.end());
    for (const auto& name : all) names += name + "\n";
    return names;
  }

 private:
  std::string path_;
};

}  // namespace vortan::testing
