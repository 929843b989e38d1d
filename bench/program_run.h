#pragma once
// What the benchmarks that run vortan-records as a whole process share: their options, a
// run timed (and measured by GNU time) with its standard output to a file, and the result
// files they make of random forces.
//
//   --records PATH  the vortan-records to run (default: the one beside the benchmark)
//   --dir DIR       where the files are made (default: a folder beside the benchmark)
//   --quick         one run each
//   --keep          the files stay, for a profiler
#include <errno.h>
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
#include "bench_dir.h"

namespace bench {

namespace fs = std::filesystem;

/// "envelope_bench: what" on standard error, and exit status 1.
[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

struct Options {
  std::string records;
  std::string dir;
  bool quick = false;
  bool keep = false;
};

/// Takes the options above out of argv, leaving the benchmark's own; dirName is the default
/// folder's name.
inline Options ParseOptions(int& argc, char** argv, const std::string& dirName) {
  const fs::path here = ExecutableFolder();
  Options options;
  options.records = (here / "vortan-records").string();
  options.dir = (here / dirName).string();
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--records" && i + 1 < argc) options.records = argv[++i];
    else if (arg == "--dir" && i + 1 < argc) options.dir = argv[++i];
    else if (arg == "--quick") options.quick = true;
    else if (arg == "--keep") options.keep = true;
    else argv[kept++] = argv[i];
  }
  argc = kept;
  return options;
}

struct Run {
  double wallMs = 0;
  long peakKiB = -1;
};

/// Runs program args with its standard output to outFile; with timeFile, under GNU time,
/// which writes the program's peak resident set (KiB) there. A run that fails ends the
/// benchmark.
inline Run RunProgram(std::vector<std::string> args, const fs::path& outFile,
                      const fs::path& timeFile = {}) {
  if (!timeFile.empty())
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", timeFile.string()});
  sync();  // no backlog of dirty pages from the run before
  const auto start = std::chrono::steady_clock::now();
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
  run.wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Die("a run failed: " + args[timeFile.empty() ? 0 : 5] + " " + args.back());
  if (!timeFile.empty()) {
    std::ifstream in(timeFile);
    in >> run.peakKiB;
  }
  return run;
}

/// A result file of records of recordSize bytes: record 0 of zeros, then one a bar of values
/// drawn from 4,096 forces as an analysis leaves them, below 10^digits (digits drawn from 0
/// to maxDigits - 1), both signs, four decimals, now and then zero.
inline void WriteRandomRecords(const fs::path& path, int bars, std::size_t recordSize,
                               unsigned maxDigits, std::mt19937& rng) {
  std::vector<vortan::real6> pool;
  char text[48];
  for (int i = 0; i < 4096; ++i) {
    vortan::real6 value{};
    if (rng() % 32 != 0) {
      unsigned long long scale = 1;
      for (auto k = rng() % maxDigits; k > 0; --k) scale *= 10;
      std::snprintf(text, sizeof text, "%s%llu.%04u", (rng() & 1) ? "-" : "",
                    static_cast<unsigned long long>(rng() % scale),
                    static_cast<unsigned>(rng() % 10000));
      if (!vortan::TextToReal6(text, value)) Die("a force that is not a number");
    }
    pool.push_back(value);
  }
  std::ofstream out(path, std::ios::binary);
  std::vector<char> record(recordSize, 0);
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
  for (int bar = 1; bar <= bars; ++bar) {
    for (std::size_t at = 0; at < recordSize; at += 6) {
      const vortan::real6& v = pool[rng() % pool.size()];
      std::copy(v.bytes.begin(), v.bytes.end(), record.begin() + static_cast<long>(at));
    }
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  if (!out) Die("cannot write " + path.string());
}

}  // namespace bench
