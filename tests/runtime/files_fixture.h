/*
 * Gives the file tests a directory of their own and helpers that read and write the disk without
 * going through the runtime. The current directory, IoResult and the write budget belong to the
 * whole process, so the fixture resets them before and after each test, and two such tests can't
 * overlap in one process.
 */
#pragma once
// Tests of the files of the runtime: a fresh temporary directory per test, which is also the
// current directory while the test runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/run_end.h"
#include "runtime/dos_names.h"
#include "runtime/error_numbers.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "support/test_directory.h"
#include "runtime/record_file.h"
#include "runtime/text_file.h"

namespace vortan {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, just like an empty file.
inline std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHostFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// "Runtime error NNN at SSSS:OOOO." with upper-case hexadecimal digits.
inline bool IsErrorMessage(const std::string& message, const std::string& digits) {
  std::string head = "Runtime error " + digits + " at ";
  if (message.size() != head.size() + 10 || message.compare(0, head.size(), head) != 0)
    return false;
  // The ten characters after the head are four digits, a colon at 4, four digits and a full stop
  // at 9, as in "0A1F:00B2.".
  for (std::size_t i = head.size(); i < message.size(); ++i) {
    char c = message[i];
    std::size_t at = i - head.size();
    bool ok = at == 4   ? c == ':'
              : at == 9 ? c == '.'
                        : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vortan::testing::MakeTestDirectory("vortan-files");
    previous_ = fs::current_path();
    fs::current_path(dir_);
    IoResult = 0;
    SetWriteBudgetForTesting(-1);
  }
  void TearDown() override {
    SetWriteBudgetForTesting(-1);
    IoResult = 0;
    // The test directory is left before it is removed, so the process never stands in a deleted
    // one.
    fs::current_path(previous_);
    vortan::testing::RemoveTestDirectory(dir_, false);
  }
  std::set<std::string> Entries(const fs::path& where = ".") const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(where)) names.insert(e.path().filename());
    return names;
  }
  fs::path dir_, previous_;
};

}  // namespace vortan
