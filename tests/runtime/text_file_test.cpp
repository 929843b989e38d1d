// Text files: operations on closed files, the write buffer and when it goes out, reading to
// the end, a pending failure.
#include <gtest/gtest.h>

#include "runtime/files_fixture.h"

namespace vortan {
namespace {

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
  EXPECT_EQ(text.Peek(), kEndOfFileChar);
  EXPECT_EQ(TakeIoResult(), 104);

  CreateText(text, "OUT.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(text.Peek(), kEndOfFileChar);
  EXPECT_EQ(TakeIoResult(), 104);
  WriteText(text, "ok");
  CloseText(text);
  EXPECT_EQ(TakeIoResult(), 0);
  OpenTextForReading(text, "OUT.CMB");
  WriteText(text, "x");
  EXPECT_EQ(TakeIoResult(), 105);
  CloseText(text);
  CloseText(text);
  EXPECT_EQ(TakeIoResult(), 103);
}

TEST_F(FilesTest, TextGoesOutWhenTheBufferFillsAndBeforeOtherFilesAreWritten) {
  constexpr std::size_t kBlock = TextFile::kWriteBufferSize;
  TextFile text;
  CreateText(text, "OUT.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  WriteText(text, std::string(kBlock - 3, 'a'));
  WriteLine(text, "b");  // fills the buffer exactly
  EXPECT_EQ(fs::file_size("OUT.CMB"), kBlock);
  WriteLine(text);
  WriteText(text, std::string(200, 'c'));
  EXPECT_EQ(fs::file_size("OUT.CMB"), kBlock);
  // Creating a file of records, and writing a record, push the pending text out first.
  RecordFile records;
  CreateRecordFile(records, "OUT.CBN", 4);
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
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const std::string t = text(steps[i].textSize, static_cast<char>('A' + i));
    WriteText(file, t);
    expected += t;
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
  SetWriteBudgetForTesting(static_cast<long long>(kBlock + 100));
  const std::string t = text(3 * kBlock, 'a');
  WriteText(cut, t);
  EXPECT_EQ(TakeIoResult(), 101);
  CloseText(cut);
  TakeIoResult();
  EXPECT_EQ(ReadHostFile("CUT.CMB"), ("head" + t).substr(0, kBlock + 100));
}

TEST_F(FilesTest, ReadingStopsAtTheEndAndAtCtrlZ) {
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += static_cast<char>('A' + i % 26);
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
  SetIoResult(106);
  EXPECT_EQ(in.Peek(), kEndOfFileChar);
  in.Advance();
  WriteText(out, "lost");
  EXPECT_EQ(TakeIoResult(), 106);
  EXPECT_EQ(in.Peek(), 'a');
  WriteText(out, "kept");
  CloseText(out);
  EXPECT_EQ(ReadHostFile("OUT.CMB"), "kept");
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
  WriteText(a, "+");
  CloseText(a);
  EXPECT_EQ(ReadHostFile("A.TXT"), "one+");
}

}  // namespace
}  // namespace vortan
