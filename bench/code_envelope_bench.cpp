// The envelope of the code on the largest frames: two frames of 32,767 bars and 8 load cases
// each, a rules file of 12 variable actions in 3 groups, 2 indirect cases, favourable yes and
// the four states of NBR 8681, every row of `accompanying any` (5,316 of them) taken
// for every bar. Goals: at most 2 s and under 32 MiB of peak resident memory (GNU time's %M),
// text and CSV.
//
//   code_envelope_bench [--records PATH] [--dir DIR] [--quick] [--keep] [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

constexpr int kBars = 32767;
constexpr std::size_t kRecordSize = 288;

bench::Options g_options;

constexpr const char* kRules =
    "code nbr8681\n"
    "states ultimate quasi-permanent frequent rare\n"
    "favourable yes\n"
    "frame PA\n"
    "case 1 G\ncase 2 G indirect\n"
    "case 3 Q wind group=W\ncase 4 Q wind group=W\ncase 5 Q wind group=W\ncase 6 Q wind group=W\n"
    "case 7 Q use group=U\ncase 8 Q use group=U\n"
    "frame PB\n"
    "case 1 G\ncase 2 G indirect\n"
    "case 3 Q use group=U\ncase 4 Q use group=U\n"
    "case 5 Q temperature group=T\ncase 6 Q temperature group=T\n"
    "case 7 Q temperature group=T\ncase 8 Q temperature group=T\n";

/// A frame's data file and result file: forces as an analysis leaves them, a few units to
/// some thousands, both signs, four decimals, now and then zero.
void MakeFrame(const fs::path& dir, const std::string& name, unsigned seed) {
  std::ofstream dat(dir / (name + ".DAT"), std::ios::binary);
  dat << "BENCH\r\n" << name << "\r\n6\r\n" << kBars << "\r\n8\r\n4\r\n";
  for (int n = 1; n <= 8; ++n) dat << "CASO " << n << "\r\n";
  std::mt19937 rng(seed);
  bench::WriteRandomRecords(dir / (name + ".F3F"), kBars, kRecordSize, 5, rng);
}

std::map<std::string, std::pair<double, long>> g_result;  // format -> (median ms, peak KiB)

void BM_CodeEnvelope(benchmark::State& state, std::string format) {
  const fs::path dir = g_options.dir;
  std::vector<double> times;
  long peak = 0;
  for (auto _ : state) {
    const Run run = RunProgram({g_options.records, "envelope", "--rules", (dir / "rules").string(),
                                "--dir", dir.string(), "--format", format},
                               dir / "envelope.out", dir / "envelope.time");
    state.SetIterationTime(run.wallMs / 1e3);
    times.push_back(run.wallMs);
    peak = std::max(peak, run.peakKiB);
  }
  std::sort(times.begin(), times.end());
  g_result[format] = {times[times.size() / 2], peak};
  state.counters["peak_KiB"] = static_cast<double>(peak);
  state.counters["output_MB"] = static_cast<double>(fs::file_size(dir / "envelope.out")) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  g_options = bench::ParseOptions(argc, argv, "code-envelope-job");
  benchmark::Initialize(&argc, argv);
  if (access("/usr/bin/time", X_OK) != 0) Die("needs GNU time (/usr/bin/time, package time)");
  fs::remove_all(g_options.dir);
  fs::create_directories(g_options.dir);
  std::ofstream(fs::path(g_options.dir) / "rules") << kRules;
  MakeFrame(g_options.dir, "PA", 20270101u);
  MakeFrame(g_options.dir, "PB", 20270102u);
  for (const char* format : {"text", "csv"})
    benchmark::RegisterBenchmark(("CodeEnvelope/" + std::string(format)).c_str(), BM_CodeEnvelope,
                                 std::string(format))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(g_options.quick ? 1 : 5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nThe code's envelope: 2 frames of %d bars and 8 load cases, 12 variable actions "
              "in 3 groups, 2 indirect cases, favourable yes, 4 states\n", kBars);
  for (const auto& [format, r] : g_result)
    std::printf("  %-4s %7.0f ms, peak %6ld KiB (goals at most 2000 ms: %s; under 32 MiB: %s)\n",
                format.c_str(), r.first, r.second, r.first <= 2000 ? "met" : "NOT met",
                r.second < 32 * 1024 ? "met" : "NOT met");
  if (!g_options.keep) fs::remove_all(g_options.dir);
  return 0;
}
