/*
 * Moves fixed-size records between memory and a file, each transfer aimed at an explicit byte
 * offset. SeekRecord, ReadRecord and WriteRecord share position_ and report through SetIoResult;
 * the functions ending in At take or compute their own offset and hand the error back in their
 * result. Each writer first has the text files write out their buffers, then tells room_ the byte
 * range it is about to fill, then writes. Without a successful open or create, the other calls
 * give error 103.
 */
#include "runtime/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/error_numbers.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace vortan {

RecordFile::~RecordFile() {
  if (fd_ < 0) return;
  // GiveBack needs the descriptor, so it comes before close. A failure of close goes unreported
  // here; CloseRecordFile reports it.
  room_.GiveBack(fd_);
  close(fd_);
}

void OpenRecordFile(RecordFile& file, std::string_view name, std::size_t recordSize,
                    bool readOnly) {
  if (file.IsOpen()) CloseRecordFile(file);
  // When the open fails, fd_ is negative, so the file counts as closed and later calls give 103.
  file.fd_ = OpenHostFile(HostFileName(name), readOnly ? O_RDONLY : O_RDWR);
  file.recordSize_ = recordSize;
  file.position_ = 0;
  file.room_ = RoomAhead();
}

void CreateRecordFile(RecordFile& file, std::string_view name, std::size_t recordSize) {
  if (file.IsOpen()) CloseRecordFile(file);
  // Text written before this reaches the disk first: a disk that is full fails there.
  if (!TextFile::WriteOutBeforeOtherFiles()) return;
  // A return above leaves file closed and any existing file of that name uncut, since O_TRUNC acts
  // only here.
  file.fd_ = OpenHostFile(HostFileName(name), O_RDWR | O_CREAT | O_TRUNC);
  file.recordSize_ = recordSize;
  file.position_ = 0;
  file.room_ = RoomAhead();
  if (file.fd_ >= 0) file.room_.Begin(file.fd_);
}

// The record is not checked against the file's length. The product wraps at 2^32: with 288-byte
// records, record 14913081 gives 4294967328, which becomes position 32.
void SeekRecord(RecordFile& file, std::int32_t record) {
  if (!file.IsOpen()) {
    SetIoResult(103);
    return;
  }
  // A file position is an unsigned 32-bit number of bytes.
  std::uint32_t position =
      static_cast<std::uint32_t>(record) * static_cast<std::uint32_t>(file.recordSize_);
  file.position_ = position;
}

// Loops because pread may return fewer bytes than asked. position_ moves by the bytes got, not by
// a whole record: with 100 of 288 bytes left it moves 100, the rest of the buffer keeps its old
// content, and the result is error 100.
void ReadRecord(RecordFile& file, void* record) {
  if (!file.IsOpen()) {
    SetIoResult(103);
    return;
  }
  char* bytes = static_cast<char*>(record);
  std::size_t got = 0;
  while (got < file.recordSize_) {
    ssize_t n = pread(file.fd_, bytes + got, file.recordSize_ - got,
                      static_cast<off_t>(file.position_ + static_cast<std::int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      file.position_ += static_cast<std::int64_t>(got);
      SetIoResult(ErrorNumberFromErrno(errno));
      return;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.position_ += static_cast<std::int64_t>(got);
  if (got < file.recordSize_) SetIoResult(100);
}

void WriteRecord(RecordFile& file, const void* record) {
  if (!file.IsOpen()) {
    SetIoResult(103);
    return;
  }
  if (!TextFile::WriteOutBeforeOtherFiles()) return;
  std::size_t written = 0;
  file.room_.Before(file.fd_, file.position_,
                    file.position_ + static_cast<std::int64_t>(file.recordSize_));
  int error = WriteToFile(file.fd_, record, file.recordSize_, file.position_, written);
  // Even after a failure the position follows the bytes stored, so it may end up inside a record.
  file.position_ += static_cast<std::int64_t>(written);
  if (error != 0) SetIoResult(error);
}

namespace {

std::int64_t RecordPosition(std::int32_t record, std::size_t size) {
  // As SeekRecord: a file position is an unsigned 32-bit number of bytes.
  return static_cast<std::uint32_t>(record) * static_cast<std::uint32_t>(size);
}

}  // namespace

RecordsMoved ReadRecordsAt(RecordFile& file, std::int32_t first, std::int32_t count,
                           void* records) {
  if (!file.IsOpen()) return {0, 103};
  if (count <= 0) return {};
  const std::size_t size = file.recordSize_;
  const std::int64_t start = RecordPosition(first, size);
  const std::size_t total = size * static_cast<std::size_t>(count);
  char* bytes = static_cast<char*>(records);
  std::size_t got = 0;
  int error = 0;
  while (got < total) {
    ssize_t n = pread(file.fd_, bytes + got, total - got,
                      static_cast<off_t>(start + static_cast<std::int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrorNumberFromErrno(errno);
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Incomplete records do not count: 700 bytes of 288-byte records give 2, though the 124 bytes
  // left over are in the buffer too. The record size must not be 0 here.
  const auto whole = static_cast<std::int32_t>(got / size);
  if (whole < count && error == 0) error = 100;
  return {whole, error};
}

RecordsMoved WriteRecordsAt(RecordFile& file, std::int32_t first, std::int32_t count,
                            const void* records) {
  if (!file.IsOpen()) return {0, 103};
  if (count <= 0) return {};
  if (!TextFile::WriteOutBeforeOtherFiles()) return {0, IoResult};
  const std::size_t size = file.recordSize_;
  const std::int64_t start = RecordPosition(first, size);
  std::size_t written = 0;
  file.room_.Before(file.fd_, start, start + static_cast<std::int64_t>(size) * count);
  const int error =
      WriteToFile(file.fd_, records, size * static_cast<std::size_t>(count), start, written);
  return {static_cast<std::int32_t>(written / size), error};
}

// The offset is used as it is, without the 32-bit wrap of RecordPosition.
BytesMoved WriteRecordBytesAt(RecordFile& file, std::int64_t offset, const void* first,
                              std::size_t firstSize, const void* second,
                              std::size_t secondSize) {
  if (!file.IsOpen()) return {0, 103};
  if (firstSize + secondSize == 0) return {};
  if (!TextFile::WriteOutBeforeOtherFiles()) return {0, IoResult};
  std::size_t written = 0;
  file.room_.Before(file.fd_, offset, offset + static_cast<std::int64_t>(firstSize + secondSize));
  const int error = WriteTwoToFile(file.fd_, first, firstSize, second, secondSize, offset, written);
  return {written, error};
}

void CloseRecordFile(RecordFile& file) {
  if (!file.IsOpen()) {
    SetIoResult(103);
    return;
  }
  file.room_.GiveBack(file.fd_);
  int result = close(file.fd_);
  int error = errno;
  // Cleared even when close fails, so that neither the destructor nor a reopening closes the same
  // number twice.
  file.fd_ = -1;
  if (result != 0 && error != EINTR) SetIoResult(ErrorNumberFromErrno(error, true));
}

}  // namespace vortan
