// A companion command run in-process: exit statuses, --help, --version and the messages.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "support/command_outcome.h"

namespace vortan::cli {
namespace {

// A small command whose single positional picks the way it ends: each kind of exception, a
// warning, or a normal run. That lets one table reach every exit status.
CommandSpec Probe() {
  return {"probe",
          "usage: probe FILE\n",
          "Does what FILE says.\n",
          {{"--out", true}},
          [](const Arguments& args, Context& ctx) -> int {
            if (args.positionals.size() != 1) throw UsageError("one FILE, please");
            const std::string& what = args.positionals[0];
            if (what == "fail") throw Failure("cannot read (is a directory)", "work");
            // The error number supplies the text in brackets, so the expected message reads "no
            // such file or directory".
            if (what == "errno") throw SystemFailure("cannot open", "X.CMB", ENOENT);
            if (what == "warn") ctx.Warn("page 3 is long");
            // Without --out the value is empty but the blank before it stays, hence "ran warn "
            // with a blank at its end.
            ctx.out << "ran " << what << " " << args.Value("--out").value_or("") << "\n";
            return 0;
          }};
}

using vortan::testing::Outcome;

Outcome RunProbe(const std::vector<std::string>& args) {
  return vortan::testing::RunInProcess(Probe(), args);
}

// Status 1 goes with a failure while running, 2 with a wrong command line, and only the latter
// repeats the usage line. The --help case also shows that help wins over an --out left without its
// value.
TEST(RunCommand, StatusesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"ok", "--out", "A"}, 0, "ran ok A\n", ""},
      {{"warn"}, 0, "ran warn \n", "probe: page 3 is long\n"},
      {{"--help", "ignored", "--out"}, 0, "usage: probe FILE\n\nDoes what FILE says.\n", ""},
      {{"--version"}, 0, "probe " + std::string(CompanionVersion()) + "\n", ""},
      {{"fail"}, 1, "", "probe: cannot read (is a directory): work\n"},
      {{"errno"}, 1, "", "probe: cannot open (no such file or directory): X.CMB\n"},
      {{}, 2, "", "probe: one FILE, please\nusage: probe FILE\n"},
      {{"ok", "--bad"}, 2, "", "probe: unknown option --bad\nusage: probe FILE\n"},
      {{"ok", "--out"}, 2, "", "probe: --out needs a value\nusage: probe FILE\n"},
  };
  for (const Case& c : cases) {
    Outcome o = RunProbe(c.args);
    // The first argument names the failing case; the empty command line needs a label of its own.
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.status, c.status) << label;
    EXPECT_EQ(o.out, c.out) << label;
    EXPECT_EQ(o.err, c.err) << label;
  }
}

}  // namespace
}  // namespace vortan::cli
