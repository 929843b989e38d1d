#include "combination/combining.h"

#include "combination/state.h"
#include "platform/console.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/short_string.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

static_assert(Real6FactorColumns::kMaxLanes >= kMaxCombinations);
static_assert(Real6FactorColumns::kMaxTerms >= kMaxFrames * kRecordLoadCases);

/// The terms of every sum, in the order it adds them: frame 1's load cases 1, 2, ..., then
/// frame 2's. The order fixes the truncated result.
struct Term {
  int frame;
  int loadCase;
};

}  // namespace

void OpenResultFiles() {
  ProgramState& s = State();
  ShowTitle("abrindo arquivos...");
  // Nothing is ever written to a result file, so it is opened for reading alone.
  OpenRecordFile(s.ResultFile[1], Join(s.FrameFileName[1], ".f3f"), sizeof(ResultRecord), true);
  IoCheck();
  if (s.FileCount > 1) {
    OpenRecordFile(s.ResultFile[2], Join(s.FrameFileName[2], ".F3f"), sizeof(ResultRecord),
                   true);
    IoCheck();
  }
  CreateRecordFile(s.CombinedFile, Cut(Join(s.BaseName, ".CBN"), 12), sizeof(CombinedRecord));
  IoCheck();
}

void CombineResults() {
  ProgramState& s = State();
  Console& c = TheConsole();
  ShowTitle("combinando...");
  c.Window(30, 10, 70, 16);
  c.ClrScr();
  c.GotoXY(2, 2);
  c.Write("Barra..........: ");
  c.GotoXY(2, 4);
  c.Write("Combinacao....-> ");
  const int valueColumn = c.WhereX();

  // The texts of the progress window, made once: the window shows them for every
  // combination of every bar.
  std::string combinationText[kMaxCombinations + 1];
  for (int combination = 1; combination <= s.CombinationCount && combination <= kMaxCombinations;
       ++combination)
    combinationText[combination] = FormatInteger(combination, 4);
  // The bar's number is written when it changes: writing the same text again at the same
  // place would leave the window as it is.
  auto showProgress = [&](const std::string& barText, int combination) {
    if (combination == 1) {
      c.GotoXY(valueColumn, 2);
      c.Write(barText);
    }
    c.GotoXY(valueColumn, 4);
    c.Write(combinationText[combination]);
  };

  // Each (group, combination) sum is independent of the others, so the sums of a bar can be
  // formed group by group over all combinations at once, from one read of each record, and
  // give the same bytes as one combination after the other. The factors are unpacked once.
  Term terms[Real6FactorColumns::kMaxTerms];
  int termCount = 0;
  Real6FactorColumns factors;
  for (int frame = 1; frame <= s.FileCount && frame <= kMaxFrames; ++frame) {
    for (int loadCase = 1; loadCase <= s.LoadCaseCount[frame] && loadCase <= kRecordLoadCases;
         ++loadCase) {
      for (int combination = 1; combination <= s.CombinationCount; ++combination)
        factors.Set(termCount, combination - 1, s.FactorTable[combination][loadCase][frame]);
      terms[termCount++] = {frame, loadCase};
    }
  }

  ResultRecord second;  // frame 2's record, so each record is read once per bar
  const ResultRecord* records[kMaxFrames + 1] = {nullptr, &s.Buffer, &second};
  real6 values[Real6FactorColumns::kMaxTerms];
  for (int bar = 1; bar <= s.BarCount; ++bar) {
    if (s.CombinationCount < 1) break;
    const std::string barText = FormatInteger(bar, 4);
    // The records are read, and the combined record written, while the progress window
    // shows the bar's first combination, as a failure there must show.
    showProgress(barText, 1);
    SeekRecord(s.ResultFile[1], bar);
    IoCheck();
    ReadRecord(s.ResultFile[1], &s.Buffer);
    IoCheck();
    if (s.FileCount > 1) {
      SeekRecord(s.ResultFile[2], bar);
      IoCheck();
      ReadRecord(s.ResultFile[2], &second);
      IoCheck();
    }
    for (int group = 0; group < kGroups; ++group) {
      for (int t = 0; t < termCount; ++t)
        values[t] = records[terms[t].frame]->value[group][terms[t].loadCase - 1];
      Real6SumsOfProducts(factors, values, termCount, s.Accumulator.value[group].data(),
                          s.CombinationCount);
    }
    SeekRecord(s.CombinedFile, bar);
    IoCheck();
    WriteRecord(s.CombinedFile, &s.Accumulator);
    IoCheck();
    for (int combination = 2; combination <= s.CombinationCount; ++combination)
      showProgress(barText, combination);
  }
  CloseRecordFile(s.ResultFile[1]);
  IoCheck();
  if (s.FileCount > 1) {
    CloseRecordFile(s.ResultFile[2]);
    IoCheck();
  }
}

}  // namespace vortan
