#include "combination/bar_forces_report.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "combination/bar_report_text.h"
#include "combination/end_of_run.h"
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

/// The progress window of the report: the bar whose text is being written.
class ReportProgress final : public ProgressDisplay {
 public:
  explicit ReportProgress(Console& console) : console_(console) { console_.ShowProgress(this); }
  ~ReportProgress() { console_.ShowProgress(nullptr); }
  ReportProgress(const ReportProgress&) = delete;
  ReportProgress& operator=(const ReportProgress&) = delete;

  void Set(std::int32_t bar) { bar_ = bar; }

  void Paint(TextScreen& screen) override {
    if (bar_ == barShown_) return;
    barShown_ = bar_;
    const std::size_t length = 10 + FormatIntegerTo(bar_, 4, text_ + 10);
    screen.WriteAt(1, 4, std::string_view(text_, length));
  }

 private:
  Console& console_;
  std::int32_t bar_ = -1, barShown_ = -1;
  char text_[32] = "BARRA....:";
};

/// The section in blocks of bars: worker threads read each block's combined records and make
/// its text, page breaks and all, from the page position the block starts at (which the
/// calling thread works out ahead, as it depends on the line counts alone); the calling
/// thread writes each bar's text with its progress line, in bar order.
class ReportWork final : public OrderedWork {
 public:
  static constexpr std::int32_t kBarsPerBlock = 8;

  struct Slot {
    CombinedRecord records[kBarsPerBlock];
    std::int32_t readBars = 0;  // bars whose record was read
    int readError = 0;          // the error of the read that failed, for the bar after them
    PagePosition start;         // where the block begins
    PagePosition endPosition;   // where its text ends
    std::size_t headEnd[kBarsPerBlock] = {}, end[kBarsPerBlock] = {};  // text offsets
    char* text = nullptr;
  };

  ReportWork(int slots, const ReportTexts& texts, PagePosition start, ReportProgress& progress)
      : slots_(new Slot[static_cast<std::size_t>(slots)]),
        textCapacity_(kBarsPerBlock * texts.barTextBound),
        // Pages of text are touched only as a block's text needs them.
        text_(new char[static_cast<std::size_t>(slots) * textCapacity_]),
        texts_(texts),
        position_(start),
        progress_(progress) {
    for (int i = 0; i < slots; ++i)
      slots_[static_cast<std::size_t>(i)].text = text_.get() + i * textCapacity_;
  }

  PagePosition Position() const { return position_; }

  void Prepare(int slotIndex, std::int32_t, std::int32_t count) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    slot.start = position_;
    // The next block starts where this one ends if all of its records are read; if one is
    // not, the run ends with this block.
    for (std::int32_t i = 0; i < count; ++i) AdvanceBarReport(texts_, position_);
  }

  std::int32_t Compute(int slotIndex, std::int32_t first, std::int32_t count) noexcept override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    // The read leaves IoResult alone: a failure is reported when Fail comes to its bar.
    const RecordsMoved read = ReadRecordsAt(State().CombinedFile, first, count, slot.records);
    slot.readBars = read.records;
    slot.readError = read.error;
    // The bars read have text, and so has the one whose read failed, up to its record.
    const std::int32_t textBars = slot.readBars < count ? slot.readBars + 1 : count;
    PagePosition position = slot.start;
    char* out = slot.text;
    for (std::int32_t i = 0; i < textBars; ++i) {
      char* headEnd = nullptr;
      out = BarReportText(texts_, position, first + i,
                          i < slot.readBars ? &slot.records[i] : nullptr, out, &headEnd);
      slot.headEnd[i] = static_cast<std::size_t>(headEnd - slot.text);
      slot.end[i] = static_cast<std::size_t>(out - slot.text);
    }
    slot.endPosition = position;
    return slot.readBars;
  }

  void Deliver(int slotIndex, std::int32_t index, std::int32_t bar) override {
    WriteBar(slots_[static_cast<std::size_t>(slotIndex)], index, bar);
    // As after one bar after the other: the accumulator holds the last record read.
    State().Accumulator = slots_[static_cast<std::size_t>(slotIndex)].records[index];
  }

  [[noreturn]] void Fail(int slotIndex, std::int32_t index, std::int32_t bar, int) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    WriteBar(slot, index, bar);
    position_ = slot.endPosition;
    SetIoResult(slot.readError);
    IoCheck();
    RunTimeErrorExit(slot.readError);
  }

 private:
  /// The bar's text: its page break, its progress line on the screen, then its own lines.
  void WriteBar(const Slot& slot, std::int32_t index, std::int32_t bar) {
    ProgramState& s = State();
    const std::size_t from = index == 0 ? 0 : slot.end[index - 1];
    WriteText(s.Listing, std::string_view(slot.text + from, slot.headEnd[index] - from));
    IoCheck();
    progress_.Set(bar);
    TheConsole().Step();
    WriteText(s.Listing, std::string_view(slot.text + slot.headEnd[index],
                                          slot.end[index] - slot.headEnd[index]));
    IoCheck();
  }

  std::unique_ptr<Slot[]> slots_;
  std::size_t textCapacity_;
  std::unique_ptr<char[]> text_;
  const ReportTexts& texts_;
  PagePosition position_;
  ReportProgress& progress_;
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
  for (const std::string& line : BarForcesHeading(s.SeparatorLine)) Line(line);
  SeekRecord(s.CombinedFile, 1);
  IoCheck();

  if (s.BarCount >= 1) {
    const ReportTexts texts = MakeReportTexts(s.ProjectTitle, s.SeparatorLine, s.CombinationCount);
    const int slots = BlockWorkerCount() + 2;
    ReportProgress progress(c);
    ReportWork work(slots, texts, {s.LineCount, s.PageNumber}, progress);
    try {
      RunInOrder(work, s.BarCount, ReportWork::kBarsPerBlock, slots);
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
