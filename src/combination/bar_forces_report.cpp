#include "combination/bar_forces_report.h"

#include "combination/main_sequence.h"
#include "combination/state.h"
#include "platform/console.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "services/listing_header.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

void Line(std::string_view text = {}) {
  WriteLine(State().Listing, text);
  IoCheck();
}

void WriteBarForcesHeading() {
  Line("       ESFORCOS NAS BARRAS ");
  Line(State().SeparatorLine);
  Line(" ");
  Line("       barra                Fx                Fy                Mz");
  Line("         comb. ");
}

void PageTest() {
  ProgramState& s = State();
  if (s.LineCount <= 60) return;
  s.LineCount = 7;
  StartListingPage(s.Listing, s.PageNumber, s.ProjectTitle);
  WriteBarForcesHeading();
}

std::string ForceRow(const CombinedRecord& record, int firstGroup, int combination) {
  std::string row;
  for (int group = firstGroup; group < firstGroup + 3; ++group)
    row += FormatReal(record.value[group][combination - 1], 18, 4);
  return row;
}

}  // namespace

void WriteBarForcesReport() {
  ProgramState& s = State();
  Console& c = TheConsole();
  ShowTitle(" gerando relatorio " + s.BaseName + ".CMB");
  c.Window(30, 10, 70, 16);
  c.ClrScr();
  s.LineCount = 17;
  WriteListingHeader(s.Listing, s.PageNumber, s.ProjectTitle, s.ProjectCode, s.FrameCode);
  WriteBarForcesHeading();
  SeekRecord(s.CombinedFile, 1);
  IoCheck();

  static const std::string kBarRule = " " + std::string(56, '-');
  for (int bar = 1; bar <= s.BarCount; ++bar) {
    PageTest();
    c.GotoXY(1, 4);
    c.Write("BARRA....:" + FormatInteger(bar, 4));
    Line(std::string(6, ' ') + FormatInteger(bar, 3) + kBarRule);
    Line(" ");
    s.LineCount = static_cast<std::int16_t>(s.LineCount + 2);
    PageTest();
    ReadRecord(s.CombinedFile, &s.Accumulator);
    IoCheck();
    for (int combination = 1; combination <= s.CombinationCount; ++combination) {
      Line(std::string(7, ' ') + FormatInteger(combination, 5) + ForceRow(s.Accumulator, 0, combination));
      Line(std::string(12, ' ') + ForceRow(s.Accumulator, 3, combination));
      Line(" ");
      s.LineCount = static_cast<std::int16_t>(s.LineCount + 3);
      PageTest();
    }
  }

  CloseRecordFile(s.CombinedFile);
  IoCheck();
  WriteText(s.Listing, "\f");
  IoCheck();
  CloseText(s.Listing);
  IoCheck();

  c.ClrScr();
  FullScreenWindow();
  ShowTitle(" FINAL DO PROCESSAMENTO ");
  c.TextColor(kLightGrey);
  c.TextBackground(kBlack);
  c.Write("\a");
  c.Delay(1000);
  EndProgram();
}

}  // namespace vortan
