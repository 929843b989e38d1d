#include "combination/combining.h"

#include "combination/state.h"
#include "platform/console.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/short_string.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

// Every sum starts at zero and adds frame 1's load cases in order, then frame 2's: the order
// fixes the truncated result. Each (group, combination) sum is independent of the others, so
// one pass over a bar's record per frame gives the same bytes as one pass per combination.
void AddFrame(CombinedRecord& acc, const ResultRecord& record, int frame, int loadCases,
              int combination) {
  const auto& factors = State().FactorTable[combination];
  for (int loadCase = 1; loadCase <= loadCases; ++loadCase) {
    const real6 factor = factors[loadCase][frame];
    for (int group = 0; group < kGroups; ++group) {
      real6& sum = acc.value[group][combination - 1];
      sum = Real6Add(sum, Real6Multiply(factor, record.value[group][loadCase - 1]));
    }
  }
}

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

  auto showProgress = [&](int bar, int combination) {
    c.GotoXY(valueColumn, 2);
    c.Write(FormatInteger(bar, 4));
    c.GotoXY(valueColumn, 4);
    c.Write(FormatInteger(combination, 4));
  };

  ResultRecord second;  // frame 2's record, so each record is read once per bar
  for (int bar = 1; bar <= s.BarCount; ++bar) {
    if (s.CombinationCount < 1) break;
    // The records are read, and the combined record written, while the progress window
    // shows the bar's first combination, as a failure there must show.
    showProgress(bar, 1);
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
    for (int combination = 1; combination <= s.CombinationCount; ++combination) {
      for (int group = 0; group < kGroups; ++group) s.Accumulator.value[group][combination - 1] = {};
      AddFrame(s.Accumulator, s.Buffer, 1, s.LoadCaseCount[1], combination);
      if (s.FileCount > 1) AddFrame(s.Accumulator, second, 2, s.LoadCaseCount[2], combination);
    }
    SeekRecord(s.CombinedFile, bar);
    IoCheck();
    WriteRecord(s.CombinedFile, &s.Accumulator);
    IoCheck();
    for (int combination = 2; combination <= s.CombinationCount; ++combination)
      showProgress(bar, combination);
  }
  CloseRecordFile(s.ResultFile[1]);
  IoCheck();
  if (s.FileCount > 1) {
    CloseRecordFile(s.ResultFile[2]);
    IoCheck();
  }
}

}  // namespace vortan
