// Text files, files of records, DOS-style names and the I/O result, in a fresh temporary
// directory per test (which is also the current directory while the test runs).
#include <fcntl.h>
#include <signal.h>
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
#include "runtime/record_file.h"
#include "runtime/text_file.h"

namespace vortan {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected contents
// fails instead of throwing.
std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the content is in the file before the test's next statement, and
// an existing file is replaced.
void WriteHostFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// "Runtime error NNN at SSSS:OOOO." with upper-case hexadecimal digits.
bool IsErrorMessage(const std::string& message, const std::string& digits) {
  std::string head = "Runtime error " + digits + " at ";
  if (message.size() != head.size() + 10 || message.compare(0, head.size(), head) != 0)
    return false;
  for (std::size_t i = head.size(); i < message.size(); ++i) {
    char c = message[i];
    // For "002" the head is 21 characters and the whole message 31. Positions count from the end
    // of the head: 4 is the colon, 9 the full stop, and the rest are hexadecimal digits.
    std::size_t at = i - head.size();
    bool ok = at == 4   ? c == ':'
              : at == 9 ? c == '.'
                        : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

// Tests here depend on three things shared by the process: the current directory, IoResult and the
// write budget. SetUp and TearDown both reset the last two, so a test that ends early cannot pass
// a pending error or a small budget to the next one.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vortan-files-XXXXXX";
    // The assertion ends SetUp when no directory could be made, before the current directory is
    // touched.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
    IoResult = 0;
    SetWriteBudgetForTesting(-1);
  }
  void TearDown() override {
    SetWriteBudgetForTesting(-1);
    IoResult = 0;
    // The current directory must be outside dir_ before dir_ is removed, or the next SetUp would
    // start from a deleted directory.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::set<std::string> Entries(const fs::path& where = ".") const {
    std::set<std::string> names;
    // Sorted by the set, so comparisons do not depend on the order in which the host lists the
    // directory.
    for (const auto& e : fs::directory_iterator(where)) names.insert(e.path().filename());
    return names;
  }
  fs::path dir_, previous_;
};

// A missing last part is 2, and a missing directory anywhere before it is 3. Text files and files
// of records must agree on this, so each name is tried with both.
TEST_F(FilesTest, MissingFileIsTwoAndMissingDirectoryIsThree) {
  fs::create_directory("SUB");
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
    // TakeIoResult returns the number and clears it; a number left pending would stop the
    // operations that follow.
    EXPECT_EQ(TakeIoResult(), c.number) << c.name;
    EXPECT_EQ(text.State(), TextFile::Mode::Closed);
    RecordFile records;
    OpenRecordFile(records, c.name, 288, true);
    EXPECT_EQ(TakeIoResult(), c.number) << c.name;
    EXPECT_FALSE(records.IsOpen());
  }
  // Creating needs the directory only.
  TextFile text;
  // The file itself need not exist here, so only the directory can be missing and the number is 3
  // rather than 2.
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
  // The host applies these permission bits to an ordinary user but lets root write all the same,
  // so the expected refusals need an ordinary user.
  fs::permissions("FRAME.F3F", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions("LIST.CMB", fs::perms::owner_read);

  RecordFile records;
  // Without the last argument the file is opened for reading and writing, which its permissions
  // forbid.
  OpenRecordFile(records, "FRAME.F3F", 288);
  EXPECT_EQ(TakeIoResult(), 5);
  EXPECT_FALSE(records.IsOpen());
  // The lower-case name finds FRAME.F3F. The refusal must come before any truncation, so the 576
  // bytes of two records survive.
  CreateRecordFile(records, "frame.f3f", 288);
  EXPECT_EQ(TakeIoResult(), 5);
  EXPECT_EQ(fs::file_size("FRAME.F3F"), 576u);  // not truncated

  // Opened for reading alone it can be read, and a write to it is refused.
  OpenRecordFile(records, "FRAME.F3F", 288, true);
  ASSERT_EQ(TakeIoResult(), 0);
  std::array<unsigned char, 288> buffer{};
  // Records are numbered from 0, so record 1 is the second and last, bytes 288 to 575.
  SeekRecord(records, 1);
  ReadRecord(records, buffer.data());
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(buffer[287], 0x11);
  // A refused write reports 5 through the I/O result but leaves the file open, and it must still
  // be closed.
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

TEST_F(FilesTest, RecordsBeyondTheEnd) {
  RecordFile file;
  CreateRecordFile(file, "OUT.CBN", 10);
  ASSERT_EQ(TakeIoResult(), 0);
  std::array<unsigned char, 10> record{};
  record.fill(0xAB);

  // With records of 10 bytes, record 3 starts at byte 30 of a file that is still empty.
  SeekRecord(file, 3);  // beyond the end: allowed
  EXPECT_EQ(TakeIoResult(), 0);
  ReadRecord(file, record.data());
  EXPECT_EQ(TakeIoResult(), 100);
  EXPECT_EQ(record[0], 0xAB);  // nothing was there to read

  SeekRecord(file, 3);
  WriteRecord(file, record.data());
  EXPECT_EQ(TakeIoResult(), 0);
  // 30 bytes of gap and 10 of record make 40; the gap reads back as zero bytes.
  EXPECT_EQ(fs::file_size("OUT.CBN"), 40u);
  record.fill(0xCD);
  WriteRecord(file, record.data());  // the position advanced to record 4
  EXPECT_EQ(TakeIoResult(), 0);
  std::string bytes = ReadHostFile("OUT.CBN");
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(bytes.substr(0, 30), std::string(30, '\0'));
  EXPECT_EQ(bytes.substr(30, 10), std::string(10, '\xAB'));
  EXPECT_EQ(bytes.substr(40, 10), std::string(10, '\xCD'));

  SeekRecord(file, 3);
  ReadRecord(file, record.data());
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(record[9], 0xAB);
  CloseRecordFile(file);
  EXPECT_EQ(TakeIoResult(), 0);
}

// The file has 388 bytes: record 0 whole and 100 bytes of record 1. The bytes that exist are
// delivered, up to index 99, although the read reports 100, and a later seek and read work
// normally.
TEST_F(FilesTest, PartialRecordIsErrorHundredAndKeepsTheFileOpen) {
  WriteHostFile("SHORT.F3F", std::string(288, 'a') + std::string(100, 'b'));
  RecordFile file;
  OpenRecordFile(file, "SHORT.F3F", 288);
  ASSERT_EQ(TakeIoResult(), 0);
  std::array<char, 288> record{};
  SeekRecord(file, 1);
  ReadRecord(file, record.data());
  EXPECT_EQ(TakeIoResult(), 100);
  EXPECT_EQ(record[99], 'b');
  EXPECT_EQ(record[100], '\0');
  EXPECT_TRUE(file.IsOpen());
  SeekRecord(file, 0);
  ReadRecord(file, record.data());
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(record[287], 'a');
}

TEST_F(FilesTest, RunsOfRecordsReportWhereOneByOneWouldFailAndLeaveIoResultAlone) {
  // Records 0..3 whole and 50 bytes of record 4, each record a different letter.
  std::string bytes;
  for (char c : std::string("abcd")) bytes += std::string(100, c);
  WriteHostFile("RUN.F3F", bytes + std::string(50, 'e'));
  RecordFile file;
  OpenRecordFile(file, "RUN.F3F", 100, true);
  ASSERT_EQ(TakeIoResult(), 0);
  std::string got(600, '\0');
  // Six records are asked for from record 1 on, but the file ends at byte 450: records 1 to 3 are
  // whole, and only 50 bytes of record 4 exist.
  RecordsMoved read = ReadRecordsAt(file, 1, 6, got.data());
  EXPECT_EQ(read.records, 3);  // records 1, 2, 3; record 4 is short
  EXPECT_EQ(read.error, 100);
  // The run functions return their error in the result, so the caller decides what to do with it
  // and the shared I/O result stays 0.
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(got.substr(0, 300), bytes.substr(100, 300));
  read = ReadRecordsAt(file, 0, 4, got.data());
  EXPECT_EQ(read.records, 4);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(got.substr(0, 400), bytes);
  CloseRecordFile(file);
  // A closed file is reported the same way: 103 in the result, nothing in IoResult.
  EXPECT_EQ(ReadRecordsAt(file, 0, 1, got.data()).error, 103);
  EXPECT_EQ(IoResult, 0);

  // A write that runs into a full disk stores what fits, like the writes one by one.
  RecordFile out;
  CreateRecordFile(out, "RUN.CBN", 100);
  ASSERT_EQ(TakeIoResult(), 0);
  // Of the 250 bytes allowed, two records take 200 and the third gets 50, so two count as written
  // and the file ends in a partial record. The gap before record 1 uses none of the budget.
  SetWriteBudgetForTesting(250);
  const RecordsMoved written = WriteRecordsAt(out, 1, 4, bytes.data());
  EXPECT_EQ(written.records, 2);
  EXPECT_EQ(written.error, 101);
  EXPECT_EQ(IoResult, 0);
  // Record 0 is a hole of zero bytes before the first record written.
  EXPECT_EQ(ReadHostFile("RUN.CBN"), std::string(100, '\0') + bytes.substr(0, 250));
}

// Three numbers are kept apart: 103 for a file that is not open, 104 for reading a file not open
// for reading, and 105 for writing one not open for writing. Writing to a closed text file is
// therefore 105, while closing it is 103.
TEST_F(FilesTest, OperationsOnFilesThatAreNotOpen) {
  RecordFile records;
  std::array<char, 8> record{};
  SeekRecord(records, 0);
  EXPECT_EQ(TakeIoResult(), 103);
  ReadRecord(records, record.data());
  EXPECT_EQ(TakeIoResult(), 103);
  WriteRecord(records, record.data());
  EXPECT_EQ(TakeIoResult(), 103);
  CloseRecordFile(records);
  EXPECT_EQ(TakeIoResult(), 103);

  TextFile text;
  CloseText(text);
  EXPECT_EQ(TakeIoResult(), 103);
  WriteText(text, "x");
  EXPECT_EQ(TakeIoResult(), 105);

  // A failed open whose result was taken: reading the file all the same is 104.
  OpenTextForReading(text, "MISSING.DAT");
  EXPECT_EQ(TakeIoResult(), 2);
  // Peek returns the end character besides setting the error, so a reading loop ends even if
  // nobody looks at the I/O result.
  EXPECT_EQ(text.Peek(), kEndOfFileChar);
  EXPECT_EQ(TakeIoResult(), 104);

  CreateText(text, "OUT.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  // The wrong direction on an open file gives the same 104 and does no harm to it: "ok" is still
  // written afterwards.
  EXPECT_EQ(text.Peek(), kEndOfFileChar);
  EXPECT_EQ(TakeIoResult(), 104);
  WriteText(text, "ok");
  CloseText(text);
  EXPECT_EQ(TakeIoResult(), 0);
  OpenTextForReading(text, "OUT.CMB");
  WriteText(text, "x");
  EXPECT_EQ(TakeIoResult(), 105);
  CloseText(text);
  // The first close succeeds, and the second finds the file closed and leaves 103.
  CloseText(text);
  EXPECT_EQ(TakeIoResult(), 103);
}

TEST_F(FilesTest, NamesAreCutToSeventyNineCharacters) {
  // The 79 letters fill the whole limit, so ".CMB" is cut off and the file is called by the
  // letters alone. The longer name below is cut to the same 79 and finds it.
  std::string base(79, 'N');
  TextFile text;
  CreateText(text, base + ".CMB");
  WriteText(text, "x");
  CloseText(text);
  ASSERT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(Entries(), std::set<std::string>{base});

  RecordFile records;
  OpenRecordFile(records, base + "-whatever-follows", 1, true);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_TRUE(records.IsOpen());
}

TEST_F(FilesTest, TextGoesOutWhenTheBufferFillsAndBeforeOtherFilesAreWritten) {
  // Sizes are derived from the buffer's own constant, so the test stays valid if the constant
  // changes.
  constexpr std::size_t kBlock = TextFile::kWriteBufferSize;
  TextFile text;
  CreateText(text, "OUT.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  WriteText(text, std::string(kBlock - 3, 'a'));
  // WriteLine adds CR and LF: kBlock - 3 characters, the letter and these two make exactly kBlock.
  WriteLine(text, "b");  // fills the buffer exactly
  EXPECT_EQ(fs::file_size("OUT.CMB"), kBlock);
  WriteLine(text);
  WriteText(text, std::string(200, 'c'));
  EXPECT_EQ(fs::file_size("OUT.CMB"), kBlock);
  // Creating a file of records, and writing a record, push the pending text out first.
  RecordFile records;
  CreateRecordFile(records, "OUT.CBN", 4);
  // The empty line's CR LF and the 200 letters were waiting, 202 bytes in all. The "d" written
  // next makes 203 once the record is written.
  EXPECT_EQ(fs::file_size("OUT.CMB"), kBlock + 202);
  WriteText(text, "d");
  WriteRecord(records, "rrrr");
  EXPECT_EQ(fs::file_size("OUT.CMB"), kBlock + 203);
  WriteText(text, "e");
  CloseText(text);
  EXPECT_EQ(TakeIoResult(), 0);
  std::string expected = std::string(kBlock - 3, 'a') + "b\r\n\r\n" + std::string(200, 'c') + "de";
  EXPECT_EQ(ReadHostFile("OUT.CMB"), expected);  // and no Ctrl-Z at the end
}

TEST_F(FilesTest, TextGoesOutInPiecesEndingAtMultiplesOfTheBufferSize) {
  constexpr std::size_t kBlock = TextFile::kWriteBufferSize;
  // Neighbouring bytes differ and each step starts at another letter, so lost or shifted text
  // shows in the final comparison.
  auto text = [](std::size_t size, char first) {
    std::string t(size, ' ');
    for (std::size_t i = 0; i < size; ++i) t[i] = static_cast<char>(first + i % 23);
    return t;
  };
  // After a piece that ends elsewhere (text written out before a file of records), the
  // next one ends at the next multiple; a long text goes out in whole pieces at once, and
  // what is left of it waits in the buffer.
  struct Step {
    std::size_t textSize;
    std::size_t sizeAfter;  // the file's size after the step
  } steps[] = {
      {1000, 1000},                       // then a file of records is created
      {kBlock - 1001, 1000},              // one byte short of the multiple
      {1, kBlock},
      {3 * kBlock + 10, 4 * kBlock},      // three whole pieces and ten bytes
      {kBlock - 11, 4 * kBlock},
      {2, 5 * kBlock},                    // ends a piece, one byte waits
  };
  TextFile file;
  CreateText(file, "OUT.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  std::string expected;
  RecordFile records;
  // The totals written are 1000, kBlock - 1, kBlock, 4 * kBlock + 10, 5 * kBlock - 1 and 5 *
  // kBlock + 1. After the first step, the file holds the largest multiple of kBlock not above the
  // total, but never fewer than the 1000 bytes already out.
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const std::string t = text(steps[i].textSize, static_cast<char>('A' + i));
    WriteText(file, t);
    expected += t;
    // This creation, not the text's own size, sends the first 1000 bytes out, so the next piece is
    // kBlock - 1000 bytes long.
    if (i == 0) CreateRecordFile(records, "OUT.CBN", 4);
    ASSERT_EQ(TakeIoResult(), 0);
    EXPECT_EQ(fs::file_size("OUT.CMB"), steps[i].sizeAfter) << "step " << i;
  }
  CloseText(file);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile("OUT.CMB"), expected);

  // A short write inside a long text keeps exactly the bytes that went through.
  TextFile cut;
  CreateText(cut, "CUT.CMB");
  WriteText(cut, "head");
  // "head" is still in the buffer, so its four bytes count against the budget too, and kBlock + 96
  // bytes of the long text go through.
  SetWriteBudgetForTesting(static_cast<long long>(kBlock + 100));
  const std::string t = text(3 * kBlock, 'a');
  WriteText(cut, t);
  EXPECT_EQ(TakeIoResult(), 101);
  CloseText(cut);
  // Whatever the close reports is discarded; the bytes in the file are what counts here.
  TakeIoResult();
  EXPECT_EQ(ReadHostFile("CUT.CMB"), ("head" + t).substr(0, kBlock + 100));
}

TEST_F(FilesTest, ReadingStopsAtTheEndAndAtCtrlZ) {
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += static_cast<char>('A' + i % 26);
  // The 300 letters check that no byte is lost between refills. The case with 127 letters puts
  // Ctrl-Z at the 128th byte, and what follows it must stay unread.
  struct Case {
    std::string content, readable;
  } cases[] = {
      {"", ""},
      {longText, longText},  // across buffer refills
      {"AB\x1A" "CD", "AB"},
      {std::string(127, 'x') + "\x1A" + "after", std::string(127, 'x')},
      {"\x1A", ""},
  };
  for (const Case& c : cases) {
    WriteHostFile("IN.DAT", c.content);
    TextFile text;
    OpenTextForReading(text, "IN.DAT");
    ASSERT_EQ(TakeIoResult(), 0);
    std::string got;
    // The limit of 1000 ends the loop if the end is never reported; the longest readable text has
    // 300 characters.
    while (text.Peek() != kEndOfFileChar && got.size() < 1000) {
      got += static_cast<char>(text.Peek());
      text.Advance();
    }
    EXPECT_EQ(got, c.readable);
    text.Advance();  // the end is never consumed
    EXPECT_EQ(text.Peek(), kEndOfFileChar);
    EXPECT_EQ(TakeIoResult(), 0);
  }
}

TEST_F(FilesTest, PendingFailureStopsReadsAndWrites) {
  WriteHostFile("IN.DAT", "abc");
  TextFile in, out;
  OpenTextForReading(in, "IN.DAT");
  CreateText(out, "OUT.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  // A number set by hand stands for an earlier failure that nobody has taken yet.
  SetIoResult(106);
  EXPECT_EQ(in.Peek(), kEndOfFileChar);
  // Advance does nothing while the error is pending, which is why Peek still gives 'a' once it is
  // taken.
  in.Advance();
  // Text written during a pending failure is dropped, not kept for later: the file ends up with
  // "kept" alone.
  WriteText(out, "lost");
  EXPECT_EQ(TakeIoResult(), 106);
  EXPECT_EQ(in.Peek(), 'a');
  WriteText(out, "kept");
  CloseText(out);
  EXPECT_EQ(ReadHostFile("OUT.CMB"), "kept");
}

TEST_F(FilesTest, NamesAreFoundWhateverTheirCase) {
  fs::create_directory("Work");
  WriteHostFile("Work/Frame.F3F", std::string(288, '\x22'));
  WriteHostFile("a.txt", "lower");
  WriteHostFile("A.TXT", "upper");
  WriteHostFile("AÇO.DAT", "accents");

  // The drive is dropped, backslashes become slashes, and each part of the path is matched by
  // itself.
  EXPECT_EQ(HostPath("C:WORK\\frame.f3f"), "Work/Frame.F3F");
  EXPECT_EQ(HostPath("a.txt"), "a.txt");  // an exact match comes first
  EXPECT_EQ(HostPath("A.TXT"), "A.TXT");
  // Neither file has this exact spelling. 'A' is 0x41 and 'a' is 0x61, so A.TXT sorts first and is
  // taken.
  EXPECT_EQ(HostPath("a.Txt"), "A.TXT");  // otherwise the first in byte order
  EXPECT_EQ(HostPath("a\x87o.dat"), "AÇO.DAT");  // code page 437 "aço"
  // The directory takes its spelling on the host, while a last part that does not exist keeps the
  // spelling given, ready for creation.
  EXPECT_EQ(HostPath("work\\New.CBN"), "Work/New.CBN");
  EXPECT_EQ(HostPath("nodir\\New.CBN"), "nodir/New.CBN");
  EXPECT_EQ(HostPath(dir_.string() + "/work/FRAME.f3f"), dir_.string() + "/Work/Frame.F3F");

  RecordFile records;
  OpenRecordFile(records, "work\\FRAME.f3f", 288);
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
  EXPECT_EQ(Entries(), (std::set<std::string>{"FRAME.CBN", "LIST.CMB"}));
  EXPECT_EQ(ReadHostFile("LIST.CMB"), "new");
  EXPECT_EQ(fs::file_size("FRAME.CBN"), 0u);
}

TEST_F(FilesTest, ShortWritesGiveError101AndKeepEarlierBytes) {
  TextFile text;
  CreateText(text, "OUT.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  // The budget is set after the creation and limits the bytes that reach the host: 200 of the 300
  // characters.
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
  // The first record uses 288 of the 400 bytes, so the second gets only 112 through. It reports
  // 101, but those bytes stay in the file, which remains open.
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
  TakeIoResult();

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that can be turned into 101.
  auto* savedHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RecordFile records;
  CreateRecordFile(records, "BIG.CBN", 600);
  std::array<char, 600> record{};
  WriteRecord(records, record.data());
  // The first record ends at byte 600, under the limit of 1000; the second would end at 1200. Both
  // results are kept and judged only after the limit and the handler are restored, so the limit
  // covers nothing but these two writes.
  int first = TakeIoResult();
  WriteRecord(records, record.data());  // would pass the limit
  int second = TakeIoResult();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 101);
}

TEST_F(FilesTest, PendingTextReachesTheFileAtTheErrorExit) {
  TextFile listing, other;
  CreateText(listing, "LIST.CMB");
  CreateText(other, "OTHER.TXT");
  {
    // The object is destroyed at the end of this block, so the flush at the error exit must no
    // longer reach it.
    TextFile closedEarly;  // a file closed again leaves the list of open files
    CreateText(closedEarly, "EARLY.TXT");
    CloseText(closedEarly);
  }
  ASSERT_EQ(TakeIoResult(), 0);
  WriteLine(listing, "page 1");
  WriteText(other, "pending");
  // The eight bytes of the line are far from filling the buffer, so only the error exit can bring
  // them to the file.
  EXPECT_EQ(fs::file_size("LIST.CMB"), 0u);

  TextFile missing;
  OpenTextForReading(missing, "NOFILE.DAT");
  try {
    // The failed open left 2 in the I/O result, and IoCheck turns it into a RunEnd whose exit code
    // is the same number.
    IoCheck();
    FAIL() << "IoCheck returned";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::RunTimeError);
    EXPECT_EQ(end.exitCode, 2);
    EXPECT_TRUE(IsErrorMessage(end.message, "002")) << end.message;
  }
  // Both listings are complete although neither was closed, so the pending text went out before
  // the exception got here.
  EXPECT_EQ(ReadHostFile("LIST.CMB"), "page 1\r\n");
  EXPECT_EQ(ReadHostFile("OTHER.TXT"), "pending");
  EXPECT_EQ(IoResult, 2);  // the exit leaves the number for whoever looks
}

TEST_F(FilesTest, FlushAllWritesEveryOpenFile) {
  TextFile a, b;
  CreateText(a, "A.TXT");
  CreateText(b, "B.TXT");
  WriteText(a, "one");
  WriteText(b, "two");
  TextFile::FlushAll();
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile("A.TXT"), "one");
  EXPECT_EQ(ReadHostFile("B.TXT"), "two");
  // FlushAll leaves the files open with their positions kept, so this goes after "one".
  WriteText(a, "+");
  CloseText(a);
  EXPECT_EQ(ReadHostFile("A.TXT"), "one+");
}

TEST_F(FilesTest, RunTimeErrorMessageForm) {
  auto here = std::source_location::current();
  struct Case {
    int number;
    const char* digits;
  } cases[] = {{2, "002"}, {100, "100"}, {106, "106"}, {205, "205"}, {256 + 3, "003"}};
  // Numbers are padded to three digits, and only the low byte is shown: 259 becomes 003. The
  // address is checked for its form alone.
  for (const Case& c : cases) {
    std::string message = RunTimeErrorMessage(c.number, here);
    EXPECT_TRUE(IsErrorMessage(message, c.digits)) << message;
  }
}

TEST_F(FilesTest, ChangeDirectory) {
  fs::create_directories("Work/Deep");
  WriteHostFile("PLAIN.TXT", "");
  // An empty name or a drive alone changes nothing and is no error.
  ChangeDirectory("");
  ChangeDirectory("C:");
  ChangeDirectory("d:");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(fs::current_path(), dir_);

  ChangeDirectory("C:WORK\\deep");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(fs::current_path(), dir_ / "Work" / "Deep");
  ChangeDirectory("..\\..");
  EXPECT_EQ(fs::current_path(), dir_);

  // A missing directory and a plain file both give 3, and the current directory stays dir_, which
  // the last step relies on.
  ChangeDirectory("NOWHERE");
  EXPECT_EQ(TakeIoResult(), 3);
  ChangeDirectory("PLAIN.TXT");
  EXPECT_EQ(TakeIoResult(), 3);
  // Cut to 127 characters: what follows is never seen.
  std::string path = "Work/";
  // "Work/" has 5 characters and 61 times "./" adds 122, so the cut falls just before NOWHERE and
  // leaves a path that leads to Work.
  for (int i = 0; i < 61; ++i) path += "./";
  ASSERT_EQ(path.size(), 127u);
  ChangeDirectory(path + "NOWHERE");
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(fs::current_path(), dir_ / "Work");
}

TEST(DosNames, CodePage437AndUtf8) {
  // The bytes 87, A4 and 82 are ç, ñ and é in code page 437; the control code 01 passes through
  // unchanged.
  EXPECT_EQ(Cp437ToUtf8("A\x87\xA4o \x82\x01"), "Açño é\x01");
  EXPECT_EQ(Utf8ToCp437("Açño é\x01"), "A\x87\xA4o \x82\x01");
  // The two letters without a counterpart give one question mark each, not one per UTF-8 byte, and
  // the stray byte FF gives another.
  EXPECT_EQ(Utf8ToCp437("Ã€ \xFF"), "?? ?");  // no code page 437 form; malformed
  std::string all;
  // All byte values except 0 survive the round trip, so no two of them share a UTF-8 form.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

// A full disk is 101 only for a write; the same ENOSPC is 5 when not writing.
TEST(DosNames, ErrorNumbers) {
  struct Case {
    int error;
    bool writing;
    int number;
  } cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {ENAMETOOLONG, false, 3}, {EMFILE, false, 4},
      {ENFILE, false, 4}, {EACCES, false, 5},  {EPERM, false, 5},        {EISDIR, false, 5},
      {ENOSPC, true, 101}, {EFBIG, true, 101}, {EDQUOT, true, 101},      {ENOSPC, false, 5},
      {EROFS, true, 150}, {ENXIO, false, 152}, {EIO, false, 162},        {EPROTO, true, 162},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorNumberFromErrno(c.error, c.writing), c.number) << c.error;
}

}  // namespace
}  // namespace vortan
