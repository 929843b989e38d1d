#include "combination/bar_forces_report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "combination/main_sequence.h"
#include "combination/state.h"
#include "platform/console.h"
#include "runtime/block_work.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/record_file.h"
#include "services/listing_header.h"
#include "services/screen_frame.h"

namespace vortan {

namespace {

void Line(std::string_view text = {}) {
  WriteLine(State().Listing, text);
  IoCheck();
}

/// The section's heading, at its start and after every page break.
std::array<std::string, 5> BarForcesHeading() {
  return {"       ESFORCOS NAS BARRAS ", State().SeparatorLine, " ",
          "       barra                Fx                Fy                Mz",
          "         comb. "};
}

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBarRule =
    " --------------------------------------------------------";  // a blank and 56 dashes
static_assert(kBarRule.size() == 57);

/// Where the section stands on its page: the line count the page test looks at, and the
/// number of the page last begun.
struct PagePosition {
  std::int16_t lineCount = 0;
  std::int16_t page = 0;
};

/// The texts every page start and every bar of one run share, made once.
struct ReportTexts {
  std::string caption;  // the caption line up to its page number
  std::string heading;  // the caption line's end, then the section's heading lines
  std::string combination[kMaxCombinations + 1];  // how each combination's first row begins
  int combinations = 0;
  std::size_t barTextBound = 0;  // no bar's text is longer
};

/// A bar's forces as texts: FormatRealsTo's slots and lengths, per group and combination.
struct ForceFields {
  char text[kGroups][kMaxCombinations][kMaxReal6TextLength];
  std::uint8_t length[kGroups][kMaxCombinations];
};

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

/// Copies a field of FormatRealsTo. Most are 18 characters: a fixed-size copy of 32 costs
/// less than an exact one, and the bar's text keeps room for it.
char* PutField(char* out, const char* slot, std::size_t length) {
  if (length <= 32)
    std::memcpy(out, slot, 32);
  else
    std::memcpy(out, slot, length);
  return out + length;
}

/// What the section writes for one bar: with kText, its text goes to out; either way the
/// page position moves on as the text would move it. read: the bar's combined record was
/// read (into record, which kText alone looks at); when it was not, the bar's text stops
/// where the record is read. *headEnd is where the page break before the bar's own lines
/// ends (the progress line is written at that point).
template <bool kText>
char* BarText(const ReportTexts& t, PagePosition& position, std::int32_t bar, bool read,
              const CombinedRecord* record, char* out, char** headEnd, ForceFields* fields) {
  auto pageTest = [&] {
    if (position.lineCount <= 60) return;
    position.lineCount = 7;
    if constexpr (kText) {
      if (position.page != 0) out = Put(Put(out, "\f"), kLineEnd);
      out = Put(out, t.caption);
      out += FormatIntegerTo(static_cast<std::int16_t>(position.page + 1), 5, out);
      out = Put(out, t.heading);
    }
    position.page = static_cast<std::int16_t>(position.page + 1);
  };
  auto addLines = [&](int lines) {
    position.lineCount = static_cast<std::int16_t>(position.lineCount + lines);
  };

  pageTest();
  if (headEnd != nullptr) *headEnd = out;
  if constexpr (kText) {
    out = Put(out, "      ");
    out += FormatIntegerTo(bar, 3, out);
    out = Put(Put(out, kBarRule), kLineEnd);
    out = Put(Put(out, " "), kLineEnd);
  }
  addLines(2);
  pageTest();
  if (!read) return out;
  if constexpr (kText) {
    for (int group = 0; group < kGroups && t.combinations > 0; ++group)
      FormatRealsTo(record->value[group].data(), static_cast<std::size_t>(t.combinations), 18,
                    4, fields->text[group][0], fields->length[group]);
  }
  for (int combination = 1; combination <= t.combinations; ++combination) {
    if constexpr (kText) {
      const int k = combination - 1;
      out = Put(out, t.combination[combination]);
      for (int group = 0; group < 3; ++group)
        out = PutField(out, fields->text[group][k], fields->length[group][k]);
      out = Put(Put(out, kLineEnd), "            ");
      for (int group = 3; group < 6; ++group)
        out = PutField(out, fields->text[group][k], fields->length[group][k]);
      out = Put(Put(Put(out, kLineEnd), " "), kLineEnd);
    }
    addLines(3);
    pageTest();
  }
  return out;
}

/// The section in blocks of bars: the calling thread reads each block's combined records,
/// and writes its text with the progress line of each bar, in bar order; worker threads make
/// the text, page breaks and all, from the page position the block starts at (which the
/// calling thread works out ahead, as it depends on the line counts alone).
class ReportWork final : public BlockWork {
 public:
  static constexpr std::int32_t kBarsPerBlock = 8;

  struct Slot {
    CombinedRecord records[kBarsPerBlock];
    std::int32_t firstBar = 0, bars = 0;
    std::int32_t readBars = 0;  // bars whose record was read
    int readError = 0;          // the error of the read that failed, for bar firstBar + readBars
    PagePosition start;         // where the block begins
    PagePosition endPosition;   // where its text ends
    std::size_t headEnd[kBarsPerBlock] = {}, end[kBarsPerBlock] = {};  // text offsets
    char* text = nullptr;
  };

  ReportWork(int slots, const ReportTexts& texts, PagePosition start)
      : slots_(new Slot[static_cast<std::size_t>(slots)]),
        textCapacity_(kBarsPerBlock * texts.barTextBound),
        // Pages of text are touched only as a block's text needs them.
        text_(new char[static_cast<std::size_t>(slots) * textCapacity_]),
        texts_(texts),
        position_(start) {
    for (int i = 0; i < slots; ++i)
      slots_[static_cast<std::size_t>(i)].text = text_.get() + i * textCapacity_;
  }

  PagePosition Position() const { return position_; }

  bool Prepare(int slotIndex, std::int32_t block) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    slot.firstBar = 1 + block * kBarsPerBlock;
    slot.bars = std::min<std::int32_t>(kBarsPerBlock, State().BarCount - slot.firstBar + 1);
    slot.start = position_;
    // The next block starts where this one ends if all of its records are read; if one is
    // not, the run ends with this block.
    for (std::int32_t i = 0; i < slot.bars; ++i)
      BarText<false>(texts_, position_, slot.firstBar + i, true, nullptr, nullptr, nullptr,
                     nullptr);
    return true;
  }

  void Compute(int slotIndex, std::int32_t) noexcept override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    // The read leaves IoResult alone: a failure is reported when Finish comes to its bar.
    const RecordsMoved read =
        ReadRecordsAt(State().CombinedFile, slot.firstBar, slot.bars, slot.records);
    slot.readBars = read.records;
    slot.readError = read.error;
    ForceFields fields;
    PagePosition position = slot.start;
    char* out = slot.text;
    for (std::int32_t i = 0; i < TextBars(slot); ++i) {
      char* headEnd = nullptr;
      out = BarText<true>(texts_, position, slot.firstBar + i, i < slot.readBars,
                          &slot.records[i], out, &headEnd, &fields);
      slot.headEnd[i] = static_cast<std::size_t>(headEnd - slot.text);
      slot.end[i] = static_cast<std::size_t>(out - slot.text);
    }
    slot.endPosition = position;
  }

  void Finish(int slotIndex, std::int32_t) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    ProgramState& s = State();
    std::size_t from = 0;
    for (std::int32_t i = 0; i < TextBars(slot); ++i) {
      WriteText(s.Listing, std::string_view(slot.text + from, slot.headEnd[i] - from));
      IoCheck();
      ShowProgress(slot.firstBar + i);
      WriteText(s.Listing,
                std::string_view(slot.text + slot.headEnd[i], slot.end[i] - slot.headEnd[i]));
      IoCheck();
      from = slot.end[i];
    }
    if (slot.readBars > 0) s.Accumulator = slot.records[slot.readBars - 1];  // the last read
    if (slot.readBars < slot.bars) {
      position_ = slot.endPosition;
      SetIoResult(slot.readError);
      IoCheck();
    }
  }

 private:
  void ShowProgress(std::int32_t bar) {
    const std::size_t length = 10 + FormatIntegerTo(bar, 4, progress_ + 10);
    TheConsole().WriteAt(1, 4, std::string_view(progress_, length));
  }

  /// The bars of the block that have text: those read, and the one whose read failed.
  static std::int32_t TextBars(const Slot& slot) {
    return slot.readBars < slot.bars ? slot.readBars + 1 : slot.bars;
  }

  std::unique_ptr<Slot[]> slots_;
  std::size_t textCapacity_;
  std::unique_ptr<char[]> text_;
  const ReportTexts& texts_;
  PagePosition position_;
  char progress_[32] = "BARRA....:";
};

ReportTexts MakeReportTexts() {
  ProgramState& s = State();
  ReportTexts t;
  t.caption = ListingPageCaption(s.ProjectTitle);
  t.heading = std::string(kLineEnd);
  for (const std::string& line : BarForcesHeading()) t.heading += line + std::string(kLineEnd);
  t.combinations = std::clamp<int>(s.CombinationCount, 0, kMaxCombinations);
  for (int combination = 1; combination <= t.combinations; ++combination)
    t.combination[combination] = std::string(7, ' ') + FormatInteger(combination, 5);
  // A page break needs more than 53 lines since the last one, and a bar writes 2 + 3 per
  // combination.
  const std::size_t pageBreaks = 2 + static_cast<std::size_t>(2 + 3 * t.combinations) / 50;
  const std::size_t pageText = 3 + t.caption.size() + kMaxReal6TextLength + t.heading.size();
  const std::size_t row = 12 + 3 * kMaxReal6TextLength + kLineEnd.size();
  t.barTextBound = pageBreaks * pageText + 6 + kMaxReal6TextLength + kBarRule.size() + 5 +
                   static_cast<std::size_t>(t.combinations) * (2 * row + 3) + 32;
  return t;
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
  for (const std::string& line : BarForcesHeading()) Line(line);
  SeekRecord(s.CombinedFile, 1);
  IoCheck();

  if (s.BarCount >= 1) {
    const ReportTexts texts = MakeReportTexts();
    const int slots = BlockWorkerCount() + 2;
    ReportWork work(slots, texts, {s.LineCount, s.PageNumber});
    const std::int32_t blocks =
        (s.BarCount + ReportWork::kBarsPerBlock - 1) / ReportWork::kBarsPerBlock;
    try {
      RunBlocks(work, blocks, slots);
    } catch (...) {
      s.LineCount = work.Position().lineCount;
      s.PageNumber = work.Position().page;
      throw;
    }
    s.LineCount = work.Position().lineCount;
    s.PageNumber = work.Position().page;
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
