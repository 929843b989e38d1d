// The envelope of the largest combined result file (32,767 bars, 50 combinations), in text
// and in csv, against `vortan-records dump` of the same file in the same run; its workbook
// against the goals of at most 3 s and under 16 MiB and, where Python's xlsxwriter is
// installed (python3-xlsxwriter), against it writing the same cells. Each text and csv
// iteration runs the dump and the envelope one after the other, both writing their standard
// output to a file in the same directory, and the goal (the envelope at most 2x the dump) is
// judged on the median of the pairs' ratios. The peak resident memory of the program itself
// (GNU time's %M: it runs the program as its own child) at 100 bars and at 32,767 bars shows
// whether the envelope's memory is flat in the bar count.
//
//   envelope_bench [--records PATH] [--dir DIR] [--quick] [--keep] [benchmark flags]
// (the options of program_run.h; the files are made in envelope-job/ by default, and --quick
// runs one pair each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

using bench::Die;
using bench::Run;
using bench::RunProgram;

constexpr int kLargestBars = 32767;
constexpr int kSmallBars = 100;
constexpr std::size_t kRecordSize = 1800;

bench::Options g_options;

/// A combined result file of bars records after record 0: forces as an analysis leaves
/// them, a few units to some hundred thousand, both signs, four decimals, now and then zero.
fs::path MakeCombinedFile(const fs::path& dir, int bars) {
  std::mt19937 rng(20261223u + static_cast<unsigned>(bars));
  const fs::path path = dir / ("BENCH" + std::to_string(bars) + ".CBN");
  bench::WriteRandomRecords(path, bars, kRecordSize, 6, rng);
  return path;
}

fs::path g_large, g_small;

std::vector<std::string> DumpArgs(const fs::path& file) {
  return {g_options.records, "dump", file.string(), "--combinations", "50"};
}

std::vector<std::string> EnvelopeArgs(const fs::path& file, const std::string& format) {
  return {g_options.records, "envelope", file.string(), "--combinations", "50", "--format",
          format};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::map<std::string, double> g_ratio, g_dumpMs, g_envelopeMs;

void BM_EnvelopeAgainstDump(benchmark::State& state, std::string format) {
  const fs::path dir = g_large.parent_path();
  std::vector<double> ratios, dumps, envelopes;
  for (auto _ : state) {
    const Run dump = RunProgram(DumpArgs(g_large), dir / "dump.out");
    const Run envelope = RunProgram(EnvelopeArgs(g_large, format), dir / "envelope.out");
    state.SetIterationTime(envelope.wallMs / 1e3);
    ratios.push_back(envelope.wallMs / dump.wallMs);
    dumps.push_back(dump.wallMs);
    envelopes.push_back(envelope.wallMs);
  }
  g_ratio[format] = Median(ratios);
  g_dumpMs[format] = Median(dumps);
  g_envelopeMs[format] = Median(envelopes);
  state.counters["dump_ms"] = g_dumpMs[format];
  state.counters["ratio"] = g_ratio[format];
  state.counters["output_MB"] =
      static_cast<double>(fs::file_size(dir / "envelope.out")) / 1e6;
  state.counters["dump_output_MB"] = static_cast<double>(fs::file_size(dir / "dump.out")) / 1e6;
}

std::map<std::string, std::pair<long, long>> g_peak;  // what -> (small, large) KiB

void BM_PeakMemory(benchmark::State& state, std::string what) {
  const fs::path dir = g_large.parent_path();
  auto args = [&](const fs::path& file) {
    if (what == "dump") return DumpArgs(file);
    if (what == "xlsx") {
      auto a = EnvelopeArgs(file, "xlsx");
      a.insert(a.end(), {"--output", (dir / "envelope.xlsx").string()});
      return a;
    }
    return EnvelopeArgs(file, what);
  };
  for (auto _ : state) {
    const Run small = RunProgram(args(g_small), dir / "peak.out", dir / "peak.time");
    const Run large = RunProgram(args(g_large), dir / "peak.out", dir / "peak.time");
    state.SetIterationTime(large.wallMs / 1e3);
    g_peak[what] = {small.peakKiB, large.peakKiB};
    state.counters["peak_KiB_100"] = static_cast<double>(small.peakKiB);
    state.counters["peak_KiB_32767"] = static_cast<double>(large.peakKiB);
  }
}

// The workbook of the largest file against the goals of at most 3 s and under 16 MiB, and,
// where Python's xlsxwriter is installed, against it writing the same cells in the same run.
constexpr double kWorkbookGoalSeconds = 3.0;
constexpr double kWorkbookGoalMiB = 16.0;
constexpr const char* kPython = "/usr/bin/python3";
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

double g_workbookSeconds = 0, g_pythonSeconds = 0;
std::uintmax_t g_workbookSize = 0, g_pythonSize = 0;
long g_workbookPeak = 0;
bool g_withPython = false;

void BM_Workbook(benchmark::State& state) {
  const fs::path dir = g_large.parent_path();
  const fs::path xlsx = dir / "envelope.xlsx", csv = dir / "envelope.csv",
                 python = dir / "python.xlsx", script = dir / "write.py";
  if (g_withPython) {
    std::ofstream(script) << kPythonScript;
    RunProgram(EnvelopeArgs(g_large, "csv"), csv);
  }
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    auto args = EnvelopeArgs(g_large, "xlsx");
    args.insert(args.end(), {"--output", xlsx.string()});
    const Run run = RunProgram(args, dir / "out", dir / "time");
    state.SetIterationTime(run.wallMs / 1e3);
    ours.push_back(run.wallMs / 1e3);
    g_workbookPeak = std::max(g_workbookPeak, run.peakKiB);
    if (g_withPython)
      theirs.push_back(
          RunProgram({kPython, script.string(), csv.string(), python.string()}, dir / "out")
              .wallMs /
          1e3);
  }
  g_workbookSeconds = Median(ours);
  g_pythonSeconds = Median(theirs);
  g_workbookSize = fs::file_size(xlsx);
  if (g_withPython) g_pythonSize = fs::file_size(python);
  state.counters["workbook_MiB"] = static_cast<double>(g_workbookSize) / (1 << 20);
  if (g_withPython) state.counters["python_s"] = g_pythonSeconds;
}

void Summary() {
  std::printf("\nThe largest combined result file: %d bars, 50 combinations, %.1f MB\n",
              kLargestBars, static_cast<double>(fs::file_size(g_large)) / 1e6);
  for (const char* format : {"text", "csv"})
    std::printf("  envelope %-4s %8.0f ms, dump %8.0f ms: %.2fx (goal at most 2x: %s)\n", format,
                g_envelopeMs[format], g_dumpMs[format], g_ratio[format],
                g_ratio[format] <= 2.0 ? "met" : "NOT met");
  const double mib = static_cast<double>(g_workbookSize) / (1 << 20);
  std::printf("  envelope xlsx %8.0f ms (goal at most %.0f s: %s), %.1f MiB (goal under %.0f MiB: "
              "%s), peak %ld KiB\n",
              g_workbookSeconds * 1e3, kWorkbookGoalSeconds,
              g_workbookSeconds <= kWorkbookGoalSeconds ? "met" : "NOT met", mib,
              kWorkbookGoalMiB, mib < kWorkbookGoalMiB ? "met" : "NOT met", g_workbookPeak);
  if (g_withPython)
    std::printf("  Python xlsxwriter, the same cells: %.0f ms, %.1f MiB; the envelope takes "
                "%.2fx its time\n",
                g_pythonSeconds * 1e3, static_cast<double>(g_pythonSize) / (1 << 20),
                g_workbookSeconds / g_pythonSeconds);
  else
    std::printf("  (python3-xlsxwriter is not installed: no comparison)\n");
  std::printf("Peak resident memory of the program (GNU time), 100 bars -> 32,767 bars:\n");
  for (const auto& [what, peak] : g_peak)
    std::printf("  %-14s %7ld KiB -> %7ld KiB\n",
                what == "dump" ? "dump" : ("envelope " + what).c_str(), peak.first,
                peak.second);
}

}  // namespace

int main(int argc, char** argv) {
  g_options = bench::ParseOptions(argc, argv, "envelope-job");
  benchmark::Initialize(&argc, argv);
  if (access("/usr/bin/time", X_OK) != 0) Die("needs GNU time (/usr/bin/time, package time)");
  fs::remove_all(g_options.dir);
  fs::create_directories(g_options.dir);
  g_large = MakeCombinedFile(g_options.dir, kLargestBars);
  g_small = MakeCombinedFile(g_options.dir, kSmallBars);

  const int reps = g_options.quick ? 1 : 5;
  for (const char* format : {"text", "csv"})
    benchmark::RegisterBenchmark(("EnvelopeAgainstDump/" + std::string(format) + "/32767").c_str(),
                                 BM_EnvelopeAgainstDump, std::string(format))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(reps);
  g_withPython = PythonXlsxwriterInstalled();
  benchmark::RegisterBenchmark("EnvelopeWorkbook/32767", BM_Workbook)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(reps);
  for (const char* what : {"dump", "text", "csv", "xlsx"})
    benchmark::RegisterBenchmark(("PeakMemory/" + std::string(what)).c_str(), BM_PeakMemory,
                                 std::string(what))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  if (!g_options.keep) fs::remove_all(g_options.dir);
  return 0;
}
