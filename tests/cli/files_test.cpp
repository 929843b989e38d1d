// Outputs written atomically, "-" for the standard streams, inputs found case-blind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "cli/command.h"
#include "cli/input_file.h"
#include "cli/output_file.h"
#include "support/scratch_dir.h"

namespace vortan::cli {
namespace {

using vortan::testing::ScratchDir;

// Runs the action and turns its Failure into text for comparison. Returning "no failure" makes a
// missing error show up as an ordinary mismatch, while an exception of an unrelated type goes on
// to the test framework.
std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& e) {
    return e.what();
  }
  return "no failure";
}

// The inner blocks matter: the destructor runs at their end, and the directory is checked only
// after it has had its chance to remove the temporary.
TEST(OutputFile, AppearsWholeAtCommitAndNotAtAllOtherwise) {
  ScratchDir dir;
  std::ostringstream standardOutput;
  {
    OutputFile out(dir / "OUT.TXT", standardOutput);
    out.Write("first ");
    out.Write(std::string(1 << 19, 'x'));  // past the buffer
    EXPECT_EQ(dir.Listing().find("OUT.TXT\n"), std::string::npos) << "only the temporary";
    out.Commit();
  }
  EXPECT_EQ(dir.Listing(), "OUT.TXT\n");
  // "first " is 6 bytes and the second write 524288, so 524294 bytes show that both writes
  // arrived.
  EXPECT_EQ(dir.Read("OUT.TXT").size(), 6u + (1 << 19));

  // Left without Commit (a failure further on): the old file stays, no temporary is left.
  {
    OutputFile out(dir / "OUT.TXT", standardOutput);
    out.Write("second");
  }
  EXPECT_EQ(dir.Listing(), "OUT.TXT\n");
  // The beginning is enough to tell the old contents from "second".
  EXPECT_EQ(dir.Read("OUT.TXT").substr(0, 6), "first ");
  EXPECT_EQ(standardOutput.str(), "");
}

TEST(OutputFile, ReplacedFileKeepsItsPermissions) {
  ScratchDir dir;
  std::ostringstream standardOutput;
  dir.Write("KEEP.TXT", "old");
  // Mode 0640 differs from what a newly created file usually gets, so keeping it cannot come about
  // by default.
  ASSERT_EQ(chmod((dir / "KEEP.TXT").c_str(), 0640), 0);
  OutputFile out(dir / "KEEP.TXT", standardOutput);
  out.Write("new");
  out.Commit();
  struct stat st {};
  ASSERT_EQ(stat((dir / "KEEP.TXT").c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode holds along with the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read("KEEP.TXT"), "new");
}

TEST(OutputFile, DashIsTheStandardOutput) {
  std::ostringstream standardOutput;
  OutputFile out("-", standardOutput);
  EXPECT_TRUE(out.toStandardOutput());
  out.Write("text\n");
  out.Commit();
  EXPECT_EQ(standardOutput.str(), "text\n");
}

// The action only constructs the OutputFile, so both errors must come from the constructor, before
// anything is written.
TEST(OutputFile, NamesThatCannotBeWritten) {
  ScratchDir dir;
  std::ostringstream standardOutput;
  auto open = [&](const std::string& name) {
    return FailureOf([&] { OutputFile out(name, standardOutput); });
  };
  EXPECT_EQ(open(dir / "no/such/dir/X.pdf"),
            "cannot create (no such file or directory): " + (dir / "no/such/dir/X.pdf"));
  EXPECT_EQ(open(dir.path()), "cannot write (is a directory): " + dir.path());
  // A refused output leaves no temporary behind either.
  EXPECT_EQ(dir.Listing(), "");
}

TEST(InputFile, FoundWhateverTheCaseAndClearWhenNot) {
  ScratchDir dir;
  std::istringstream standardInput("from stdin");
  dir.Write("PORT1.CMB", "listing");
  InputFile found(dir / "port1.cmb", standardInput);
  // The path is the name found on disk, not the one asked for.
  EXPECT_EQ(found.path(), dir / "PORT1.CMB");
  EXPECT_EQ(found.ReadAll(), "listing");

  InputFile dash("-", standardInput);
  EXPECT_EQ(dash.ReadAll(), "from stdin");

  auto open = [&](const std::string& name) {
    return FailureOf([&] { InputFile in(name, standardInput); });
  };
  // When no spelling matches, the message keeps the name as it was given.
  EXPECT_EQ(open(dir / "PORT2.CMB"),
            "cannot open (no such file or directory): " + (dir / "PORT2.CMB"));
  EXPECT_EQ(open(dir.path()), "cannot read (is a directory): " + dir.path());
}

}  // namespace
}  // namespace vortan::cli

namespace vortan::cli {
namespace {

TEST(OutputFile, PipesAreWrittenAndSymbolicLinksKept) {
  // A named pipe stands for /dev/null and the other devices: written into, never replaced.
  ScratchDir dir;
  std::ostringstream standardOutput;
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
  std::string received;
  // Opening a named pipe for writing waits until a reader has it open, so the reader needs a
  // thread of its own.
  std::thread reader([&] {
    std::ifstream in(dir / "PIPE", std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  {
    OutputFile out(dir / "PIPE", standardOutput);
    out.Write("into the pipe, never over it");
    out.Commit();
  }
  // The block above has already destroyed the writer; the reader sees the end of the input only
  // once the writing side is closed. After the join, received can be read without a race.
  reader.join();
  EXPECT_EQ(received, "into the pipe, never over it");
  struct stat st {};
  // lstat describes the entry itself and does not follow a link, which the check of LINK.TXT below
  // depends on.
  ASSERT_EQ(lstat((dir / "PIPE").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced by a file";
  // The pipe is removed so that the listing at the end holds just the link and its target.
  ASSERT_EQ(unlink((dir / "PIPE").c_str()), 0);

  dir.Write("REAL.TXT", "old");
  ASSERT_EQ(symlink("REAL.TXT", (dir / "LINK.TXT").c_str()), 0);
  OutputFile out(dir / "LINK.TXT", standardOutput);
  out.Write("new");
  out.Commit();
  ASSERT_EQ(lstat((dir / "LINK.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The new text went through the link into its target, and the listing shows that no temporary
  // remains.
  EXPECT_EQ(dir.Read("REAL.TXT"), "new");
  EXPECT_EQ(dir.Listing(), "LINK.TXT\nREAL.TXT\n");
}

}  // namespace
}  // namespace vortan::cli

namespace vortan::cli {
namespace {

// The keys come first in the list, so committing the outputs one after the other would already
// have placed KEYS.TXT when the second one fails.
TEST(OutputFile, SeveralOutputsArePlacedOnlyWhenAllAreComplete) {
  ScratchDir dir;
  std::ostringstream standardOutput;
  {
    OutputFile keys(dir / "KEYS.TXT", standardOutput);
    // On Linux each write to /dev/full fails with "no space left on device", which gives a failure
    // that can be repeated at will.
    OutputFile full("/dev/full", standardOutput);  // a device: written at Complete, and fails
    keys.Write("keys");
    full.Write("legend");
    // The null entry stands for an output that was not asked for, and CommitAll has to pass over
    // it.
    EXPECT_EQ(FailureOf([&] { CommitAll({&keys, nullptr, &full}); }),
              "cannot write (no space left on device): /dev/full");
  }
  EXPECT_EQ(dir.Listing(), "") << "the keys were placed, or something was left";
  {
    OutputFile a(dir / "A.TXT", standardOutput), b(dir / "B.TXT", standardOutput);
    a.Write("a");
    b.Write("b");
    CommitAll({&a, &b});
  }
  EXPECT_EQ(dir.Read("A.TXT") + dir.Read("B.TXT"), "ab");
}

TEST(OutputFile, AnInputIsNeverAnOutput) {
  ScratchDir dir;
  std::istringstream standardInput;
  std::ostringstream standardOutput;
  dir.Write("X.CMB", "listing");
  ASSERT_EQ(symlink("X.CMB", (dir / "LINK.TXT").c_str()), 0);
  // The record of files used lasts longer than the objects that opened them, so it is emptied
  // first and only this test's files count.
  ForgetFilesOfEarlierCommand();
  { InputFile in(dir / "X.CMB", standardInput); }  // read, then closed: still an input
  // Refused on construction, before the input could be overwritten.
  EXPECT_EQ(FailureOf([&] { OutputFile out(dir / "X.CMB", standardOutput); }),
            "the output is the input: " + (dir / "X.CMB"));
  { InputFile in(dir / "x.cmb", standardInput); }  // found whatever the case: named as given
  // The names differ but the link leads to the input, so the message gives both.
  EXPECT_EQ(FailureOf([&] { OutputFile out(dir / "LINK.TXT", standardOutput); }),
            "the output " + (dir / "LINK.TXT") + " is the input: " + (dir / "X.CMB"));
  // Two outputs of one file at once, by a link.
  {
    OutputFile first(dir / "NEW.TXT", standardOutput);
    // NEW.TXT has not been committed, so the link points to a name that does not exist yet; the
    // clash must be found all the same.
    ASSERT_EQ(symlink("NEW.TXT", (dir / "ALSO.TXT").c_str()), 0);
    EXPECT_EQ(FailureOf([&] { OutputFile second(dir / "ALSO.TXT", standardOutput); }),
              "the output is written twice, also as " + (dir / "NEW.TXT") + ": " +
                  (dir / "ALSO.TXT"));
  }
  EXPECT_TRUE(SameFile(dir / "LINK.TXT", dir / "X.CMB"));
  // NEW.TXT was never placed, and a missing file is not the same as an existing one.
  EXPECT_FALSE(SameFile(dir / "NEW.TXT", dir / "X.CMB"));
  // Keeps this test's names from affecting later tests in the same process.
  ForgetFilesOfEarlierCommand();
  EXPECT_EQ(dir.Read("X.CMB"), "listing");
}

TEST(InputFile, LinesAndWholeInputsHaveLimits) {
  std::istringstream standardInput("short\n" + std::string(100, 'x') + "\nlast");
  InputFile in("-", standardInput);
  std::string line;
  ASSERT_TRUE(in.ReadLine(line, 10));
  EXPECT_EQ(line, "short");
  // The second line has 100 characters against a limit of 10; the message counts lines from 1.
  EXPECT_EQ(FailureOf([&] { in.ReadLine(line, 10); }),
            "line 2 is longer than 10 bytes: standard input");

  std::istringstream lines("a\n\nb");
  InputFile two("-", lines);
  std::vector<std::string> got;
  while (two.ReadLine(line, 10)) got.push_back(line);
  // An empty line is returned as an empty string and does not end the loop, and a last line
  // without a line end still counts.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "", "b"}));

  std::istringstream big(std::string(2000, 'y'));
  InputFile whole("-", big);
  // 2000 bytes exceed the limit of 1000; the caller's own text opens the message.
  EXPECT_EQ(FailureOf([&] { whole.ReadAll(1000, "too long"); }), "too long: -");
}

}  // namespace
}  // namespace vortan::cli
