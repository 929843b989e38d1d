// Opening, creating and writing host files: error numbers, the read-only rule, the name cut,
// short writes and full disks, the current directory.
#include <gtest/gtest.h>

#include "runtime/files_fixture.h"
#include "support/disk_room.h"

namespace vortan {
namespace {

// Drives the host file calls against real files in a scratch directory and checks the error number
// each step leaves. TakeIoResult is read after a step or a short group of steps, so that a number
// belongs to the calls just before it. What the calls did is then confirmed from outside, through
// the directory entries, file sizes and bytes on disk. Some tests make the disk fail on purpose,
// with a write budget, a full device or a process limit.
TEST_F(FilesTest, MissingFileIsTwoAndMissingDirectoryIsThree) {
  fs::create_directory("SUB");
  // The number depends on whether the directory part exists: SUB\NOFILE.DAT gives 2 because SUB is
  // there, SUB\NODIR\X.DAT gives 3. A drive prefix does not count as a missing directory.
  struct Case {
    const char* name;
    int number;
  } cases[] = {
      {"NOFILE.DAT", 2}, {"SUB\\NOFILE.DAT", 2}, {"C:NOFILE.DAT", 2},
      {"NODIR\\X.DAT", 3}, {"SUB\\NODIR\\X.DAT", 3},
  };
  for (const Case& c : cases) {
    TextFile text;
    OpenTextForReading(text, c.name);
    EXPECT_EQ(TakeIoResult(), c.number) << c.name;
    EXPECT_EQ(text.State(), TextFile::Mode::Closed);
    RecordFile records;
    OpenRecordFile(records, c.name, 288, true);
    EXPECT_EQ(TakeIoResult(), c.number) << c.name;
    EXPECT_FALSE(records.IsOpen());
  }
  // Creating needs the directory only.
  TextFile text;
  CreateText(text, "NODIR\\X.CMB");
  EXPECT_EQ(TakeIoResult(), 3);
  RecordFile records;
  CreateRecordFile(records, "NODIR\\X.CBN", 1800);
  EXPECT_EQ(TakeIoResult(), 3);
  CreateRecordFile(records, "SUB", 1800);  // a directory cannot become a file
  EXPECT_EQ(TakeIoResult(), 5);
  OpenTextForReading(text, "SUB");
  EXPECT_EQ(TakeIoResult(), 5);
}

TEST_F(FilesTest, ReadOnlyFileRefusesReadWriteOpenAndCreate) {
  WriteHostFile("FRAME.F3F", std::string(288 * 2, '\x11'));
  WriteHostFile("LIST.CMB", "old");
  fs::permissions("FRAME.F3F", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions("LIST.CMB", fs::perms::owner_read);

  RecordFile records;
  // Without the last argument the open asks for writing too, so it fails here, while the same file
  // opens below with true.
  OpenRecordFile(records, "FRAME.F3F", 288);
  EXPECT_EQ(TakeIoResult(), 5);
  EXPECT_FALSE(records.IsOpen());
  // The other case must still find FRAME.F3F, and the refusal must come before any truncation, or
  // the 576 bytes (two records of 288) would be lost.
  CreateRecordFile(records, "frame.f3f", 288);
  EXPECT_EQ(TakeIoResult(), 5);
  EXPECT_EQ(fs::file_size("FRAME.F3F"), 576u);  // not truncated

  // Opened for reading alone it can be read, and a write to it is refused.
  OpenRecordFile(records, "FRAME.F3F", 288, true);
  ASSERT_EQ(TakeIoResult(), 0);
  std::array<unsigned char, 288> buffer{};
  SeekRecord(records, 1);
  ReadRecord(records, buffer.data());
  EXPECT_EQ(TakeIoResult(), 0);
  // The buffer started as zeros, so 0x11 in its last byte shows that a whole record was read.
  EXPECT_EQ(buffer[287], 0x11);
  WriteRecord(records, buffer.data());
  EXPECT_EQ(TakeIoResult(), 5);
  EXPECT_TRUE(records.IsOpen());
  CloseRecordFile(records);
  EXPECT_EQ(TakeIoResult(), 0);

  TextFile text;
  CreateText(text, "LIST.CMB");
  EXPECT_EQ(TakeIoResult(), 5);
  EXPECT_EQ(text.State(), TextFile::Mode::Closed);
  EXPECT_EQ(ReadHostFile("LIST.CMB"), "old");
  OpenTextForReading(text, "LIST.CMB");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(text.Peek(), 'o');
}

TEST_F(FilesTest, NamesAreCutToSeventyNineCharacters) {
  std::string base(79, 'N');
  TextFile text;
  // The full name has 83 characters, so the cut removes exactly the extension and the entry on
  // disk is the 79 N's alone.
  CreateText(text, base + ".CMB");
  WriteText(text, "x");
  CloseText(text);
  ASSERT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(Entries(), std::set<std::string>{base});

  RecordFile records;
  // This name differs only after character 79, so it is cut to the same name and opens the file
  // made above.
  OpenRecordFile(records, base + "-whatever-follows", 1, true);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_TRUE(records.IsOpen());
}

TEST_F(FilesTest, CreatingReplacesAFileWhoseNameDiffersInCase) {
  WriteHostFile("LIST.CMB", "old listing");
  WriteHostFile("FRAME.CBN", std::string(3600, 'x'));
  TextFile text;
  CreateText(text, "list.cmb");
  WriteText(text, "new");
  CloseText(text);
  RecordFile records;
  CreateRecordFile(records, "Frame.Cbn", 1800);
  CloseRecordFile(records);
  EXPECT_EQ(TakeIoResult(), 0);
  // Each existing entry keeps its own spelling. Had case mattered, there would be four entries.
  EXPECT_EQ(Entries(), (std::set<std::string>{"FRAME.CBN", "LIST.CMB"}));
  EXPECT_EQ(ReadHostFile("LIST.CMB"), "new");
  EXPECT_EQ(fs::file_size("FRAME.CBN"), 0u);
}

TEST_F(FilesTest, ShortWritesGiveError101AndKeepEarlierBytes) {
  TextFile text;
  CreateText(text, "OUT.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  // Only 200 of the 300 characters can reach the disk. The repeating digits would reveal bytes
  // lost or moved among those kept.
  SetWriteBudgetForTesting(200);
  std::string content;
  for (int i = 0; i < 300; ++i) content += static_cast<char>('0' + i % 10);
  WriteText(text, content);
  CloseText(text);  // the buffer goes out
  EXPECT_EQ(TakeIoResult(), 101);
  EXPECT_EQ(ReadHostFile("OUT.CMB"), content.substr(0, 200));

  RecordFile records;
  CreateRecordFile(records, "OUT.CBN", 288);
  ASSERT_EQ(TakeIoResult(), 0);
  std::array<char, 288> record{};
  record.fill('r');
  // The first record takes 288 of the 400 bytes, leaving 112 for the second, which fails but keeps
  // those 112 in the file.
  SetWriteBudgetForTesting(400);
  WriteRecord(records, record.data());
  EXPECT_EQ(TakeIoResult(), 0);
  WriteRecord(records, record.data());
  EXPECT_EQ(TakeIoResult(), 101);
  EXPECT_TRUE(records.IsOpen());
  EXPECT_EQ(ReadHostFile("OUT.CBN"), std::string(400, 'r'));
}

TEST_F(FilesTest, FullDiskAndFileSizeLimitAreError101) {
  TextFile text;
  CreateText(text, "/dev/full");  // a character device: written at every write
  ASSERT_EQ(TakeIoResult(), 0);
  WriteText(text, "x");
  EXPECT_EQ(TakeIoResult(), 101);
  CloseText(text);
  // Discards whatever number the close left, so that it cannot be mistaken for a result of the
  // next part.
  TakeIoResult();

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error instead.
  auto* savedHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. The first record ends at
  // 600, the second would end at 1200.
  limited.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RecordFile records;
  CreateRecordFile(records, "BIG.CBN", 600);
  std::array<char, 600> record{};
  WriteRecord(records, record.data());
  int first = TakeIoResult();
  WriteRecord(records, record.data());  // would pass the limit
  int second = TakeIoResult();
  // The limit covers the whole process, so it is lifted before the results are checked and any
  // failure is reported.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 101);
}

// Files that grow past the first step of room taken ahead: the same bytes, and none of the
// room left beyond their ends once closed, or once destroyed without a close as at the end
// of a run that fails; a file size limit still fails the write where the limit is.
TEST_F(FilesTest, LargeFilesKeepNoDiskRoomBeyondTheirEnds) {
  // A little over 9 MiB of numbered lines of varying length, so that a misplaced or repeated piece
  // shows in the comparison.
  std::string text;
  for (int line = 0; text.size() < 9u << 20; ++line)
    text += "BARRA " + std::to_string(line) +
            std::string(static_cast<std::size_t>(line % 97), '-') + "\r\n";
  // Whether this file system takes room ahead at all, and so whether it was taken here.
  const int probe = open("PROBE.TMP", O_WRONLY | O_CREAT, 0644);
  // FALLOC_FL_KEEP_SIZE reserves 1 MiB without changing the file's size. Where the file system
  // refuses, the check that room was taken is skipped.
  const bool roomAhead = probe >= 0 && fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  if (probe >= 0) close(probe);
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "destroyed");
    {
      TextFile listing;
      CreateText(listing, "BIG.CMB");
      // The odd piece size keeps the joins between pieces from settling on round buffer
      // boundaries.
      for (std::size_t at = 0; at < text.size(); at += 70001)
        WriteText(listing, std::string_view(text).substr(at, 70001));
      ASSERT_EQ(TakeIoResult(), 0);
      if (roomAhead) {
        EXPECT_GT(DiskBeyondTheData("BIG.CMB"), 1 << 20) << "no room was taken";
      }
      RecordFile records;
      CreateRecordFile(records, "BIG.CBN", 1800);
      for (std::size_t at = 0; at + 1800 <= text.size(); at += 64800) {
        // Rounds the last piece down to whole records: with 5000 bytes left, 3600 are written. The
        // loop condition guarantees at least one record.
        const std::size_t size = std::min<std::size_t>(64800, text.size() - at) / 1800 * 1800;
        WriteRecordBytesAt(records, static_cast<std::int64_t>(at), text.data() + at, size,
                           nullptr, 0);
      }
      // On the second pass only the destructors at the end of this block can write out the pending
      // text and give back the room.
      if (closed) {
        CloseText(listing);
        CloseRecordFile(records);
        ASSERT_EQ(TakeIoResult(), 0);
      }
    }
    EXPECT_EQ(ReadHostFile("BIG.CMB"), text);
    EXPECT_EQ(ReadHostFile("BIG.CBN"), text.substr(0, text.size() / 1800 * 1800));
    // Allows 4096 bytes of slack, because file systems hand out space in whole blocks.
    EXPECT_LE(DiskBeyondTheData("BIG.CMB"), 4096);
    EXPECT_LE(DiskBeyondTheData("BIG.CBN"), 4096);
  }

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* savedHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 6u << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  TextFile listing;
  CreateText(listing, "LIMIT.CMB");
  WriteText(listing, text);
  // Taken before the close, so the error must come from the write itself.
  const int error = TakeIoResult();
  CloseText(listing);
  TakeIoResult();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(error, 101);
  EXPECT_EQ(ReadHostFile("LIMIT.CMB"), text.substr(0, 6u << 20));
  EXPECT_LE(DiskBeyondTheData("LIMIT.CMB"), 4096);
}

/// Whether the file system here takes disk room beyond a file's end (a probe file of 1 MiB).
bool TakesRoomAhead() {
  const int probe = open("PROBE.TMP", O_WRONLY | O_CREAT, 0644);
  const bool roomAhead = probe >= 0 && fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  if (probe >= 0) close(probe);
  return roomAhead;
}

// A write that finds the disk full gives back the room open files hold beyond their ends
// first: here the room another open file took, while both stay open.
TEST_F(FilesTest, AFullDiskTakesBackTheRoomHeldAheadBeforeTheWriteFails) {
  if (!TakesRoomAhead()) GTEST_SKIP() << "this file system takes no room ahead";
  RecordFile records;
  CreateRecordFile(records, "BIG.CBN", 1800);
  const std::string block(5u << 20, 'x');
  ASSERT_EQ(WriteRecordBytesAt(records, 0, block.data(), block.size(), nullptr, 0).error, 0);
  ASSERT_GT(DiskBeyondTheData("BIG.CBN"), 1 << 20) << "no room was taken";
  TextFile full;
  CreateText(full, "/dev/full");  // a write to it finds no room, always
  WriteText(full, "x");
  EXPECT_EQ(TakeIoResult(), 101);
  EXPECT_LE(DiskBeyondTheData("BIG.CBN"), 4096) << "the room was kept";
  EXPECT_FALSE(GiveBackAllRoomAhead()) << "room is still held";
  CloseText(full);
  CloseRecordFile(records);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile("BIG.CBN"), block);
}

// Room taken again after a full disk gave it back is given back again at the next one.
TEST_F(FilesTest, RoomTakenAgainAfterAFullDiskIsGivenBackAtTheNext) {
  if (!TakesRoomAhead()) GTEST_SKIP() << "this file system takes no room ahead";
  RecordFile records;
  CreateRecordFile(records, "BIG.CBN", 1800);
  const std::string block(5u << 20, 'x');
  TextFile full;
  CreateText(full, "/dev/full");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const std::size_t at = static_cast<std::size_t>(round) * block.size();
    ASSERT_EQ(WriteRecordBytesAt(records, at, block.data(), block.size(), nullptr, 0).error, 0);
    ASSERT_GT(DiskBeyondTheData("BIG.CBN"), 1 << 20) << "no room was taken";
    WriteText(full, "x");
    EXPECT_EQ(TakeIoResult(), 101);
    EXPECT_LE(DiskBeyondTheData("BIG.CBN"), 4096) << "the room was kept";
  }
  CloseText(full);
  CloseRecordFile(records);
  EXPECT_EQ(TakeIoResult(), 0);
}

// The listing's lock: the file is kept as it is when another run holds it, and the lock
// outlasts the file's close until the next such file is created.
TEST_F(FilesTest, AFileCreatedForThisRunIsLockedAndRefusedWhileAnotherHoldsIt) {
  const auto lockedElsewhere = [](const char* name) {
    const int fd = open(name, O_RDONLY);
    const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    return locked;
  };
  WriteHostFile("HELD.CMB", "another run's listing");
  const int other = open("HELD.CMB", O_RDONLY);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  TextFile listing;
  CreateText(listing, "HELD.CMB", true);
  EXPECT_EQ(TakeIoResult(), 5);
  EXPECT_EQ(LastFailedOpen().hostPath, "HELD.CMB");
  EXPECT_EQ(LastFailedOpen().why, "another run is writing it");
  EXPECT_EQ(ReadHostFile("HELD.CMB"), "another run's listing");
  close(other);

  CreateText(listing, "HELD.CMB", true);
  ASSERT_EQ(TakeIoResult(), 0);
  WriteText(listing, "this run's");
  CloseText(listing);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile("HELD.CMB"), "this run's");
  EXPECT_TRUE(lockedElsewhere("HELD.CMB")) << "the lock went with the close";
  CreateText(listing, "NEXT.CMB", true);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_FALSE(lockedElsewhere("HELD.CMB"));
  EXPECT_TRUE(lockedElsewhere("NEXT.CMB"));
  CloseText(listing);
  // A device is written without a lock.
  CreateText(listing, "/dev/null", true);
  EXPECT_EQ(TakeIoResult(), 0);
  CloseText(listing);
}

TEST_F(FilesTest, LinksToOneFileAreTheSameFile) {
  WriteHostFile("A.F3F", "a");
  WriteHostFile("B.F3F", "a");
  fs::create_hard_link("A.F3F", "HARD");
  fs::create_symlink("A.F3F", "SOFT");
  const HostFileLook a = LookAtFile("A.F3F");
  EXPECT_TRUE(a.SameFileAs(LookAtFile("hard")));  // names found whatever their case
  EXPECT_TRUE(a.SameFileAs(LookAtFile("SOFT")));
  EXPECT_FALSE(a.SameFileAs(LookAtFile("B.F3F")));
  EXPECT_FALSE(LookAtFile("NONE").SameFileAs(LookAtFile("NOTHING")));
}

TEST_F(FilesTest, ChangeDirectory) {
  fs::create_directories("Work/Deep");
  WriteHostFile("PLAIN.TXT", "");
  // An empty path or a bare drive, in either case, succeeds and leaves the directory as it was.
  ChangeDirectory("");
  ChangeDirectory("C:");
  ChangeDirectory("d:");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(fs::current_path(), dir_);

  // The drive is dropped, backslashes separate, and the names match Work and Deep despite their
  // case.
  ChangeDirectory("C:WORK\\deep");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(fs::current_path(), dir_ / "Work" / "Deep");
  ChangeDirectory("..\\..");
  EXPECT_EQ(fs::current_path(), dir_);

  ChangeDirectory("NOWHERE");
  EXPECT_EQ(TakeIoResult(), 3);
  // An existing file that is not a directory gives 3, just like a missing name.
  ChangeDirectory("PLAIN.TXT");
  EXPECT_EQ(TakeIoResult(), 3);
  // Cut to 127 characters: what follows is never seen.
  std::string path = "Work/";
  // Each "./" stays in place, so 5 + 61 x 2 = 127 characters still lead to Work. Uncut, NOWHERE
  // would give 3.
  for (int i = 0; i < 61; ++i) path += "./";
  ASSERT_EQ(path.size(), 127u);
  ChangeDirectory(path + "NOWHERE");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(fs::current_path(), dir_ / "Work");
}

}  // namespace
}  // namespace vortan
