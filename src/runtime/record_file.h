#pragma once
// Files of fixed-size records, unbuffered: every read or write goes straight to the system.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/host_file.h"

namespace vortan {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  bool IsOpen() const { return fd_ >= 0; }

 private:
  friend void OpenRecordFile(RecordFile&, std::string_view, std::size_t, bool);
  friend void CreateRecordFile(RecordFile&, std::string_view, std::size_t);
  friend void SeekRecord(RecordFile&, std::int32_t);
  friend void ReadRecord(RecordFile&, void*);
  friend void WriteRecord(RecordFile&, const void*);
  friend void CloseRecordFile(RecordFile&);
  friend struct RecordsMoved ReadRecordsAt(RecordFile&, std::int32_t, std::int32_t, void*);
  friend struct BytesMoved WriteRecordBytesAt(RecordFile&, std::int64_t, const void*,
                                              std::size_t, const void*, std::size_t);
  friend struct RecordsMoved WriteRecordsAt(RecordFile&, std::int32_t, std::int32_t,
                                            const void*);
  int fd_ = -1;
  std::size_t recordSize_ = 0;
  std::int64_t position_ = 0;
  RoomAhead room_;  // disk room ahead of the writes of a file created here
};

/// Opens an existing file; readOnly opens it for reading alone (a read-only file then opens).
void OpenRecordFile(RecordFile& file, std::string_view name, std::size_t recordSize,
                    bool readOnly = false);
void CreateRecordFile(RecordFile& file, std::string_view name, std::size_t recordSize);
void SeekRecord(RecordFile& file, std::int32_t record);
/// Error 100 when fewer than the record size bytes are read.
void ReadRecord(RecordFile& file, void* record);
/// Error 101 when fewer bytes are written.
void WriteRecord(RecordFile& file, const void* record);
void CloseRecordFile(RecordFile& file);

/// What a run of records read or written at once came to: records, how many went whole;
/// error, the error number the record after them gives (ReadRecord's or WriteRecord's), or 0
/// when all of them went.
struct RecordsMoved {
  std::int32_t records = 0;
  int error = 0;
};
/// Records first .. first + count - 1 read into records in as few calls to the system as
/// the file allows. IoResult is left as it is: the caller reports the error when its turn
/// comes, as if the records had been read one by one. The file position is neither used nor
/// moved, so several threads may read one file at once.
RecordsMoved ReadRecordsAt(RecordFile& file, std::int32_t first, std::int32_t count,
                           void* records);
/// Records first .. first + count - 1 written from records at once; the bytes that reach the
/// file are those the writes one by one would leave, up to where the first one failed. Text
/// still in a buffer is written out first, as for WriteRecord (a failure there is in
/// IoResult and in error, with nothing written). IoResult is otherwise left as it is, and the
/// file position is neither used nor moved.
RecordsMoved WriteRecordsAt(RecordFile& file, std::int32_t first, std::int32_t count,
                            const void* records);
/// What WriteRecordBytesAt came to: the bytes stored, and the error of the write that stored
/// no more (0 when all of them went).
struct BytesMoved {
  std::size_t bytes = 0;
  int error = 0;
};
/// The bytes of consecutive records, which may begin and end inside a record, written at the
/// file offset: first, then second, in one call to the system where it takes them whole. As
/// WriteRecordsAt otherwise: pending text goes out first, IoResult is left as it is.
BytesMoved WriteRecordBytesAt(RecordFile& file, std::int64_t offset, const void* first,
                              std::size_t firstSize, const void* second,
                              std::size_t secondSize);

}  // namespace vortan
