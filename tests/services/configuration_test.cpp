/*
 * Checks how a run takes its home and work directories from CONFIG.KT or from a name given by the
 * caller, and the exit code when the work directory cannot be entered. The tests make a scratch
 * directory current, write files there and run the loader through ExitOf. Loading changes the
 * process's current directory, so a later step starts where the one before it ended.
 */
#include "services/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/run_end.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "services/listing_header.h"
#include "support/console_fixture.h"

namespace vortan {
namespace {

int ExitOf(void (*f)()) {
  try {
    f();
  } catch (const RunEnd& end) {
    // Clears whatever result the ended run left pending, so it cannot reach the next case.
    TakeIoResult();
    return end.exitCode;
  }
  return 0;
}

TEST(Configuration, ReadsBothLinesWhateverTheLineEndAndEntersTheWorkDirectory) {
  for (const char* text : {"home\r\nwork\r\n", "home\nwork\n", "home\rwork\r", "home\nwork"}) {
    testing::ScratchDirectory dir;
    // Only work is created: the home line is stored even though no such directory exists.
    std::filesystem::create_directory(dir.Path() / "work");
    dir.Write("CONFIG.KT", text);
    ASSERT_EQ(ExitOf(LoadConfiguration), 0) << text;
    EXPECT_EQ(HomeDirectory, "home");
    EXPECT_EQ(WorkDirectory, "work");
    EXPECT_EQ(std::filesystem::current_path(), dir.Path() / "work");
    EXPECT_EQ(ListingVersionLine, std::string(33, ' ') + "VERSAO  3.0");
  }
}

TEST(Configuration, Failures) {
  struct Case {
    const char* content;  // nullptr: no CONFIG.KT at all
    // With no work line, or with Ctrl-Z as the first byte, the load still succeeds and the current
    // directory stays.
    int exitCode;
  } cases[] = {{nullptr, 2}, {"home\r\nmissing\r\n", 3}, {"only-home\r\n", 0}, {"", 0},
               {"\x1a" "home\r\nwork\r\n", 0}};
  for (const Case& c : cases) {
    testing::ScratchDirectory dir;
    if (c.content) dir.Write("CONFIG.KT", c.content);
    EXPECT_EQ(ExitOf(LoadConfiguration), c.exitCode) << (c.content ? c.content : "(none)");
    if (c.exitCode == 0) {
      EXPECT_EQ(WorkDirectory, "");
      EXPECT_EQ(std::filesystem::current_path(), dir.Path());
    }
  }
}

TEST(Configuration, DriveAloneKeepsTheDirectoryAndCaseIsBlind) {
  testing::ScratchDirectory dir;
  std::filesystem::create_directory(dir.Path() / "Work");
  dir.Write("config.kt", "C:\\\r\nC:\r\n");
  ASSERT_EQ(ExitOf(LoadConfiguration), 0);
  EXPECT_EQ(std::filesystem::current_path(), dir.Path());
  // The drive is dropped and WORK finds the directory Work.
  dir.Write("config.kt", "x\r\nC:WORK\r\n");
  ASSERT_EQ(ExitOf(LoadConfiguration), 0);
  EXPECT_EQ(std::filesystem::current_path(), dir.Path() / "Work");
}

TEST(Configuration, AWorkDirectoryGivenIsBothDirectoriesAndNoConfigIsRead) {
  testing::ScratchDirectory dir;
  std::filesystem::create_directory(dir.Path() / "given");
  // Loading this would end with 3, so the 0 below shows it was not read.
  dir.Write("CONFIG.KT", "home\r\nmissing\r\n");
  dir.Write("file", "");
  ASSERT_EQ(ExitOf([] { UseWorkDirectory("given"); }), 0);
  EXPECT_EQ(WorkDirectory, "given");
  EXPECT_EQ(std::filesystem::current_path(), dir.Path() / "given");
  ChangeDirectory(HomeDirectory);
  EXPECT_EQ(std::filesystem::current_path(), dir.Path() / "given") << "home is the same";
  // The relative names below must resolve against the scratch directory again, not inside given.
  ChangeDirectory(dir.Path().string());
  // A directory that is not there, and a file, fail as a CONFIG.KT naming them does.
  EXPECT_EQ(ExitOf([] { UseWorkDirectory("absent"); }), 3);
  dir.Write("CONFIG.KT", "home\r\nfile\r\n");
  const int named = ExitOf(LoadConfiguration);
  EXPECT_NE(named, 0);
  EXPECT_EQ(ExitOf([] { UseWorkDirectory("file"); }), named);
  EXPECT_EQ(std::filesystem::current_path(), dir.Path());
}

}  // namespace
}  // namespace vortan
