// Files of records: reads past the end, partial records, runs of records.
#include <gtest/gtest.h>

#include "runtime/files_fixture.h"

namespace vortan {
namespace {

TEST_F(FilesTest, RecordsBeyondTheEnd) {
  RecordFile file;
  CreateRecordFile(file, "OUT.CBN", 10);
  ASSERT_EQ(TakeIoResult(), 0);
  std::array<unsigned char, 10> record{};
  record.fill(0xAB);

  SeekRecord(file, 3);  // beyond the end: allowed
  EXPECT_EQ(TakeIoResult(), 0);
  ReadRecord(file, record.data());
  EXPECT_EQ(TakeIoResult(), 100);
  EXPECT_EQ(record[0], 0xAB);  // nothing was there to read

  SeekRecord(file, 3);
  WriteRecord(file, record.data());
  EXPECT_EQ(TakeIoResult(), 0);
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
  RecordsMoved read = ReadRecordsAt(file, 1, 6, got.data());
  EXPECT_EQ(read.records, 3);  // records 1, 2, 3; record 4 is short
  EXPECT_EQ(read.error, 100);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(got.substr(0, 300), bytes.substr(100, 300));
  read = ReadRecordsAt(file, 0, 4, got.data());
  EXPECT_EQ(read.records, 4);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(got.substr(0, 400), bytes);
  CloseRecordFile(file);
  EXPECT_EQ(ReadRecordsAt(file, 0, 1, got.data()).error, 103);
  EXPECT_EQ(IoResult, 0);

  // A write that runs into a full disk stores what fits, like the writes one by one.
  RecordFile out;
  CreateRecordFile(out, "RUN.CBN", 100);
  ASSERT_EQ(TakeIoResult(), 0);
  SetWriteBudgetForTesting(250);
  const RecordsMoved written = WriteRecordsAt(out, 1, 4, bytes.data());
  EXPECT_EQ(written.records, 2);
  EXPECT_EQ(written.error, 101);
  EXPECT_EQ(IoResult, 0);
  // Record 0 is a hole of zero bytes before the first record written.
  EXPECT_EQ(ReadHostFile("RUN.CBN"), std::string(100, '\0') + bytes.substr(0, 250));
}

}  // namespace
}  // namespace vortan
