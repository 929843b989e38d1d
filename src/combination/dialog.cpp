#include "combination/dialog.h"

#include "combination/state.h"
#include "platform/console.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/short_string.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

constexpr const char* kConfirmation = " DADOS OK ? <S/N> ";

char UpCase(std::uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<char>(key - 'a' + 'A') : static_cast<char>(key);
}

// Asks at (20, row) until the answer lies in 1..max; a rejected answer is not erased first.
std::int16_t AskCount(int row, const char* question, int max) {
  Console& c = TheConsole();
  std::int16_t value;
  do {
    c.GotoXY(20, row);
    c.Write(question);
    value = ReadInteger(c);
    SkipLine(c);
    IoCheck();
  } while (value > max || value < 1);
  return value;
}

}  // namespace

void CountsDialog() {
  ProgramState& s = State();
  Console& c = TheConsole();
  do {
    c.ClrScr();
    DrawHeaderPanel("", s.ProjectCode, s.FrameCode);
    s.FileCount = AskCount(10, "numero de arquivos a combinar.........:", kMaxFrames);
    s.CombinationCount = AskCount(12, "numero de combinacoes.................:", kMaxCombinations);
    s.Answer = UpCase(WaitKey(kConfirmation));
  } while (s.Answer != 'S');
}

void FactorDialog() {
  ProgramState& s = State();
  Console& c = TheConsole();
  s.BaseName = Cut(s.FrameFileName[1], 12);
  s.FactorTable = {};
  DrawHeaderPanel(s.FrameFileName[1], s.ProjectCode, s.FrameCode);
  for (int combination = 1; combination <= s.CombinationCount; ++combination) {
    do {
      c.Window(4, 6, 63, 20);
      c.ClrScr();
      c.WriteLine("combinacao:" + IntegerToText(combination));
      for (int frame = 1; frame <= s.FileCount; ++frame) {
        c.WriteLine("  arquivo:" + IntegerToText(frame));
        for (int loadCase = 1; loadCase <= s.LoadCaseCount[frame]; ++loadCase) {
          c.Write("    fator do carreg. " + IntegerToText(loadCase) + " = ");
          s.FactorTable[combination][loadCase][frame] = ReadReal(c);
          SkipLine(c);
          IoCheck();
        }
      }
      s.Answer = UpCase(WaitKey(kConfirmation));
    } while (s.Answer != 'S');
  }
}

}  // namespace vortan
