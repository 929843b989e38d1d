#include "combination/bar_forces_report.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "combination/bar_report_text.h"
#include "combination/end_of_run.h"
#include "combination/listing.h"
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
/// thread moves the progress line through the block's bars, then writes the block's text at
/// once, so that the listing takes it straight from the block: the end of a block's text
/// waits there for the next block's (a block's text area is not used again before that).
/// A write that fails ends the run with the progress line where one bar after the other
/// would have it: on the bar whose text made the failure known, or on the one before when
/// that was the page break in front of it.
class ReportWork final : public OrderedWork {
 public:
  // Blocks of 16 bars of 50 combinations make about 112 KB of text, written without a copy
  // in pieces of 64 KiB. The end of a block's text waits for the next piece, which the next
  // block of 50 combinations always reaches: there are two text areas beyond the slots.
  // (Blocks of 8 bars cost a worker's sleep and wake for every 25 microseconds of text;
  // blocks of 32 hold 1.3 MiB more of text at the largest job than at a small one.) (With
  // fewer combinations, text that still waits when its area is wanted again is copied into
  // the listing's buffer.)
  static constexpr std::int32_t kBarsPerBlock = 16;
  static constexpr int kTextAreasBeyondSlots = 2;
  // A block's text takes a worker a little longer than the calling thread takes to write it:
  // two workers keep ahead of it (the calling thread computes a block itself when none has
  // begun it). With three, pairs of runs of the largest job were no shorter and took about a
  // twentieth more processor time: text written on one processor and copied into the file on
  // another costs more the more processors it passes through.
  static constexpr int kMostWorkers = 2;
  // Eight slots with their two areas beyond (about 1.1 MB): the more text lies between an
  // area's copy into the file and its next use, the less of it a worker must take back from
  // the calling thread's cache first; eight measured a little faster than five in pairs, for
  // about 0.45 MB more text at the largest job.
  static constexpr int kSlotsBeyondWorkers = 6;

  struct Slot {
    CombinedRecord records[kBarsPerBlock];
    std::int32_t readBars = 0;  // bars whose record was read
    int readError = 0;          // the error of the read that failed, for the bar after them
    PagePosition start;         // where the block begins
    PagePosition endPosition;   // where its text ends
    std::size_t headEnd[kBarsPerBlock] = {}, end[kBarsPerBlock] = {};  // text offsets
    char* text = nullptr;
    bool failedInHead = false;  // a failed write: made known by the bar's page break
    BarFields fields;           // room to make a bar's text in
  };

  /// The combined records come from combined, the text goes to listing.
  ReportWork(int slots, const ReportTexts& texts, PagePosition start, ReportProgress& progress,
             RecordFile& combined, TextFile& listing)
      : combined_(combined),
        listing_(listing),
        slots_(new Slot[static_cast<std::size_t>(slots)]),
        textAreas_(slots + kTextAreasBeyondSlots),
        textCapacity_(kBarsPerBlock * texts.barTextBound),
        // Pages of text are touched only as a block's text needs them.
        text_(new char[static_cast<std::size_t>(textAreas_) * textCapacity_]),
        texts_(texts),
        position_(start),
        progress_(progress) {}
  ~ReportWork() {
    listing_.ReleaseKeptText(text_.get(), text_.get() + textAreas_ * textCapacity_);
  }
  ReportWork(const ReportWork&) = delete;
  ReportWork& operator=(const ReportWork&) = delete;

  PagePosition Position() const { return position_; }

  void Prepare(int slotIndex, std::int32_t first, std::int32_t count) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    const std::int32_t block = (first - 1) / kBarsPerBlock;
    slot.text = text_.get() + static_cast<std::size_t>(block % textAreas_) * textCapacity_;
    // Text of an earlier block that still waits in this area goes into the listing's buffer.
    listing_.ReleaseKeptText(slot.text, slot.text + textCapacity_);
    slot.start = position_;
    // The next block starts where this one ends if all of its records are read; if one is
    // not, the run ends with this block.
    for (std::int32_t i = 0; i < count; ++i) position_ = AdvanceOneBar(position_);
  }

  std::int32_t Compute(int slotIndex, std::int32_t first, std::int32_t count) noexcept override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    // The read leaves IoResult alone: a failure is reported when Fail comes to its bar.
    const RecordsMoved read = ReadRecordsAt(combined_, first, count, slot.records);
    slot.readBars = read.records;
    slot.readError = read.error;
    // The bars read have text, and so has the one whose read failed, up to its record.
    const std::int32_t textBars = slot.readBars < count ? slot.readBars + 1 : count;
    PagePosition position = slot.start;
    char* out = slot.text;
    for (std::int32_t i = 0; i < textBars; ++i) {
      char* headEnd = nullptr;
      out = BarReportText(texts_, position, first + i,
                          i < slot.readBars ? &slot.records[i] : nullptr, slot.fields, out,
                          &headEnd);
      slot.headEnd[i] = static_cast<std::size_t>(headEnd - slot.text);
      slot.end[i] = static_cast<std::size_t>(out - slot.text);
    }
    slot.endPosition = position;
    return slot.readBars;
  }

  void Deliver(int, std::int32_t, std::int32_t bar) override {
    progress_.Set(bar);
    TheConsole().Step();
  }

  Written Write(int slotIndex, std::int32_t count) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    // count bars delivered, all of the block's good ones; fewer when a break came at the
    // next one's progress line, after its page break had been written.
    const std::size_t to = count < slot.readBars ? slot.headEnd[count]
                                                 : (count > 0 ? slot.end[count - 1] : 0);
    std::int32_t failedBar = 0;
    if (!WriteText(slot, 0, to, failedBar, true)) return {failedBar, IoResult};
    return {count, 0};
  }

  [[noreturn]] void Fail(int slotIndex, std::int32_t index, std::int32_t bar,
                         int writeError) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    if (writeError != 0) {
      progress_.Set(slot.failedInHead ? bar - 1 : bar);
      IoCheck();
    }
    // The bar whose record could not be read: its page break, its progress line, then its
    // text up to where the record is read.
    std::int32_t failedBar = 0;
    const std::size_t from = index == 0 ? 0 : slot.end[index - 1];
    WriteText(slot, from, slot.headEnd[index], failedBar);
    IoCheck();
    progress_.Set(bar);
    TheConsole().Step();
    WriteText(slot, slot.headEnd[index], slot.end[index], failedBar);
    IoCheck();
    position_ = slot.endPosition;
    SetIoResult(slot.readError);
    IoCheck();
    RunTimeErrorExit(slot.readError);
  }

 private:
  /// AdvanceBarReport of one bar: where it ends depends on the line count it starts at
  /// alone, and the pages it begins are added, so each count's outcome is worked out once.
  PagePosition AdvanceOneBar(PagePosition position) {
    if (position.lineCount < 0 || position.lineCount >= kRememberedCounts) {
      AdvanceBarReport(texts_, position);
      return position;
    }
    BarAdvance& advance = advances_[static_cast<std::size_t>(position.lineCount)];
    if (!advance.known) {
      PagePosition from{position.lineCount, 0};
      AdvanceBarReport(texts_, from);
      advance = {true, from.lineCount, from.page};
    }
    return {advance.lineCount, static_cast<std::int16_t>(position.page + advance.pages)};
  }

  /// Writes the slot's text from .. to (with keep, leaving its end in the slot for the next
  /// write); false when a write fails, with the place in the block of the bar whose text
  /// made it known, and whether its page break did.
  bool WriteText(Slot& slot, std::size_t from, std::size_t to, std::int32_t& failedBar,
                 bool keep = false) {
    TextFile& listing = listing_;
    if (from >= to) return true;
    if (listing.IsDevice()) {
      // A device gets each write at once: the bars' page breaks and lines one by one, as
      // one bar after the other writes them.
      for (std::int32_t i = 0; i < kBarsPerBlock && from < to; ++i) {
        const std::size_t parts[2] = {slot.headEnd[i], slot.end[i]};
        for (int part = 0; part < 2; ++part) {
          const std::size_t partEnd = std::min(parts[part], to);
          if (partEnd <= from) continue;
          WriteTextUntilFailure(listing, std::string_view(slot.text + from, partEnd - from));
          from = partEnd;
          if (IoResult != 0) {
            failedBar = i;
            slot.failedInHead = part == 0;
            return false;
          }
        }
      }
      return true;
    }
    const std::string_view text(slot.text + from, to - from);
    const std::size_t taken =
        keep ? listing.WriteKeepingText(text) : WriteTextUntilFailure(listing, text);
    if (IoResult == 0) return true;
    // The write that failed took the text up to from + taken: its last byte's bar.
    const std::size_t last = from + (taken > 0 ? taken - 1 : 0);
    std::int32_t i = 0;
    while (i + 1 < kBarsPerBlock && slot.end[i] <= last) ++i;
    failedBar = i;
    slot.failedInHead = last < slot.headEnd[i];
    return false;
  }

  // A bar's outcome for each line count it may start at (a page holds about 60 lines).
  static constexpr int kRememberedCounts = 128;
  struct BarAdvance {
    bool known = false;
    std::int16_t lineCount = 0;  // where the bar ends
    std::int16_t pages = 0;      // pages it begins
  };
  BarAdvance advances_[kRememberedCounts];

  RecordFile& combined_;
  TextFile& listing_;
  std::unique_ptr<Slot[]> slots_;
  int textAreas_;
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
  for (const std::string& line : BarForcesHeading(s.SeparatorLine)) ListingLine(line);
  SeekRecord(s.CombinedFile, 1);
  IoCheck();

  if (s.BarCount >= 1) {
    const ReportTexts texts = MakeReportTexts(s.ProjectTitle, s.SeparatorLine, s.CombinationCount);
    const int workers = std::min(BlockWorkerCount(), ReportWork::kMostWorkers);
    // With no workers every block is made as it is prepared: one slot is enough.
    const int slots = workers == 0 ? 1 : workers + ReportWork::kSlotsBeyondWorkers;
    ReportProgress progress(c);
    ReportWork work(slots, texts, {s.LineCount, s.PageNumber}, progress, s.CombinedFile,
                    s.Listing);
    try {
      RunInOrder(work, s.BarCount, ReportWork::kBarsPerBlock, slots, workers);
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
