// Outputs written atomically, "-" for the standard streams, inputs found case-blind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "companion/command.h"
#include "companion/input_file.h"
#include "companion/output_file.h"
#include "support/scratch_dir.h"

namespace vortan::companion {
namespace {

using vortan::testing::ScratchDir;

// Turns an expected exception into text that can be compared. A normal return gives "no failure",
// so a missing error shows up as a mismatch; exceptions of other types pass through and fail the
// test.
std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& e) {
    return e.what();
  }
  return "no failure";
}

TEST(OutputFile, AppearsWholeAtCommitAndNotAtAllOtherwise) {
  ScratchDir dir;
  // Takes the place of the standard output and must stay empty as long as a real file name is
  // given.
  std::ostringstream standardOutput;
  {
    OutputFile out(dir / "OUT.TXT", standardOutput);
    out.Write("first ");
    out.Write(std::string(1 << 19, 'x'));  // past the buffer
    // The temporary's own name is left open, but it must not end in OUT.TXT, since the search
    // would find that as well.
    EXPECT_EQ(dir.Listing().find("OUT.TXT\n"), std::string::npos) << "only the temporary";
    out.Commit();
  }
  EXPECT_EQ(dir.Listing(), "OUT.TXT\n");
  EXPECT_EQ(dir.Read("OUT.TXT").size(), 6u + (1 << 19));

  // Left without Commit (a failure further on): the old file stays, no temporary is left.
  {
    // Leaving the block without Commit runs only the destructor, which has to remove the
    // temporary.
    OutputFile out(dir / "OUT.TXT", standardOutput);
    out.Write("second");
  }
  EXPECT_EQ(dir.Listing(), "OUT.TXT\n");
  // "first " and "second" are both six characters long, so these six tell which of the two writes
  // is in the file.
  EXPECT_EQ(dir.Read("OUT.TXT").substr(0, 6), "first ");
  EXPECT_EQ(standardOutput.str(), "");
}

TEST(OutputFile, ReplacedFileKeepsItsPermissions) {
  ScratchDir dir;
  std::ostringstream standardOutput;
  dir.Write("KEEP.TXT", "old");
  // A new file commonly gets 0644, so 0640 shows that the mode was carried over from the old file.
  ASSERT_EQ(chmod((dir / "KEEP.TXT").c_str(), 0640), 0);
  OutputFile out(dir / "KEEP.TXT", standardOutput);
  out.Write("new");
  out.Commit();
  struct stat st {};
  ASSERT_EQ(stat((dir / "KEEP.TXT").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions with the set-id and sticky bits.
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

TEST(OutputFile, NamesThatCannotBeWritten) {
  ScratchDir dir;
  std::ostringstream standardOutput;
  // Nothing is written here: the failure has to come from the constructor, before a caller has
  // produced any output.
  auto open = [&](const std::string& name) {
    return FailureOf([&] { OutputFile out(name, standardOutput); });
  };
  EXPECT_EQ(open(dir / "no/such/dir/X.pdf"),
            "cannot create (no such file or directory): " + (dir / "no/such/dir/X.pdf"));
  EXPECT_EQ(open(dir.path()), "cannot write (is a directory): " + dir.path());
  EXPECT_EQ(dir.Listing(), "");
}

TEST(InputFile, FoundWhateverTheCaseAndClearWhenNot) {
  ScratchDir dir;
  std::istringstream standardInput("from stdin");
  dir.Write("PORT1.CMB", "listing");
  InputFile found(dir / "port1.cmb", standardInput);
  // The path is the name found on disk, not the spelling that was asked for.
  EXPECT_EQ(found.path(), dir / "PORT1.CMB");
  EXPECT_EQ(found.ReadAll(), "listing");

  InputFile dash("-", standardInput);
  EXPECT_EQ(dash.ReadAll(), "from stdin");

  auto open = [&](const std::string& name) {
    return FailureOf([&] { InputFile in(name, standardInput); });
  };
  EXPECT_EQ(open(dir / "PORT2.CMB"),
            "cannot open (no such file or directory): " + (dir / "PORT2.CMB"));
  EXPECT_EQ(open(dir.path()), "cannot read (is a directory): " + dir.path());
}

}  // namespace
}  // namespace vortan::companion

namespace vortan::companion {
namespace {

TEST(OutputFile, PipesAreWrittenAndSymbolicLinksKept) {
  // A named pipe stands for /dev/null and the other devices: written into, never replaced.
  ScratchDir dir;
  std::ostringstream standardOutput;
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
  std::string received;
  // Opening a named pipe blocks until the other end is open too, so reading needs a thread of its
  // own. It reads until the writing end is closed.
  std::thread reader([&] {
    std::ifstream in(dir / "PIPE", std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  {
    OutputFile out(dir / "PIPE", standardOutput);
    out.Write("into the pipe, never over it");
    out.Commit();
  }
  // The received text may be looked at only after the join, when the thread has finished changing
  // it.
  reader.join();
  EXPECT_EQ(received, "into the pipe, never over it");
  struct stat st {};
  ASSERT_EQ(lstat((dir / "PIPE").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced by a file";
  // Removed so that the listing at the end holds just the link and its target.
  ASSERT_EQ(unlink((dir / "PIPE").c_str()), 0);

  dir.Write("REAL.TXT", "old");
  // The target is a relative name, resolved from the directory of the link and not from the
  // working directory.
  ASSERT_EQ(symlink("REAL.TXT", (dir / "LINK.TXT").c_str()), 0);
  OutputFile out(dir / "LINK.TXT", standardOutput);
  out.Write("new");
  out.Commit();
  // lstat looks at the link itself; stat would follow it and report a regular file in either case.
  ASSERT_EQ(lstat((dir / "LINK.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.Read("REAL.TXT"), "new");
  EXPECT_EQ(dir.Listing(), "LINK.TXT\nREAL.TXT\n");
}

}  // namespace
}  // namespace vortan::companion
