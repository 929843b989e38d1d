/*
 * Runs a companion command from its arguments to its exit status. CompanionMain sets up the
 * signals and hands argv and the standard streams to RunCommand, which parses, calls the command's
 * own function and flushes its output. Problems travel up as exceptions, and RunCommand turns them
 * into one message and a status. The notes of files in use belong to the whole process, so
 * commands in one process must run one after another.
 */
#include "cli/command.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <system_error>

#include "cli/output_file.h"

#ifndef VORTAN_VERSION
#define VORTAN_VERSION "3.0"
#endif

namespace vortan::cli {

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

// Everything on out written out; Failure when it cannot be, the end of the command when
// the reader of a pipe has gone.
void FlushStandardOutput(std::ostream& out) {
  // Cleared first so that an old error is not reported as this one. A stream that had already
  // failed may set no errno, and EIO then stands in.
  errno = 0;
  out.flush();
  if (out) return;
  if (&out != &std::cout) throw Failure("cannot write", "standard output");
  if (errno == EPIPE) EndAsByClosedPipe();
  throw SystemFailure("cannot write", "standard output", errno != 0 ? errno : EIO);
}

// The files of one command are compared with each other only.
struct FilesOfThisCommand {
  FilesOfThisCommand() { ForgetFilesOfEarlierCommand(); }
  ~FilesOfThisCommand() { ForgetFilesOfEarlierCommand(); }
};

}  // namespace

void Context::Warn(std::string_view whatWentWrong, std::string_view file) const {
  err << Message(name, whatWentWrong, file) << std::flush;
}

std::string_view CompanionVersion() { return VORTAN_VERSION; }

int RunCommand(const CommandSpec& command, const std::vector<std::string>& args,
               std::istream& in, std::ostream& out, std::ostream& err) {
  Context ctx{command.name, in, out, err};
  // Declared before the try, so the notes are dropped only after the command's own files are
  // destroyed and any message is written.
  FilesOfThisCommand files;
  try {
    // --help answers whatever else the command line holds, even when that is wrong.
    bool help = false;
    // With "--bad --help" the scan sets help and parsing is skipped, so "--bad" raises no error.
    // After "--" the word is a positional and does not count.
    for (const std::string& arg : args) {
      if (arg == "--") break;
      help = help || arg == "--help" || arg == "-h";
    }
    Arguments parsed = help ? Arguments{} : ParseArguments(args, command.options);
    if (help) {
      out << command.usage << "\n" << command.description;
      FlushStandardOutput(out);
      return kExitDone;
    }
    // Looked at only after a successful parse: "--version --bad" is still a usage error.
    if (parsed.version) {
      out << command.name << " " << CompanionVersion() << "\n";
      FlushStandardOutput(out);
      return kExitDone;
    }
    int status = command.run(parsed, ctx);
    // A failed flush throws, so a command that returned 0 still ends with status 1 when its output
    // was not written.
    FlushStandardOutput(out);
    // The specific types come first: they all derive from std::exception, and its handler would
    // otherwise take them.
    return status;
  } catch (const UsageError& e) {
    err << Message(command.name, e.what(), {}) << command.usage << std::flush;
    return kExitUsage;
  } catch (const Failure& e) {
    // Output written before the failure goes out ahead of the message; the result is not checked,
    // as the status is already a failure.
    out.flush();
    err << Message(command.name, e.problem, e.file) << std::flush;
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    // If building this message runs out of memory too, the new bad_alloc leaves RunCommand and is
    // caught in CompanionMain.
    err << Message(command.name, "out of memory", {}) << std::flush;
    return kExitFailure;
  } catch (const std::length_error&) {
    err << Message(command.name, "out of memory", {}) << std::flush;
    return kExitFailure;
  } catch (const std::system_error& e) {
    err << Message(command.name, "cannot go on (" + e.code().message() + ")", {}) << std::flush;
    return kExitFailure;
  } catch (const std::exception& e) {
    err << Message(command.name, std::string("cannot go on (") + e.what() + ")", {})
        << std::flush;
    return kExitFailure;
  }
}

int CompanionMain(const CommandSpec& command, int argc, char** argv) {
  signal(SIGXFSZ, SIG_IGN);
  RemoveUnfinishedOutputsOnSignals();
  try {
    // With argc 0 both ends are argv itself, which gives an empty list.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunCommand(command, args, std::cin, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // Not even the arguments could be held.
    static const char kMessage[] = ": out of memory\n";
    // WriteAll works on bytes already there and allocates nothing, unlike Message.
    if (WriteAll(STDERR_FILENO, command.name.data(), command.name.size()))
      WriteAll(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    return kExitFailure;
  }
}

}  // namespace vortan::cli
