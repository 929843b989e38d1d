// Faults that come to vortan-comb from outside: an output that is one of the run's inputs,
// another run writing the same files, a disk that fills up, a log that nobody reads, too
// little memory, a stop and a continue. Each run is the real program in a scratch tree of its
// own (CONFIG.KT, home/, work/), and each checks the exit code, the lines on standard error,
// that the inputs keep their bytes, and that nothing is left but what the run may write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "e2e/pty_terminal.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

/// A scratch tree with CONFIG.KT naming its home/ and work/; kept for a look when the test
/// failed.
class Place {
 public:
  Place() {
    char pattern[] = "/tmp/vortan-fault-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "work");
    Put("CONFIG.KT", (root_ / "home").string() + "\r\n" + Work().string() + "\r\n");
  }
  ~Place() {
    if (::testing::Test::HasFailure()) {
      std::printf("kept %s for a look\n", root_.c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  const fs::path& Root() const { return root_; }
  fs::path Work() const { return root_ / "work"; }
  void Put(const std::string& relative, const std::string& bytes) const {
    EXPECT_TRUE(WriteFileBytes((root_ / relative).string(), bytes)) << relative;
  }
  std::string Get(const std::string& relative) const {
    return ReadFileBytes((root_ / relative).string()).value_or("<missing>");
  }

  /// work/NAME.DAT and work/NAME.F3F: a frame of `bars` bars and `cases` load cases whose
  /// every force is 1.
  void Frame(const std::string& name, int bars, int cases) const {
    std::vector<std::string> lines = {"KOLT3", "PORTICO SOB FALHAS", "FALHA1", "EIXO-F", "4",
                                      std::to_string(bars), std::to_string(cases), "1"};
    for (int l = 1; l <= cases; ++l) lines.push_back("CASO " + std::to_string(l));
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    Put("work/" + name + ".DAT", text);
    // Record 0 is not read; a record holds 6 groups of 8 load cases of six-byte reals.
    static const std::string kOne("\x81\0\0\0\0\0", 6);
    std::string forces(288, '\0');
    for (int value = 0; value < 48 * bars; ++value) forces += kOne;
    Put("work/" + name + ".F3F", forces);
  }

 private:
  fs::path root_;
};

/// The keys of a run of the frames named, each of `cases` load cases: combination c has the
/// factor c + shift for every load case.
std::string Keys(const std::vector<std::string>& frames, int cases, int combinations, int shift = 0) {
  std::string keys = "\r" + std::to_string(frames.size()) + "\r" + std::to_string(combinations) + "\rs";
  for (const std::string& frame : frames) keys += frame + "\r";
  for (int c = 1; c <= combinations; ++c) {
    for (std::size_t f = 0; f < frames.size(); ++f)
      for (int l = 1; l <= cases; ++l) keys += std::to_string(c + shift) + "\r";
    keys += "s";
  }
  return keys;
}

const std::string kKeys = Keys({"PORT1"}, 3, 1);

// ---------------------------------------------------------------------------------------
// Runs

/// Where the log goes: a file, a pipe whose reader has gone before the run starts, or a
/// device that is always full.
enum class Log { File, ClosedPipe, Full };

struct Outcome {
  int exitCode = -1;  // -1: ended by a signal, or killed when it did not end in time
  std::string log, errors;
};

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

/// A run of command (the program, or a shell that sets a limit and runs it) in the tree's
/// root, the keys as its standard input.
class Child {
 public:
  Child(const Place& place, const std::string& keys, Log log = Log::File,
        const std::vector<std::string>& command = {VORTAN_COMB_PATH}) {
    const int in = memfd_create("keys", MFD_CLOEXEC);
    out_ = memfd_create("log", MFD_CLOEXEC);
    err_ = memfd_create("errors", MFD_CLOEXEC);
    if (write(in, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
    lseek(in, 0, SEEK_SET);
    int logFd = out_, ends[2] = {-1, -1};
    if (log == Log::ClosedPipe) {
      if (pipe2(ends, O_CLOEXEC) != 0) return;
      close(ends[0]);
      logFd = ends[1];
    } else if (log == Log::Full) {
      logFd = ends[1] = open("/dev/full", O_WRONLY | O_CLOEXEC);
    }
    pid_ = fork();
    if (pid_ == 0) {
      for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(place.Root().c_str()) != 0 || dup2(in, 0) < 0 || dup2(logFd, 1) < 0 || dup2(err_, 2) < 0)
        _exit(126);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in);
    if (ends[1] >= 0) close(ends[1]);
    pidFd_ = pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
  }
  ~Child() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_, pidFd_})
      if (fd >= 0) close(fd);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pidFd_ >= 0; }
  /// Waits for the end (killing the run after timeoutMs).
  Outcome Wait(int timeoutMs = 60000) {
    Outcome outcome;
    pollfd p{pidFd_, POLLIN, 0};
    if (pidFd_ < 0 || poll(&p, 1, timeoutMs) <= 0) {
      ADD_FAILURE() << "the run did not end in time";
      kill(pid_, SIGKILL);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    outcome.log = ReadAll(out_);
    outcome.errors = ReadAll(err_);
    return outcome;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1, pidFd_ = -1;
  bool ended_ = false;
};

Outcome RunOnce(const Place& place, const std::string& keys, Log log = Log::File) {
  Child child(place, keys, log);
  return child.Wait();
}

/// Standard error's lines, each with its line end; "@" stands for the work directory.
std::string Lines(const Place& place, const std::vector<std::string>& lines) {
  const std::string work = fs::canonical(place.Work()).string();
  std::string text;
  for (std::string line : lines) {
    for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, work);
    text += line + "\n";
  }
  return text;
}

const std::string kWrote = "vortan-comb: wrote @/PORT1.CMB and @/PORT1.CBN";
const std::string kLogLost =
    "vortan-comb: warning: the log cannot be written (Broken pipe); the run goes on without it";
const std::set<std::string> kNothing;
const std::set<std::string> kBoth = {"work/PORT1.CBN", "work/PORT1.CMB"};

/// Holds an exclusive lock on a file, as a run that writes it does.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~HeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// ---------------------------------------------------------------------------------------
// The table

struct Fault {
  std::string name;
  std::function<void(const Place&)> setup;
  std::string keys;
  int exitCode;
  std::vector<std::string> errors;  // standard error, line by line (see Lines)
  std::set<std::string> changes;    // the paths under the root the run creates or changes
  std::string locked = {};          // a work file that another run holds while this one runs
  Log log = Log::File;
};

void Link(const Place& place, const std::string& target, const std::string& name) {
  fs::create_symlink(target, place.Work() / name);
}
void HardLink(const Place& place, const std::string& target, const std::string& name) {
  fs::create_hard_link(place.Work() / target, place.Work() / name);
}
void OneFrame(const Place& place) { place.Frame("PORT1", 3, 3); }
void TwoFrames(const Place& place) {
  place.Frame("PORT1", 3, 3);
  place.Frame("PORT2", 3, 3);
}
/// Outputs of an earlier run, which a refused run must leave as they are.
void EarlierOutputs(const Place& place) {
  OneFrame(place);
  place.Put("work/PORT1.CMB", "the listing of an earlier run\r\n");
  place.Put("work/PORT1.CBN", std::string(1800, '\x7f'));
}

std::vector<Fault> Faults() {
  const std::string denied = "vortan-comb: error 5: access denied: ";
  return {
      // An output that is an input is refused before either output is created.
      {"listing_a_link_to_the_result_file",
       [](const Place& p) { OneFrame(p); Link(p, "PORT1.F3F", "PORT1.CMB"); }, kKeys, 5,
       {denied + "PORT1.CMB (the same file as PORT1.F3F)"}, kNothing},
      {"combined_file_a_link_to_the_result_file",
       [](const Place& p) { OneFrame(p); Link(p, "PORT1.F3F", "PORT1.CBN"); }, kKeys, 5,
       {denied + "PORT1.CBN (the same file as PORT1.F3F)"}, kNothing},
      {"combined_file_a_hard_link_to_the_data_file",
       [](const Place& p) { OneFrame(p); HardLink(p, "PORT1.DAT", "PORT1.CBN"); }, kKeys, 5,
       {denied + "PORT1.CBN (the same file as PORT1.DAT)"}, kNothing},
      {"listing_a_link_through_a_directory_to_frame_2s_result_file",
       [](const Place& p) {
         TwoFrames(p);
         fs::create_directory_symlink(".", p.Work() / "here");
         Link(p, "here/PORT2.F3F", "PORT1.CMB");
       },
       Keys({"PORT1", "PORT2"}, 3, 1), 5, {denied + "PORT1.CMB (the same file as PORT2.F3F)"}, kNothing},
      {"combined_file_a_link_to_the_listing",
       [](const Place& p) {
         EarlierOutputs(p);
         fs::remove(p.Work() / "PORT1.CBN");
         Link(p, "PORT1.CMB", "PORT1.CBN"); },
       kKeys, 5, {denied + "PORT1.CBN (the same file as PORT1.CMB)"}, kNothing},
      // A link to a file that is no input is written through, as before.
      {"combined_file_a_link_to_another_file_is_written_through",
       [](const Place& p) { OneFrame(p); Link(p, "other.bin", "PORT1.CBN"); }, kKeys, 0, {kWrote},
       {"work/PORT1.CMB", "work/other.bin"}},

      // One run of a name at a time: another run's lock on the listing.
      {"listing_locked_by_another_run", EarlierOutputs, kKeys, 5,
       {denied + "PORT1.CMB (another run is writing it)"}, kNothing, "PORT1.CMB"},
      {"another_name_locked_holds_nothing_up",
       [](const Place& p) { EarlierOutputs(p); p.Put("work/PORT2.CMB", "PORT2's listing\r\n"); }, kKeys, 0, {kWrote},
       kBoth, "PORT2.CMB"},

      // A log nobody reads: one warning, the files written, the run's own exit code.
      {"log_to_a_closed_pipe", OneFrame, kKeys, 0, {kLogLost, kWrote}, kBoth, "", Log::ClosedPipe},
      {"log_to_a_closed_pipe_and_a_refused_output",
       [](const Place& p) { OneFrame(p); Link(p, "PORT1.DAT", "PORT1.CMB"); }, kKeys, 5,
       {kLogLost, denied + "PORT1.CMB (the same file as PORT1.DAT)"}, kNothing, "", Log::ClosedPipe},
      {"log_to_a_closed_pipe_at_the_end_of_the_input", OneFrame, "\r1\r", 255,
       {kLogLost, "vortan-comb: input ended at a question"}, kNothing, "", Log::ClosedPipe},
      {"log_to_a_full_device", OneFrame, kKeys, 0,
       {"vortan-comb: warning: the log cannot be written (No space left on device); the run goes on without it", kWrote},
       kBoth, "", Log::Full},
  };
}

class FaultRun : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FaultRun, Run) {
  static const std::vector<Fault> faults = Faults();
  const Fault& fault = faults[GetParam()];
  Place place;
  fault.setup(place);
  const Tree before = Snapshot(place.Root());
  Outcome run;
  {
    std::optional<HeldLock> lock;
    if (!fault.locked.empty()) lock.emplace(place.Work() / fault.locked);
    run = RunOnce(place, fault.keys, fault.log);
  }
  EXPECT_EQ(run.exitCode, fault.exitCode) << run.errors;
  EXPECT_EQ(run.errors, Lines(place, fault.errors));
  EXPECT_EQ(Changes(before, Snapshot(place.Root())), fault.changes) << "what the run created, changed or removed";
  if (fault.log == Log::File && fault.exitCode != 0 && fault.exitCode != 255) {
    EXPECT_EQ(ErrorNumbers(run.log), std::vector<std::string>{"00" + std::to_string(fault.exitCode)});
  }
  if (fault.exitCode == 0) {
    EXPECT_EQ(place.Get("work/PORT1.CBN").size(), 4u * 1800) << "the combined results are not whole";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FaultRun, ::testing::Range<std::size_t>(0, Faults().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           static const std::vector<Fault> faults = Faults();
                           return faults[param.param].name;
                         });

// ---------------------------------------------------------------------------------------
// Runs at the same time

// A job long enough to be caught while it runs: 4000 bars of 8 load cases, 50 combinations
// (a listing of some 9 MB and a combined result file of 7.2 MB).
constexpr int kBars = 4000, kCases = 8, kCombinations = 50;

std::string BigKeys(const std::string& name, int shift = 0) { return Keys({name}, kCases, kCombinations, shift); }

/// The files a run leaves, the listing's date masked.
struct Outputs {
  std::string listing, combined;
  bool operator==(const Outputs&) const = default;
};
Outputs OutputsOf(const Place& place, const std::string& name) {
  const auto file = [&](const char* extension) {
    return ReadFileBytes((place.Work() / (name + extension)).string()).value_or("");
  };
  const std::string listing = file(".CMB");
  return {listing.empty() ? listing : MaskDate(listing), file(".CBN")};
}

/// What a run of the job with these factors leaves, run alone.
Outputs AloneOutputs(const std::string& name, int shift) {
  Place place;
  place.Frame(name, kBars, kCases);
  const Outcome run = RunOnce(place, BigKeys(name, shift));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return OutputsOf(place, name);
}

/// The state letter of a process (R, S, T, ...) from /proc.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

/// Waits until the process is stopped (true) or has ended (false).
bool WaitUntilStopped(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    const char state = ProcessState(pid);
    if (state == 'T' || state == 't') return true;
    if (state == 'Z' || state == '?') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

/// Waits until the path exists (polled: the run creates it once).
bool WaitForFile(const fs::path& path, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A run stopped while it writes PORT1's files holds them: a second run of PORT1, with other
// factors, ends at once without touching either file, while a run of PORT2 in the same
// directory goes through; the first run, continued, writes what it would have alone.
TEST(FaultConcurrentRuns, ASecondRunOfTheSameNameEndsBeforeChangingEitherFile) {
  const Outputs alone = AloneOutputs("PORT1", 0);
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Place place;
    place.Frame("PORT1", kBars, kCases);
    place.Frame("PORT2", kBars, kCases);
    Child first(place, BigKeys("PORT1"));
    ASSERT_TRUE(first.Started());
    // The combined result file is created after the listing is locked.
    const bool combining = WaitForFile(place.Work() / "PORT1.CBN", 20000);
    kill(first.Pid(), SIGSTOP);
    ASSERT_TRUE(combining) << "the first run never created its combined result file";
    // On a machine busy enough that the run ends before the stop, the race is lost: again.
    if (!WaitUntilStopped(first.Pid())) {
      if (attempt < kAttempts) continue;
      GTEST_SKIP() << "the first run ended before the stop in each of " << kAttempts << " attempts";
    }
    const Tree held = Snapshot(place.Root());

    const Outcome second = RunOnce(place, BigKeys("PORT1", 1));
    EXPECT_EQ(second.exitCode, 5);
    EXPECT_EQ(second.errors,
              Lines(place, {"vortan-comb: error 5: access denied: PORT1.CMB (another run is writing it)"}));
    EXPECT_EQ(Changes(held, Snapshot(place.Root())), kNothing) << "the second run changed the files";

    const Outcome other = RunOnce(place, BigKeys("PORT2", 1));
    EXPECT_EQ(other.exitCode, 0) << other.errors;
    EXPECT_EQ(Changes(held, Snapshot(place.Root())), (std::set<std::string>{"work/PORT2.CBN", "work/PORT2.CMB"}));

    kill(first.Pid(), SIGCONT);
    const Outcome end = first.Wait();
    EXPECT_EQ(end.exitCode, 0) << end.errors;
    EXPECT_TRUE(OutputsOf(place, "PORT1") == alone) << "the first run's files are not those of a run alone";
    return;
  }
}

// Eight runs of one name at once, each with other factors: each writes its files whole or
// refuses to start, and the files left are those of one of them, listing and combined results
// alike.
TEST(FaultConcurrentRuns, EightAtOnceNeverMixTheirFiles) {
  constexpr int kRuns = 8;
  std::vector<Outputs> alone;
  for (int i = 0; i < kRuns; ++i) alone.push_back(AloneOutputs("PORT1", i));
  Place place;
  place.Frame("PORT1", kBars, kCases);
  const Tree before = Snapshot(place.Root());
  std::vector<std::unique_ptr<Child>> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(std::make_unique<Child>(place, BigKeys("PORT1", i)));
  int wrote = 0;
  for (int i = 0; i < kRuns; ++i) {
    const Outcome run = runs[static_cast<std::size_t>(i)]->Wait();
    if (run.exitCode == 0) {
      ++wrote;
      EXPECT_EQ(run.errors, Lines(place, {kWrote}));
    } else {
      EXPECT_EQ(run.exitCode, 5) << run.errors;
      EXPECT_EQ(run.errors, Lines(place, {"vortan-comb: error 5: access denied: PORT1.CMB (another run is writing it)"}));
    }
  }
  EXPECT_GE(wrote, 1);
  EXPECT_EQ(Changes(before, Snapshot(place.Root())), kBoth);
  const Outputs left = OutputsOf(place, "PORT1");
  int matches = 0;
  for (const Outputs& one : alone) matches += left == one ? 1 : 0;
  EXPECT_EQ(matches, 1) << "the files left are no single run's";
}

// ---------------------------------------------------------------------------------------
// A small file system

/// A file system of its own (tmpfs) on the work directory, in a mount namespace of the test
/// process alone; Skip tells why when none can be had.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& where, std::uintmax_t bytes) {
    if (unshare(CLONE_NEWNS) != 0) {
      skip_ = std::string("no mount namespace here: ") + std::strerror(errno);
      return;
    }
    // Mounts made now stay within this process and its children.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) != 0) {
      skip_ = std::string("no tmpfs can be mounted here: ") + std::strerror(errno);
      return;
    }
    where_ = where;
  }
  ~SmallDisk() {
    if (!where_.empty()) umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& Skip() const { return skip_; }
  /// Fills the disk up to `room` bytes free, with a file made before the run.
  void LeaveFree(std::uintmax_t room) const {
    struct statvfs st {};
    ASSERT_EQ(statvfs(where_.c_str(), &st), 0);
    const std::uintmax_t free = static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
    ASSERT_GE(free, room) << "the disk is too small";
    const int fd = open((where_ / "FILLER").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (free > room) {
      ASSERT_EQ(fallocate(fd, 0, 0, static_cast<off_t>(free - room)), 0) << std::strerror(errno);
    }
    close(fd);
    ASSERT_EQ(statvfs(where_.c_str(), &st), 0);
    ASSERT_EQ(static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize, room);
  }

 private:
  fs::path where_;
  std::string skip_;
};

std::uintmax_t InBlocks(std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; }

// A job fits on a disk with room for its files and 64 KiB more, however much room the
// program has taken ahead for them; with 64 KiB less than its files it fails with error 101,
// the listing holding every page written before.
TEST(FaultSmallDisk, AJobThatFitsCompletesAndOneThatDoesNotKeepsItsPages) {
  const Outputs full = AloneOutputs("BIG", 0);
  const std::uintmax_t files = InBlocks(full.listing.size()) + InBlocks(full.combined.size());
  ASSERT_GT(full.combined.size(), 4u << 20) << "too small a job to take room ahead";
  struct Case {
    const char* name;
    std::intmax_t beyond;  // free room beyond the files' size
    int exitCode;
  };
  for (const Case c : {Case{"64 KiB more than the files", 65536, 0}, Case{"64 KiB less than the files", -65536, 101}}) {
    SCOPED_TRACE(c.name);
    Place place;
    SmallDisk disk(place.Work(), files + (8u << 20));
    if (!disk.Skip().empty()) GTEST_SKIP() << disk.Skip();
    place.Frame("BIG", kBars, kCases);
    disk.LeaveFree(static_cast<std::uintmax_t>(static_cast<std::intmax_t>(files) + c.beyond));
    const Tree before = Snapshot(place.Root());
    const Outcome run = RunOnce(place, BigKeys("BIG"));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_EQ(Changes(before, Snapshot(place.Root())), (std::set<std::string>{"work/BIG.CBN", "work/BIG.CMB"}));
    const Outputs left = OutputsOf(place, "BIG");
    if (c.exitCode == 0) {
      EXPECT_EQ(run.errors, Lines(place, {"vortan-comb: wrote @/BIG.CMB and @/BIG.CBN"}));
      EXPECT_TRUE(left == full) << "the files are not those of a run on a large disk";
    } else {
      EXPECT_EQ(run.errors, Lines(place, {"vortan-comb: error 101: disk write error"}));
      EXPECT_EQ(left.combined, full.combined);
      EXPECT_LT(left.listing.size(), full.listing.size());
      EXPECT_GT(left.listing.size(), full.listing.size() - (1u << 20)) << "room was lost before the disk was full";
      EXPECT_EQ(full.listing.compare(0, left.listing.size(), left.listing), 0) << "the listing lost written pages";
    }
  }
}

// ---------------------------------------------------------------------------------------
// Too little memory

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// From the smallest address space the program loads in to one it completes in: every run
// either completes, or ends with the out-of-memory line and exit 71, its inputs untouched
// and its files holding what was written before (never an abort or another code).
TEST(FaultMemory, EveryLimitEndsWithTheWholeRunOrExit71) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
  constexpr int kMemBars = 2000, kMemCombinations = 10;
  const std::string keys = Keys({"MEM"}, kCases, kMemCombinations);
  Outputs full;
  {
    Place place;
    place.Frame("MEM", kMemBars, kCases);
    ASSERT_EQ(RunOnce(place, keys).exitCode, 0);
    full = OutputsOf(place, "MEM");
  }
  int outOfMemory = 0;
  bool completed = false;
  for (int limitKiB = 4096; limitKiB <= 65536 && !completed; limitKiB += 32) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limitKiB));
    Place place;
    place.Frame("MEM", kMemBars, kCases);
    const Tree before = Snapshot(place.Root());
    Child child(place, keys, Log::File,
                {"/bin/sh", "-c", "ulimit -v " + std::to_string(limitKiB) + " && exec \"$0\"", VORTAN_COMB_PATH});
    const Outcome run = child.Wait();
    const std::set<std::string> changes = Changes(before, Snapshot(place.Root()));
    if (run.exitCode == 127 && run.errors.rfind("vortan-comb:", 0) != 0) {
      EXPECT_EQ(outOfMemory, 0) << "the program no longer loads at a larger limit: " << run.errors;
      EXPECT_EQ(changes, kNothing);
      continue;  // the system could not load the program at all
    }
    const Outputs left = OutputsOf(place, "MEM");
    EXPECT_TRUE(changes.empty() || changes == (std::set<std::string>{"work/MEM.CMB"}) ||
                changes == (std::set<std::string>{"work/MEM.CBN", "work/MEM.CMB"}));
    if (run.exitCode == 0) {
      completed = true;
      EXPECT_TRUE(left == full) << "a run that completed wrote other files";
    } else {
      ++outOfMemory;
      EXPECT_EQ(run.exitCode, 71) << run.errors;
      EXPECT_EQ(run.errors, "vortan-comb: out of memory\n");
      EXPECT_EQ(full.listing.compare(0, left.listing.size(), left.listing), 0);
      if (changes.count("work/MEM.CBN")) {
        EXPECT_EQ(full.combined.compare(0, left.combined.size(), left.combined), 0);
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed) << "no limit let the run complete";
  EXPECT_GT(outOfMemory, 0) << "no limit ran out of memory";
}

// ---------------------------------------------------------------------------------------
// The terminal through a stop and a continue, and out of memory

/// Keys typed into the terminal, "\r" for Enter.
void TypeKeys(PtyTerminal& term, const std::string& keys) {
  std::size_t start = 0;
  for (std::size_t cr; (cr = keys.find('\r', start)) != std::string::npos; start = cr + 1) {
    term.Type(keys.substr(start, cr - start));
    term.Enter();
  }
  term.Type(keys.substr(start));
}


// SIGTSTP gives the shell its screen back (main screen, cursor shown) and stops the program;
// SIGCONT takes the screen again and paints it whole, and the run goes on to its normal end.
TEST(FaultTerminal, AStopGivesTheTerminalBackAndAContinueRepaints) {
  Place place;
  OneFrame(place);
  PtyTerminal term;
  ASSERT_TRUE(term.Start(VORTAN_COMB_PATH, {}, place.Root().string()));
  ASSERT_TRUE(term.WaitForAnyOutput(5000));
  bool asked = false;
  for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
    term.Type(" ");  // the opening screen's key
    asked = term.WaitForText("numero de arquivos a combinar", 1500);
  }
  ASSERT_TRUE(asked) << term.ScreenText();
  TypeKeys(term, "1\r");
  ASSERT_TRUE(term.WaitForText("numero de combinacoes"));
  const std::string dialog = term.ScreenText();
  ASSERT_TRUE(term.AltScreen());

  kill(term.Pid(), SIGTSTP);
  EXPECT_TRUE(term.WaitUntil([&] { return !term.AltScreen() && term.CursorVisible(); }))
      << "the terminal was not given back at the stop";
  for (int i = 0; i < 200 && ProcessState(term.Pid()) != 'T'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ProcessState(term.Pid()), 'T') << "the program did not stop";

  kill(term.Pid(), SIGCONT);
  EXPECT_TRUE(term.WaitUntil([&] { return term.AltScreen() && term.ScreenText() == dialog; }))
      << "the screen was not painted again:\n" << term.ScreenText();
  TypeKeys(term, "1\rsPORT1\r1\r2\r3\rs");
  const std::optional<int> rc = term.WaitForExit(10000);
  ASSERT_TRUE(rc.has_value()) << term.ScreenText();
  EXPECT_EQ(*rc, 0);
  EXPECT_FALSE(term.AltScreen());
  EXPECT_EQ(place.Get("work/PORT1.CBN").size(), 4u * 1800);
}

// In the terminal too: from the smallest address space the program loads in to one it
// completes in, a run that runs out of memory leaves the terminal restored (main screen,
// cursor shown) with the out-of-memory line and exit 71.
TEST(FaultTerminal, OutOfMemoryRestoresTheTerminal) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
  int outOfMemory = 0, outOfMemoryOnScreen = 0;
  bool completed = false;
  for (int limitKiB = 4096; limitKiB <= 65536 && !completed; limitKiB += 256) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limitKiB));
    Place place;
    OneFrame(place);
    PtyOptions options;
    options.stderrPath = (place.Root() / "errors").string();
    options.wrapper = {"/bin/sh", "-c", "ulimit -v " + std::to_string(limitKiB) + " && exec \"$0\""};
    PtyTerminal term;
    ASSERT_TRUE(term.Start(VORTAN_COMB_PATH, {}, place.Root().string(), options));
    // The opening screen waits for a key; a run that ends before it is looked at as it is.
    const bool onScreen =
        term.WaitUntil([&] { return term.Exited() || term.ScreenText().find("<ENTER>") != std::string::npos; }, 5000) &&
        !term.Exited();
    if (onScreen) TypeKeys(term, " " + kKeys);
    const std::optional<int> rc = term.WaitForExit(10000);
    ASSERT_TRUE(rc.has_value()) << term.ScreenText();
    const std::string errors = place.Get("errors");
    if (*rc == 127 && errors.rfind("vortan-comb:", 0) != 0) continue;  // not loaded at all
    EXPECT_FALSE(term.AltScreen()) << "the terminal is left on its alternate screen";
    EXPECT_TRUE(term.CursorVisible()) << "the cursor is left hidden";
    if (*rc == 0) {
      completed = true;
    } else {
      ++outOfMemory;
      outOfMemoryOnScreen += onScreen ? 1 : 0;
      EXPECT_EQ(*rc, 71) << errors;
      EXPECT_EQ(errors, "vortan-comb: out of memory\n");
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed) << "no limit let the run complete";
  EXPECT_GT(outOfMemory, 0) << "no limit ran out of memory";
  EXPECT_GT(outOfMemoryOnScreen, 0) << "no run ran out of memory once the dialog had the screen";
}

}  // namespace
}  // namespace e2e
