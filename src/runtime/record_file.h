#pragma once
// Files of fixed-size records, unbuffered: every read or write goes straight to the system.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
  int fd_ = -1;
  std::size_t recordSize_ = 0;
  std::int64_t position_ = 0;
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

/// The fault seam for tests: when set, a write to any file stores at most this many more bytes
/// in all, as on a disk that fills up. Negative: no limit.
void SetWriteBudgetForTesting(long long bytes);

}  // namespace vortan
