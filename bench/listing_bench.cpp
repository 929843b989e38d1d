// vortan-listing on the largest job's listing (32,767 bars, 50 combinations, two frames of 8
// load cases: about 256 MB, some 90,000 pages), made the way largest_job_bench makes it: the
// inputs written with the program's own record-file and text-file code, then the real
// vortan-comb run in batch. In one run it reports
//   - --text to a file in the listing's directory against cat of the listing to a file in
//     the same directory, and the same two into a pipe that this program drains, the two of
//     each pair run one after the other, the goal judged on the median of the pairs' ratios;
//   - --pdf, of the listing named and of the listing as standard input: wall time, pages per
//     second, and the program's peak resident memory as GNU time reports it (/usr/bin/time
//     -f %M, the program alone in its own process);
//   - --pdf in pairs: pages per second of the largest listing beside those of a listing of
//     1,000 bars made the same way, of a plain cairo script (python3-cairo, show_text line by
//     line, the same faces, page size, margins, size and spacing) drawing the largest
//     listing's text, and with --baseline PATH of another build's vortan-listing on the
//     largest listing, the four one after the other in each iteration, the goals judged on
//     the median of the pairs' ratios.
// Every timed run starts after a sync and with its output removed; the listing is read from
// the page cache in every run alike (it has just been written or read).
//
//   listing_bench [--listing PATH] [--dir DIR] [--baseline PATH] [--quick] [benchmark flags]
// --listing: an existing listing instead of the largest job's (made once in DIR, by default
// listing-bench/ beside this program, and kept there for the next run); --quick: one run of
// each measurement.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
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

#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/record_file.h"
#include "runtime/text_file.h"
#include "combination/state.h"
#include "load_average.h"
#include "bench_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBars = 32767;
constexpr int kCombinations = 50;
constexpr int kLoadCases = 8;
constexpr const char* kFrames[2] = {"PORTA", "PORTB"};

struct Options {
  fs::path here;
  fs::path dir;
  fs::path listing;
  fs::path baseline;  // another vortan-listing, run beside this one on the same listing
  bool quick = false;
} g_options;

constexpr int kSmallBars = 1000;

// A plain cairo script drawing the listing's text as it comes: the faces of the renderer
// (Liberation Mono by its family name), A4, the renderer's margins, pitch-fitting size and line
// spacing, show_text line by line, a sheet per page and more for pages longer than a sheet.
constexpr const char* kCairoScript = R"py(
import sys, cairo
text, out = sys.argv[1], sys.argv[2]
mm = 72 / 25.4
width, height, margin = 210 * mm, 297 * mm, 10 * mm
longest_line = longest_page = lines = 0
with open(text, encoding="utf-8") as f:
    for line in f:
        line = line.rstrip("\n")
        if line == "\f":
            lines = 0
            continue
        lines += 1
        longest_page = max(longest_page, lines)
        longest_line = max(longest_line, len(line))
pitch = min(7.2, (width - 2 * margin) / max(1, longest_line))
per_sheet = min(max(longest_page, 1), 100)
spacing = min(12.0, (height - 2 * margin) / per_sheet)
surface = cairo.PDFSurface(out, width, height)
cr = cairo.Context(surface)
options = cairo.FontOptions()
options.set_hint_metrics(cairo.HINT_METRICS_OFF)
cr.set_font_options(options)
cr.select_font_face("Liberation Mono", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
size = min(pitch / cr.text_extents("M").x_advance * cr.get_font_matrix().xx, spacing)
cr.set_font_size(size)
baseline = (spacing - size) / 2 + 0.8 * size
line_on_sheet = 0
with open(text, encoding="utf-8") as f:
    for line in f:
        line = line.rstrip("\n")
        if line == "\f":
            cr.show_page()
            line_on_sheet = 0
            continue
        if line_on_sheet == per_sheet:
            cr.show_page()
            line_on_sheet = 0
        if line.strip():
            cr.move_to(margin, margin + line_on_sheet * spacing + baseline)
            cr.show_text(line)
        line_on_sheet += 1
surface.finish()
)py";

struct Figures {
  std::vector<double> textFile, catFile, textPipe, catPipe, ratioFile, ratioPipe;
  std::vector<double> pdfWall, pdfStdinWall;
  long pdfPeakKiB = 0, pdfStdinPeakKiB = 0;
  long long pages = 0;
  unsigned long long listingBytes = 0;
  // PdfPairs: pages per second, per iteration, of the listing, of the 1,000-bar listing, of
  // the cairo script on the listing's text, and of the baseline on the listing; the ratios
  // pair by pair.
  std::vector<double> rateLarge, rateSmall, rateScript, rateBase;
  std::vector<double> largeOverSmall, largeOverScript, largeOverBase;
  long pairsPeakKiB = 0;
  long long smallPages = 0;
  fs::path smallListing;
  std::string loadAtStart;
} g;

long long FormFeedsOf(const fs::path& file, unsigned long long* bytes = nullptr) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  long long pages = 0;
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    if (bytes != nullptr) *bytes += static_cast<unsigned long long>(in.gcount());
    pages += std::count(buffer.begin(), buffer.begin() + in.gcount(), '\f');
  }
  return pages;
}


[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "listing_bench: %s\n", what.c_str());
  std::exit(2);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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

void CheckIo(const std::string& what) {
  if (vortan::IoResult != 0) Die(what + ": error " + std::to_string(vortan::IoResult));
}

void WriteTextFile(const std::string& name, const std::vector<std::string>& lines) {
  vortan::TextFile file;
  vortan::CreateText(file, name);
  for (const std::string& line : lines) vortan::WriteLine(file, line);
  vortan::CloseText(file);
  CheckIo(name);
}

// The largest job as largest_job_bench makes it (the same kinds of forces and factors),
// then its listing from the real program.
fs::path MakeListing(const fs::path& root, int bars) {
  const fs::path listing = root / "work" / "PORTA.CMB";
  if (fs::exists(listing) && fs::exists(root / "keys")) return listing;
  fs::remove_all(root);
  fs::create_directories(root / "home");
  fs::create_directories(root / "work");
  std::mt19937 rng(20240607u + static_cast<unsigned>(bars));
  const fs::path previous = fs::current_path();
  fs::current_path(root);
  WriteTextFile("CONFIG.KT", {(root / "home").string(), (root / "work").string()});
  fs::current_path(root / "work");
  std::vector<vortan::real6> pool;
  char text[48];
  for (int i = 0; i < 4096; ++i) {
    unsigned long long scale = 1;
    for (auto k = rng() % 6; k > 0; --k) scale *= 10;
    std::snprintf(text, sizeof text, "%s%llu.%04u", (rng() & 1) ? "-" : "",
                  static_cast<unsigned long long>(rng() % scale),
                  static_cast<unsigned>(rng() % 10000));
    vortan::real6 r;
    if (rng() % 32 != 0 && !vortan::TextToReal6(text, r)) Die(text);
    pool.push_back(rng() % 32 == 0 ? vortan::real6{} : r);
  }
  for (int frame = 0; frame < 2; ++frame) {
    std::vector<std::string> dat = {"KOLT3", "PORTICO DE REFERENCIA - MAIOR CASO", "BENCH01",
                                    frame == 0 ? "EIXO-A" : "EIXO-B",
                                    std::to_string(bars / 2 + 1), std::to_string(bars),
                                    std::to_string(kLoadCases), "1"};
    for (int l = 1; l <= kLoadCases; ++l) dat.push_back("CARREGAMENTO " + std::to_string(l));
    WriteTextFile(std::string(kFrames[frame]) + ".DAT", dat);
    vortan::RecordFile file;
    vortan::CreateRecordFile(file, std::string(kFrames[frame]) + ".F3F",
                             sizeof(vortan::ResultRecord));
    vortan::ResultRecord record;
    vortan::WriteRecord(file, &record);
    for (int bar = 1; bar <= bars; ++bar) {
      for (auto& group : record.value)
        for (auto& value : group) value = pool[rng() % pool.size()];
      vortan::WriteRecord(file, &record);
    }
    vortan::CloseRecordFile(file);
    CheckIo("result file");
  }
  fs::current_path(previous);
  const char* factors[] = {"1.4", "1.2", "-0.9", "1.35", "0.75", "1.5",  "0",
                           "1",   "0.5", "-1.0", "0.8",  "1.05", "0.65", "1.25"};
  std::string keys = "\r2\r50\rS";
  keys += std::string(kFrames[0]) + "\r" + kFrames[1] + "\r";
  for (int c = 1; c <= kCombinations; ++c) {
    for (int i = 0; i < 2 * kLoadCases; ++i) keys += std::string(factors[rng() % 14]) + "\r";
    keys += "S";
  }
  std::ofstream(root / "keys.new", std::ios::binary) << keys;

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open((root / "keys.new").c_str(), O_RDONLY);
    const int out = open((root / "batch.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(root.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execl((g_options.here / "vortan-comb").c_str(), "vortan-comb", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(listing))
    Die("vortan-comb did not make the listing; see " + (root / "batch.log").string());
  fs::rename(root / "keys.new", root / "keys");  // the listing is complete
  return listing;
}

/// Runs program with args, its standard output to outFile (or into a pipe read and dropped
/// here when outFile is empty) and its standard input from inFile when one is given; returns
/// the wall time from fork to exit.
double Run(const std::vector<std::string>& args, const fs::path& outFile,
           const fs::path& inFile = {}) {
  int pipeFds[2] = {-1, -1};
  if (outFile.empty() && pipe(pipeFds) != 0) Die("pipe");
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int out = outFile.empty() ? pipeFds[1]
                              : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(126);
    dup2(out, 1);
    if (!inFile.empty()) {
      const int in = open(inFile.c_str(), O_RDONLY);
      if (in < 0) _exit(126);
      dup2(in, 0);
    }
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pipeFds[0] >= 0) {
    close(pipeFds[1]);
    static char sink[1 << 17];
    while (read(pipeFds[0], sink, sizeof sink) > 0) {
    }
    close(pipeFds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = Ms(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Die(args[0] + " ended with status " + std::to_string(status));
  return ms;
}

std::string Listing() { return (g_options.here / "vortan-listing").string(); }

void Remove(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

void BM_TextAgainstCat(benchmark::State& state) {
  const bool toFile = state.range(0) == 1;
  const fs::path dir = g_options.listing.parent_path();
  const fs::path text = dir / "bench-out.txt", copy = dir / "bench-out.cat";
  for (auto _ : state) {
    Remove(text);
    Remove(copy);
    sync();
    double cat = Run({"/bin/cat", g_options.listing.string()}, toFile ? copy : fs::path());
    sync();
    double ours = toFile ? Run({Listing(), g_options.listing.string(), "--text", text.string()}, "/dev/null")
                         : Run({Listing(), g_options.listing.string(), "--text", "-"}, fs::path());
    state.SetIterationTime(ours / 1e3);
    (toFile ? g.textFile : g.textPipe).push_back(ours);
    (toFile ? g.catFile : g.catPipe).push_back(cat);
    (toFile ? g.ratioFile : g.ratioPipe).push_back(ours / cat);
  }
  state.counters["cat_ms"] = Median(toFile ? g.catFile : g.catPipe);
  state.counters["ratio"] = Median(toFile ? g.ratioFile : g.ratioPipe);
  Remove(text);
  Remove(copy);
}

// range(0) 1: the listing named on the command line; 0: the listing as standard input ("-"),
// which is copied to a temporary file for the second pass.
void BM_Pdf(benchmark::State& state) {
  const bool named = state.range(0) == 1;
  const fs::path dir = g_options.listing.parent_path();
  const fs::path pdf = dir / "bench-out.pdf", timeLog = dir / "bench-time.txt";
  std::vector<double>& wall = named ? g.pdfWall : g.pdfStdinWall;
  long& peak = named ? g.pdfPeakKiB : g.pdfStdinPeakKiB;
  for (auto _ : state) {
    Remove(pdf);
    sync();
    double ms = Run({"/usr/bin/time", "-f", "%M", "-o", timeLog.string(), Listing(),
                     named ? g_options.listing.string() : "-", "--pdf", pdf.string()},
                    "/dev/null", named ? fs::path() : g_options.listing);
    state.SetIterationTime(ms / 1e3);
    wall.push_back(ms);
    std::ifstream in(timeLog);
    long kib = 0;
    in >> kib;
    peak = std::max(peak, kib);
  }
  state.counters["pages_per_s"] = static_cast<double>(g.pages) / (Median(wall) / 1e3);
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
  Remove(pdf);
  Remove(timeLog);
}

/// The PDF of program (this build's vortan-listing or the baseline) from listing, timed after a
/// sync with its output removed; its peak resident memory goes into peak.
double PdfMs(const std::string& program, const fs::path& listing, long* peak = nullptr) {
  const fs::path dir = g_options.listing.parent_path();
  const fs::path pdf = dir / "bench-pair.pdf", timeLog = dir / "bench-pair-time.txt";
  Remove(pdf);
  sync();
  const double ms = Run({"/usr/bin/time", "-f", "%M", "-o", timeLog.string(), program,
                         listing.string(), "--pdf", pdf.string()},
                        "/dev/null");
  std::ifstream in(timeLog);
  long kib = 0;
  in >> kib;
  if (peak != nullptr) *peak = std::max(*peak, kib);
  Remove(pdf);
  Remove(timeLog);
  return ms;
}

// The largest listing's pages per second beside those of the 1,000-bar listing, of a plain
// cairo script on the same text, and (with --baseline) of another build, in each iteration.
void BM_PdfPairs(benchmark::State& state) {
  const fs::path dir = g_options.listing.parent_path();
  const fs::path text = dir / "bench-pairs.txt", script = dir / "bench-cairo.py";
  const fs::path scriptPdf = dir / "bench-script.pdf";
  Run({Listing(), g_options.listing.string(), "--text", text.string()}, "/dev/null");
  std::ofstream(script) << kCairoScript;
  const double pages = static_cast<double>(g.pages);
  const double smallPages = static_cast<double>(g.smallPages);
  for (auto _ : state) {
    const double large = PdfMs(Listing(), g_options.listing, &g.pairsPeakKiB);
    state.SetIterationTime(large / 1e3);
    const double small = PdfMs(Listing(), g.smallListing);
    Remove(scriptPdf);
    sync();
    const double plain = Run({"/usr/bin/python3", script.string(), text.string(),
                              scriptPdf.string()}, "/dev/null");
    Remove(scriptPdf);
    g.rateLarge.push_back(pages / (large / 1e3));
    g.rateSmall.push_back(smallPages / (small / 1e3));
    g.rateScript.push_back(pages / (plain / 1e3));
    g.largeOverSmall.push_back(g.rateLarge.back() / g.rateSmall.back());
    g.largeOverScript.push_back(g.rateLarge.back() / g.rateScript.back());
    if (!g_options.baseline.empty()) {
      const double base = PdfMs(g_options.baseline.string(), g_options.listing);
      g.rateBase.push_back(pages / (base / 1e3));
      g.largeOverBase.push_back(g.rateLarge.back() / g.rateBase.back());
    }
  }
  state.counters["pages_per_s"] = Median(g.rateLarge);
  Remove(text);
  Remove(script);
}

void Summary() {
  auto goal = [](const char* name, bool measured, bool met) {
    std::printf("  goal %-52s %s\n", name, !measured ? "(not measured)" : met ? "met" : "NOT met");
  };
  std::printf("\nListing %s: %llu bytes, %lld pages\n", g_options.listing.c_str(), g.listingBytes,
              g.pages);
  if (!g.textFile.empty())
    std::printf("  --text to a file:   median %8.1f ms; cat to a file %8.1f ms; ratio pair by "
                "pair: median %.2f\n",
                Median(g.textFile), Median(g.catFile), Median(g.ratioFile));
  if (!g.textPipe.empty())
    std::printf("  --text into a pipe: median %8.1f ms; cat into a pipe %6.1f ms; ratio pair by "
                "pair: median %.2f\n",
                Median(g.textPipe), Median(g.catPipe), Median(g.ratioPipe));
  if (!g.pdfWall.empty())
    std::printf("  --pdf:              median %8.1f ms, %.0f pages per second, peak resident "
                "memory %.1f MiB\n",
                Median(g.pdfWall), static_cast<double>(g.pages) / (Median(g.pdfWall) / 1e3),
                static_cast<double>(g.pdfPeakKiB) / 1024);
  if (!g.pdfStdinWall.empty())
    std::printf("  --pdf, listing on standard input: median %8.1f ms, %.0f pages per second, "
                "peak resident memory %.1f MiB\n",
                Median(g.pdfStdinWall),
                static_cast<double>(g.pages) / (Median(g.pdfStdinWall) / 1e3),
                static_cast<double>(g.pdfStdinPeakKiB) / 1024);
  std::printf("  load average %s at the start, %s at the end\n", g.loadAtStart.c_str(),
              LoadAverage().c_str());
  if (!g.rateLarge.empty()) {
    std::printf("  --pdf, pages per second (medians, iterations run the four in turn):\n");
    std::printf("    largest listing (%lld pages): %6.0f, peak resident memory %.1f MiB\n",
                g.pages, Median(g.rateLarge), static_cast<double>(g.pairsPeakKiB) / 1024);
    std::printf("    %d-bar listing (%lld pages): %6.0f; largest / it pair by pair: median %.2f, "
                "from %.2f to %.2f\n",
                kSmallBars, g.smallPages, Median(g.rateSmall), Median(g.largeOverSmall),
                Min(g.largeOverSmall), Max(g.largeOverSmall));
    std::printf("    cairo script, the largest's text: %6.0f; largest / it pair by pair: median "
                "%.2f, from %.2f to %.2f\n",
                Median(g.rateScript), Median(g.largeOverScript), Min(g.largeOverScript),
                Max(g.largeOverScript));
    if (!g.rateBase.empty())
      std::printf("    baseline (%s), the largest: %6.0f; largest / it pair by pair: median %.2f, "
                  "from %.2f to %.2f\n",
                  g_options.baseline.c_str(), Median(g.rateBase), Median(g.largeOverBase),
                  Min(g.largeOverBase), Max(g.largeOverBase));
  }
  goal("--text at most 2 x cat, to a file", !g.ratioFile.empty(), Median(g.ratioFile) <= 2);
  goal("--text at most 2 x cat, into a pipe", !g.ratioPipe.empty(), Median(g.ratioPipe) <= 2);
  goal("--pdf under 16 MiB of peak memory", g.pdfPeakKiB > 0 || g.pairsPeakKiB > 0,
       std::max(g.pdfPeakKiB, g.pairsPeakKiB) < 16 * 1024);
  goal("--pdf largest at least 0.85 x the pages/s of 1,000 bars", !g.largeOverSmall.empty(),
       Median(g.largeOverSmall) >= 0.85);
  goal("--pdf largest at least the cairo script's pages/s", !g.largeOverScript.empty(),
       Median(g.largeOverScript) >= 1);
  goal("--pdf under 16 MiB of peak memory, standard input", g.pdfStdinPeakKiB > 0,
       g.pdfStdinPeakKiB < 16 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  g_options.here = bench::ExecutableFolder();
  g_options.dir = g_options.here / "listing-bench";
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--listing" || a == "--dir" || a == "--baseline") && i + 1 < argc) {
      (a == "--listing" ? g_options.listing
       : a == "--dir"   ? g_options.dir
                        : g_options.baseline) = fs::absolute(argv[++i]);
    } else if (a == "--quick") {
      g_options.quick = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  benchmark::Initialize(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  if (access(Listing().c_str(), X_OK) != 0) Die("no program at " + Listing());
  if (access("/usr/bin/time", X_OK) != 0) Die("GNU time is missing (package time)");
  g.loadAtStart = LoadAverage();
  if (access("/usr/bin/python3", X_OK) != 0) Die("python3 is missing (package python3-cairo)");
  {
    const auto start = Clock::now();
    if (g_options.listing.empty()) g_options.listing = MakeListing(g_options.dir, kBars);
    g.smallListing = MakeListing(g_options.dir / "bars-1000", kSmallBars);
    std::printf("listings ready in %.0f ms\n", Ms(Clock::now() - start));
  }
  g.pages = FormFeedsOf(g_options.listing, &g.listingBytes);
  g.smallPages = FormFeedsOf(g.smallListing);

  const int reps = g_options.quick ? 1 : 5;
  auto ms = [](benchmark::internal::Benchmark* b) {
    return b->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  ms(benchmark::RegisterBenchmark("TextAgainstCat/file", BM_TextAgainstCat))->Arg(1)->Iterations(reps);
  ms(benchmark::RegisterBenchmark("TextAgainstCat/pipe", BM_TextAgainstCat))->Arg(0)->Iterations(reps);
  ms(benchmark::RegisterBenchmark("Pdf/named", BM_Pdf))
      ->Arg(1)
      ->Iterations(g_options.quick ? 1 : 2);
  ms(benchmark::RegisterBenchmark("Pdf/standard_input", BM_Pdf))->Arg(0)->Iterations(1);
  ms(benchmark::RegisterBenchmark("PdfPairs", BM_PdfPairs))->Iterations(g_options.quick ? 1 : 3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  return 0;
}
