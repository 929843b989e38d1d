#include "combination/frame_data.h"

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

std::string ReadLineText(TextFile& file, std::size_t max) {
  std::string text = ReadText(file, max);
  SkipLine(file);
  IoCheck();
  return text;
}

std::int16_t ReadLineInteger(TextFile& file) {
  std::int16_t value = ReadInteger(file);
  SkipLine(file);
  IoCheck();
  return value;
}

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

    // A refused file must leave no trace in what the panel and the listing show.
    const std::string keptTitle = s.ProjectTitle, keptCode = s.ProjectCode,
                      keptFrame = s.FrameCode;
    const std::int16_t keptBars = s.BarCount;

    s.ProjectCode = ReadLineText(file, 8);
    if (s.ProjectCode == "KOLT3") {
      s.ProjectTitle = ReadLineText(file, 60);
      s.ProjectCode = ReadLineText(file, 8);
    }
    s.FrameCode = ReadLineText(file, 10);
    DrawHeaderPanel(answer, s.ProjectCode, s.FrameCode);
    ReadLineInteger(file);
    s.BarCount = ReadLineInteger(file);
    const std::int16_t loadCases = ReadLineInteger(file);
    ReadLineInteger(file);

    if (loadCases > kRecordLoadCases) {
      CloseText(file);
      IoCheck();
      s.ProjectTitle = keptTitle;
      s.ProjectCode = keptCode;
      s.FrameCode = keptFrame;
      s.BarCount = keptBars;
      Report(fileName, " TEM MAIS DE 8 CARREGAMENTOS ");
      continue;
    }
    s.LoadCaseCount[k] = loadCases;
    for (int j = 1; j <= loadCases; ++j) ReadLineText(file, 20);
    CloseText(file);
    IoCheck();
    SetCursorShape(kCursorNormal);
    return;
  }
}

}  // namespace vortan
