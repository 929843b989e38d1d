#include "combination/frame_data.h"

#include "combination/frame_data_head.h"
#include "combination/main_sequence.h"
#include "combination/state.h"
#include "platform/console.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/short_string.h"
#include "runtime/text_file.h"
#include "services/file_picker.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

void Report(std::string_view fileName, std::string_view what) {
  SetCursorShape(kCursorHidden);
  ShowMessage(Cut(Join(Join(" O ARQUIVO ", fileName), what), 70));
  SetCursorShape(kCursorNormal);
}

}  // namespace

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
    if (answer.empty()) EndProgram();

    s.FrameFileName[k] = answer;
    const std::string fileName = Join(answer, ".DAT");
    TextFile file;
    OpenTextForReading(file, fileName);
    int opened = TakeIoResult();
    if (opened == 2 || opened == 3) {
      Report(fileName, " NAO EXISTE ");
      continue;
    }
    // Any other failure to open shows at the first read, as a file not open for reading.

    SetCursorShape(kCursorHidden);
    ShowTitle(" LENDO ");
    c.Delay(500);

    // A refused file leaves no trace in what the panel and the listing show.
    FrameDataHead head;
    ReadFrameDataTitles(file, head);
    IoCheck();
    DrawHeaderPanel(answer, head.projectCode, head.frameCode);
    ReadFrameDataCounts(file, head, kRecordLoadCases);
    IoCheck();
    CloseText(file);
    IoCheck();
    if (head.loadCaseCount > kRecordLoadCases) {
      Report(fileName, " TEM MAIS DE 8 CARREGAMENTOS ");
      continue;
    }
    if (head.marked) s.ProjectTitle = head.projectTitle;
    s.ProjectCode = head.projectCode;
    s.FrameCode = head.frameCode;
    s.BarCount = head.barCount;
    s.LoadCaseCount[k] = head.loadCaseCount;
    SetCursorShape(kCursorNormal);
    return;
  }
}

}  // namespace vortan
