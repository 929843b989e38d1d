#include "platform/batch_frontend.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/cp437.h"
#include "platform/process_signals.h"
#include "platform/run_end.h"

namespace vortan {

namespace {

/// Whether the log goes to the null device, where nothing written is kept.
bool GoesToNullDevice(std::FILE* log) {
  struct stat logStat {}, nullStat {};
  const int fd = log != nullptr ? fileno(log) : -1;
  return fd >= 0 && fstat(fd, &logStat) == 0 && S_ISCHR(logStat.st_mode) &&
         stat("/dev/null", &nullStat) == 0 && S_ISCHR(nullStat.st_mode) &&
         logStat.st_rdev == nullStat.st_rdev;
}

/// Whether the log goes to a regular file, which takes every write at once.
bool GoesToRegularFile(std::FILE* log) {
  struct stat logStat {};
  const int fd = log != nullptr ? fileno(log) : -1;
  return fd >= 0 && fstat(fd, &logStat) == 0 && S_ISREG(logStat.st_mode);
}

}  // namespace

BatchFrontend::BatchFrontend(int inputFd, std::FILE* log)
    : fd_(inputFd),
      log_(log),
      discarded_(GoesToNullDevice(log)),
      toRegularFile_(GoesToRegularFile(log)),
      keysFromFile_(isatty(inputFd) == 0) {
  if (toRegularFile_) pending_.reserve(2 * kLogPiece);
  InstallProcessSignalSetup();
}

namespace {

/// How the log writes each cell's character: a NUL as a blank, the printable ASCII ones as
/// themselves, the others in UTF-8 (at most 3 bytes: code page 437 stays in the first plane).
struct LoggedCharacter {
  char bytes[4];
  std::uint8_t length;
};

const std::array<LoggedCharacter, 256>& LoggedCharacters() {
  static const std::array<LoggedCharacter, 256> table = [] {
    std::array<LoggedCharacter, 256> t{};
    for (int ch = 0; ch < 256; ++ch) {
      std::string utf8;
      if (ch == '\0')
        utf8 = " ";
      else if (ch >= 0x20 && ch < 0x7F)
        utf8 = std::string(1, static_cast<char>(ch));
      else
        AppendUtf8(utf8, kCp437ToUnicode[static_cast<std::size_t>(ch)]);
      LoggedCharacter& c = t[static_cast<std::size_t>(ch)];
      utf8.copy(c.bytes, sizeof c.bytes);
      c.length = static_cast<std::uint8_t>(utf8.size());
    }
    return t;
  }();
  return table;
}

}  // namespace

namespace {

constexpr std::string_view kSnapshotHead = "--- screen ---\n";
constexpr std::string_view kSnapshotTail = "---\n";
// The most a row's text takes: 3 bytes a character, and the line end.
constexpr std::size_t kRowTextRoom = 4 * kScreenColumns + 1;

/// A row of the log: the row's characters without its trailing blank cells, in UTF-8, and
/// LF; the end of what it wrote into out (which has room for 4 bytes a cell and the LF).
char* RowText(const Cell* cells, char* out) {
  const std::array<LoggedCharacter, 256>& characters = LoggedCharacters();
  std::size_t length = kScreenColumns;
  while (length > 0 && BlankCell(cells[length - 1].ch)) --length;
  // Runs of printable ASCII, most of a screen, are their own bytes.
  auto plain = [](std::uint8_t ch) { return ch >= 0x20 && ch < 0x7F; };
  for (std::size_t i = 0; i < length;) {
    for (; i < length && plain(cells[i].ch); ++i) *out++ = static_cast<char>(cells[i].ch);
    for (; i < length && !plain(cells[i].ch); ++i) {
      const LoggedCharacter& c = characters[cells[i].ch];
      std::memcpy(out, c.bytes, sizeof c.bytes);
      out += c.length;
    }
  }
  *out++ = '\n';
  return out;
}

}  // namespace

std::string BatchFrontend::Snapshot(const TextScreen& screen) {
  // Every key wait of a batch run logs a screen, made in one string: each row without its
  // trailing blank cells, and no rows after the last one with text.
  char buffer[kSnapshotHead.size() + kScreenRows * kRowTextRoom];
  kSnapshotHead.copy(buffer, kSnapshotHead.size());
  char* out = buffer + kSnapshotHead.size();
  char* lastRowEnd = out;
  for (int row = 1; row <= kScreenRows; ++row) {
    char* const rowStart = out;
    out = RowText(&screen.At(1, row), out);
    if (out - rowStart > 1) lastRowEnd = out;
  }
  std::string snapshot(buffer, static_cast<std::size_t>(lastRowEnd - buffer));
  snapshot += kSnapshotTail;
  return snapshot;
}

void BatchFrontend::MakeSnapshot(const TextScreen& screen, std::string& snapshot) {
  // As Snapshot; a row whose characters are those of the last screen made keeps its text
  // (from one key wait to the next most rows stay as they were).
  snapshot.assign(kSnapshotHead);
  std::size_t lastRowEnd = snapshot.size();
  for (int row = 0; row < kScreenRows; ++row) {
    const Cell* const cells = &screen.At(1, row + 1);
    RowCache& cache = rows_[static_cast<std::size_t>(row)];
    // The cells are compared whole, colours and all: a row whose colours alone changed is
    // made again, to the same text.
    if (!cache.made || std::memcmp(cache.cells.data(), cells, sizeof cache.cells) != 0) {
      char text[kRowTextRoom];
      cache.text.assign(text, static_cast<std::size_t>(RowText(cells, text) - text));
      std::memcpy(cache.cells.data(), cells, sizeof cache.cells);
      cache.made = true;
    }
    snapshot += cache.text;
    if (cache.text.size() > 1) lastRowEnd = snapshot.size();
  }
  snapshot.resize(lastRowEnd);
  snapshot += kSnapshotTail;
}

void BatchFrontend::Present(const TextScreen& screen) { model_ = screen; }

void BatchFrontend::LogFailed(int error) {
  logFailed_ = true;
  pending_.clear();
  std::fprintf(stderr, "vortan-comb: warning: the log cannot be written (%s); the run goes on without it\n",
               std::strerror(error));
}

void BatchFrontend::WriteLog(std::string_view text) {
  if (logFailed_) return;
  const int fd = fileno(log_);
  if (fd < 0) {  // a stream of the program's own (a test's), which never waits
    std::fwrite(text.data(), 1, text.size(), log_);
    std::fflush(log_);
    return;
  }
  std::fflush(log_);
  if (toRegularFile_) {
    // Nothing to wait for: the text gathers in pieces of kLogPiece, written whole, and the
    // rest before the next read of the input and at the end of the run.
    pending_ += text;
    if (finished_ || pending_.size() >= kLogPiece) WritePendingLog();
    return;
  }
  // A reader that does not keep up fills a pipe, and a plain write would then wait for it
  // for ever, a termination signal included. So each piece is written once the log can take
  // it: PIPE_BUF bytes go into a pipe that polls writable without waiting. Once a signal has
  // come, what the log cannot take at once is dropped, and the run goes on to its end.
  while (!text.empty()) {
    const bool ending = TerminationSignalPending();
    pollfd fds[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    const int ready = poll(fds, !ending && SignalWakeFd() >= 0 ? 2 : 1, ending ? 0 : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    // No reader any more (a closed pipe), or no file.
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return LogFailed((fds[0].revents & POLLNVAL) != 0 ? EBADF : EPIPE);
    if ((fds[0].revents & POLLOUT) == 0) {  // woken by a signal: looked at above
      if (!TerminationSignalPending()) DrainSignalWake();
      continue;
    }
    const ssize_t n = write(fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) continue;
    if (n < 0) return LogFailed(errno);
    if (n == 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void BatchFrontend::WritePendingLog() {
  if (pending_.empty() || logFailed_) return;
  std::string_view text = pending_;
  const int fd = fileno(log_);
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A log that takes no more (a full disk): the run goes on without it.
    if (n <= 0) return LogFailed(n < 0 ? errno : ENOSPC);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  pending_.clear();
}

BatchFrontend::~BatchFrontend() { WritePendingLog(); }

void BatchFrontend::LogScreenIfChanged() {
  if (discarded_) return;  // screens nobody can read are not made
  MakeSnapshot(model_, snapshot_);
  if (snapshot_ == lastSnapshot_) return;
  WriteLog(snapshot_);
  std::swap(snapshot_, lastSnapshot_);
}

void BatchFrontend::Sleep(int milliseconds) {
  if (milliseconds >= 500) LogScreenIfChanged();
}

void BatchFrontend::LineInput(bool active) {
  lineInput_ = active;
  lineLogged_ = false;
}

int BatchFrontend::ReadByte() {
  while (pos_ >= end_) {
    if (ended_) return -1;
    // A signal that comes after this test and before the read would be lost in a read that
    // waits for ever; the wake-up pipe makes the wait return instead.
    if (TerminationSignalPending()) return -2;
    // Whoever types may be waiting to read the log first.
    WritePendingLog();
    pollfd fds[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    const int ready = poll(fds, SignalWakeFd() >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && fds[0].revents == 0) {
      DrainSignalWake();
      continue;
    }
    const ssize_t n = read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (TerminationSignalPending()) return -2;
    } else {
      ended_ = true;
    }
  }
  return buffer_[pos_++];
}

std::optional<Key> BatchFrontend::WaitForKey(int timeoutMs) {
  if (timeoutMs >= 0) return std::nullopt;
  // The echo of a line's keys is not logged key by key: once per line is enough.
  if (!lineInput_ || !lineLogged_) {
    LogScreenIfChanged();
    lineLogged_ = lineInput_;
  }
  for (;;) {
    int byte = ReadByte();
    if (byte == -2) return std::nullopt;
    if (byte == 10 && afterCr_) {  // the rest of a CR LF
      afterCr_ = false;
      continue;
    }
    afterCr_ = byte == 13;
    const bool afterSingleKey = afterSingleKey_;
    afterSingleKey_ = false;
    if (byte == 13 || byte == 10) {
      keyLine_ = line_++;
      if (afterSingleKey) continue;  // the end of a line that held a confirmation
      return Key{13, 0};
    }
    if (byte == -1) EndOfInput();
    keyLine_ = line_;
    // A key read on its own, not as part of a line: one line end after it is passed over.
    afterSingleKey_ = keysFromFile_ && !lineInput_;
    if (byte == 0) {  // NUL and a scan code: a function or cursor key
      const int scanCode = ReadByte();
      if (scanCode == -2) return std::nullopt;  // the run ends on the signal
      if (scanCode == -1) EndOfInput();
      return Key{0, static_cast<std::uint8_t>(scanCode)};
    }
    return Key{static_cast<std::uint8_t>(byte), 0};
  }
}

void BatchFrontend::EndOfInput() {
  LogLine("--- end of input ---");
  throw RunEnd{RunEnd::Kind::InputEnded, 255, {}};
}

bool BatchFrontend::SignalPending() { return TerminationSignalPending(); }

void BatchFrontend::Finish(const TextScreen& screen, const RunEnd&) {
  model_ = screen;
  LogScreenIfChanged();
  // What comes after this (the last words on standard error) may go to the same file, and
  // so the log is written out now, and any line after it at once.
  finished_ = true;
  WritePendingLog();
}

void BatchFrontend::LogLine(const std::string& utf8) {
  if (discarded_) return;
  WriteLog(utf8 + "\n");
}

}  // namespace vortan
