#pragma once
// Text files over POSIX descriptors. Reading goes 128 bytes at a time; writing collects text
// up to the next multiple of kWriteBufferSize in the file before it goes to the system, so a
// long listing costs a few thousand writes rather than millions, each of whole pages of the
// file after the first, and the bytes that reach the file are the same. A long text goes to
// the system from the caller's memory, in the same pieces, without a copy. Text still in
// a buffer is written out before any other file is created or a record is written (see
// WriteOutBeforeOtherFiles), so the disk receives everything in the order the program wrote
// it, and at the run-time error exit (FlushAll). Failures are error numbers in IoResult;
// while IoResult is non-zero, reads and writes do nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/char_source.h"
#include "runtime/host_file.h"

namespace vortan {

class TextFile : public CharSource {
 public:
  enum class Mode { Closed, Reading, Writing };
  TextFile();
  ~TextFile() override;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  Mode State() const { return mode_; }
  /// A character device gets its text at every write, not when the buffer fills.
  bool IsDevice() const { return device_; }
  int Peek() override;
  void Advance() override;
  /// Returns how much of the text was taken up to the end of the piece whose write to the
  /// system failed (IoResult is then set), else the whole length.
  std::size_t Write(std::string_view cp437);
  /// Write(cp437), except that the end of the text that waits for the next piece is not
  /// copied into the buffer: the file keeps pointing at it, and the caller leaves that text
  /// as it is until ReleaseKeptText says otherwise or another write, flush or close on the
  /// file (which takes kept text into the buffer first). The bytes and the pieces are
  /// those of Write.
  std::size_t WriteKeepingText(std::string_view cp437);
  /// Takes kept text into the buffer when some of it lies in [begin, end), so that the
  /// caller may change that memory; none of it goes to the system.
  void ReleaseKeptText(const char* begin, const char* end);
  /// Write(cp437), then Write of CR LF.
  void WriteLine(std::string_view cp437);
  /// Writes out the buffer (also done when it fills and at close).
  void FlushBuffer();
  /// Writes out every open text file's buffer (the run-time error exit does this).
  static void FlushAll();
  /// Writes out every open text file's buffer before something else goes to the disk; false,
  /// with IoResult set, when one of them fails (the other operation must then not be done).
  /// Nothing is done while a failure is pending.
  static bool WriteOutBeforeOtherFiles();

  static constexpr std::size_t kReadBlockSize = 128;
  static constexpr std::size_t kWriteBufferSize = 65536;

 private:
  friend void OpenHostTextForReading(TextFile&, const std::string&);
  friend void CreateText(TextFile&, std::string_view, bool);
  friend void CloseText(TextFile&);
  void Fill();
  int fd_ = -1;
  Mode mode_ = Mode::Closed;
  unsigned char buffer_[kWriteBufferSize];
  std::size_t pos_ = 0, end_ = 0;
  // Writing: the buffer goes out when pos_ reaches limit_, where the file reaches the next
  // multiple of kWriteBufferSize; offset_ is the file offset of buffer_[0].
  std::size_t limit_ = kWriteBufferSize;
  std::uint64_t offset_ = 0;
  void WritePiece(const char* text, std::size_t size);
  // Text of WriteKeepingText that follows the buffer's: the caller's memory, in order.
  static constexpr int kMaxKept = 16;
  struct Kept {
    const char* text;
    std::size_t size;
  };
  Kept kept_[kMaxKept];
  int keptCount_ = 0;
  std::size_t keptSize_ = 0;  // pos_ + keptSize_ stays below limit_
  void TakeKeptText();
  bool atEnd_ = false;
  RoomAhead room_;  // disk room ahead of the writes of a file created here
  bool device_ = false;  // a character device gets the buffer after every write
  TextFile* nextOpen_ = nullptr;  // registry of open files for FlushAll
  TextFile* prevOpen_ = nullptr;
  void Register();
  void Unregister();
};

/// Names are cut to 79 characters. A file that is open is closed first.
void OpenTextForReading(TextFile& file, std::string_view name);
/// The same for a host path taken as it is (no cut, no drive, no case-blind look-up), for the
/// companion commands; an empty path is standard input.
void OpenHostTextForReading(TextFile& file, const std::string& hostPath);
/// Creates the file, or empties it; forThisRun: with the lock of CreateHostFileForThisRun, so
/// that no other run writes it at the same time.
void CreateText(TextFile& file, std::string_view name, bool forThisRun = false);
/// Error 103 when the file is not open.
void CloseText(TextFile& file);
/// Writes text (error 105 when not open for writing).
void WriteText(TextFile& file, std::string_view cp437);
/// WriteText, and how much of the text was taken up to the end of the piece whose write to
/// the system failed (IoResult then set), else its whole length: of a long text written at
/// once, the part whose write made the failure known, as if it had been written in parts.
std::size_t WriteTextUntilFailure(TextFile& file, std::string_view cp437);
/// Writes text and CR LF.
void WriteLine(TextFile& file, std::string_view cp437 = {});

}  // namespace vortan
