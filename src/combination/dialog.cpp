#include "combination/dialog.h"

#include <string>
#include <string_view>

#include "combination/state.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/letter_case.h"
#include "platform/run_end.h"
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

constexpr int kKeysRefusedExit = 65;  // EX_DATAERR

/// The line a keys file's slip ends the run with: where it stands and what it answered.
[[noreturn]] void RefuseKeys(Console& c, std::string_view token, const std::string& question) {
  std::string typed;
  for (const char ch : token) AppendUtf8(typed, kCp437ToUnicode[static_cast<unsigned char>(ch)]);
  throw RunEnd{RunEnd::Kind::KeysRefused, kKeysRefusedExit,
               "keys line " + std::to_string(c.Front().KeyLine()) + ": \"" + typed +
                   "\" is not a number (" + question + "): nothing written"};
}

/// Writes question at the cursor and reads a number typed after it, then the rest of the
/// line, until accept takes the number. A typing slip does not end the run: an answer that
/// is not a number is explained on the bottom line, and the question comes again at the same
/// place, with the window as it stood when the question was asked (a long answer may have
/// wrapped or scrolled it); a number that accept refuses comes again in the same way, without
/// a message. Everything answered before stays on the screen. Keys from a file are not typed
/// again: a slip there ends the run, as every later answer would be taken for the wrong
/// question; words names the question for that message.
template <typename Read, typename Accept>
auto AskNumber(std::string_view question, Read read,
               const char* (*complaint)(std::string_view token), const std::string& words,
               Accept accept) {
  Console& c = TheConsole();
  const TextScreen& screen = c.Screen();
  const int left = screen.WindowLeft(), top = screen.WindowTop();
  const int right = screen.WindowRight(), bottom = screen.WindowBottom();
  const int questionX = c.WhereX(), questionY = c.WhereY();
  for (;;) {
    c.Write(question);
    const TextScreen asked = screen;
    std::string token;
    const auto value = read(c, &token);
    // The keyboard fails only with an answer that is not a number (106).
    const bool number = IoResult != 106;
    if (!number) {
      TakeIoResult();
      if (c.Front().KeysFromFile()) RefuseKeys(c, token, words);
    }
    SkipLine(c);
    IoCheck();
    if (number && accept(value)) return value;
    if (!number) ShowMessage(complaint(token));
    c.Window(left, top, right, bottom);
    c.RestoreWindow(asked);
    c.GotoXY(questionX, questionY);
  }
}

const char* CountComplaint(std::string_view) { return kNotACount; }
const char* FactorComplaint(std::string_view token) {
  return token.find(',') != std::string_view::npos ? kDecimalComma : kNotAFactor;
}

// Asks at (20, row) until the answer lies in 1..max; a number out of range is asked again,
// its field cleared first.
std::int16_t AskCount(int row, const char* question, const char* words, int max) {
  TheConsole().GotoXY(20, row);
  return AskNumber(
      question, [](Console& in, std::string* token) { return ReadInteger(in, token); },
      CountComplaint, words, [max](std::int16_t value) { return value >= 1 && value <= max; });
}

}  // namespace

void CountsDialog() {
  ProgramState& s = State();
  Console& c = TheConsole();
  do {
    c.ClrScr();
    DrawHeaderPanel("", s.ProjectCode, s.FrameCode);
    s.FileCount =
        AskCount(10, "numero de arquivos a combinar.........:", "number of frames", kMaxFrames);
    s.CombinationCount = AskCount(12, "numero de combinacoes.................:",
                                  "number of combinations", kMaxCombinations);
    s.Answer = AsciiUpper(static_cast<char>(WaitKey(kConfirmation)));
  } while (s.Answer != 'S');
}

void FactorDialog() {
  ProgramState& s = State();
  Console& c = TheConsole();
  s.BaseName = s.OutputName.empty() ? Cut(s.FrameFileName[1], 12) : s.OutputName;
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
              FactorComplaint,
              "combination " + std::to_string(combination) + ", frame " + std::to_string(frame) +
                  ", load case " + std::to_string(loadCase),
              [](const real6&) { return true; });
        }
      }
      s.Answer = AsciiUpper(static_cast<char>(WaitKey(kConfirmation)));
    } while (s.Answer != 'S');
  }
}

}  // namespace vortan
