// vortan-comb: combines the load cases of one or two plane frames.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "combination/main_sequence.h"
#include "combination/state.h"
#include "platform/batch_frontend.h"
#include "platform/console.h"
#include "platform/process_signals.h"
#include "platform/run_end.h"
#include "runtime/error_numbers.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"
#include "terminal/terminal_frontend.h"

namespace {

constexpr int kUsageExit = 64;  // EX_USAGE; 2 is the number of a missing file
constexpr int kOutOfMemoryExit = 71;  // EX_OSERR: no run-time error number says it

// An allocation failed where the run cannot end in order (while it ends, or in a worker
// thread): the terminal restored, the line, the exit code, and no more.
[[noreturn]] void OutOfMemoryExit() {
  vortan::TerminalFrontend::EmergencyRestore();
  static constexpr char kLine[] = "vortan-comb: out of memory\n";
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(kOutOfMemoryExit);
}

std::terminate_handler previousTerminate = nullptr;

// Memory put by at the start, given back at the first allocation that fails, so that the
// exception that reports it and the run's orderly end find some.
void* reserve = nullptr;
bool outOfMemory = false;
constexpr std::size_t kReserve = 256 * 1024;

void OnAllocationFailure() {
  outOfMemory = true;
  if (reserve == nullptr) throw std::bad_alloc();
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

void OnTerminate() {
  // Without memory even for the exception, the system's run-time ends the program here.
  if (outOfMemory) OutOfMemoryExit();
  if (const std::exception_ptr thrown = std::current_exception()) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
      OutOfMemoryExit();
    } catch (...) {
    }
  }
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// Set before the other static objects of the program are made: one of them may find no
// memory either.
struct TerminateHandlerFirst {
  TerminateHandlerFirst() {
    previousTerminate = std::set_terminate(OnTerminate);
    reserve = std::malloc(kReserve);
    std::set_new_handler(OnAllocationFailure);
  }
};
__attribute__((init_priority(101))) TerminateHandlerFirst terminateHandlerFirst;

constexpr const char* kHelp =
    "Usage: vortan-comb [--name BASE] [--work DIR]\n"
    "\n"
    "Combines the load cases of one or two plane frames into up to 50 load\n"
    "combinations, in a full-screen dialog of 80x25 (80x24 also works). Reads\n"
    "CONFIG.KT (home directory, work directory) in the current directory and\n"
    "writes NAME.CMB (the listing) and NAME.CBN (the combined results) in the\n"
    "work directory, NAME being frame 1's name. When standard input or output is\n"
    "not a terminal, the keys come from standard input and a log of the screens\n"
    "goes to standard output. Keys from a file or a pipe may hold one answer a\n"
    "line; an answer that is not a number where one is asked ends the run (65).\n"
    "\n"
    "  --name BASE  write BASE.CMB and BASE.CBN (1 to 8 letters, digits, - or _)\n"
    "  --work DIR   DIR is the work and home directory; CONFIG.KT is not read\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 at the end or a cancel (a cancel says so on standard error),\n"
    "64 for a wrong command line, 65 for keys that are not a number where one is\n"
    "asked, 71 out of memory, 255 after Ctrl-C, SIGTERM, SIGHUP, a SIGPIPE sent\n"
    "from outside or at the end of batch input, otherwise the number of the\n"
    "run-time error.\n"
    "See vortan-comb(1).\n";

constexpr const char* kVersion = "vortan-comb 3.0\n";

// The terminal when both standard input and output are one and a terminal description
// fits, the batch log otherwise. What was chosen instead of TERM, or why not the terminal,
// goes to standard error.
std::unique_ptr<vortan::Frontend> MakeFrontend() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    const vortan::TerminalChoice choice = vortan::ChooseTerminal(std::getenv("TERM"));
    if (!choice.note.empty()) std::fprintf(stderr, "vortan-comb: %s\n", choice.note.c_str());
    if (choice.usable) {
      try {
        return std::make_unique<vortan::TerminalFrontend>();
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vortan-comb: %s; running in batch mode\n", e.what());
      }
    }
  }
  return std::make_unique<vortan::BatchFrontend>();
}

// The run's last words on standard error, once the terminal is restored.
void ReportEnd(const vortan::RunEnd& end) {
  using Kind = vortan::RunEnd::Kind;
  switch (end.kind) {
    case Kind::Normal: {
      if (!end.message.empty()) {  // a cancel
        std::fprintf(stderr, "vortan-comb: %s\n", end.message.c_str());
        return;
      }
      for (const std::string& warning : vortan::State().Warnings)
        std::fprintf(stderr, "vortan-comb: %s\n", warning.c_str());
      const auto& files = vortan::CreatedHostFiles();
      if (files.empty()) return;
      std::string text;
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) text += i + 1 == files.size() ? " and " : ", ";
        text += files[i];
      }
      std::fprintf(stderr, "vortan-comb: wrote %s\n", text.c_str());
      return;
    }
    case Kind::RunTimeError: {
      const vortan::FailedOpen& failed = vortan::LastFailedOpen();
      std::string text = "error " + std::to_string(end.exitCode) + ": " + vortan::RunTimeErrorMeaning(end.exitCode);
      if (failed.number == end.exitCode && !failed.hostPath.empty()) {
        text += ": " + failed.hostPath;
        if (!failed.why.empty()) text += " (" + failed.why + ")";
      }
      if (end.message.rfind("Runtime error ", 0) != 0) text = end.message;  // not the program's own
      std::fprintf(stderr, "vortan-comb: %s\n", text.c_str());
      return;
    }
    case Kind::InputEnded:
      std::fputs("vortan-comb: input ended at a question\n", stderr);
      return;
    case Kind::KeysRefused:
      std::fprintf(stderr, "vortan-comb: %s\n", end.message.c_str());
      return;
    case Kind::OutOfMemory:
      std::fputs("vortan-comb: out of memory\n", stderr);
      return;
    case Kind::Break:
      return;
  }
}

// A name for the outputs that stays whole within the combined result file's 12 characters
// (BASE.CBN), and that means the same on every file system.
bool UsableOutputName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '_';
  });
}

int UsageError(const std::string& what) {
  std::fprintf(stderr,
               "vortan-comb: %s\nUsage: vortan-comb [--name BASE] [--work DIR] | --help | "
               "--version\n",
               what.c_str());
  return kUsageExit;
}

// The options into the run's state; an exit code when the run is not to start (-1: start).
int TakeOptions(int argc, char** argv) {
  vortan::ProgramState& s = vortan::State();
  bool named = false, worked = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (argc == 2 && arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::fputs(kVersion, stdout);
      return 0;
    }
    std::string_view option = arg, value;
    bool hasValue = false;
    if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != arg.npos) {
      option = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    if (option != "--name" && option != "--work")
      return UsageError("unknown argument '" + std::string(arg) + "'");
    bool& seen = option == "--name" ? named : worked;
    if (seen) return UsageError(std::string(option) + " given twice");
    seen = true;
    if (!hasValue) {
      if (i + 1 >= argc) return UsageError(std::string(option) + " needs a value");
      value = argv[++i];
    }
    if (option == "--name") {
      if (!UsableOutputName(value))
        return UsageError("--name '" + std::string(value) +
                          "': 1 to 8 ASCII letters, digits, '-' or '_'");
      s.OutputName = value;
    } else {
      if (value.empty()) return UsageError("--work needs a directory");
      s.WorkOverride = value;
    }
  }
  return -1;
}

}  // namespace

// A bad_alloc that escapes the run's own end (the front end's making, its Finish) reaches
// OnTerminate, which ends the program as out of memory.
int main(int argc, char** argv) {
  // A closed standard input would otherwise be the wake-up pipe's read end, and the run
  // would wait on it for ever.
  vortan::OpenStandardDescriptors();
  if (const int exitCode = TakeOptions(argc, argv); exitCode >= 0) return exitCode;
  std::unique_ptr<vortan::Frontend> frontend = MakeFrontend();
  vortan::Console console(*frontend);
  vortan::InstallConsole(&console);
  vortan::RunEnd end;
  try {
    vortan::RunCombinationModule();
  } catch (const vortan::RunEnd& thrown) {
    end = thrown;
  } catch (const std::bad_alloc&) {
    end = {vortan::RunEnd::Kind::OutOfMemory, kOutOfMemoryExit, {}};
  } catch (const std::exception& e) {
    end = {vortan::RunEnd::Kind::RunTimeError, 1, std::string("Internal error: ") + e.what()};
  }
  if (end.kind == vortan::RunEnd::Kind::Break || end.kind == vortan::RunEnd::Kind::InputEnded ||
      end.kind == vortan::RunEnd::Kind::OutOfMemory) {
    // As at the run-time error exit, the listing keeps all the text written before the end
    // (a break during the bar forces section, say).
    vortan::TakeIoResult();
    vortan::TextFile::FlushAll();
    vortan::TakeIoResult();
  }
  if (end.kind == vortan::RunEnd::Kind::RunTimeError) {
    // The message goes where the cursor stands, as any screen output.
    console.Screen().Write(end.message + "\r\n");
    frontend->LogLine(end.message);
  }
  frontend->Finish(console.Screen(), end);
  vortan::InstallConsole(nullptr);
  std::fflush(stdout);
  ReportEnd(end);
  return end.exitCode;
}
