#pragma once
// A companion command as a library function: it takes the arguments and the streams and
// returns the exit status, so that its main is one line and tests call it in-process.
// Exit status 0 when done, 1 for a failure ("name: what went wrong: which file" on standard
// error), 2 for a wrong command line (the message and the usage).
#include <cerrno>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/failure.h"
#include "cli/options.h"

namespace vortan::cli {

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;


/// What a command sees of the process: its name for messages and its three streams.
struct Context {
  std::string name;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;

  /// A message that does not end the command: "name: what: file" on err.
  void Warn(std::string_view whatWentWrong, std::string_view file = {}) const;
};

struct CommandSpec {
  std::string name;         ///< "vortan-listing"
  std::string usage;        ///< synopsis lines; shown after a usage error and by --help
  std::string description;  ///< the rest of --help
  std::vector<OptionSpec> options;
  /// Runs the command on parsed arguments; returns the exit status or throws Failure or
  /// UsageError.
  std::function<int(const Arguments&, Context&)> run;
};

/// The version --version prints after the command's name.
std::string_view CompanionVersion();

/// Parses args (the program name left out), answers --help and --version on ctx.out, runs
/// the command, and turns UsageError and Failure into their messages and exit statuses.
int RunCommand(const CommandSpec& command, const std::vector<std::string>& args,
               std::istream& in, std::ostream& out, std::ostream& err);

/// For main: a file size limit shows as a failed write, SIGINT, SIGTERM and SIGHUP remove
/// the temporary files of unfinished outputs, then RunCommand on argv and the std streams.
int CompanionMain(const CommandSpec& command, int argc, char** argv);

}  // namespace vortan::cli
