/*
 * Wraps a companion command so that parsing, help, version output and errors are handled in one
 * place. CompanionMain prepares the signals and passes the process arguments and standard streams
 * to RunCommand, which calls the command's own function and turns its result or exception into an
 * exit status.
 */
#include "companion/command.h"

#include <signal.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "companion/output_file.h"

#ifndef VORTAN_VERSION
#define VORTAN_VERSION "3.0"
#endif

namespace vortan::companion {

namespace {

std::string Message(std::string_view name, std::string_view problem, std::string_view file) {
  std::string text(name);
  text += ": ";
  text += problem;
  if (!file.empty()) {
    text += ": ";
    text += file;
  }
  text += '\n';
  return text;
}

}  // namespace

void Context::Warn(std::string_view whatWentWrong, std::string_view file) const {
  err << Message(name, whatWentWrong, file) << std::flush;
}

std::string_view CompanionVersion() { return VORTAN_VERSION; }

int RunCommand(const CommandSpec& command, const std::vector<std::string>& args,
               std::istream& in, std::ostream& out, std::ostream& err) {
  Context ctx{command.name, in, out, err};
  try {
    // --help answers whatever else the command line holds, even when that is wrong.
    bool help = false;
    // The search stops at "--", so a later "--help" is an ordinary argument and does not ask for
    // help.
    for (const std::string& arg : args) {
      if (arg == "--") break;
      help = help || arg == "--help" || arg == "-h";
    }
    // Parsing is skipped for help, because ParseArguments could throw UsageError on the rest of
    // the line.
    Arguments parsed = help ? Arguments{} : ParseArguments(args, command.options);
    if (help) {
      out << command.usage << "\n" << command.description << std::flush;
      return kExitDone;
    }
    if (parsed.version) {
      out << command.name << " " << CompanionVersion() << "\n" << std::flush;
      return kExitDone;
    }
    int status = command.run(parsed, ctx);
    out.flush();
    return status;
  } catch (const UsageError& e) {
    err << Message(command.name, e.what(), {}) << command.usage << std::flush;
    return kExitUsage;
  } catch (const Failure& e) {
    // Output written before the failure is flushed first, so it comes ahead of the message when
    // both streams share a terminal.
    out.flush();
    err << Message(command.name, e.problem, e.file) << std::flush;
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    err << Message(command.name, "out of memory", {}) << std::flush;
    return kExitFailure;
  }
}

int CompanionMain(const CommandSpec& command, int argc, char** argv) {
  // By default SIGXFSZ kills the process; ignored, it lets the write fail with an error the
  // command can report.
  signal(SIGXFSZ, SIG_IGN);
  RemoveUnfinishedOutputsOnSignals();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunCommand(command, args, std::cin, std::cout, std::cerr);
}

}  // namespace vortan::companion
