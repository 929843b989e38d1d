#pragma once
// A console over a scripted front end, installed for the test, and a scratch directory that
// becomes the current directory while the test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/scripted_frontend.h"
#include "support/test_directory.h"

namespace vortan::testing {

/// Also keeps the screen as it stood at every pause and every blocking key read.
class SnapshotFrontend : public ScriptedFrontend {
 public:
  void Sleep(int milliseconds) override {
    ScriptedFrontend::Sleep(milliseconds);
    if (screen) pauses.push_back(*screen);
  }
  std::optional<Key> WaitForKey(int timeoutMs) override {
    if (timeoutMs < 0 && screen) snapshots.push_back(*screen);
    return ScriptedFrontend::WaitForKey(timeoutMs);
  }
  const TextScreen* screen = nullptr;
  std::vector<TextScreen> pauses;     // at every pause
  std::vector<TextScreen> snapshots;  // at every blocking key read
};

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : console(frontend) {
    frontend.screen = &console.Screen();
    InstallConsole(&console);
  }
  ~ConsoleTest() override { InstallConsole(nullptr); }

  /// Characters of row from column `from`, `count` of them (code page 437).
  std::string Text(int column, int row, int count) const {
    return console.Screen().RowText(row).substr(static_cast<std::size_t>(column - 1),
                                                static_cast<std::size_t>(count));
  }
  std::uint8_t Attr(int column, int row) const { return console.Screen().At(column, row).attr; }

  SnapshotFrontend frontend;
  Console console;
};

class ScratchDirectory {
 public:
  ScratchDirectory() {
    path_ = MakeTestDirectory("vortan-test");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    RemoveTestDirectory(path_.string(), false);
  }
  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_, previous_;
};

}  // namespace vortan::testing
