#include "combination/dialog.h"

#include <string>
#include <string_view>

#include "combination/state.h"
#include "platform/console.h"
#include "platform/letter_case.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/short_string.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

constexpr const char* kConfirmation = " DADOS OK ? <S/N> ";

// The bottom-line messages for an answer that is not a number.
constexpr const char* kNotACount = " VALOR INVALIDO: DIGITE UM NUMERO INTEIRO ";
constexpr const char* kDecimalComma = " VALOR INVALIDO: USE PONTO DECIMAL (EX.: 1.5) ";
constexpr const char* kNotAFactor = " VALOR INVALIDO ";

/// Writes question at the cursor and reads a number typed after it, then the rest of the
/// line. A typing slip does not end the run: an answer that is not a number is explained on
/// the bottom line, and the question comes again at the same place, with the window as it
/// stood when the question was asked (a long answer may have wrapped or scrolled it) and the
/// slip's own cells blank. Everything answered before stays on the screen.
template <typename Read>
auto AskNumber(std::string_view question, Read read,
               const char* (*complaint)(std::string_view token)) {
  Console& c = TheConsole();
  const TextScreen& screen = c.Screen();
  const int left = screen.WindowLeft(), top = screen.WindowTop();
  const int right = screen.WindowRight(), bottom = screen.WindowBottom();
  const int questionX = c.WhereX(), questionY = c.WhereY();
  for (;;) {
    c.Write(question);
    const TextScreen asked = screen;
    const int answerX = c.WhereX(), answerY = c.WhereY();
    const std::uint64_t linesBefore = c.LinesCollected();
    std::string token;
    const auto value = read(c, &token);
    // The keyboard fails only with an answer that is not a number (106).
    if (IoResult != 106) {
      SkipLine(c);
      IoCheck();
      return value;
    }
    TakeIoResult();
    // Empty lines before the answer put it on a row of its own below the question.
    const bool onQuestionRow = c.LinesCollected() == linesBefore + 1;
    const std::size_t typed = c.LastLineLength();
    SkipLine(c);
    IoCheck();
    ShowMessage(complaint(token));
    c.Window(left, top, right, bottom);
    c.RestoreWindow(asked);
    if (onQuestionRow) c.ClearCells(answerX, answerY, typed);
    c.GotoXY(questionX, questionY);
  }
}

const char* CountComplaint(std::string_view) { return kNotACount; }
const char* FactorComplaint(std::string_view token) {
  return token.find(',') != std::string_view::npos ? kDecimalComma : kNotAFactor;
}

// Asks at (20, row) until the answer lies in 1..max; a number out of range is asked again
// without erasing it first.
std::int16_t AskCount(int row, const char* question, int max) {
  Console& c = TheConsole();
  std::int16_t value;
  do {
    c.GotoXY(20, row);
    value = AskNumber(
        question, [](Console& in, std::string* token) { return ReadInteger(in, token); },
        CountComplaint);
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
    s.Answer = AsciiUpper(static_cast<char>(WaitKey(kConfirmation)));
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
          s.FactorTable[combination][loadCase][frame] = AskNumber(
              "    fator do carreg. " + IntegerToText(loadCase) + " = ",
              [](Console& in, std::string* token) { return ReadReal(in, token); },
              FactorComplaint);
        }
      }
      s.Answer = AsciiUpper(static_cast<char>(WaitKey(kConfirmation)));
    } while (s.Answer != 'S');
  }
}

}  // namespace vortan
