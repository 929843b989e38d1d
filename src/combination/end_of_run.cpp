/*
 * Ends a run by resetting the screen and directory through EndOfRun, then throwing RunEnd, so
 * control leaves by unwinding and never returns to the caller.
 */
#include "combination/end_of_run.h"

#include <string>

#include "platform/console.h"
#include "platform/run_end.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "services/configuration.h"
#include "services/screen_frame.h"

namespace vortan {

void EndOfRun() {
  Console& c = TheConsole();
  FullScreenWindow();
  c.ClrScr();
  c.WriteLine("VORTAN - Versao 3.0");
  c.WriteLine();
  // Leaves the cursor on the line below row 20, clear of the banner.
  c.GotoXY(1, 20);
  c.Write(" ");
  c.WriteLine();
  SetCursorShape(kCursorNormal);
  ChangeDirectory(HomeDirectory);
  IoCheck();
}

void EndProgram() {
  EndOfRun();
  // Thrown last, since nothing after it would run.
  throw RunEnd{RunEnd::Kind::Normal, 0, {}};
}

void CancelProgram(int k) {
  EndOfRun();
  throw RunEnd{RunEnd::Kind::Normal, 0,
               "cancelled at the name of frame " + std::to_string(k) + ": nothing written"};
}

}  // namespace vortan
