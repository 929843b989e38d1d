#include "combination/frame_data.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "combination/end_of_run.h"
#include "combination/state.h"
#include "formats/frame_data_head.h"
#include "platform/console.h"
#include "runtime/host_file.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/short_string.h"
#include "runtime/text_file.h"
#include "services/file_picker.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

void ShowProblem(std::string_view message) {
  SetCursorShape(kCursorHidden);
  ShowMessage(message);
  SetCursorShape(kCursorNormal);
}

void Report(std::string_view fileName, std::string_view what) {
  ShowProblem(Cut(Join(Join(" O ARQUIVO ", fileName), what), 70));
}

/// The name a frame's result file's messages show.
std::string ShownResultFileName(int k) { return Join(State().FrameFileName[k], ".F3F"); }

struct ResultFileProblem {
  int frame = 0;  // 0: none
  const char* what = nullptr;
};

/// The result files are looked at while the frames are named, so that a missing or short one
/// costs one answer rather than every factor typed: frame k's must be there as a file, and
/// once the last frame is read (its bar count is the run's) every chosen one must hold a
/// record for every bar after its record 0. A directory, or a file that cannot be looked at,
/// is left to the opening, which reports it by its error number, as it does a file that
/// changes after this look. look: frame k's result file's.
ResultFileProblem LookAtResultFiles(int k, std::int16_t bars, const HostFileLook& look) {
  const ProgramState& s = State();
  using Kind = HostFileLook::Kind;
  if (look.kind == Kind::Missing || look.kind == Kind::Pipe || look.kind == Kind::Device)
    return {k, " NAO EXISTE "};
  if (k != s.FileCount || bars <= 0) return {};
  for (int frame = 1; frame <= k; ++frame) {
    const HostFileLook result = frame == k ? look : LookAtFile(ResultFileName(frame));
    if (result.kind == Kind::Regular &&
        result.size / static_cast<std::int64_t>(sizeof(ResultRecord)) < bars + 1)
      return {frame, " ESTA INCOMPLETO "};
  }
  return {};
}

/// Whether a frame's result file was last written more than 2 s before its data file, as
/// looked at: the frame was changed after its analysis. (A copy or a fresh checkout may give files made
/// within the same second either order.)
bool ResultsOlderThanData(const HostFileLook& data, const HostFileLook& results) {
  return data.Seen() && results.Seen() &&
         data.modified - results.modified > 2'000'000'000;
}

}  // namespace

std::string ResultFileName(int k) {
  return Join(State().FrameFileName[k], k == 1 ? ".f3f" : ".F3f");
}

void ReadFrameDataFile(int k) {
  ProgramState& s = State();
  Console& c = TheConsole();
  for (;;) {
    std::string answer;
    DrawHeaderPanel(answer, s.ProjectCode, s.FrameCode);
    ListFiles("*.dat");
    ShowTitle(" TECLE APENAS <ENTER> PARA CANCELAR ");
    c.GotoXY(20, 8);
    c.Write("Arquivo " + FormatInteger(k, 1) + " (s/extensao).........: ");
    answer = ReadText(c, 255);
    SkipLine(c);
    IoCheck();
    if (answer.empty()) CancelProgram(k);

    s.FrameFileName[k] = answer;
    const std::string fileName = Join(answer, ".DAT");
    TextFile file;
    // A FIFO or a socket is no frame data file; the opening would refuse it (5) anyway.
    const HostFileLook dataLook = LookAtFile(fileName);
    const bool pipe = dataLook.kind == HostFileLook::Kind::Pipe;
    if (!pipe) OpenTextForReading(file, fileName);
    int opened = TakeIoResult();
    if (pipe || opened == 2 || opened == 3) {
      Report(fileName, " NAO EXISTE ");
      continue;
    }
    // Any other failure to open shows at the first read, as a file not open for reading.

    SetCursorShape(kCursorHidden);
    ShowTitle(" LENDO ");
    c.Delay(500);

    // A refused file leaves no trace in what the panel and the listing show.
    formats::FrameDataHead head;
    formats::ReadFrameDataTitles(file, head);
    IoCheck();
    DrawHeaderPanel(answer, head.projectCode, head.frameCode);
    formats::ReadFrameDataCounts(file, head, kRecordLoadCases);
    IoCheck();
    CloseText(file);
    IoCheck();
    if (head.loadCaseCount > kRecordLoadCases) {
      Report(fileName, " TEM MAIS DE 8 CARREGAMENTOS ");
      continue;
    }
    // Every frame's records are read bar by bar into one combined record: frames of other bar
    // counts cannot be combined.
    if (k == s.FileCount && k > 1 && head.barCount != s.BarCount) {
      ShowProblem(Cut(" O PORTICO " + answer + " TEM " + IntegerToText(head.barCount) +
                          " BARRAS E O PRIMEIRO " + IntegerToText(s.BarCount) + " ",
                      70));
      continue;
    }
    const HostFileLook resultsLook = LookAtFile(ResultFileName(k));
    const ResultFileProblem problem = LookAtResultFiles(k, head.barCount, resultsLook);
    if (problem.frame != 0) {
      Report(ShownResultFileName(problem.frame), problem.what);
      continue;
    }
    if (head.marked) s.ProjectTitle = head.projectTitle;
    s.ProjectCode = head.projectCode;
    s.FrameCode = head.frameCode;
    s.BarCount = head.barCount;
    s.LoadCaseCount[k] = head.loadCaseCount;
    if (ResultsOlderThanData(dataLook, resultsLook)) {
      const std::string results = ShownResultFileName(k);
      ShowProblem(Cut(" ATENCAO: " + results + " MAIS ANTIGO QUE " + fileName + " ", 70));
      const std::string warning =
          "warning: " + results + " is older than " + fileName + " (re-run the analysis?)";
      if (std::find(s.Warnings.begin(), s.Warnings.end(), warning) == s.Warnings.end())
        s.Warnings.push_back(warning);
    }
    SetCursorShape(kCursorNormal);
    return;
  }
}

}  // namespace vortan
