#include "combination/bar_forces_report.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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

/// A line of the section built in place: the section writes five million of them for the
/// largest frames, so no text of its own is allocated.
class LineBuffer {
 public:
  LineBuffer& Blanks(int count) {
    std::memset(end_, ' ', static_cast<std::size_t>(count));
    end_ += count;
    return *this;
  }
  LineBuffer& Text(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    return *this;
  }
  LineBuffer& Integer(int n, int width) {
    end_ += FormatIntegerTo(n, width, end_);
    return *this;
  }
  /// A field of FormatRealsTo: a slot of kMaxReal6TextLength characters, length of them used.
  LineBuffer& Field(const char* slot, std::size_t length) {
    // Most fields are 18 characters: a fixed-size copy of 32 costs less than an exact one,
    // and the line has room for it.
    if (length <= 32)
      std::memcpy(end_, slot, 32);
    else
      std::memcpy(end_, slot, length);
    end_ += length;
    return *this;
  }
  std::string_view View() const { return {text_, static_cast<std::size_t>(end_ - text_)}; }
  void Clear() { end_ = text_; }

 private:
  char text_[4 * kMaxReal6TextLength + 32];
  char* end_ = text_;
};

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
  // Each combination's first row begins with its number: made once.
  std::string combinationText[kMaxCombinations + 1];
  for (int combination = 1; combination <= s.CombinationCount && combination <= kMaxCombinations;
       ++combination)
    combinationText[combination] = std::string(7, ' ') + FormatInteger(combination, 5);
  // A bar's forces are written into their fields all at once, after its record is read.
  char fields[kGroups][kMaxCombinations][kMaxReal6TextLength];
  std::uint8_t lengths[kGroups][kMaxCombinations];
  LineBuffer line;
  // Fx, Fy and Mz at one end: groups 1 to 3, or 4 to 6.
  auto appendForces = [&](int firstGroup, int combination) {
    for (int group = firstGroup; group < firstGroup + 3; ++group)
      line.Field(fields[group][combination - 1], lengths[group][combination - 1]);
  };
  for (int bar = 1; bar <= s.BarCount; ++bar) {
    PageTest();
    c.GotoXY(1, 4);
    line.Clear();
    c.Write(line.Text("BARRA....:").Integer(bar, 4).View());
    line.Clear();
    Line(line.Blanks(6).Integer(bar, 3).Text(kBarRule).View());
    Line(" ");
    s.LineCount = static_cast<std::int16_t>(s.LineCount + 2);
    PageTest();
    ReadRecord(s.CombinedFile, &s.Accumulator);
    IoCheck();
    const int combinations = std::clamp<int>(s.CombinationCount, 0, kMaxCombinations);
    for (int group = 0; group < kGroups && combinations > 0; ++group)
      FormatRealsTo(s.Accumulator.value[group].data(), static_cast<std::size_t>(combinations),
                    18, 4, fields[group][0], lengths[group]);
    for (int combination = 1; combination <= combinations; ++combination) {
      line.Clear();
      line.Text(combinationText[combination]);
      appendForces(0, combination);
      Line(line.View());
      line.Clear();
      line.Blanks(12);
      appendForces(3, combination);
      Line(line.View());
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
