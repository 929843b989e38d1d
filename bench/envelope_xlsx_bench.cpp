// The envelope's workbook of the largest combined result file (32,767 bars, 50
// combinations): its wall time, its size and the program's peak resident memory (GNU time's
// %M), against the goals of at most 3 s and under 16 MiB. Where Python's xlsxwriter is
// installed (the Debian package python3-xlsxwriter), the same run also times it writing the
// same cells (read from the envelope's CSV, numbers with the same 4-decimal format, the same
// widths, frozen header and filter) in its constant-memory mode, and prints the ratio.
//
//   envelope_xlsx_bench [--records PATH] [--dir DIR] [--quick] [benchmark flags]
// --records: the vortan-records to run (default: the one beside this program); --dir: where
// the files are made (default: envelope-xlsx-job/ beside this program); --quick: one run each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/number_text.h"
#include "runtime/real6.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBars = 32767;
constexpr std::size_t kRecordSize = 1800;
constexpr double kGoalSeconds = 3.0;
constexpr double kGoalMiB = 16.0;
constexpr const char* kPython = "/usr/bin/python3";

struct Options {
  std::string records;
  std::string dir;
  bool quick = false;
} g_options;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "envelope_xlsx_bench: %s\n", what.c_str());
  std::exit(1);
}

/// A combined result file of forces as an analysis writes them, read from texts of four
/// decimals (so their doubles take up to 17 digits, the most a workbook's numbers take): a
/// pool of values of a few units to some hundred thousand, both signs, now and then zero.
fs::path MakeCombinedFile(const fs::path& dir) {
  std::mt19937 rng(20270101u);
  std::vector<vortan::real6> pool;
  char text[48];
  for (int i = 0; i < 4096; ++i) {
    vortan::real6 value{};
    if (rng() % 32 != 0) {
      unsigned long long scale = 1;
      for (auto k = rng() % 6; k > 0; --k) scale *= 10;
      std::snprintf(text, sizeof text, "%s%llu.%04u", (rng() & 1) ? "-" : "",
                    static_cast<unsigned long long>(rng() % scale),
                    static_cast<unsigned>(rng() % 10000));
      if (!vortan::TextToReal6(text, value)) Die("a force that is not a number");
    }
    pool.push_back(value);
  }
  const fs::path path = dir / "LARGEST.CBN";
  std::ofstream out(path, std::ios::binary);
  std::vector<char> record(kRecordSize, 0);
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
  for (int bar = 1; bar <= kBars; ++bar) {
    for (std::size_t at = 0; at < kRecordSize; at += 6) {
      const vortan::real6& v = pool[rng() % pool.size()];
      std::copy(v.bytes.begin(), v.bytes.end(), record.begin() + static_cast<long>(at));
    }
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  if (!out) Die("cannot write " + path.string());
  return path;
}

struct Run {
  double seconds = 0;
  long peakKiB = -1;
};

/// Runs args under GNU time (for the peak resident set), its standard output to outFile.
Run RunProgram(std::vector<std::string> args, const fs::path& outFile, const fs::path& timeFile) {
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", timeFile.string()});
  sync();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Die("waitpid");
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("a run failed: " + args[5]);
  std::ifstream in(timeFile);
  in >> run.peakKiB;
  return run;
}

// The same cells by Python's xlsxwriter: the envelope's CSV read back, each row written as
// the envelope sheet's (bar, end and combination integers, the four values numbers in the
// 4-decimal format), the header frozen and filtered, the columns as wide as their contents.
constexpr const char* kPythonScript = R"(
import csv, sys, xlsxwriter
source, target = sys.argv[1], sys.argv[2]
book = xlsxwriter.Workbook(target, {"constant_memory": True})
fixed = book.add_format({"num_format": "0.0000"})
bold = book.add_format({"bold": True})
sheet = book.add_worksheet("envelope")
sheet.freeze_panes(1, 0)
with open(source, newline="") as f:
    rows = csv.reader(f)
    header = next(rows)
    widths = [len(h) for h in header]
    for c, h in enumerate(header):
        sheet.write_string(0, c, h, bold)
    r = 0
    for r, row in enumerate(rows, start=1):
        for c, text in enumerate(row):
            widths[c] = max(widths[c], len(text))
            if c in (0, 1, 5):
                sheet.write_number(r, c, int(text))
            elif c in (2, 3):
                sheet.write_string(r, c, text)
            else:
                sheet.write_number(r, c, float(text), fixed)
for c, w in enumerate(widths):
    sheet.set_column(c, c, w + 2)
sheet.autofilter(0, 0, r, len(header) - 1)
book.close()
)";

bool PythonXlsxwriterInstalled() {
  const std::string probe = std::string(kPython) + " -c 'import xlsxwriter' 2> /dev/null";
  return access(kPython, X_OK) == 0 && std::system(probe.c_str()) == 0;
}

fs::path g_file;
double g_ours = 0, g_python = 0;
long g_peak = 0;
std::uintmax_t g_size = 0, g_pythonSize = 0;
bool g_withPython = false;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Workbook(benchmark::State& state) {
  const fs::path dir = g_file.parent_path();
  const fs::path xlsx = dir / "envelope.xlsx", csv = dir / "envelope.csv",
                 python = dir / "python.xlsx", script = dir / "write.py";
  if (g_withPython) {
    std::ofstream(script) << kPythonScript;
    RunProgram({g_options.records, "envelope", g_file.string(), "--combinations", "50",
                "--format", "csv"},
               csv, dir / "time");
  }
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    const Run run = RunProgram({g_options.records, "envelope", g_file.string(), "--combinations",
                                "50", "--format", "xlsx", "--output", xlsx.string()},
                               dir / "out", dir / "time");
    state.SetIterationTime(run.seconds);
    ours.push_back(run.seconds);
    g_peak = std::max(g_peak, run.peakKiB);
    if (g_withPython) {
      const Run py = RunProgram({kPython, script.string(), csv.string(), python.string()},
                                dir / "out", dir / "time");
      theirs.push_back(py.seconds);
    }
  }
  g_ours = Median(ours);
  g_python = Median(theirs);
  g_size = fs::file_size(xlsx);
  if (g_withPython) g_pythonSize = fs::file_size(python);
  state.counters["workbook_MiB"] = static_cast<double>(g_size) / (1 << 20);
  state.counters["peak_KiB"] = static_cast<double>(g_peak);
  if (g_withPython) state.counters["python_s"] = g_python;
}

void Summary() {
  const double mib = static_cast<double>(g_size) / (1 << 20);
  std::printf("\nThe workbook of the largest combined result file (%d bars, 50 combinations, "
              "%d rows):\n", kBars, kBars * 12);
  std::printf("  vortan-records envelope --format xlsx  %.2f s (goal at most %.0f s: %s), "
              "%.1f MiB (goal under %.0f MiB: %s), peak %ld KiB\n",
              g_ours, kGoalSeconds, g_ours <= kGoalSeconds ? "met" : "NOT met", mib, kGoalMiB,
              mib < kGoalMiB ? "met" : "NOT met", g_peak);
  if (g_withPython)
    std::printf("  Python xlsxwriter, the same cells      %.2f s, %.1f MiB: ours takes %.2fx its "
                "time\n",
                g_python, static_cast<double>(g_pythonSize) / (1 << 20), g_ours / g_python);
  else
    std::printf("  (python3-xlsxwriter is not installed: no comparison)\n");
}

void ParseOptions(int& argc, char** argv) {
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  g_options.records = (here / "vortan-records").string();
  g_options.dir = (here / "envelope-xlsx-job").string();
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--records" && i + 1 < argc) g_options.records = argv[++i];
    else if (arg == "--dir" && i + 1 < argc) g_options.dir = argv[++i];
    else if (arg == "--quick") g_options.quick = true;
    else argv[kept++] = argv[i];
  }
  argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
  ParseOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (access("/usr/bin/time", X_OK) != 0) Die("needs GNU time (/usr/bin/time, package time)");
  fs::remove_all(g_options.dir);
  fs::create_directories(g_options.dir);
  g_file = MakeCombinedFile(g_options.dir);
  g_withPython = PythonXlsxwriterInstalled();
  benchmark::RegisterBenchmark("EnvelopeWorkbook/32767", BM_Workbook)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(g_options.quick ? 1 : 5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  fs::remove_all(g_options.dir);
  return 0;
}
