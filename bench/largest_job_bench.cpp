// The largest job the file formats allow, run end to end: 32,767 bars, 50 combinations, two
// frames of 8 load cases. The inputs are made with the program's own record-file and
// text-file code; the real vortan-comb binary is run in batch (keys on its standard input, the
// log to a file) and, for the terminal front end, in a pseudo-terminal. In one run it reports
//   - the wall time of the whole batch run (fork to exit);
//   - the I/O floor: the same number of bytes written to new files on the same file system in
//     64 KiB writes, and the I/O of the program's own pattern (runs of records read and
//     written, the listing in 64 KiB writes) with nothing else to do;
//   - the bar forces section alone: the program's own phase procedures called in-process in
//     the order of its main sequence on the same job, each timed; the outputs are checked to
//     be the batch run's;
//   - the peak resident memory of the program (VmHWM at its exit, through ptrace) at 10 bars
//     and at 32,767 bars;
//   - the terminal front end in a pty (forkpty, TERM=xterm-256color) against the batch front
//     end through a pipe, both fed alike: every key but the last confirmation, then, once
//     the program has been quiet for longer than any of its pauses, the last key; timed from
//     that key to " FINAL DO PROCESSAMENTO " on the output, with every byte written counted;
//     the two run one after the other in each iteration, and the goal is judged on the
//     median of the iterations' ratios.
// Every timed run starts from a clean page cache state (sync) and with the outputs removed.
//
// Each whole run is paired with a floor run (and, with --baseline, with a run of another
// build) one after the other, in an order that goes round in turns of four (each build comes
// right after the floor run in half of them), so that the goals are judged on the pairs'
// ratios: the machine's speed moves between moments, and other work on it falls on both runs
// of a pair alike. The
// summary names the processors the benchmark may run on (`taskset -c 0` makes it one) and
// the machine's load.
//
//   largest_job_bench [--comb PATH] [--baseline PATH] [--dir DIR] [--save DIR]
//                     [--compare DIR] [--quick] [benchmark flags]
// --comb: the vortan-comb to run (default: the one beside this program); --baseline: another
// vortan-comb (an earlier build) run in pairs with it, its outputs checked to be the same
// bytes; --dir: where the
// jobs are made (default: largest-job/ beside this program, i.e. in the build directory);
// --save DIR keeps the largest job's combined result file and listing; --compare DIR checks
// them byte for byte against a saved pair (the listing's date excepted); --quick runs every
// measurement once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "combination/bar_forces_report.h"
#include "combination/combining.h"
#include "combination/dialog.h"
#include "combination/frame_data.h"
#include "combination/listing.h"
#include "combination/state.h"
#include "platform/batch_frontend.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/record_file.h"
#include "runtime/text_file.h"
#include "services/configuration.h"
#include "services/opening_screen.h"
#include "load_average.h"
#include "bench_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLargestBars = 32767;
constexpr int kSmallBars = 10;
constexpr int kCombinations = 50;
constexpr int kLoadCases = 8;
constexpr const char* kFrameNames[2] = {"PORTA", "PORTB"};

struct Options {
  std::string comb;
  std::string baseline;
  std::string dir;
  std::string save;
  std::string compare;
  bool quick = false;
};
Options g_options;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "largest_job_bench: %s\n", what.c_str());
  std::exit(2);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void CheckIo(const char* what) {
  if (vortan::IoResult != 0) Die(std::string(what) + ": error " + std::to_string(vortan::IoResult));
}

// ---------------------------------------------------------------------------------------
// The job: CONFIG.KT, two marked frame data files, two result files, and the keys typed.

struct Job {
  fs::path root;  // CONFIG.KT and the keys; home/ and work/ below it
  int bars = 0;
  std::string keys;
  fs::path Work() const { return root / "work"; }
  fs::path Cbn() const { return Work() / "PORTA.CBN"; }
  fs::path Cmb() const { return Work() / "PORTA.CMB"; }
  fs::path Keys() const { return root / "keys"; }
};

/// Runs f with the current directory set to dir.
template <typename F>
void InDirectory(const fs::path& dir, F f) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  f();
  fs::current_path(previous);
}

vortan::real6 Number(const std::string& text) {
  vortan::real6 r;
  if (!vortan::TextToReal6(text, r)) Die("not a number: " + text);
  return r;
}

void WriteTextFile(const std::string& name, const std::vector<std::string>& lines) {
  vortan::TextFile file;
  vortan::CreateText(file, name);
  for (const std::string& line : lines) vortan::WriteLine(file, line);
  vortan::CloseText(file);
  CheckIo(name.c_str());
}

/// Forces as an analysis leaves them: a few units to some hundred thousand, both signs, four
/// decimals, and now and then an exact zero (a pinned end's moment).
std::vector<vortan::real6> ForcePool(std::mt19937& rng) {
  std::vector<vortan::real6> pool;
  char text[48];
  for (int i = 0; i < 4096; ++i) {
    if (rng() % 32 == 0) {
      pool.push_back(vortan::real6{});
      continue;
    }
    unsigned long long scale = 1;
    for (auto k = rng() % 6; k > 0; --k) scale *= 10;
    std::snprintf(text, sizeof text, "%s%llu.%04u", (rng() & 1) ? "-" : "",
                  static_cast<unsigned long long>(rng() % scale),
                  static_cast<unsigned>(rng() % 10000));
    pool.push_back(Number(text));
  }
  return pool;
}

Job MakeJob(const fs::path& root, int bars) {
  Job job;
  job.root = root;
  job.bars = bars;
  fs::remove_all(root);
  fs::create_directories(root / "home");
  fs::create_directories(root / "work");
  std::mt19937 rng(20240607u + static_cast<unsigned>(bars));

  InDirectory(root, [&] {
    WriteTextFile("CONFIG.KT", {(root / "home").string(), (root / "work").string()});
  });
  InDirectory(job.Work(), [&] {
    const std::vector<vortan::real6> pool = ForcePool(rng);
    for (int frame = 0; frame < 2; ++frame) {
      std::vector<std::string> dat = {"KOLT3", "PORTICO DE REFERENCIA - MAIOR CASO",
                                      "BENCH01", frame == 0 ? "EIXO-A" : "EIXO-B",
                                      std::to_string(bars / 2 + 1), std::to_string(bars),
                                      std::to_string(kLoadCases), "1"};
      for (int l = 1; l <= kLoadCases; ++l) dat.push_back("CARREGAMENTO " + std::to_string(l));
      WriteTextFile(std::string(kFrameNames[frame]) + ".DAT", dat);

      vortan::RecordFile file;
      vortan::CreateRecordFile(file, std::string(kFrameNames[frame]) + ".F3F",
                               sizeof(vortan::ResultRecord));
      vortan::ResultRecord record;  // record 0 stays zero
      vortan::WriteRecord(file, &record);
      for (int bar = 1; bar <= bars; ++bar) {
        for (auto& group : record.value)
          for (auto& value : group) value = pool[rng() % pool.size()];
        vortan::WriteRecord(file, &record);
      }
      vortan::CloseRecordFile(file);
      CheckIo("result file");
    }
  });

  // Opening screen, two frames, fifty combinations, confirm; the frames' names; then per
  // combination sixteen factors as an engineer types them, and the confirmation.
  const char* factors[] = {"1.4", "1.2", "-0.9", "1.35", "0.75", "1.5",  "0",
                           "1",   "0.5", "-1.0", "0.8",  "1.05", "0.65", "1.25"};
  std::string keys = "\r2\r50\rS";
  keys += std::string(kFrameNames[0]) + "\r" + kFrameNames[1] + "\r";
  for (int c = 1; c <= kCombinations; ++c) {
    for (int i = 0; i < 2 * kLoadCases; ++i) keys += std::string(factors[rng() % 14]) + "\r";
    keys += "S";
  }
  job.keys = keys;
  std::ofstream(job.Keys(), std::ios::binary) << keys;
  return job;
}

void RemoveOutputs(const Job& job) {
  std::error_code ignored;
  fs::remove(job.Cbn(), ignored);
  fs::remove(job.Cmb(), ignored);
}

std::uint64_t FileSize(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

/// FNV-1a over the file, so that runs can be compared without keeping copies.
std::uint64_t FileHash(const fs::path& p) {
  std::uint64_t h = 1469598103934665603ull;
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<unsigned char> buffer(1 << 20);
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0)
    for (ssize_t i = 0; i < n; ++i)
      h = (h ^ buffer[static_cast<std::size_t>(i)]) * 1099511628211ull;
  close(fd);
  return h;
}

// ---------------------------------------------------------------------------------------
// Running the program.

struct ChildRun {
  double wallMs = 0;
  double cpuMs = 0;       // user + system
  long hwmKiB = 0;        // peak resident set of the program itself (VmHWM at its exit)
  int exitCode = -1;
  std::uint64_t logBytes = 0;
};

void Settle() { sync(); }  // no backlog of dirty pages from the previous run

/// Peak resident memory of a traced child at its exit stop. ru_maxrss is no use here: it
/// counts the forking parent's resident set as well.
long VmHwmKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

/// Waits for a child, following it through ptrace when traced; fills exit code, CPU and HWM.
void WaitChild(pid_t pid, bool traced, ChildRun& run) {
  int status = 0;
  rusage usage{};
  if (traced) {
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) Die("traced child did not stop");
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
      if (waitpid(pid, &status, 0) != pid) Die("waitpid");
      if (!WIFSTOPPED(status)) break;
      if ((status >> 16) == PTRACE_EVENT_EXIT) {
        run.hwmKiB = VmHwmKiB(pid);
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        break;
      }
      const int sig = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
    }
  }
  if (wait4(pid, &status, 0, &usage) != pid) Die("wait4");
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

void ChildEnvironment() {
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ, SIGHUP}) signal(sig, SIG_DFL);
  setenv("LC_ALL", "C.UTF-8", 1);
}

/// The first processor this process may run on.
int FirstUsableCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return 0;
}

/// The batch run: keys from a file, the log to a file beside them; oneCore: the program is
/// given one processor (the benchmark's first), as `taskset -c` would.
ChildRun RunBatch(const Job& job, bool traced, const std::string& program = g_options.comb,
                  bool oneCore = false) {
  ChildRun run;
  const fs::path log = job.root / "batch.log";
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    if (traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ChildEnvironment();
    if (oneCore) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(FirstUsableCore(), &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
    }
    const int in = open(job.Keys().c_str(), O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(job.root.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execl(program.c_str(), "vortan-comb", static_cast<char*>(nullptr));
    _exit(127);
  }
  WaitChild(pid, traced, run);
  run.wallMs = Ms(Clock::now() - start);
  run.logBytes = FileSize(log);
  if (run.exitCode != 0) Die("vortan-comb ended with " + std::to_string(run.exitCode) +
                             "; see " + log.string());
  return run;
}

/// Feeds an interactive run (pty master or batch stdin pipe): all keys but the last
/// confirmation at once (in a terminal, once the opening screen's prompt shows), then, when
/// the program has been quiet for longer than any of its pauses, the last key. Reports the
/// time from that key to the closing title on the output and to the exit, and every byte the
/// program wrote.
struct InteractiveRun {
  double lastKeyToFinalMs = -1;  // to " FINAL DO PROCESSAMENTO " appearing
  double lastKeyToExitMs = 0;
  double cpuMs = 0;
  std::uint64_t outputBytes = 0;
  int exitCode = -1;
};

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

InteractiveRun Drive(pid_t pid, int outFd, int keyFd, const std::string& keys, bool answerDa1) {
  InteractiveRun run;
  const std::string firstPart = keys.substr(0, keys.size() - 1);
  const std::string lastKey = keys.substr(keys.size() - 1);
  enum { kWaitStart, kWaitQuiet, kRunning } phase = answerDa1 ? kWaitStart : kWaitQuiet;
  if (!answerDa1) WriteAll(keyFd, firstPart);
  std::string tail;  // the last bytes seen, to find texts across reads
  auto lastOutput = Clock::now();
  Clock::time_point lastKeyAt{};
  bool sawFinal = false;
  constexpr int kQuietMs = 1500;  // longer than the longest pause of the program (1 s)
  for (;;) {
    pollfd p{outFd, POLLIN, 0};
    const int r = poll(&p, 1, 50);
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      char buf[65536];
      const ssize_t n = read(outFd, buf, sizeof buf);
      if (n <= 0) break;  // the program has gone (EIO on a pty master)
      run.outputBytes += static_cast<std::uint64_t>(n);
      lastOutput = Clock::now();
      tail.append(buf, static_cast<std::size_t>(n));
      if (answerDa1 && tail.find("\x1b[c") != std::string::npos) {
        WriteAll(keyFd, "\x1b[?1;2c");  // a terminal without sixel
        tail.clear();
      }
      if (phase == kWaitStart && tail.find("ENTER>") != std::string::npos) {
        WriteAll(keyFd, firstPart);  // the opening screen is up and waits for a key
        phase = kWaitQuiet;
      }
      if (phase == kRunning && !sawFinal && tail.find("PROCESSAMENTO") != std::string::npos) {
        sawFinal = true;
        run.lastKeyToFinalMs = Ms(Clock::now() - lastKeyAt);
      }
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
      continue;
    }
    const double quiet = Ms(Clock::now() - lastOutput);
    if (phase == kWaitQuiet && quiet > kQuietMs) {
      lastKeyAt = Clock::now();
      WriteAll(keyFd, lastKey);
      if (!answerDa1) close(keyFd);
      phase = kRunning;
    }
  }
  ChildRun child;
  WaitChild(pid, false, child);
  run.lastKeyToExitMs = Ms(Clock::now() - lastKeyAt);
  run.cpuMs = child.cpuMs;
  run.exitCode = child.exitCode;
  return run;
}

InteractiveRun RunInPty(const Job& job) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) Die("forkpty");
  if (pid == 0) {
    ChildEnvironment();
    setenv("TERM", "xterm-256color", 1);
    if (chdir(job.root.c_str()) != 0) _exit(126);
    execl(g_options.comb.c_str(), "vortan-comb", static_cast<char*>(nullptr));
    _exit(127);
  }
  InteractiveRun run = Drive(pid, master, master, job.keys, true);
  close(master);
  if (run.exitCode != 0) Die("vortan-comb in a pty ended with " + std::to_string(run.exitCode));
  return run;
}

/// The batch front end driven the same way, through a pipe, for a like-for-like comparison.
InteractiveRun RunBatchPiped(const Job& job) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Die("pipe");
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    ChildEnvironment();
    if (chdir(job.root.c_str()) != 0) _exit(126);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execl(g_options.comb.c_str(), "vortan-comb", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  InteractiveRun run = Drive(pid, out[0], in[1], job.keys, false);
  close(out[0]);
  if (run.exitCode != 0) Die("piped batch run ended with " + std::to_string(run.exitCode));
  return run;
}

// ---------------------------------------------------------------------------------------
// The I/O floor: the same bytes as the run leaves (listing, combined result file, log),
// written to new files in the work directory in 64 KiB writes, with nothing else to do.

// With roomAhead, each file past 4 MiB takes disk room 4 MiB ahead of its writes and gives
// back what lies beyond its end before it is closed, as the program's outputs do: the floor
// under the same way of writing (for comparison only; the goals are judged on the plain one).
double IoFloorMs(const Job& job, const std::vector<std::uint64_t>& sizes, bool roomAhead) {
  constexpr std::int64_t kStep = std::int64_t{4} << 20;
  std::vector<char> block(1 << 16);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>(" 0123456789.-\r\n"[i % 15]);
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    paths.push_back(job.Work() / ("FLOOR" + std::to_string(i) + ".TMP"));
  const auto start = Clock::now();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int fd = open(paths[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Die("floor file");
    std::int64_t done = 0, taken = 0;
    for (std::uint64_t left = sizes[i]; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      const std::int64_t end = done + static_cast<std::int64_t>(n);
      if (roomAhead && end > kStep && end > taken) {
        const std::int64_t from = std::max(taken, done), to = (end / kStep + 1) * kStep;
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) Die("floor room");
        taken = to;
      }
      if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) Die("floor write");
      left -= n;
      done = end;
    }
    if (taken > 0 && ftruncate(fd, done) != 0) Die("floor room back");
    close(fd);
  }
  const double ms = Ms(Clock::now() - start);
  for (const auto& p : paths) fs::remove(p);
  return ms;
}

/// The input and output the program itself must make, with nothing else to do: a result
/// record of each frame read per bar, the combined record written per bar, the listing in
/// 64 KiB writes, the combined records read back. Files of records go to the system one
/// record at a time, so this is the floor under the program's own way of doing it.
double IoPatternMs(const Job& job, std::uint64_t cmbBytes) {
  // As the program goes: result records read and combined records written in runs of
  // kCombineRun bars, the listing in 64 KiB writes, the combined records read back in runs
  // of kReportRun bars.
  constexpr int kCombineRun = 32, kReportRun = 8;
  std::vector<char> block(1 << 16, 'x');
  std::vector<char> records(static_cast<std::size_t>(kCombineRun) * 1800);
  std::vector<char> results(static_cast<std::size_t>(kCombineRun) * 288);
  const fs::path cbn = job.Work() / "PATTERN.CBN", cmb = job.Work() / "PATTERN.CMB";
  const auto start = Clock::now();
  const int a = open((job.Work() / "PORTA.F3F").c_str(), O_RDONLY | O_CLOEXEC);
  const int b = open((job.Work() / "PORTB.F3F").c_str(), O_RDONLY | O_CLOEXEC);
  const int c = open(cbn.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (a < 0 || b < 0 || c < 0) Die("pattern files");
  for (int bar = 1; bar <= job.bars; bar += kCombineRun) {
    const int n = std::min(kCombineRun, job.bars - bar + 1);
    const auto resultBytes = static_cast<std::size_t>(n) * 288;
    const auto combinedBytes = static_cast<std::size_t>(n) * 1800;
    if (pread(a, results.data(), resultBytes, static_cast<off_t>(bar) * 288) !=
            static_cast<ssize_t>(resultBytes) ||
        pread(b, results.data(), resultBytes, static_cast<off_t>(bar) * 288) !=
            static_cast<ssize_t>(resultBytes) ||
        pwrite(c, records.data(), combinedBytes, static_cast<off_t>(bar) * 1800) !=
            static_cast<ssize_t>(combinedBytes))
      Die("pattern I/O");
  }
  const int l = open(cmb.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (l < 0) Die("pattern listing");
  for (std::uint64_t left = cmbBytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (write(l, block.data(), n) != static_cast<ssize_t>(n)) Die("pattern write");
    left -= n;
  }
  for (int bar = 1; bar <= job.bars; bar += kReportRun) {
    const auto bytes = static_cast<std::size_t>(std::min(kReportRun, job.bars - bar + 1)) * 1800;
    if (pread(c, records.data(), bytes, static_cast<off_t>(bar) * 1800) !=
        static_cast<ssize_t>(bytes))
      Die("pattern read");
  }
  for (int fd : {a, b, c, l}) close(fd);
  const double ms = Ms(Clock::now() - start);
  fs::remove(cbn);
  fs::remove(cmb);
  return ms;
}

// ---------------------------------------------------------------------------------------
// In-process phases: the program's own phase procedures, called in the order of its main
// sequence, on the same job and with the batch front end, so that each can be timed alone.

struct Phases {
  double dialogMs = 0;   // configuration, opening screen, dialog, frame data files
  double listingMs = 0;  // title page and table of factors
  double combineMs = 0;  // result files opened, combining
  double reportMs = 0;   // the bar forces section, both files closed, closing screen
};

Phases RunInProcess(const Job& job) {
  Phases phases;
  const int keys = open(job.Keys().c_str(), O_RDONLY | O_CLOEXEC);
  std::FILE* log = std::fopen("/dev/null", "w");
  if (keys < 0 || log == nullptr) Die("in-process run");
  vortan::BatchFrontend front(keys, log);
  vortan::Console console(front);
  vortan::InstallConsole(&console);
  vortan::ResetProgramState();
  vortan::TakeIoResult();
  const fs::path previous = fs::current_path();
  fs::current_path(job.root);
  vortan::ProgramState& s = vortan::State();
  auto t = Clock::now();
  auto lap = [&](double& into) {
    const auto now = Clock::now();
    into = Ms(now - t);
    t = now;
  };
  try {
    vortan::LoadConfiguration();
    vortan::ShowOpeningScreen("MODULO DE COMBINACOES", "VERSAO 3.0");
    s.ProjectTitle = " ";
    s.ProjectCode = " ";
    s.FrameCode = " ";
    console.Window(1, 3, 80, 24);
    vortan::CountsDialog();
    for (int k = 1; k <= s.FileCount; ++k) vortan::ReadFrameDataFile(k);
    vortan::FactorDialog();
    lap(phases.dialogMs);
    vortan::WriteCombinationListing();
    lap(phases.listingMs);
    vortan::OpenResultFiles();
    vortan::CombineResults();
    lap(phases.combineMs);
    vortan::WriteBarForcesReport();
  } catch (const vortan::RunEnd& end) {
    lap(phases.reportMs);
    if (end.kind != vortan::RunEnd::Kind::Normal) Die("in-process run: " + end.message);
  }
  fs::current_path(previous);
  vortan::InstallConsole(nullptr);
  std::fclose(log);
  close(keys);
  return phases;
}

// ---------------------------------------------------------------------------------------
// Saved outputs, compared byte for byte; the listing's date ("DATA: dd/mm/yyyy") excepted.

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string WithoutDates(std::string text) {
  for (std::size_t at = text.find("DATA: "); at != std::string::npos;
       at = text.find("DATA: ", at + 1))
    for (std::size_t i = at + 6; i < text.size() && text[i] != '\r'; ++i) text[i] = '#';
  return text;
}

bool SameBytes(const fs::path& a, const fs::path& b, bool maskDates) {
  if (FileSize(a) != FileSize(b)) {
    std::printf("  %s: %llu bytes, saved %s: %llu bytes\n", a.c_str(),
                static_cast<unsigned long long>(FileSize(a)), b.c_str(),
                static_cast<unsigned long long>(FileSize(b)));
    return false;
  }
  if (!maskDates) return FileHash(a) == FileHash(b) && ReadAll(a) == ReadAll(b);
  const std::string x = WithoutDates(ReadAll(a)), y = WithoutDates(ReadAll(b));
  if (x == y) return true;
  const auto at = std::mismatch(x.begin(), x.end(), y.begin()).first - x.begin();
  std::printf("  %s differs from %s at byte %lld\n", a.c_str(), b.c_str(),
              static_cast<long long>(at));
  return false;
}

// ---------------------------------------------------------------------------------------
// The measurements, as benchmarks with manually measured times; the figures are also kept
// for the summary.

struct Figures {
  std::vector<double> wall, cpu, floor, floorRoomAhead, pattern, report, combine, listing, dialog;
  long hwmSmall = 0, hwmLarge = 0;
  std::uint64_t cbnBytes = 0, cmbBytes = 0, logBytes = 0;
  std::uint64_t cbnHash = 0, cmbHash = 0;
  bool inProcessSame = true;
  std::vector<double> ptyToFinal, ptyToExit, ptyCpu, pipeToFinal, pipeToExit, pipeCpu;
  std::uint64_t ptyBytesLarge = 0, ptyBytesSmall = 0, pipeBytesLarge = 0;
  std::vector<double> ptySmallToFinal;
  std::vector<double> ptyOverPipe;  // per iteration, the terminal's time over batch's
  // Per iteration of the whole run: the run over the floor run beside it, and with
  // --baseline, the baseline's run and the run over it.
  std::vector<double> pairFloor, overFloor, baseWall, overBase;
  // With more than one processor, per iteration: the CPU time (user + system) of the same
  // run on one processor, and the run's CPU time over it.
  std::vector<double> cpuOneCore, cpuOverOneCore, baseCpu;
  bool baseSame = true;
};
Figures g;
Job g_large, g_small;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Min(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

double IoFloorMs(const Job& job, const std::vector<std::uint64_t>& sizes, bool roomAhead = false);
int UsableCores();

void BM_WholeRunBatch(benchmark::State& state) {
  int iteration = 0;
  for (auto _ : state) {
    // In turns, which of the pair goes first.
    double floorMs = 0, baseMs = 0;
    auto floorRun = [&] {
      if (g.cmbBytes == 0) return;
      Settle();
      floorMs = IoFloorMs(g_large, {g.cmbBytes, g.cbnBytes, g.logBytes});
    };
    auto baseRun = [&] {
      if (g_options.baseline.empty()) return;
      RemoveOutputs(g_large);
      Settle();
      const ChildRun base = RunBatch(g_large, false, g_options.baseline);
      baseMs = base.wallMs;
      g.baseCpu.push_back(base.cpuMs);
      if (g.cbnHash != 0 && (FileHash(g_large.Cbn()) != g.cbnHash ||
                             FileHash(g_large.Cmb()) != g.cmbHash))
        g.baseSame = false;  // the listing's date is the same within a day
    };
    // Which of the three goes first, and which follows the floor run, in turns of four: the
    // run and the baseline each come right after the floor in two of them (the one that does
    // was measured up to a tenth faster), and the floor comes before the run in two.
    const int turn = iteration % 4;
    if (turn == 1) {
      floorRun();
      baseRun();
    } else if (turn == 2) {
      baseRun();
      floorRun();
    } else if (turn == 3) {
      floorRun();
    }
    RemoveOutputs(g_large);
    Settle();
    const ChildRun run = RunBatch(g_large, false);
    state.SetIterationTime(run.wallMs / 1e3);
    g.wall.push_back(run.wallMs);
    g.cpu.push_back(run.cpuMs);
    g.logBytes = run.logBytes;
    if (g.cmbBytes == 0) {
      g.cbnBytes = FileSize(g_large.Cbn());
      g.cmbBytes = FileSize(g_large.Cmb());
      g.cbnHash = FileHash(g_large.Cbn());
      g.cmbHash = FileHash(g_large.Cmb());
    }
    if (turn == 0) {
      floorRun();
      baseRun();
    } else if (turn == 3) {
      baseRun();
    }
    if (UsableCores() > 1) {
      // The same work on one processor: no worker threads, so nothing waits.
      RemoveOutputs(g_large);
      Settle();
      const ChildRun one = RunBatch(g_large, false, g_options.comb, true);
      g.cpuOneCore.push_back(one.cpuMs);
      g.cpuOverOneCore.push_back(run.cpuMs / one.cpuMs);
    }
    g.pairFloor.push_back(floorMs);
    g.overFloor.push_back(run.wallMs / floorMs);
    if (baseMs > 0) {
      g.baseWall.push_back(baseMs);
      g.overBase.push_back(run.wallMs / baseMs);
    }
    ++iteration;
  }
  RemoveOutputs(g_large);
  RunBatch(g_large, false);  // the outputs of this build stay for what follows
  if (FileHash(g_large.Cbn()) != g.cbnHash || FileHash(g_large.Cmb()) != g.cmbHash)
    Die("the outputs differ from one run to the next");
  state.counters["MB_written"] = static_cast<double>(g.cbnBytes + g.cmbBytes + g.logBytes) / 1e6;
  state.counters["cpu_ms"] = Median(g.cpu);
}

void BM_IoFloor(benchmark::State& state) {
  if (g.cmbBytes == 0) state.SkipWithError("needs WholeRun first (the sizes of its outputs)");
  for (auto _ : state) {
    Settle();
    const double ms = IoFloorMs(g_large, {g.cmbBytes, g.cbnBytes, g.logBytes});
    state.SetIterationTime(ms / 1e3);
    g.floor.push_back(ms);
  }
}

void BM_IoFloorRoomAhead(benchmark::State& state) {
  if (g.cmbBytes == 0) state.SkipWithError("needs WholeRun first (the sizes of its outputs)");
  for (auto _ : state) {
    Settle();
    const double ms = IoFloorMs(g_large, {g.cmbBytes, g.cbnBytes, g.logBytes}, true);
    state.SetIterationTime(ms / 1e3);
    g.floorRoomAhead.push_back(ms);
  }
}

void BM_IoPattern(benchmark::State& state) {
  if (g.cmbBytes == 0) state.SkipWithError("needs WholeRun first (the sizes of its outputs)");
  for (auto _ : state) {
    Settle();
    const double ms = IoPatternMs(g_large, g.cmbBytes);
    state.SetIterationTime(ms / 1e3);
    g.pattern.push_back(ms);
  }
}

void BM_PhasesInProcess(benchmark::State& state) {
  for (auto _ : state) {
    RemoveOutputs(g_large);
    Settle();
    const Phases p = RunInProcess(g_large);
    state.SetIterationTime(p.reportMs / 1e3);
    g.report.push_back(p.reportMs);
    g.combine.push_back(p.combineMs);
    g.listing.push_back(p.listingMs);
    g.dialog.push_back(p.dialogMs);
  }
  // The same code in-process must leave the same files as the program did (the date of the
  // listing is the same within a day).
  g.inProcessSame = g.cbnHash == 0 || (FileHash(g_large.Cbn()) == g.cbnHash &&
                                        FileHash(g_large.Cmb()) == g.cmbHash);
  state.counters["combine_ms"] = Median(g.combine);
  state.counters["listing_ms"] = Median(g.listing);
}

void BM_PeakRss(benchmark::State& state) {
  const bool large = state.range(0) == kLargestBars;
  for (auto _ : state) {
    RemoveOutputs(large ? g_large : g_small);
    const ChildRun run = RunBatch(large ? g_large : g_small, true);
    state.SetIterationTime(run.wallMs / 1e3);
    (large ? g.hwmLarge : g.hwmSmall) = run.hwmKiB;
    state.counters["peak_rss_KiB"] = static_cast<double>(run.hwmKiB);
  }
}

/// The small job in a pty: the bytes written to the terminal at 10 bars.
void BM_TerminalInPty(benchmark::State& state) {
  for (auto _ : state) {
    RemoveOutputs(g_small);
    Settle();
    const InteractiveRun run = RunInPty(g_small);
    state.SetIterationTime(run.lastKeyToExitMs / 1e3);
    g.ptySmallToFinal.push_back(run.lastKeyToFinalMs);
    g.ptyBytesSmall = std::max(g.ptyBytesSmall, run.outputBytes);
    state.counters["bytes_to_terminal"] = static_cast<double>(run.outputBytes);
    state.counters["to_final_ms"] = run.lastKeyToFinalMs;
  }
}

/// The largest job in a pty and in batch through a pipe, one after the other in each
/// iteration (in turns, which goes first), so that the machine's changes of speed fall on
/// both alike.
void BM_TerminalAgainstBatch(benchmark::State& state) {
  int iteration = 0;
  for (auto _ : state) {
    double ptyMs = 0, pipeMs = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool terminal = (turn + iteration) % 2 == 0;
      RemoveOutputs(g_large);
      Settle();
      const InteractiveRun run = terminal ? RunInPty(g_large) : RunBatchPiped(g_large);
      if (terminal) {
        g.ptyToFinal.push_back(run.lastKeyToFinalMs);
        g.ptyToExit.push_back(run.lastKeyToExitMs);
        g.ptyCpu.push_back(run.cpuMs);
        g.ptyBytesLarge = std::max(g.ptyBytesLarge, run.outputBytes);
        ptyMs = run.lastKeyToFinalMs;
      } else {
        g.pipeToFinal.push_back(run.lastKeyToFinalMs);
        g.pipeToExit.push_back(run.lastKeyToExitMs);
        g.pipeCpu.push_back(run.cpuMs);
        g.pipeBytesLarge = run.outputBytes;
        pipeMs = run.lastKeyToFinalMs;
      }
    }
    if (pipeMs > 0) g.ptyOverPipe.push_back(ptyMs / pipeMs);
    state.SetIterationTime((ptyMs + pipeMs) / 1e3);
    state.counters["terminal_ms"] = ptyMs;
    state.counters["batch_ms"] = pipeMs;
    ++iteration;
  }
}

/// The processors this process may run on (taskset narrows them), and the machine's.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}
int MachineCores() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}
std::string g_loadAtStart;

std::string Figure(const std::vector<double>& v) {
  if (v.empty()) return "(not measured)";
  char text[64];
  std::snprintf(text, sizeof text, "median %7.1f ms  min %7.1f ms", Median(v), Min(v));
  return text;
}

void Summary() {
  const double wall = Median(g.wall), floor = Median(g.floor);
  const double pty = Median(g.ptyToFinal), piped = Median(g.pipeToFinal);
  const long hwmDiff = g.hwmLarge - g.hwmSmall;
  const unsigned long long mulAdds =
      static_cast<unsigned long long>(kLargestBars) * kCombinations * 2 * kLoadCases * 6;
  std::printf("\nLargest job: %d bars, %d combinations, 2 frames of %d load cases "
              "(%llu multiply-adds); job in %s\n",
              kLargestBars, kCombinations, kLoadCases, mulAdds, g_large.root.c_str());
  if (!g.wall.empty())
    std::printf("  outputs: CBN %llu bytes (hash %016llx), CMB %llu bytes (hash %016llx), "
                "log %llu bytes\n",
                static_cast<unsigned long long>(g.cbnBytes),
                static_cast<unsigned long long>(g.cbnHash),
                static_cast<unsigned long long>(g.cmbBytes),
                static_cast<unsigned long long>(g.cmbHash),
                static_cast<unsigned long long>(g.logBytes));
  const int cores = UsableCores();
  std::printf("  processors: %d usable of the machine's %d; load average %s at the start, %s "
              "at the end\n",
              cores, MachineCores(), g_loadAtStart.c_str(), LoadAverage().c_str());
  std::printf("  whole run, batch:          %s  (CPU %.1f ms)\n", Figure(g.wall).c_str(),
              Median(g.cpu));
  std::printf("  I/O floor, same bytes:     %s", Figure(g.floor).c_str());
  if (!g.floor.empty() && !g.wall.empty()) std::printf("  -> run / floor %.2f", wall / floor);
  std::printf("\n");
  if (!g.floorRoomAhead.empty()) {
    std::printf("  floor, room taken ahead:   %s", Figure(g.floorRoomAhead).c_str());
    if (!g.wall.empty())
      std::printf("  -> run / it %.2f (medians)", wall / Median(g.floorRoomAhead));
    std::printf("\n");
  }
  if (!g.overFloor.empty())
    std::printf("  floor beside each run:     %s; run / floor pair by pair: median %.2f, "
                "from %.2f to %.2f\n",
                Figure(g.pairFloor).c_str(), Median(g.overFloor), Min(g.overFloor),
                Max(g.overFloor));
  if (!g.baseWall.empty())
    std::printf("  baseline (%s): %s; run / baseline pair by pair: median %.3f, from %.3f to "
                "%.3f [%s outputs]\n",
                g_options.baseline.c_str(), Figure(g.baseWall).c_str(), Median(g.overBase),
                Min(g.overBase), Max(g.overBase), g.baseSame ? "same" : "DIFFERENT");
  if (!g.baseCpu.empty())
    std::printf("  baseline's CPU (user + system): median %7.1f ms\n", Median(g.baseCpu));
  if (!g.cpuOverOneCore.empty())
    std::printf("  CPU (user + system):       median %7.1f ms; on one processor beside each run "
                "%7.1f ms; run / one processor pair by pair: median %.2f, from %.2f to %.2f\n",
                Median(g.cpu), Median(g.cpuOneCore), Median(g.cpuOverOneCore),
                Min(g.cpuOverOneCore), Max(g.cpuOverOneCore));
  std::printf("  I/O of the run's pattern:  %s\n", Figure(g.pattern).c_str());
  std::printf("  bar forces section alone: %s\n", Figure(g.report).c_str());
  if (!g.report.empty())
    std::printf("  in-process phases (medians): dialog %.1f ms, listing %.1f ms, combining %.1f ms,"
                " bar forces section %.1f ms  [%s outputs as the batch run]\n",
                Median(g.dialog), Median(g.listing), Median(g.combine), Median(g.report),
                g.inProcessSame ? "same" : "DIFFERENT");
  if (g.hwmSmall > 0 && g.hwmLarge > 0)
    std::printf(
        "  peak resident memory:      %d bars %ld KiB, %d bars %ld KiB (difference %ld KiB)\n",
        kSmallBars, g.hwmSmall, kLargestBars, g.hwmLarge, hwmDiff);
  if (!g.ptyToFinal.empty() && !g.pipeToFinal.empty()) {
    std::printf("  last key to closing title: terminal in a pty %s\n",
                Figure(g.ptyToFinal).c_str());
    std::printf("                             batch through a pipe %s -> terminal %+.1f%%\n",
                Figure(g.pipeToFinal).c_str(), piped > 0 ? (pty / piped - 1) * 100 : 0.0);
    std::printf("                             terminal against batch, run by run: median %+.1f%%,"
                " from %+.1f%% to %+.1f%%\n",
                (Median(g.ptyOverPipe) - 1) * 100, (Min(g.ptyOverPipe) - 1) * 100,
                (Max(g.ptyOverPipe) - 1) * 100);
    std::printf("  CPU of the whole run:      terminal %.1f ms, batch %.1f ms -> %+.1f%%\n",
                Median(g.ptyCpu), Median(g.pipeCpu),
                Median(g.pipeCpu) > 0 ? (Median(g.ptyCpu) / Median(g.pipeCpu) - 1) * 100 : 0.0);
    std::printf("  bytes to the terminal:     %llu at %d bars, %llu at %d bars (batch log %llu)\n",
                static_cast<unsigned long long>(g.ptyBytesSmall), kSmallBars,
                static_cast<unsigned long long>(g.ptyBytesLarge), kLargestBars,
                static_cast<unsigned long long>(g.pipeBytesLarge));
  }
  auto goal = [](const char* name, bool measured, bool met) {
    std::printf("  goal %-38s %s\n", name, !measured ? "(not measured)" : met ? "met" : "NOT met");
  };
  goal("whole run at most 1500 ms (median)", !g.wall.empty(), wall <= 1500);
  // Judged on the pairs: each whole run beside a floor run of the same bytes.
  const double overFloor = Median(g.overFloor);
  if (cores >= 4)
    goal("whole run at most 1.1 x floor (4+ cores)", !g.overFloor.empty(), overFloor <= 1.1);
  else if (cores == 1)
    goal("whole run at most 2.5 x floor (1 core)", !g.overFloor.empty(), overFloor <= 2.5);
  else
    std::printf("  goal (none for %d processors: 1.1 x floor from 4, 2.5 x floor on one)\n", cores);
  if (cores > 1)
    goal("CPU at most 1.3 x that on one processor", !g.cpuOverOneCore.empty(),
         Median(g.cpuOverOneCore) <= 1.3);
  goal("peak resident memory under 8 MiB", g.hwmLarge > 0 && g.hwmSmall > 0,
       g.hwmLarge < 8 * 1024 && g.hwmSmall < 8 * 1024);
  goal("32767 bars within 1 MiB of 10 bars", g.hwmLarge > 0 && g.hwmSmall > 0, hwmDiff <= 1024);
  // Judged run by run: each iteration runs both, so a change of the machine's speed between
  // them counts less than between medians taken apart.
  goal("terminal at most 10% longer than batch", !g.ptyOverPipe.empty(),
       Median(g.ptyOverPipe) <= 1.1);
}

void ParseOptions(int& argc, char** argv) {
  const fs::path here = bench::ExecutableFolder();
  g_options.comb = (here / "vortan-comb").string();
  g_options.dir = (here / "largest-job").string();
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die(a + " needs a value");
      return argv[++i];
    };
    if (a == "--comb") g_options.comb = fs::absolute(value()).string();
    else if (a == "--baseline") g_options.baseline = fs::absolute(value()).string();
    else if (a == "--dir") g_options.dir = fs::absolute(value()).string();
    else if (a == "--save") g_options.save = fs::absolute(value()).string();
    else if (a == "--compare") g_options.compare = fs::absolute(value()).string();
    else if (a == "--quick") g_options.quick = true;
    else argv[out++] = argv[i];
  }
  argc = out;
  if (access(g_options.comb.c_str(), X_OK) != 0) Die("no program at " + g_options.comb);
  if (!g_options.baseline.empty() && access(g_options.baseline.c_str(), X_OK) != 0)
    Die("no program at " + g_options.baseline);
}

}  // namespace

int main(int argc, char** argv) {
  ParseOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  signal(SIGPIPE, SIG_IGN);

  g_loadAtStart = LoadAverage();
  const auto made = Clock::now();
  g_large = MakeJob(fs::path(g_options.dir) / "large", kLargestBars);
  g_small = MakeJob(fs::path(g_options.dir) / "small", kSmallBars);
  std::printf("jobs made in %.0f ms; program %s\n", Ms(Clock::now() - made),
              g_options.comb.c_str());

  const int reps = g_options.quick ? 1 : 5;
  const int fewer = g_options.quick ? 1 : 3;
  auto ms = [](benchmark::internal::Benchmark* b) {
    return b->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  // Two whole turns of the order of the pairs (see BM_WholeRunBatch).
  ms(benchmark::RegisterBenchmark("WholeRun/batch/32767", BM_WholeRunBatch))
      ->Iterations(g_options.quick ? 1 : 8);
  ms(benchmark::RegisterBenchmark("IoFloor/32767", BM_IoFloor))->Iterations(reps);
  ms(benchmark::RegisterBenchmark("IoFloorRoomAhead/32767", BM_IoFloorRoomAhead))
      ->Iterations(reps);
  ms(benchmark::RegisterBenchmark("IoOwnPattern/32767", BM_IoPattern))->Iterations(reps);
  ms(benchmark::RegisterBenchmark("BarForcesSection/in_process/32767", BM_PhasesInProcess))
      ->Iterations(fewer);
  ms(benchmark::RegisterBenchmark("PeakRss", BM_PeakRss))
      ->Arg(kSmallBars)
      ->Arg(kLargestBars)
      ->Iterations(1);
  // The terminal against batch at the largest job: a difference of a few percent needs as
  // many runs as the whole run's figure.
  ms(benchmark::RegisterBenchmark("Terminal/pty/10", BM_TerminalInPty))->Iterations(fewer);
  ms(benchmark::RegisterBenchmark("TerminalAgainstBatch/32767", BM_TerminalAgainstBatch))
      ->Iterations(reps);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Summary();
  int status = 0;
  if (!g.wall.empty() || !g_options.save.empty() || !g_options.compare.empty()) {
    // Other runs may have left the outputs of another kind of run: a batch run makes them
    // again before they are checked, saved or compared.
    RemoveOutputs(g_large);
    RunBatch(g_large, false);
    if (!g.wall.empty() &&
        (FileHash(g_large.Cbn()) != g.cbnHash || FileHash(g_large.Cmb()) != g.cmbHash)) {
      std::printf("  the outputs differ from one run to the next\n");
      status = 1;
    }
  }
  if (!g_options.save.empty()) {
    fs::create_directories(g_options.save);
    fs::copy_file(g_large.Cbn(), fs::path(g_options.save) / "PORTA.CBN",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(g_large.Cmb(), fs::path(g_options.save) / "PORTA.CMB",
                  fs::copy_options::overwrite_existing);
    std::printf("  outputs saved in %s\n", g_options.save.c_str());
  }
  if (!g_options.compare.empty()) {
    const bool cbn = SameBytes(g_large.Cbn(), fs::path(g_options.compare) / "PORTA.CBN", false);
    const bool cmb = SameBytes(g_large.Cmb(), fs::path(g_options.compare) / "PORTA.CMB", true);
    std::printf("  against %s: CBN %s, CMB %s\n", g_options.compare.c_str(),
                cbn ? "byte-identical" : "DIFFERENT",
                cmb ? "byte-identical (date masked)" : "DIFFERENT");
    if (!cbn || !cmb) status = 1;
  }
  if (!g.inProcessSame || !g.baseSame) status = 1;
  return status;
}
