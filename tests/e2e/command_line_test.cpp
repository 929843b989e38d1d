// The command line and standard error of vortan-comb: --help and --version print and exit
// without starting the dialog, any other argument is a usage error, and a run's last words go
// to standard error while the log keeps standard output.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

BatchResult RunIn(const std::string& dir, std::vector<std::string> args, const std::string& keys = {}) {
  return RunTool(VORTAN_COMB_PATH, std::move(args), dir, keys);
}

TEST(CommandLine, HelpVersionAndUsage) {
  TempDir tmp("command-line");  // no CONFIG.KT: a run that started would fail with error 2
  const BatchResult help = RunIn(tmp.path(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.stdoutBytes.rfind("Usage: vortan-comb [--name BASE] [--work DIR]\n", 0), 0u)
      << help.stdoutBytes;
  for (const char* option : {"--name BASE", "--work DIR", "--help", "--version"})
    EXPECT_NE(help.stdoutBytes.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  EXPECT_EQ(help.stderrBytes, "");

  const BatchResult version = RunIn(tmp.path(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.stdoutBytes, "vortan-comb 3.0\n");

  struct Usage {
    std::vector<std::string> args;
    std::string complaint;  // the first line on standard error
  };
  const Usage usages[] = {
      {{"-h"}, "unknown argument '-h'"},
      {{"PORT1"}, "unknown argument 'PORT1'"},
      {{"--help", "x"}, "unknown argument '--help'"},
      {{"--name"}, "--name needs a value"},
      {{"--name", "RUN2", "--name=RUN3"}, "--name given twice"},
      {{"--name=RUN23456"}, ""},  // 8 characters: taken (the run then misses CONFIG.KT)
      {{"--name=RUN234567"}, "--name 'RUN234567': 1 to 8 ASCII letters, digits, '-' or '_'"},
      {{"--name", ""}, "--name '': 1 to 8 ASCII letters, digits, '-' or '_'"},
      {{"--name", "A.B"}, "--name 'A.B': 1 to 8 ASCII letters, digits, '-' or '_'"},
      {{"--name", "dir/A"}, "--name 'dir/A': 1 to 8 ASCII letters, digits, '-' or '_'"},
      {{"--name=Ca\xc3\xa7" "a"}, "--name 'Ca\xc3\xa7" "a': 1 to 8 ASCII letters, digits, '-' or '_'"},
      {{"--work="}, "--work needs a directory"},
      {{"--work", "w", "--work", "w"}, "--work given twice"},
  };
  for (const Usage& u : usages) {
    const BatchResult usage = RunIn(tmp.path(), u.args);
    if (u.complaint.empty()) {
      EXPECT_EQ(usage.exitCode, 2) << u.args[0];
      continue;
    }
    EXPECT_EQ(usage.exitCode, 64) << u.args[0];
    EXPECT_EQ(usage.stdoutBytes, "") << "the dialog started for " << u.args[0];
    EXPECT_EQ(usage.stderrBytes, "vortan-comb: " + u.complaint +
                                     "\nUsage: vortan-comb [--name BASE] [--work DIR] | --help | --version\n");
  }
}

TEST(CommandLine, StandardErrorNamesTheMissingConfigurationAndTheFilesWritten) {
  TempDir tmp("command-line-stderr");
  const BatchResult missing = RunIn(tmp.path(), {}, "\r");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.stderrBytes, "vortan-comb: error 2: file not found: CONFIG.KT\n");

  CopyExample(tmp.path() + "/examples");
  const std::string dir = fs::canonical(tmp.path() + "/examples").string();
  const BatchResult run = RunIn(dir, {}, ReadFileBytes(dir + "/keys.txt").value_or(""));
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.stderrBytes, "vortan-comb: wrote " + dir + "/work/PORT1.CMB and " + dir + "/work/PORT1.CBN\n");
  EXPECT_NE(run.stdoutBytes.find("VORTAN - Versao 3.0"), std::string::npos) << "the log stays on standard output";
}

}  // namespace
}  // namespace e2e
