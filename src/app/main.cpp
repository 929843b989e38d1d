// vortan-comb: combines the load cases of one or two plane frames.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "combination/main_sequence.h"
#include "platform/batch_frontend.h"
#include "platform/console.h"
#include "platform/process_signals.h"
#include "platform/run_end.h"
#include "platform/terminal_frontend.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"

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
    "Usage: vortan-comb\n"
    "\n"
    "Combines the load cases of one or two plane frames into up to 50 load\n"
    "combinations, in a full-screen dialog of 80x25 (80x24 also works). Reads\n"
    "CONFIG.KT (home directory, work directory) in the current directory and\n"
    "writes NAME.CMB (the listing) and NAME.CBN (the combined results) in the\n"
    "work directory. When standard input or output is not a terminal, the keys\n"
    "come from standard input and a log of the screens goes to standard output.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 at the end or a cancel, 255 after Ctrl-C or at the end of\n"
    "batch input, otherwise the number of the run-time error.\n"
    "See vortan-comb(1).\n";

constexpr const char* kVersion = "vortan-comb 3.0\n";

// What a run-time error number means, for the line on standard error.
const char* ErrorMeaning(int number) {
  switch (number) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    case 104: return "file not open for reading";
    case 105: return "file not open for writing";
    case 106: return "invalid numeric format";
    case 150: return "read-only file system";
    case 152: return "device not ready";
    case 162: return "input/output failure";
    case 200: return "division by zero";
    case 205: return "floating point overflow";
    case 207: return "invalid floating point operation";
    default: return number >= 150 && number <= 162 ? "disk fault" : "run-time error";
  }
}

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
      const auto& files = vortan::CreatedHostFiles();
      if (files.empty()) return;  // a cancel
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
      std::string text = "error " + std::to_string(end.exitCode) + ": " + ErrorMeaning(end.exitCode);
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
    case Kind::OutOfMemory:
      std::fputs("vortan-comb: out of memory\n", stderr);
      return;
    case Kind::Break:
      return;
  }
}

}  // namespace

// A bad_alloc that escapes the run's own end (the front end's making, its Finish) reaches
// OnTerminate, which ends the program as out of memory.
int main(int argc, char** argv) {
  // A closed standard input would otherwise be the wake-up pipe's read end, and the run
  // would wait on it for ever.
  vortan::OpenStandardDescriptors();
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::fputs(kVersion, stdout);
      return 0;
    }
    std::fprintf(stderr, "vortan-comb: unknown argument '%s'\nUsage: vortan-comb [--help | --version]\n",
                 argv[1]);
    return kUsageExit;
  }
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
