// Text files: operations on closed files, the write buffer and when it goes out, reading to
// the end, a pending failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST_F(FilesTest, KeptTextGoesOutAsCopiedTextWould) {
  // WriteKeepingText leaves the end of its text in the caller's memory until a piece takes
  // it: the same bytes in the same pieces as Write, whatever comes in between. Texts are
  // overwritten as soon as the file may no longer need them, so that a file still pointing
  // at one would write the wrong bytes.
  constexpr std::size_t kBlock = TextFile::kWriteBufferSize;
  enum class Kind { Keep, Copy, Line, Release, Records };
  struct Step {
    Kind kind;
    std::size_t size;
  };
  std::vector<Step> steps = {
      {Kind::Keep, 1000},     {Kind::Keep, 30000}, {Kind::Keep, kBlock},  // ends a piece
      {Kind::Copy, 10},       {Kind::Keep, 2 * kBlock + 7},                // two pieces
      {Kind::Line, 5},        {Kind::Keep, 3},     {Kind::Release, 0},     // the last one
      {Kind::Keep, 40000},    {Kind::Records, 0},  {Kind::Keep, kBlock - 1},
      {Kind::Keep, 1},        {Kind::Keep, 500},
  };
  for (int i = 0; i < 40; ++i) steps.push_back({Kind::Keep, 100});  // more than are kept
  steps.push_back({Kind::Keep, kBlock});
  steps.push_back({Kind::Keep, 20});

  TextFile kept, copied;
  CreateText(kept, "KEPT.CMB");
  CreateText(copied, "COPIED.CMB");
  ASSERT_EQ(TakeIoResult(), 0);
  RecordFile records;
  std::vector<std::string> texts;  // the caller's memory, one text a step
  texts.reserve(steps.size());
  std::size_t firstNeeded = 0;     // texts before it may be overwritten
  auto overwriteBefore = [&](std::size_t end) {
    for (; firstNeeded < end; ++firstNeeded) texts[firstNeeded].assign(texts[firstNeeded].size(), '#');
  };
  std::string expected;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::string t(steps[i].size, ' ');
    for (std::size_t j = 0; j < t.size(); ++j) t[j] = static_cast<char>('A' + (i + j) % 26);
    texts.push_back(t);
    const std::uintmax_t before = fs::file_size("KEPT.CMB");
    switch (steps[i].kind) {
      case Kind::Keep:
        EXPECT_EQ(kept.WriteKeepingText(texts.back()), t.size());
        WriteText(copied, t);
        // Once a piece went out, only this text's end may still be kept.
        if (fs::file_size("KEPT.CMB") != before) overwriteBefore(i);
        break;
      case Kind::Copy:
        WriteText(kept, t);
        WriteText(copied, t);
        overwriteBefore(i + 1);
        break;
      case Kind::Line:
        WriteLine(kept, t);
        WriteLine(copied, t);
        t += "\r\n";
        overwriteBefore(i + 1);
        break;
      case Kind::Release:
        // The last text's memory is wanted back; its end goes into the buffer.
        kept.ReleaseKeptText(texts[i - 1].data(), texts[i - 1].data() + texts[i - 1].size());
        overwriteBefore(i + 1);
        break;
      case Kind::Records:
        // Creating another file writes out the text of both, kept or not.
        CreateRecordFile(records, "OUT.CBN", 4);
        overwriteBefore(i + 1);
        break;
    }
    expected += t;
    ASSERT_EQ(TakeIoResult(), 0);
    EXPECT_EQ(fs::file_size("KEPT.CMB"), fs::file_size("COPIED.CMB")) << "step " << i;
  }
  CloseText(kept);
  CloseText(copied);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile("COPIED.CMB"), expected);
  EXPECT_EQ(ReadHostFile("KEPT.CMB"), expected);

  // A short write inside a kept text: the same bytes stored, the same part of it taken.
  const std::string head(1000, 'h');
  const std::string t(3 * kBlock, 'a');
  for (const bool keep : {true, false}) {
    TextFile cut;
    CreateText(cut, keep ? "CUTKEPT.CMB" : "CUT.CMB");
    cut.WriteKeepingText(head);
    SetWriteBudgetForTesting(static_cast<long long>(kBlock + 100));
    const std::size_t taken = keep ? cut.WriteKeepingText(t) : WriteTextUntilFailure(cut, t);
    SetWriteBudgetForTesting(-1);
    EXPECT_EQ(taken, 2 * kBlock - head.size()) << keep;
    EXPECT_EQ(TakeIoResult(), 101);
    CloseText(cut);
    TakeIoResult();
  }
  EXPECT_EQ(ReadHostFile("CUTKEPT.CMB"), (head + t).substr(0, kBlock + 100));
  EXPECT_EQ(ReadHostFile("CUT.CMB"), (head + t).substr(0, kBlock + 100));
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
