// vortan-report on the largest job (32,767 bars, 50 combinations, two frames of 8 load cases)
// against vortan-listing --pdf of the same job's listing, in one run: the wall time of each,
// their pages per second (pdfinfo counts the pages of each PDF), the report's peak resident
// memory and its CPU time (user + system: it draws its pages in parts side by side) as GNU
// time reports them (/usr/bin/time -f "%M %U %S", the program alone in its process).
// The job is the one listing_bench makes (run with no benchmark to make it, in DIR, and kept
// there for the next run).
//
//   report_bench [--dir DIR] [--quick] [benchmark flags]
// --dir: where the job is (default listing-bench/ beside this program); --quick: one run of
// each.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "load_average.h"
#include "bench_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times two child programs on the same job and prints how they compare. main takes out its own
// flags, has listing_bench make the job when either input file is absent, then registers and runs
// the two benchmarks. Each starts its program through Run and leaves its wall times and page count
// in the global g. Summary reads g afterwards, so it has to come last; a benchmark that was
// filtered out shows there as an empty vector. A failed setup step or child program goes through
// Die, which ends the whole process with status 2.
struct Options {
  fs::path here, dir;
  bool quick = false;
} g_options;

// The vectors gain one entry per timed run and are not cleared when a benchmark function is called
// again, so a median covers every run so far. The peak is a maximum over the runs, and the page
// counts come from the last PDF.
struct Figures {
  std::vector<double> reportMs, listingMs;
  long reportPeakKiB = 0;
  std::vector<double> reportCpuMs;
  long reportPages = 0, listingPages = 0;
} g;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "report_bench: %s\n", what.c_str());
  std::exit(2);
}

// Works on a copy, so the caller's order stays. An even count averages the middle two: 10 and 30
// give 20. Empty gives 0, which callers must not divide by.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

/// Runs args (standard output to /dev/null) in dir; the wall time in ms.
double Run(const std::vector<std::string>& args, const fs::path& dir) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    // The child leaves by _exit, so output buffered by the parent before the fork is not flushed a
    // second time.
    if (chdir(dir.c_str()) != 0 || freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does no PATH search, so args[0] has to be a path, and a relative one would be taken
    // from dir after the chdir.
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The number reported is the raw wait status: on Linux an exit code of 1 shows as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Die(args[0] + " ended with status " + std::to_string(status));
  return ms;
}

long PagesOf(const fs::path& pdf) {
  const std::string command = "pdfinfo '" + pdf.string() + "'";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) Die("pdfinfo");
  char line[512];
  long pages = 0;
  // Lines that do not match leave pages at 0, so 0 afterwards means no count was found. That also
  // covers an absent pdfinfo, because popen succeeds once the shell has started.
  while (std::fgets(line, sizeof line, p) != nullptr)
    if (std::sscanf(line, "Pages: %ld", &pages) == 1) break;
  pclose(p);
  if (pages == 0) Die("pdfinfo gives no page count of " + pdf.string() + " (poppler-utils)");
  return pages;
}

fs::path Work() { return g_options.dir / "work"; }

void BM_Report(benchmark::State& state) {
  const fs::path pdf = Work() / "bench-report.pdf", timeLog = Work() / "bench-report-time.txt";
  for (auto _ : state) {
    // Without the old PDF, the pages counted later can only be this run's. The sync writes out
    // pending data before the clock starts, so earlier writes weigh less on the timing.
    fs::remove(pdf);
    sync();
    const double ms =
        Run({"/usr/bin/time", "-f", "%M %U %S", "-o", timeLog.string(),
             (g_options.here / "vortan-report").string(), "PORTA.CBN", "--frames", "PORTA,PORTB",
             "--output", pdf.string()},
            Work());
    // Manual time is in seconds and covers the child alone, leaving out the remove and the sync.
    state.SetIterationTime(ms / 1e3);
    g.reportMs.push_back(ms);
    long kib = 0;
    double user = 0, system = 0;
    // The fields follow the -f format given above: KiB, then user and system seconds, which are
    // summed and turned into ms.
    std::ifstream(timeLog) >> kib >> user >> system;
    g.reportPeakKiB = std::max(g.reportPeakKiB, kib);
    g.reportCpuMs.push_back((user + system) * 1e3);
  }
  g.reportPages = PagesOf(pdf);
  // For example, 3000 pages at a median of 1500 ms give 2000 pages per second.
  state.counters["pages_per_s"] = static_cast<double>(g.reportPages) / (Median(g.reportMs) / 1e3);
  state.counters["peak_MiB"] = static_cast<double>(g.reportPeakKiB) / 1024;
  state.counters["cpu_ms"] = Median(g.reportCpuMs);
  fs::remove(pdf);
  fs::remove(timeLog);
}

void BM_ListingPdf(benchmark::State& state) {
  const fs::path pdf = Work() / "bench-listing.pdf";
  for (auto _ : state) {
    fs::remove(pdf);
    sync();
    const double ms = Run({(g_options.here / "vortan-listing").string(), "PORTA.CMB", "--pdf",
                           pdf.string()},
                          Work());
    state.SetIterationTime(ms / 1e3);
    g.listingMs.push_back(ms);
  }
  g.listingPages = PagesOf(pdf);
  state.counters["pages_per_s"] =
      static_cast<double>(g.listingPages) / (Median(g.listingMs) / 1e3);
  fs::remove(pdf);
}

void Summary() {
  // measured is tested first, because the zeros of a benchmark that did not run would otherwise
  // pass: a median of 0 is within 30000 ms.
  auto goal = [](const char* name, bool measured, bool met) {
    std::printf("  goal %-58s %s\n", name, !measured ? "(not measured)" : met ? "met" : "NOT met");
  };
  const double reportRate =
      g.reportMs.empty() ? 0 : static_cast<double>(g.reportPages) / (Median(g.reportMs) / 1e3);
  const double listingRate =
      g.listingMs.empty() ? 0
                          : static_cast<double>(g.listingPages) / (Median(g.listingMs) / 1e3);
  std::printf("\nThe largest job in %s (load average %s)\n", Work().c_str(),
              LoadAverage().c_str());
  if (!g.reportMs.empty())
    std::printf("  vortan-report:        median %9.1f ms, %6ld pages, %7.0f pages per second, "
                "peak resident memory %.1f MiB, CPU %.0f ms\n",
                Median(g.reportMs), g.reportPages, reportRate,
                static_cast<double>(g.reportPeakKiB) / 1024, Median(g.reportCpuMs));
  if (!g.listingMs.empty())
    std::printf("  vortan-listing --pdf: median %9.1f ms, %6ld pages, %7.0f pages per second\n",
                Median(g.listingMs), g.listingPages, listingRate);
  if (reportRate > 0 && listingRate > 0)
    std::printf("  pages per second, report / listing: %.2f\n", reportRate / listingRate);
  goal("report's pages per second at least half the listing's",
       reportRate > 0 && listingRate > 0, reportRate >= listingRate / 2);
  goal("report of the largest file in at most 30 s", !g.reportMs.empty(),
       Median(g.reportMs) <= 30000);
  goal("report of the largest file under 64 MiB", g.reportPeakKiB > 0,
       g.reportPeakKiB < 64 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  g_options.here = bench::ExecutableFolder();
  g_options.dir = g_options.here / "listing-bench";
  // Arguments not taken here move forward over those that were, starting after the program name.
  // With "--quick --benchmark_filter=Report" the library sees only the filter, and argc becomes 2.
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      // Made absolute because the child programs run in other directories than this one.
      g_options.dir = fs::absolute(argv[++i]);
    } else if (a == "--quick") {
      g_options.quick = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  benchmark::Initialize(&argc, argv);
  for (const char* program : {"vortan-report", "vortan-listing", "listing_bench"})
    if (access((g_options.here / program).c_str(), X_OK) != 0)
      Die(std::string("no program at ") + (g_options.here / program).string());
  if (access("/usr/bin/time", X_OK) != 0) Die("GNU time is missing (package time)");
  // The filter ^$ matches only an empty name, so listing_bench times nothing.
  if (!fs::exists(Work() / "PORTA.CBN") || !fs::exists(Work() / "PORTA.CMB"))
    Run({(g_options.here / "listing_bench").string(), "--dir", g_options.dir.string(),
         "--benchmark_filter=^$"},
        g_options.here);
  const int reps = g_options.quick ? 1 : 3;
  // Both need manual time, since the benchmarks report through SetIterationTime. Fixed iteration
  // counts keep the library from choosing its own number of these long runs.
  auto ms = [](benchmark::internal::Benchmark* b) {
    return b->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  ms(benchmark::RegisterBenchmark("Report/largest", BM_Report))->Iterations(reps);
  ms(benchmark::RegisterBenchmark("ListingPdf/largest", BM_ListingPdf))
      ->Iterations(g_options.quick ? 1 : 2);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  return 0;
}
