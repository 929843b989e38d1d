// vortan-comb: combines the load cases of one or two plane frames.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "combination/main_sequence.h"
#include "platform/batch_frontend.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "platform/terminal_frontend.h"

namespace {

// The terminal when both standard input and output are one, the batch log otherwise (and
// when the terminal cannot be used).
std::unique_ptr<vortan::Frontend> MakeFrontend() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    try {
      return std::make_unique<vortan::TerminalFrontend>();
    } catch (const std::exception&) {
    }
  }
  return std::make_unique<vortan::BatchFrontend>();
}

}  // namespace

int main() {
  std::unique_ptr<vortan::Frontend> frontend = MakeFrontend();
  vortan::Console console(*frontend);
  vortan::InstallConsole(&console);
  vortan::RunEnd end;
  try {
    vortan::RunCombinationModule();
  } catch (const vortan::RunEnd& thrown) {
    end = thrown;
  } catch (const std::exception& e) {
    end = {vortan::RunEnd::Kind::RunTimeError, 1, std::string("Internal error: ") + e.what()};
  }
  if (end.kind == vortan::RunEnd::Kind::RunTimeError) {
    // The message goes where the cursor stands, as any screen output.
    console.Screen().Write(end.message + "\r\n");
    frontend->LogLine(end.message);
  }
  frontend->Finish(console.Screen(), end);
  vortan::InstallConsole(nullptr);
  return end.exitCode;
}
