// Bad input, faults and signals that the case folders (tests/e2e/cases) cannot state: a
// configuration file that is missing or names the scratch tree, FIFOs and sockets, result files
// that change while the run waits, names with directory parts, files made by code, typing
// slips checked on the logged screens, closed descriptors, full disks at every phase, signals.
// Each is a run of the real program in batch mode (and, for the signals, also in a
// pseudo-terminal) in a scratch directory of its own: CONFIG.KT, home/ and work/. Every case states its exit code, its run-time error number (or none) and the
// files the run may create or change; the whole tree, contents included, is compared before
// and after, so anything else written, changed or removed fails the case.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "e2e/pty_terminal.h"
#include "support/disk_room.h"
#include "support/test_directory.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// ---------------------------------------------------------------------------------------
// Scratch trees and their snapshots

class Scratch {
 public:
  Scratch() {
    root_ = vortan::testing::MakeTestDirectory("vortan-bad-input");
    fs::create_directory(root_ / "home");
    fs::create_directory(root_ / "work");
  }
  /// Kept for a look when the test has failed and VORTAN_KEEP_TEST_DIRS is set.
  ~Scratch() { vortan::testing::RemoveTestDirectory(root_.string(), ::testing::Test::HasFailure()); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& Root() const { return root_; }
  fs::path Home() const { return root_ / "home"; }
  fs::path Work() const { return root_ / "work"; }

  /// Writes a file under the root, making its directories.
  void Write(const std::string& relative, const std::string& bytes) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WriteFileBytes(path.string(), bytes)) << relative;
  }
  std::string Read(const std::string& relative) const {
    return ReadFileBytes((root_ / relative).string()).value_or("<missing>");
  }
  /// CONFIG.KT naming home/ and work/ by their full paths.
  void Config() const {
    Write("CONFIG.KT", Home().string() + "\r\n" + Work().string() + "\r\n");
  }

 private:
  fs::path root_;
};

// ---------------------------------------------------------------------------------------
// Input files

/// The standard work directory: PORT1 with 3 bars and 3 load cases.
void StandardFrame(const Scratch& s, const std::string& name = "PORT1") {
  s.Config();
  s.Write("work/" + name + ".DAT", DataFile(3, 3));
  s.Write("work/" + name + ".F3F", ResultFile(3));
}

/// Keys of a run of one frame and one combination: the opening screen, the counts, the name,
/// one factor per load case, the confirmation.
std::string RunKeys(const std::string& name, int loadCases) {
  std::string keys = "\r1\r1\rs" + name + "\r";
  for (int l = 1; l <= loadCases; ++l) keys += std::to_string(l) + "\r";
  return keys + "s";
}
const std::string kStandardKeys = RunKeys("PORT1", 3);
/// The name question answered with a name not found, then an empty answer: the cancel.
std::string NotFoundThenCancel(const std::string& name) { return "\r1\r1\rs" + name + "\r\r"; }

// ---------------------------------------------------------------------------------------
// Runs

/// A change made while the run waits at its first factor question, and the keys typed after
/// it: a result file that goes missing or short after the frames were named.
struct AtFactor {
  std::function<void(const Scratch&)> make;
  std::string keysAfter;
};

BatchResult Run(const Scratch& s, const std::string& keys,
                std::optional<unsigned long long> fileSizeLimit = std::nullopt,
                const std::optional<AtFactor>& atFactor = std::nullopt) {
  BatchOptions options;
  options.program = VORTAN_COMB_PATH;
  options.workingDirectory = s.Root().string();
  options.stdinBytes = keys;
  options.timeoutMs = 10000;
  options.fileSizeLimit = fileSizeLimit;
  if (atFactor)
    options.change = BatchOptions::Change{"fator do carreg. 1 =", [&] { atFactor->make(s); }, atFactor->keysAfter};
  BatchResult run = RunBatch(options);
  if (atFactor) {
    EXPECT_TRUE(run.changeMade) << "the run never waited at a factor question";
  }
  return run;
}

int FactorLines(const std::string& listing) {
  int n = 0;
  for (std::size_t pos = 0; (pos = listing.find("Fator do arquivo", pos)) != std::string::npos; ++pos) ++n;
  return n;
}

std::string Tail(const std::string& text, std::size_t n = 1500) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

/// What a case expects of its run.
struct Expect {
  int exitCode = 0;
  std::string error;                 // "106": the log's run-time error; empty: none
  std::set<std::string> created;     // the paths under the root the run changes, no others
  bool endOfInput = false;           // the log ends the keys with "--- end of input ---"
  std::string stderrText = {};       // when given, all that standard error must hold
};

/// The one line on standard error (see ExpectedClosingLine): the files a normal end writes are
/// the paths the case lets the run create; a run that ends in order and writes nothing has
/// been cancelled.
std::string ExpectedErrorLine(const Scratch& s, const BatchResult& run, const Expect& expect) {
  if (!expect.stderrText.empty()) return expect.stderrText;
  // An orderly end that writes nothing is the cancel at the first name.
  if (expect.exitCode == 0 && expect.error.empty() && !expect.endOfInput && expect.created.empty())
    return "vortan-comb: cancelled at the name of frame 1: nothing written\n";
  std::optional<int> error;
  if (!expect.error.empty()) error = std::stoi(expect.error);
  std::vector<std::string> written;
  const std::string root = fs::canonical(s.Root()).string() + "/";
  for (const std::string& path : expect.created) written.push_back(root + path);
  return ExpectedClosingLine(run.stderrBytes, error, expect.endOfInput, written);
}

/// Runs and checks exit code, error message, end of input and the changes to the tree.
BatchResult RunAndCheck(const Scratch& s, const std::string& keys, const Expect& expect,
                        std::optional<unsigned long long> fileSizeLimit = std::nullopt,
                        const std::optional<AtFactor>& atFactor = std::nullopt) {
  const Tree before = Snapshot(s.Root());
  BatchResult run = Run(s, keys, fileSizeLimit, atFactor);
  EXPECT_TRUE(run.started) << run.Describe();
  EXPECT_FALSE(run.timedOut) << "the run hangs";
  EXPECT_EQ(run.termSignal, 0) << run.Describe();
  EXPECT_EQ(run.exitCode, expect.exitCode) << "log ends with:\n" << Tail(run.stdoutBytes) << run.stderrBytes;
  const std::vector<std::string> errors = ErrorNumbers(run.stdoutBytes);
  if (expect.error.empty()) {
    EXPECT_TRUE(errors.empty()) << "unexpected run-time error " << errors.front();
    EXPECT_EQ(run.stdoutBytes.find("Runtime error"), std::string::npos);
  } else {
    EXPECT_EQ(errors, std::vector<std::string>{expect.error}) << Tail(run.stdoutBytes);
  }
  EXPECT_EQ(run.stdoutBytes.find("--- end of input ---\n") != std::string::npos, expect.endOfInput)
      << Tail(run.stdoutBytes);
  EXPECT_EQ(Changes(before, Snapshot(s.Root())), expect.created)
      << "what the run created, changed or removed";
  EXPECT_EQ(run.stderrBytes, ExpectedErrorLine(s, run, expect));
  return run;
}

const std::set<std::string> kNothing;
const std::set<std::string> kBothOutputs = {"work/PORT1.CBN", "work/PORT1.CMB"};
const std::set<std::string> kListingOnly = {"work/PORT1.CMB"};

// ---------------------------------------------------------------------------------------
// The table of bad inputs

struct BadInput {
  std::string name;
  std::function<void(const Scratch&)> setup;
  std::string keys;
  Expect expect;
  /// Further checks of what the run left (the scratch tree and the log).
  std::function<void(const Scratch&, const BatchResult&)> check = nullptr;
  std::optional<AtFactor> atFactor = std::nullopt;
};

void ExpectCombined(const Scratch& s, const std::string& path, std::size_t size) {
  EXPECT_EQ(s.Read(path).size(), size) << path;
}

/// A FIFO, or a bound Unix socket, at a path under the root.
void MakeFifo(const Scratch& s, const std::string& relative) {
  ASSERT_EQ(mkfifo((s.Root() / relative).c_str(), 0644), 0) << relative;
}
void MakeSocket(const Scratch& s, const std::string& relative) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (s.Root() / relative).string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << relative;
  close(fd);
}

/// A check that the log holds a bottom-line message.
std::function<void(const Scratch&, const BatchResult&)> Logs(const std::string& message) {
  return [message](const Scratch&, const BatchResult& run) {
    EXPECT_NE(run.stdoutBytes.find(message), std::string::npos) << "the log lacks " << message;
  };
}

std::vector<BadInput> BadInputs() {
  std::vector<BadInput> cases = {
      // The configuration file, empty or naming the scratch tree's directories (a missing or
      // binary one is in the case folders).
      {"config_empty_works_in_the_start_directory",
       [](const Scratch& s) {
         s.Write("CONFIG.KT", "");
         s.Write("PORT1.DAT", DataFile(3, 3));
         s.Write("PORT1.F3F", ResultFile(3));
       },
       kStandardKeys, {0, "", {"PORT1.CBN", "PORT1.CMB"}}},
      {"config_one_line_home_only",
       [](const Scratch& s) { s.Write("CONFIG.KT", s.Home().string()); },
       NotFoundThenCancel("NOPE"), {0, "", kNothing}},
      {"work_directory_missing",
       [](const Scratch& s) { s.Write("CONFIG.KT", s.Home().string() + "\r\n" + (s.Root() / "nowork").string() + "\r\n"); },
       kStandardKeys, {3, "003", kNothing}},
      {"home_directory_missing_fails_after_the_closing_lines",
       [](const Scratch& s) {
         s.Write("CONFIG.KT", (s.Root() / "nohome").string() + "\r\n" + s.Work().string() + "\r\n");
         s.Write("work/PORT1.DAT", DataFile(3, 3));
         s.Write("work/PORT1.F3F", ResultFile(3));
       },
       kStandardKeys, {3, "003", kBothOutputs},
       [](const Scratch& s, const BatchResult& run) {
         EXPECT_NE(run.stdoutBytes.find("VORTAN - Versao 3.0"), std::string::npos);
         ExpectCombined(s, "work/PORT1.CBN", 4 * 1800);
       }},

      // Result files that go short or unreadable while a factor question waits, in ways the
      // case folders cannot make (their result files are made whole from CSV files).
      {"result_file_with_a_partial_last_record_after_naming", [](const Scratch& s) { StandardFrame(s); },
       "\r1\r1\rsPORT1\r", {100, "100", {"work/PORT1.CBN", "work/PORT1.CMB", "work/PORT1.F3F"}},
       [](const Scratch& s, const BatchResult&) { ExpectCombined(s, "work/PORT1.CBN", 3 * 1800); },
       AtFactor{[](const Scratch& s) { s.Write("work/PORT1.F3F", ResultFile(3).substr(0, 3 * 288 + 100)); },
                "1\r2\r3\rs"}},
      {"result_file_emptied_after_naming", [](const Scratch& s) { StandardFrame(s); }, "\r1\r1\rsPORT1\r",
       {100, "100", {"work/PORT1.CBN", "work/PORT1.CMB", "work/PORT1.F3F"}},
       [](const Scratch& s, const BatchResult&) { ExpectCombined(s, "work/PORT1.CBN", 0); },
       AtFactor{[](const Scratch& s) { s.Write("work/PORT1.F3F", ""); }, "1\r2\r3\rs"}},
      {"result_file_unreadable_after_naming", [](const Scratch& s) { StandardFrame(s); }, "\r1\r1\rsPORT1\r",
       {5, "005", {"work/PORT1.CMB", "work/PORT1.F3F"}}, nullptr,
       AtFactor{[](const Scratch& s) {
                  fs::remove(s.Work() / "PORT1.F3F");
                  fs::create_directory(s.Work() / "PORT1.F3F");
                },
                "1\r2\r3\rs"}},

      // Frame names.
      {"name_with_a_directory_part",
       [](const Scratch& s) {
         s.Config();
         s.Write("work/sub/PORT1.DAT", DataFile(3, 3));
         s.Write("work/sub/PORT1.F3F", ResultFile(3));
       },
       // "sub\PORT1.CBN" is cut to 12 characters.
       RunKeys("sub\\PORT1", 3), {0, "", {"work/sub/PORT1.CB", "work/sub/PORT1.CMB"}}},
      // Twelve characters: the combined result file's name loses its whole extension.
      {"name_with_drive_and_directory_of_12_characters",
       [](const Scratch& s) {
         s.Config();
         s.Write("work/subd/PORT1.DAT", DataFile(3, 3));
         s.Write("work/subd/PORT1.F3F", ResultFile(3));
       },
       RunKeys("C:subd\\PORT1", 3), {0, "", {"work/subd/PORT1", "work/subd/PORT1.CMB"}},
       [](const Scratch& s, const BatchResult&) { ExpectCombined(s, "work/subd/PORT1", 4 * 1800); }},
      {"name_matching_only_a_malformed_utf8_name_is_not_found",
       [](const Scratch& s) {
         StandardFrame(s);
         s.Write("work/\xc1\x81\xc1\x82.DAT", DataFile(3, 0));  // overlong forms of A and B
       },
       NotFoundThenCancel("ab"), {0, "", kNothing}},

      // FIFOs and sockets: no open waits for another program. The data file and the result
      // files are refused at the frame question, the other files end the run with error 5.
      {"config_is_a_fifo", [](const Scratch& s) { MakeFifo(s, "CONFIG.KT"); }, kStandardKeys, {5, "005", kNothing}},
      {"data_file_is_a_fifo",
       [](const Scratch& s) {
         s.Config();
         MakeFifo(s, "work/PORT1.DAT");
       },
       NotFoundThenCancel("PORT1"), {0, "", kNothing}, Logs(" O ARQUIVO PORT1.DAT NAO EXISTE")},
      {"data_file_is_a_socket",
       [](const Scratch& s) {
         s.Config();
         MakeSocket(s, "work/PORT1.DAT");
       },
       NotFoundThenCancel("PORT1"), {0, "", kNothing}, Logs(" O ARQUIVO PORT1.DAT NAO EXISTE")},
      {"result_file_is_a_fifo",
       [](const Scratch& s) {
         s.Config();
         s.Write("work/PORT1.DAT", DataFile(3, 3));
         MakeFifo(s, "work/PORT1.F3F");
       },
       NotFoundThenCancel("PORT1"), {0, "", kNothing}, Logs(" O ARQUIVO PORT1.F3F NAO EXISTE")},
      {"result_file_is_a_socket",
       [](const Scratch& s) {
         s.Config();
         s.Write("work/PORT1.DAT", DataFile(3, 3));
         MakeSocket(s, "work/PORT1.F3F");
       },
       NotFoundThenCancel("PORT1"), {0, "", kNothing}, Logs(" O ARQUIVO PORT1.F3F NAO EXISTE")},
      {"result_file_becomes_a_fifo_after_naming", [](const Scratch& s) { StandardFrame(s); }, "\r1\r1\rsPORT1\r",
       {5, "005", {"work/PORT1.CMB", "work/PORT1.F3F"}}, nullptr,
       AtFactor{[](const Scratch& s) {
                  fs::remove(s.Work() / "PORT1.F3F");
                  MakeFifo(s, "work/PORT1.F3F");
                },
                "1\r2\r3\rs"}},
      {"listing_is_a_fifo",
       [](const Scratch& s) {
         StandardFrame(s);
         MakeFifo(s, "work/PORT1.CMB");
       },
       kStandardKeys, {5, "005", kNothing}},
      {"combined_result_file_is_a_fifo",
       [](const Scratch& s) {
         StandardFrame(s);
         MakeFifo(s, "work/PORT1.CBN");
       },
       kStandardKeys, {5, "005", kListingOnly}},
      {"combined_result_file_is_a_socket",
       [](const Scratch& s) {
         StandardFrame(s);
         MakeSocket(s, "work/PORT1.CBN");
       },
       kStandardKeys, {5, "005", kListingOnly}},
  };
  return cases;
}

class BadInputRun : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BadInputRun, Run) {
  static const std::vector<BadInput> cases = BadInputs();
  const BadInput& c = cases[GetParam()];
  Scratch s;
  c.setup(s);
  BatchResult run = RunAndCheck(s, c.keys, c.expect, std::nullopt, c.atFactor);
  if (c.check) c.check(s, run);
}

std::string CaseName(const ::testing::TestParamInfo<std::size_t>& param) {
  static const std::vector<BadInput> cases = BadInputs();
  return cases[param.param].name;
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputRun, ::testing::Range<std::size_t>(0, BadInputs().size()), CaseName);

// ---------------------------------------------------------------------------------------
// Typing slips in keys files

struct Slip {
  std::string name;
  std::string keys;      // the standard run's keys with the slip in its place
  int line;              // the keys' line the slip stands on
  std::string answer;    // the slip as the line on standard error shows it
  std::string question;  // the question it answers, in words
};

std::vector<Slip> Slips() {
  const std::string frames = "number of frames", combinations = "number of combinations";
  const std::string second = "combination 1, frame 1, load case 2";
  auto atFactor2 = [](const std::string& slip) { return "\r1\r1\rsPORT1\r1\r" + slip + "\r2\r3\rs"; };
  return {
      {"frames_2_0", "\r2.0\r1\r1\rsPORT1\r1\r2\r3\rs", 2, "2.0", frames},
      {"frames_x", "\nx\n1\n1\nsPORT1\n1\n2\n3\ns", 2, "x", frames},
      {"combinations_2_0", "\r1\r2.0\r1\rsPORT1\r1\r2\r3\rs", 3, "2.0", combinations},
      {"combinations_x", "\r\n1\r\nx\r\n1\r\nsPORT1\r\n1\r\n2\r\n3\r\ns", 3, "x", combinations},
      {"factor_1_comma_5", atFactor2("1,5"), 6, "1,5", second},
      {"factor_a", atFactor2("a"), 6, "a", second},
      {"factor_point_5", atFactor2(".5"), 6, ".5", second},
      {"factor_lone_minus_sign", atFactor2("-"), 6, "-", second},
      {"factor_of_40_digits", atFactor2("1234567890123456789012345678901234567890"), 6,
       "1234567890123456789012345678901234567890", second},
      {"factor_1E38", atFactor2("1E38"), 6, "1E38", second},
      {"factor_exponent_of_2_to_the_32_plus_5", atFactor2("1E4294967301"), 6, "1E4294967301", second},
      // One answer a line, blank lines before the slip, blanks around it: each line end counts,
      // CR LF as one; the answer is the word read.
      {"factor_after_blank_lines", "\r\n1\r\n1\r\ns\r\nPORT1\r\n1\r\n\r\n\n\r  x1 \r\n2\r\n3\r\ns\r\n", 10,
       "x1", second},
      {"factor_of_frame_2", "\r2\r1\rsPORT1\rPORT2\r1\r2\r3\rq\r", 9, "q",
       "combination 1, frame 2, load case 1"},
      {"factor_of_combination_2", "\r1\r2\rsPORT1\r1\r2\r3\rs1\r2\r3\rN\r+\r", 12, "+",
       "combination 2, frame 1, load case 1"},
  };
}

void PrintTo(const Slip& slip, std::ostream* out) { *out << slip.name; }

class BadInputSlip : public ::testing::TestWithParam<Slip> {};

// Keys from a file are not typed again: a slip would be answered by the next line, and every
// later answer would stand in the wrong question. The run ends at the slip with exit code 65
// and one line on standard error that says where the slip stands; the outputs of an earlier
// run stay as they were, to the byte and the modification time.
TEST_P(BadInputSlip, EndsTheRunAndLeavesAnEarlierRunsOutputs) {
  const Slip& slip = GetParam();
  Scratch s;
  StandardFrame(s);
  s.Write("work/PORT2.DAT", DataFile(3, 1));
  s.Write("work/PORT2.F3F", ResultFile(3));
  RunAndCheck(s, kStandardKeys, {0, "", kBothOutputs});
  const auto earlier = fs::last_write_time(s.Work() / "PORT1.CMB") - std::chrono::hours(1);
  for (const char* output : {"PORT1.CMB", "PORT1.CBN"}) fs::last_write_time(s.Work() / output, earlier);
  const BatchResult run =
      RunAndCheck(s, slip.keys,
                  {65, "", kNothing, false,
                   "vortan-comb: keys line " + std::to_string(slip.line) + ": \"" + slip.answer +
                       "\" is not a number (" + slip.question + "): nothing written\n"});
  for (const char* output : {"PORT1.CMB", "PORT1.CBN"})
    EXPECT_EQ(fs::last_write_time(s.Work() / output), earlier) << output;
  EXPECT_EQ(run.stdoutBytes.find("VALOR INVALIDO"), std::string::npos) << "not asked again";
}

INSTANTIATE_TEST_SUITE_P(Slips, BadInputSlip, ::testing::ValuesIn(Slips()),
                         [](const ::testing::TestParamInfo<Slip>& param) { return param.param.name; });

// A listing sent straight to a character device (a printer; here /dev/null) is written as a
// file, while a FIFO in its place is refused (the table above).
TEST(BadInputDevice, AListingOnACharacterDeviceIsWritten) {
  Scratch s;
  StandardFrame(s);
  fs::create_symlink("/dev/null", s.Work() / "PORT1.CMB");
  const BatchResult run = e2e::Run(s, kStandardKeys);
  EXPECT_EQ(run.exitCode, 0) << Tail(run.stdoutBytes) << run.stderrBytes;
  EXPECT_TRUE(fs::is_symlink(s.Work() / "PORT1.CMB"));
  ExpectCombined(s, "work/PORT1.CBN", 4 * 1800);
}

// ---------------------------------------------------------------------------------------
// Closed standard descriptors

/// Runs the program in the scratch root with the given standard descriptors closed (the
/// others on /dev/null); its exit code, or nullopt when it does not end within 10 s.
std::optional<int> RunWithClosed(const Scratch& s, const std::set<int>& closed) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
      if (!closed.count(fd)) dup2(null, fd);
    for (int fd = 0; fd <= 2; ++fd)
      if (closed.count(fd)) close(fd);
    if (null > 2) close(null);
    if (chdir(s.Root().c_str()) != 0) _exit(126);
    execl(VORTAN_COMB_PATH, VORTAN_COMB_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd p{pidFd, POLLIN, 0};
  const bool ended = pidFd >= 0 && poll(&p, 1, 10000) > 0;
  if (pidFd >= 0) close(pidFd);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ended || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// A closed standard input reads as an empty one: the input ends at the opening screen.
// Closed output or error descriptors cost nothing either.
TEST(BadInputClosedDescriptors, EndLikeAnEmptyInputWithoutWaiting) {
  for (const std::set<int>& closed : {std::set<int>{0}, std::set<int>{0, 1}, std::set<int>{0, 1, 2},
                                      std::set<int>{1}, std::set<int>{2}}) {
    std::string which;
    for (int fd : closed) which += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + which);
    Scratch s;
    StandardFrame(s);
    const Tree before = Snapshot(s.Root());
    EXPECT_EQ(RunWithClosed(s, closed), std::optional<int>(255));
    EXPECT_EQ(Changes(before, Snapshot(s.Root())), kNothing);
  }
}

// A frame data file cut after every byte of its head: texts that are missing read as empty,
// integers as 0, and the run goes on with the counts that were read before the cut.
TEST(BadInputFrameCut, EveryLengthOfTheHeadIsReadAsFarAsItGoes) {
  const std::string full = DataFile(3, 3);
  const std::size_t barsAt = full.find("\r\n3\r\n3\r\n") + 2;  // the bar count's digit
  const std::size_t casesAt = barsAt + 3;                      // the load-case count's digit
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
    const int bars = length > barsAt ? 3 : 0;
    const int cases = length > casesAt ? 3 : 0;
    Scratch s;
    s.Config();
    s.Write("work/PORT1.DAT", full.substr(0, length));
    s.Write("work/PORT1.F3F", ResultFile(3));
    RunAndCheck(s, RunKeys("PORT1", cases), {0, "", kBothOutputs});
    EXPECT_EQ(FactorLines(s.Read("work/PORT1.CMB")), cases);
    ExpectCombined(s, "work/PORT1.CBN", bars > 0 ? 4 * 1800 : 0);
    if (HasFailure()) return;
  }
}

// ---------------------------------------------------------------------------------------
// A full disk (a file-size limit; the program ignores SIGXFSZ, so the write comes out short)

// Two bars and twenty combinations: the listing's first part is shorter than the combined
// result file, which is shorter than the whole listing, so a limit can fall in each phase.
constexpr int kDiskBars = 2, kDiskCombinations = 20;

void DiskFrame(const Scratch& s) {
  s.Config();
  s.Write("work/PORT1.DAT", DataFile(kDiskBars, 1));
  s.Write("work/PORT1.F3F", ResultFile(kDiskBars));
}

std::string DiskKeys() {
  std::string keys = "\r1\r" + std::to_string(kDiskCombinations) + "\rsPORT1\r";
  for (int c = 1; c <= kDiskCombinations; ++c) keys += std::to_string(c) + "\rs";
  return keys;
}

TEST(BadInputDiskFull, EveryWriteBeforeTheFailureIsInTheFiles) {
  // What a full run writes, and the listing's first part (a run whose result file goes
  // missing while a factor question waits).
  std::string fullListing, fullCombined, firstPart;
  {
    Scratch s;
    DiskFrame(s);
    RunAndCheck(s, DiskKeys(), {0, "", kBothOutputs});
    fullListing = s.Read("work/PORT1.CMB");
    fullCombined = s.Read("work/PORT1.CBN");
  }
  {
    Scratch s;
    DiskFrame(s);
    const std::string keys = DiskKeys();
    const std::size_t factors = keys.find("PORT1\r") + 6;
    RunAndCheck(s, keys.substr(0, factors), {2, "002", {"work/PORT1.CMB", "work/PORT1.F3F"}}, std::nullopt,
                AtFactor{[](const Scratch& t) { fs::remove(t.Work() / "PORT1.F3F"); }, keys.substr(factors)});
    firstPart = s.Read("work/PORT1.CMB");
  }
  const std::size_t a = firstPart.size(), b = fullCombined.size(), c = fullListing.size();
  ASSERT_EQ(b, (kDiskBars + 1) * 1800u);
  ASSERT_EQ(fullListing.compare(0, a, firstPart), 0);
  ASSERT_TRUE(a < b && b < c) << a << " " << b << " " << c;

  // Limits in the listing's first part, in the combined result file, and in the report.
  for (std::size_t limit : {std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{129}, a - 1, a,
                            std::size_t{1800}, std::size_t{3601}, b - 1, b, (b + c) / 2, c - 1}) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    Scratch s;
    DiskFrame(s);
    const bool inListing = limit < a, inCombined = !inListing && limit < b;
    RunAndCheck(s, DiskKeys(), {101, "101", inListing ? kListingOnly : kBothOutputs}, limit);
    const std::string listing = s.Read("work/PORT1.CMB");
    EXPECT_EQ(listing.size(), inCombined ? a : limit);
    EXPECT_EQ(fullListing.compare(0, listing.size(), listing), 0) << "the listing is not a prefix of a full one";
    if (!inListing) {
      const std::string combined = s.Read("work/PORT1.CBN");
      EXPECT_EQ(combined.size(), inCombined ? limit : b);
      EXPECT_EQ(fullCombined.compare(0, combined.size(), combined), 0)
          << "the combined result file is not a prefix of a full one";
    }
    if (HasFailure()) return;
  }
}

// ---------------------------------------------------------------------------------------
// Signals and the break key

// A job whose combining lasts long enough to be interrupted: 20000 bars of 8 load cases, 50
// combinations (about a second or more of combining).
constexpr int kBigBars = 20000, kBigCombinations = 50, kBigCases = 8;

void BigFrame(const Scratch& s) {
  s.Config();
  s.Write("work/BIG.DAT", DataFile(kBigBars, kBigCases));
  // Every bar holds the same forces, so every combined record is the same.
  std::string record;
  for (int g = 1; g <= 6; ++g)
    for (int l = 1; l <= 8; ++l) record += Real6OfInteger(10 * g - l);
  std::string bytes(288, '\0');
  bytes.reserve(288 * (kBigBars + 1));
  for (int b = 1; b <= kBigBars; ++b) bytes += record;
  s.Write("work/BIG.F3F", bytes);
}

std::string BigKeysAfterOpening() {
  std::string keys = "1\r" + std::to_string(kBigCombinations) + "\rsBIG\r";
  for (int c = 1; c <= kBigCombinations; ++c) {
    for (int l = 1; l <= kBigCases; ++l) keys += std::to_string(c - l) + "\r";
    keys += "s";
  }
  return keys;
}

/// The program in batch mode with its standard input a pipe that stays open, so that it can
/// be made to wait at a question; a thread reads its log as it comes.
class PipedRun {
 public:
  explicit PipedRun(const Scratch& s) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(s.Root().c_str()) != 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0) _exit(126);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(VORTAN_COMB_PATH, VORTAN_COMB_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (pid_ < 0) return;
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    reader_ = std::thread([this] { ReadLog(); });
  }
  ~PipedRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    for (int fd : {input_, output_, pidFd_})
      if (fd >= 0) close(fd);
  }
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  bool Started() const { return pid_ > 0 && pidFd_ >= 0; }
  pid_t Pid() const { return pid_; }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(input_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  std::string Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

  /// Waits until the log holds text; false on timeout.
  bool WaitForLog(const std::string& text, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return grown_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return log_.find(text) != std::string::npos; });
  }
  /// The exit code, or nullopt when the program does not end in time or a signal ends it.
  std::optional<int> WaitForExit(int timeoutMs = 5000) {
    pollfd p{pidFd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    exited_ = true;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

 private:
  void ReadLog() {
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      log_.append(buffer, static_cast<std::size_t>(got));
      grown_.notify_all();
    }
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1, pidFd_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grown_;
  std::string log_;
};

/// Waits until the file in dir with this name has been written to (inotify, no polling).
bool WaitForWrite(const fs::path& dir, const std::string& name, int timeoutMs) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return false;
  const bool watching = inotify_add_watch(fd, dir.c_str(), IN_MODIFY) >= 0;
  std::error_code ec;
  bool written = watching && fs::file_size(dir / name, ec) > 0 && !ec;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (watching && !written) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    for (ssize_t pos = 0; pos < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
      if (event->len > 0 && name == event->name) written = true;
      pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(fd);
  return written;
}

/// Holds a running program to one processor: it then combines without worker threads, slowly
/// enough that a stop sent once it has begun surely comes before it ends.
void PinToOneProcessor(pid_t pid) {
  cpu_set_t allowed, one;
  CPU_ZERO(&one);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  sched_setaffinity(pid, sizeof one, &one);
}

/// After a run ended during combining: the listing holds its whole first part, and the
/// combined result file whole records, each the same, fewer than a full run's.
void ExpectInterruptedCombining(const Scratch& s) {
  const std::string listing = s.Read("work/BIG.CMB");
  EXPECT_EQ(FactorLines(listing), kBigCombinations * kBigCases) << "the listing lost its table";
  EXPECT_EQ(listing.find("ESFORCOS NAS BARRAS"), std::string::npos) << "the combining had ended";
  const std::string combined = s.Read("work/BIG.CBN");
  EXPECT_LT(combined.size(), (kBigBars + 1) * 1800u) << "the combining had ended";
  EXPECT_GE(combined.size(), 2 * 1800u);
  EXPECT_EQ(combined.size() % 1800, 0u) << "a record written in part";
  for (std::size_t r = 2; r < combined.size() / 1800; ++r)
    if (combined.compare(r * 1800, 1800, combined, 1800, 1800) != 0) {
      ADD_FAILURE() << "record " << r << " differs from record 1";
      break;
    }
}

struct SignalCase {
  const char* name;
  int signal;
};
// SIGPIPE sent by another process (kill -PIPE) ends the run as SIGTERM does.
const SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGPIPE", SIGPIPE}};

class BatchSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(BatchSignal, WhileAQuestionWaits) {
  Scratch s;
  StandardFrame(s);
  const Tree before = Snapshot(s.Root());
  PipedRun run(s);
  ASSERT_TRUE(run.Started());
  run.Type("\r1\r");
  ASSERT_TRUE(run.WaitForLog("numero de combinacoes")) << run.Log();
  kill(run.Pid(), GetParam().signal);
  EXPECT_EQ(run.WaitForExit(), std::optional<int>(255)) << Tail(run.Log());
  EXPECT_TRUE(ErrorNumbers(run.Log()).empty());
  EXPECT_EQ(Changes(before, Snapshot(s.Root())), kNothing);
}

TEST_P(BatchSignal, DuringCombining) {
  Scratch s;
  BigFrame(s);
  const Tree before = Snapshot(s.Root());
  PipedRun run(s);
  ASSERT_TRUE(run.Started());
  PinToOneProcessor(run.Pid());
  run.Type("\r" + BigKeysAfterOpening());
  ASSERT_TRUE(WaitForWrite(s.Work(), "BIG.CBN", 10000)) << Tail(run.Log());
  // The combining takes a fraction of a second: held still, the program gets the signal
  // while it is surely in there.
  kill(run.Pid(), SIGSTOP);
  kill(run.Pid(), GetParam().signal);
  kill(run.Pid(), SIGCONT);
  EXPECT_EQ(run.WaitForExit(), std::optional<int>(255)) << Tail(run.Log());
  EXPECT_TRUE(ErrorNumbers(run.Log()).empty());
  EXPECT_EQ(Changes(before, Snapshot(s.Root())), (std::set<std::string>{"work/BIG.CBN", "work/BIG.CMB"}));
  ExpectInterruptedCombining(s);
}

/// Waits until the file in dir has grown past size bytes (inotify, no polling); its size then,
/// or nullopt on timeout.
std::optional<std::uintmax_t> WaitForSize(const fs::path& dir, const std::string& name, std::uintmax_t size,
                                          int timeoutMs) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return std::nullopt;
  inotify_add_watch(fd, dir.c_str(), IN_MODIFY);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<std::uintmax_t> grown;
  for (;;) {
    std::error_code ec;
    const std::uintmax_t now = fs::file_size(dir / name, ec);
    if (!ec && now > size) {
      grown = now;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
      alignas(inotify_event) char buffer[4096];
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
    }
  }
  close(fd);
  return grown;
}

// A frame whose bar forces section takes a while: 4000 bars, 50 combinations of 8 load cases.
constexpr int kReportBars = 4000;

void ReportFrame(const Scratch& s) {
  s.Config();
  s.Write("work/BIG.DAT", DataFile(kReportBars, kBigCases));
  s.Write("work/BIG.F3F", ResultFile(kReportBars));
}

std::string ReportKeys() {
  std::string keys = "\r1\r" + std::to_string(kBigCombinations) + "\rsBIG\r";
  for (int c = 1; c <= kBigCombinations; ++c) {
    for (int l = 1; l <= kBigCases; ++l) keys += std::to_string(c - l) + "\r";
    keys += "s";
  }
  return keys;
}

// A stop during the bar forces section writes out the listing's buffered text: the listing
// grows at the stop and is a prefix of the whole run's listing.
TEST_P(BatchSignal, DuringTheReportTheListingKeepsItsText) {
  std::string full;
  {
    Scratch s;
    ReportFrame(s);
    RunAndCheck(s, ReportKeys(), {0, "", {"work/BIG.CBN", "work/BIG.CMB"}});
    full = MaskDate(s.Read("work/BIG.CMB"));
    // Both grow past the room the program takes ahead of its writes, and keep none of it.
    EXPECT_GT(full.size(), 8u << 20);
    for (const char* name : {"BIG.CBN", "BIG.CMB"})
      EXPECT_LE(DiskBeyondTheData((s.Work() / name).string()), 4096) << name;
  }
  const std::size_t report = full.find("ESFORCOS NAS BARRAS");
  ASSERT_NE(report, std::string::npos);
  // The stop is sent once the section has reached the file; on a machine busy enough that
  // the section ends before the stop arrives, the race is lost (the run ends normally) and run
  // again.
  constexpr int kAttempts = 6;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Scratch s;
    ReportFrame(s);
    PipedRun run(s);
    ASSERT_TRUE(run.Started());
    PinToOneProcessor(run.Pid());
    setpriority(PRIO_PROCESS, static_cast<id_t>(run.Pid()), 19);
    run.Type(ReportKeys());
    const auto reached = WaitForSize(s.Work(), "BIG.CMB", report + 65536, 20000);
    kill(run.Pid(), SIGSTOP);
    ASSERT_TRUE(reached) << Tail(run.Log());
    const std::uintmax_t atStop = fs::file_size(s.Work() / "BIG.CMB");
    kill(run.Pid(), GetParam().signal);
    kill(run.Pid(), SIGCONT);
    const std::optional<int> rc = run.WaitForExit(5000);
    ASSERT_TRUE(rc.has_value()) << "the run did not end";
    const std::string listing = MaskDate(s.Read("work/BIG.CMB"));
    // Lost also when the stop lands after the section's last write, at the run's end.
    if (listing == full) {
      if (attempt < kAttempts) continue;
      GTEST_SKIP() << "the report ended before the stop in each of " << kAttempts << " attempts";
    }
    EXPECT_EQ(*rc, 255) << Tail(run.Log());
    EXPECT_LT(listing.size(), full.size()) << "the report had ended";
    EXPECT_GT(s.Read("work/BIG.CMB").size(), atStop) << "the buffered text was lost";
    EXPECT_EQ(full.compare(0, listing.size(), listing), 0) << "the listing is not a prefix of the whole run's";
    // The combined result file (7.2 MB, complete) stays open for the report: the room taken
    // beyond its end is given back at this end too.
    EXPECT_LE(DiskBeyondTheData((s.Work() / "BIG.CBN").string()), 4096);
    // The run's last screen, logged at its end, shows the section's progress window.
    EXPECT_TRUE(run.WaitForLog("BARRA....:")) << "no report progress in the last screen";
    return;
  }
}

// A reader that takes nothing: the log fills its pipe and the program waits to write more.
// The signal still ends the run at once, and nothing waits on the pipe afterwards.
TEST_P(BatchSignal, WhileTheLogWaitsOnAFullPipe) {
  Scratch s;
  StandardFrame(s);
  std::string keys = "\r1\r50\rsPORT1\r";
  for (int c = 1; c <= 50; ++c) keys += "1\r2\r3\rs";  // some 200 screens of log
  const int in = memfd_create("keys", MFD_CLOEXEC);
  ASSERT_EQ(write(in, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  lseek(in, 0, SEEK_SET);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    if (chdir(s.Root().c_str()) != 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(null, 2) < 0) _exit(126);
    execl(VORTAN_COMB_PATH, VORTAN_COMB_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in);
  close(out[1]);
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(pidFd, 0);
  // Waits until the pipe is full and the program, still running, sleeps on it: the pipe holds
  // much (its pages need not be full) and no more for a while.
  const int capacity = fcntl(out[0], F_GETPIPE_SZ);
  bool full = false;
  int last = -1;
  for (int tries = 0; tries < 1000 && !full; ++tries) {
    int queued = 0;
    ioctl(out[0], FIONREAD, &queued);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    full = queued == last && queued >= capacity / 2 && close != std::string::npos &&
           line.compare(close + 2, 1, "S") == 0;
    last = queued;
    pollfd p{pidFd, POLLIN, 0};
    if (!full) {
      ASSERT_EQ(poll(&p, 1, 10), 0) << "the program ended before its log filled the pipe";
    }
  }
  ASSERT_TRUE(full) << "the log never filled its pipe";
  kill(pid, GetParam().signal);
  pollfd p{pidFd, POLLIN, 0};
  const bool ended = poll(&p, 1, 5000) > 0;
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pidFd);
  close(out[0]);
  ASSERT_TRUE(ended) << "the program still waits on its full log";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchSignal, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& param) { return std::string(param.param.name); });

/// The process id of our child running the program (the pseudo-terminal's).
pid_t ChildRunning(const std::string& comm) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (line.substr(open + 1, close - open - 1) != comm) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
      return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
  }
  return -1;
}

struct TerminalStop {
  const char* name;
  int signal;  // 0: the break key Ctrl-C
};
const TerminalStop kTerminalStops[] = {{"CtrlC", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGPIPE", SIGPIPE}};

class TerminalSignal : public ::testing::TestWithParam<TerminalStop> {
 protected:
  void Start(const Scratch& s) {
    ASSERT_TRUE(term_.Start(VORTAN_COMB_PATH, {}, s.Root().string()));
    ASSERT_TRUE(term_.WaitForAnyOutput(5000));
    for (int attempt = 0; attempt < 3; ++attempt) {
      term_.Type(" ");
      if (term_.WaitForText("numero de arquivos a combinar", 1500)) return;
    }
    FAIL() << "no counts question:\n" << term_.ScreenText();
  }
  /// Keys with "\r" for Enter.
  void TypeKeys(const std::string& keys) {
    std::size_t start = 0;
    for (std::size_t cr; (cr = keys.find('\r', start)) != std::string::npos; start = cr + 1) {
      term_.Type(keys.substr(start, cr - start));
      term_.Enter();
    }
    term_.Type(keys.substr(start));
  }
  void Stop() {
    if (GetParam().signal == 0) {
      term_.Ctrl('c');
    } else {
      const pid_t pid = ChildRunning(fs::path(VORTAN_COMB_PATH).filename().string().substr(0, 15));
      ASSERT_GT(pid, 0) << "the program's process was not found";
      kill(pid, GetParam().signal);
    }
  }
  /// Exit code 255, and the terminal back on its main screen with the cursor shown.
  void ExpectRestored() {
    const std::optional<int> rc = term_.WaitForExit(5000);
    ASSERT_TRUE(rc.has_value()) << "the program did not end";
    EXPECT_EQ(*rc, 255);
    EXPECT_FALSE(term_.AltScreen()) << "the terminal is left on its alternate screen";
    EXPECT_TRUE(term_.CursorVisible()) << "the cursor is left hidden";
  }
  PtyTerminal term_;
};

TEST_P(TerminalSignal, WhileAQuestionWaits) {
  Scratch s;
  StandardFrame(s);
  const Tree before = Snapshot(s.Root());
  Start(s);
  term_.Type("1");
  term_.Enter();
  ASSERT_TRUE(term_.WaitForText("numero de combinacoes"));
  Stop();
  ExpectRestored();
  EXPECT_EQ(Changes(before, Snapshot(s.Root())), kNothing);
}

// During a message's second on the bottom line: the stop ends the pause, so the screen the
// run leaves still shows the message.
TEST_P(TerminalSignal, DuringAMessage) {
  Scratch s;
  StandardFrame(s);
  const Tree before = Snapshot(s.Root());
  Start(s);
  TypeKeys("1\r1\rsNOPE\r");
  ASSERT_TRUE(term_.WaitForText("O ARQUIVO NOPE.DAT NAO EXISTE", 5000, 25, 0)) << term_.ScreenText();
  Stop();
  ExpectRestored();
  EXPECT_NE(term_.ScreenText().find("O ARQUIVO NOPE.DAT NAO EXISTE"), std::string::npos)
      << "the pause was not cut short:\n" << term_.ScreenText();
  EXPECT_EQ(Changes(before, Snapshot(s.Root())), kNothing);
}

TEST_P(TerminalSignal, DuringCombining) {
  Scratch s;
  BigFrame(s);
  const Tree before = Snapshot(s.Root());
  Start(s);
  const pid_t pid = ChildRunning(fs::path(VORTAN_COMB_PATH).filename().string().substr(0, 15));
  ASSERT_GT(pid, 0) << "the program's process was not found";
  PinToOneProcessor(pid);
  // The combining takes a fraction of a second: the program is held still from its
  // first combined record until the stop has been sent, so the stop comes while it combines.
  // A watcher holds it; the terminal's output is read meanwhile, or the program would wait
  // to write it.
  std::atomic<bool> held{false};
  std::thread watcher([&] {
    if (WaitForWrite(s.Work(), "BIG.CBN", 20000)) kill(pid, SIGSTOP);
    held = true;
  });
  TypeKeys(BigKeysAfterOpening());
  for (int i = 0; i < 400 && !held; ++i) term_.WaitUntil([&] { return held.load(); }, 50, 0);
  watcher.join();
  Stop();
  kill(pid, SIGCONT);
  ExpectRestored();
  // The shell keeps the row the stop was written on: one of the progress window's counters
  // (the bar's or the combination's, whichever was written last), then "^C".
  const std::string shell = term_.ScreenText();
  const std::size_t stop = shell.find("^C");
  ASSERT_NE(stop, std::string::npos) << shell;
  const std::string row = shell.substr(shell.rfind('\n', stop) + 1, stop - shell.rfind('\n', stop) - 1);
  // On a machine busy enough that the combining ends before the stop lands, the stop comes
  // in the bar forces section (its counter on the row): the race is lost, and that stop is
  // the report's own test.
  if (row.find("BARRA....:") != std::string::npos)
    GTEST_SKIP() << "the combining had ended when the stop came: " << row;
  EXPECT_TRUE(row.find("Barra..........:") != std::string::npos ||
              row.find("Combinacao....->") != std::string::npos) << shell;
  EXPECT_EQ(Changes(before, Snapshot(s.Root())), (std::set<std::string>{"work/BIG.CBN", "work/BIG.CMB"}));
  ExpectInterruptedCombining(s);
}

INSTANTIATE_TEST_SUITE_P(Stops, TerminalSignal, ::testing::ValuesIn(kTerminalStops),
                         [](const ::testing::TestParamInfo<TerminalStop>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e
