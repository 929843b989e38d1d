// The run-time error exit: what it writes out first, and its message.
#include <gtest/gtest.h>

#include "runtime/files_fixture.h"

namespace vortan {
namespace {

TEST_F(FilesTest, PendingTextReachesTheFileAtTheErrorExit) {
  TextFile listing, other;
  CreateText(listing, "LIST.CMB");
  CreateText(other, "OTHER.TXT");
  {
    TextFile closedEarly;  // a file closed again leaves the list of open files
    CreateText(closedEarly, "EARLY.TXT");
    CloseText(closedEarly);
  }
  ASSERT_EQ(TakeIoResult(), 0);
  WriteLine(listing, "page 1");
  WriteText(other, "pending");
  EXPECT_EQ(fs::file_size("LIST.CMB"), 0u);

  TextFile missing;
  OpenTextForReading(missing, "NOFILE.DAT");
  try {
    IoCheck();
    FAIL() << "IoCheck returned";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::RunTimeError);
    EXPECT_EQ(end.exitCode, 2);
    EXPECT_TRUE(IsErrorMessage(end.message, "002")) << end.message;
  }
  EXPECT_EQ(ReadHostFile("LIST.CMB"), "page 1\r\n");
  EXPECT_EQ(ReadHostFile("OTHER.TXT"), "pending");
  EXPECT_EQ(IoResult, 2);  // the exit leaves the number for whoever looks
}

TEST_F(FilesTest, RunTimeErrorMessageForm) {
  auto here = std::source_location::current();
  struct Case {
    int number;
    const char* digits;
  } cases[] = {{2, "002"}, {100, "100"}, {106, "106"}, {205, "205"}, {256 + 3, "003"}};
  for (const Case& c : cases) {
    std::string message = RunTimeErrorMessage(c.number, here);
    EXPECT_TRUE(IsErrorMessage(message, c.digits)) << message;
  }
}

}  // namespace
}  // namespace vortan
