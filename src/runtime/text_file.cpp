#include "runtime/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/error_numbers.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"

namespace vortan {

namespace {

TextFile* openFiles = nullptr;  // head of the list of open text files

// An empty name stands for the standard input or output; a copy of the descriptor is
// taken so that closing the file leaves the standard one open.
int OpenStandard(int standardFd) {
  int fd = fcntl(standardFd, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) SetIoResult(ErrorNumberFromErrno(errno));
  return fd;
}

bool IsCharacterDevice(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

TextFile::TextFile() = default;

TextFile::~TextFile() {
  if (mode_ == Mode::Closed) return;
  // Best effort only: a destructor has no caller to report a failure to.
  if (mode_ == Mode::Writing && keptCount_ != 0 && IoResult == 0) TakeKeptText();
  if (mode_ == Mode::Writing && pos_ > 0 && IoResult == 0) {
    std::size_t written = 0;
    WriteToFile(fd_, buffer_, pos_, -1, written);
  }
  if (mode_ == Mode::Writing) room_.GiveBack(fd_);
  close(fd_);
  Unregister();
}

void TextFile::Register() {
  // The run-time error exit writes out what the open files hold.
  SetExitFlush(&TextFile::FlushAll);
  nextOpen_ = openFiles;
  prevOpen_ = nullptr;
  if (openFiles != nullptr) openFiles->prevOpen_ = this;
  openFiles = this;
}

void TextFile::Unregister() {
  if (prevOpen_ != nullptr)
    prevOpen_->nextOpen_ = nextOpen_;
  else if (openFiles == this)
    openFiles = nextOpen_;
  if (nextOpen_ != nullptr) nextOpen_->prevOpen_ = prevOpen_;
  nextOpen_ = prevOpen_ = nullptr;
}

void TextFile::FlushAll() {
  if (IoResult != 0) return;
  // One file that fails does not keep the others' text from their files.
  std::int16_t firstError = 0;
  for (TextFile* f = openFiles; f != nullptr; f = f->nextOpen_) {
    f->FlushBuffer();
    if (firstError == 0) firstError = IoResult;
    IoResult = 0;
  }
  IoResult = firstError;
}

bool TextFile::WriteOutBeforeOtherFiles() {
  if (IoResult != 0) return true;
  for (TextFile* f = openFiles; f != nullptr; f = f->nextOpen_) {
    f->FlushBuffer();
    if (IoResult != 0) return false;
  }
  return true;
}

void TextFile::Fill() {
  pos_ = end_ = 0;
  ssize_t n;
  do {
    n = read(fd_, buffer_, kReadBlockSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetIoResult(ErrorNumberFromErrno(errno));
    n = 0;
  }
  end_ = static_cast<std::size_t>(n);
  if (end_ == 0) atEnd_ = true;
}

int TextFile::Peek() {
  if (IoResult != 0) return kEndOfFileChar;
  if (mode_ != Mode::Reading) {
    SetIoResult(104);
    return kEndOfFileChar;
  }
  if (pos_ == end_ && !atEnd_) Fill();
  if (pos_ == end_) return kEndOfFileChar;
  return buffer_[pos_];  // a Ctrl-Z here is the end too, and Advance never passes it
}

void TextFile::Advance() {
  if (Peek() != kEndOfFileChar) ++pos_;
}

std::size_t TextFile::Write(std::string_view cp437) {
  if (IoResult != 0) return 0;
  if (mode_ != Mode::Writing) {
    SetIoResult(105);
    return 0;
  }
  if (keptCount_ != 0) TakeKeptText();
  std::size_t taken = 0;
  while (taken < cp437.size()) {
    const std::size_t room = limit_ - pos_;
    const std::size_t left = cp437.size() - taken;
    if (left < room) {
      std::memcpy(buffer_ + pos_, cp437.data() + taken, left);
      pos_ += left;
      taken = cp437.size();
      break;
    }
    // The text fills the buffer: what is in it and the text up to the limit go out together,
    // straight from the text.
    WritePiece(cp437.data() + taken, room);
    taken += room;
    if (IoResult != 0) return taken;
  }
  if (device_) FlushBuffer();
  return cp437.size();
}

std::size_t TextFile::WriteKeepingText(std::string_view cp437) {
  if (IoResult != 0) return 0;
  if (mode_ != Mode::Writing) {
    SetIoResult(105);
    return 0;
  }
  if (device_) return Write(cp437);
  std::size_t taken = 0;
  while (taken < cp437.size()) {
    const std::size_t room = limit_ - pos_ - keptSize_;
    const std::size_t left = cp437.size() - taken;
    if (left < room) {
      if (keptCount_ == kMaxKept) TakeKeptText();
      kept_[keptCount_++] = {cp437.data() + taken, left};
      keptSize_ += left;
      break;
    }
    WritePiece(cp437.data() + taken, room);
    taken += room;
    if (IoResult != 0) return taken;
  }
  return cp437.size();
}

void TextFile::TakeKeptText() {
  for (int i = 0; i < keptCount_; ++i) {
    std::memcpy(buffer_ + pos_, kept_[i].text, kept_[i].size);
    pos_ += kept_[i].size;
  }
  keptCount_ = 0;
  keptSize_ = 0;
}

void TextFile::ReleaseKeptText(const char* begin, const char* end) {
  for (int i = 0; i < keptCount_; ++i) {
    const char* text = kept_[i].text;
    if (text < end && text + kept_[i].size > begin) {
      TakeKeptText();
      return;
    }
  }
}

void TextFile::WritePiece(const char* text, std::size_t size) {
  // The buffer, the kept text and this piece of the text, in one call.
  WritePart parts[2 + kMaxKept];
  int count = 0;
  if (pos_ > 0) parts[count++] = {buffer_, pos_};
  for (int i = 0; i < keptCount_; ++i) parts[count++] = {kept_[i].text, kept_[i].size};
  parts[count++] = {text, size};
  static_assert(2 + kMaxKept <= kMaxWriteParts);
  room_.Before(fd_, static_cast<std::int64_t>(offset_),
               static_cast<std::int64_t>(offset_ + pos_ + keptSize_ + size));
  std::size_t written = 0;
  const int error = count == 1 ? WriteToFile(fd_, text, size, -1, written)
                               : WritePartsToFile(fd_, parts, count, -1, written);
  offset_ += written;
  pos_ = 0;
  keptCount_ = 0;
  keptSize_ = 0;
  limit_ = kWriteBufferSize - static_cast<std::size_t>(offset_ % kWriteBufferSize);
  if (error != 0) SetIoResult(error);
}

void TextFile::WriteLine(std::string_view cp437) {
  if (keptCount_ != 0 && IoResult == 0 && mode_ == Mode::Writing) TakeKeptText();
  // A line that fits in what is left of the buffer, the usual case, in one copy.
  if (IoResult == 0 && mode_ == Mode::Writing && !device_ &&
      cp437.size() + 2 < limit_ - pos_) {
    if (!cp437.empty()) std::memcpy(buffer_ + pos_, cp437.data(), cp437.size());
    pos_ += cp437.size();
    buffer_[pos_++] = '\r';
    buffer_[pos_++] = '\n';
    return;
  }
  Write(cp437);
  Write("\r\n");
}

void TextFile::FlushBuffer() {
  if (mode_ == Mode::Writing && keptCount_ != 0 && IoResult == 0) TakeKeptText();
  if (mode_ != Mode::Writing || pos_ == 0 || IoResult != 0) return;
  room_.Before(fd_, static_cast<std::int64_t>(offset_), static_cast<std::int64_t>(offset_ + pos_));
  std::size_t written = 0;
  int error = WriteToFile(fd_, buffer_, pos_, -1, written);
  offset_ += written;
  pos_ = 0;
  limit_ = kWriteBufferSize - static_cast<std::size_t>(offset_ % kWriteBufferSize);
  if (error != 0) SetIoResult(error);
}

void OpenTextForReading(TextFile& file, std::string_view name) {
  OpenHostTextForReading(file, HostFileName(name));
}

void OpenHostTextForReading(TextFile& file, const std::string& host) {
  if (file.mode_ != TextFile::Mode::Closed) CloseText(file);
  file.fd_ = host.empty() ? OpenStandard(STDIN_FILENO) : OpenHostFile(host, O_RDONLY);
  if (file.fd_ < 0) return;
  file.mode_ = TextFile::Mode::Reading;
  file.pos_ = file.end_ = 0;
  file.keptCount_ = 0;
  file.keptSize_ = 0;
  file.atEnd_ = false;
  file.room_ = RoomAhead();
  file.device_ = IsCharacterDevice(file.fd_);
  file.Register();
}

void CreateText(TextFile& file, std::string_view name, bool forThisRun) {
  if (file.mode_ != TextFile::Mode::Closed) CloseText(file);
  if (!TextFile::WriteOutBeforeOtherFiles()) return;
  std::string host = HostFileName(name);
  file.fd_ = host.empty()  ? OpenStandard(STDOUT_FILENO)
             : forThisRun ? CreateHostFileForThisRun(host)
                          : OpenHostFile(host, O_WRONLY | O_CREAT | O_TRUNC);
  if (file.fd_ < 0) return;
  file.mode_ = TextFile::Mode::Writing;
  file.pos_ = file.end_ = 0;
  file.keptCount_ = 0;
  file.keptSize_ = 0;
  {
    // The standard output may already be some way into its file.
    const off_t at = lseek(file.fd_, 0, SEEK_CUR);
    file.offset_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    file.limit_ = TextFile::kWriteBufferSize -
                  static_cast<std::size_t>(file.offset_ % TextFile::kWriteBufferSize);
  }
  file.atEnd_ = false;
  // Room ahead only for a file of its own: the standard output's file may be another's too.
  file.room_ = RoomAhead();
  if (!host.empty()) file.room_.Begin(file.fd_);
  file.device_ = IsCharacterDevice(file.fd_);
  file.Register();
}

void CloseText(TextFile& file) {
  if (file.mode_ == TextFile::Mode::Closed) {
    SetIoResult(103);
    return;
  }
  file.FlushBuffer();
  if (file.mode_ == TextFile::Mode::Writing) file.room_.GiveBack(file.fd_);
  int result = close(file.fd_);
  int error = errno;
  file.fd_ = -1;
  if (result != 0 && error != EINTR)
    SetIoResult(ErrorNumberFromErrno(error, file.mode_ == TextFile::Mode::Writing));
  file.mode_ = TextFile::Mode::Closed;
  file.pos_ = file.end_ = 0;
  file.keptCount_ = 0;
  file.keptSize_ = 0;
  file.Unregister();
}

void WriteText(TextFile& file, std::string_view cp437) { file.Write(cp437); }

std::size_t WriteTextUntilFailure(TextFile& file, std::string_view cp437) {
  return file.Write(cp437);
}

void WriteLine(TextFile& file, std::string_view cp437) { file.WriteLine(cp437); }

}  // namespace vortan
