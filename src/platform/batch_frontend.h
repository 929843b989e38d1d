#pragma once
// The batch front end, used when standard input or output is not a terminal: keys are the
// bytes of standard input, pauses are skipped, and standard output receives a plain UTF-8
// log of the screens the program waited on (see docs/batch-mode.md).
//
//   --- screen ---
//   ╔══════ ... ═╗
//   ...
//   ---
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/frontend.h"
#include "platform/text_screen.h"

namespace vortan {

class BatchFrontend : public Frontend {
 public:
  explicit BatchFrontend(int inputFd = 0, std::FILE* log = stdout);
  /// Writes out the log's text still gathered.
  ~BatchFrontend() override;
  BatchFrontend(const BatchFrontend&) = delete;
  BatchFrontend& operator=(const BatchFrontend&) = delete;

  void Present(const TextScreen& screen) override;
  /// A blocking read logs the screen if it changed and takes the next key from the input;
  /// at the end of the input it logs "--- end of input ---" and throws RunEnd{InputEnded}.
  /// A poll (timeoutMs >= 0) never takes a key.
  std::optional<Key> WaitForKey(int timeoutMs) override;
  /// Pauses are skipped; what stood on the screen during a pause of half a second or more (a
  /// message on the bottom line, say) is logged.
  void Sleep(int milliseconds) override;
  void Bell() override {}
  bool SignalPending() override;
  /// All of the input counts as typed ahead: a key is always waiting, or the input has ended.
  bool KeyTypedAhead() override { return true; }
  /// Logs the final screen if it changed since the last one logged.
  void Finish(const TextScreen& screen, const RunEnd& end) override;
  void LogLine(const std::string& utf8) override;
  void LineInput(bool active) override;
  bool KeysFromFile() const override { return keysFromFile_; }
  std::uint64_t KeyLine() const override { return keysFromFile_ ? keyLine_ : 0; }

  /// The log's form of a screen: "--- screen ---", the rows down to the last one that is not
  /// blank (trailing blanks trimmed), "---"; each line ends with LF.
  static std::string Snapshot(const TextScreen& screen);

 private:
  int ReadByte();  // a byte, -1 at the end of the input, -2 when a signal interrupted
  [[noreturn]] void EndOfInput();
  /// The log is written as far as it can be; at its first failure one warning goes to
  /// standard error and nothing more is written to it.
  void WriteLog(std::string_view text);
  void LogFailed(int error);
  void WritePendingLog();
  void LogScreenIfChanged();
  /// Snapshot(screen) into snapshot, with the rows kept from the last one made.
  void MakeSnapshot(const TextScreen& screen, std::string& snapshot);

  // A log in a regular file is written in pieces of this size.
  static constexpr std::size_t kLogPiece = 65536;

  int fd_;
  std::FILE* log_;
  bool discarded_;  // the log goes to the null device: nothing for it is made
  bool toRegularFile_;  // the log goes to a regular file, which never keeps a write waiting
  TextScreen model_;
  std::string lastSnapshot_, snapshot_;
  std::string pending_;  // the log's text not yet written (a regular file's only)
  struct RowCache {
    bool made = false;
    std::array<Cell, kScreenColumns> cells{};  // the row's cells
    std::string text;                          // and its text in the log
  };
  std::array<RowCache, kScreenRows> rows_;
  bool lineInput_ = false;
  bool lineLogged_ = false;
  bool afterCr_ = false;
  // Keys from a file or a pipe (not a terminal) may hold one answer a line: the line end
  // right after a key read on its own (a confirmation) is passed over.
  bool keysFromFile_;
  bool afterSingleKey_ = false;
  std::uint64_t line_ = 1;     // the input's line of the next byte
  std::uint64_t keyLine_ = 0;  // the line of the last key delivered
  bool ended_ = false;
  bool finished_ = false;  // the run's last screen is logged
  bool logFailed_ = false;  // a write of the log failed: the run goes on without it
  unsigned char buffer_[4096];
  std::size_t pos_ = 0, end_ = 0;
};

}  // namespace vortan
