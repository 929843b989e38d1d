#pragma once
// Runs a program with its standard input taken from bytes and its standard output and error
// captured, in a working directory of its own, with a time limit after which it is killed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct BatchOptions {
  std::string program;
  std::vector<std::string> args;
  std::string workingDirectory;
  std::string stdinBytes;  // what the program reads; its standard input then ends
  int timeoutMs = 10000;
  /// RLIMIT_FSIZE for the child: a write past this many bytes of a file comes out short.
  std::optional<unsigned long long> fileSizeLimit;
  /// A change made while the program waits: standard input is then a pipe, which gets
  /// stdinBytes, stays open until the log holds waitFor, then gets keysAfter and ends, with
  /// the change made in between (a result file removed while a factor question waits, say).
  struct Change {
    std::string waitFor;
    std::function<void()> make;
    std::string keysAfter;
  };
  std::optional<Change> change;
};

struct BatchResult {
  bool started = false;     // fork and exec worked
  bool timedOut = false;    // killed at the time limit
  int exitCode = -1;        // valid when the program exited
  int termSignal = 0;       // non-zero when a signal ended it
  bool changeMade = false;  // the options' change was made
  std::string stdoutBytes;
  std::string stderrBytes;
  std::string error;        // why it could not be started

  /// "exit 0", "signal 9", "timed out": for failure messages.
  std::string Describe() const;
};

BatchResult RunBatch(const BatchOptions& options);

/// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace e2e
