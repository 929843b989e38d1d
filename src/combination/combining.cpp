#include "combination/combining.h"

#include <algorithm>
#include <memory>

#include "combination/bar_combination.h"
#include "combination/state.h"
#include "platform/console.h"
#include "runtime/block_work.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/record_file.h"
#include "runtime/short_string.h"
#include "services/screen_frame.h"

namespace vortan {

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

namespace {

/// The progress window of the combining: the bar and the combination being summed.
class CombiningProgress final : public ProgressDisplay {
 public:
  CombiningProgress(Console& console, int valueColumn, int combinations)
      : console_(console), valueColumn_(valueColumn) {
    // The texts are made once: the window shows them for every combination of every bar.
    for (int combination = 1; combination <= combinations; ++combination)
      combinationText_[combination] = FormatInteger(combination, 4);
    console_.ShowProgress(this);
  }
  ~CombiningProgress() { console_.ShowProgress(nullptr); }
  CombiningProgress(const CombiningProgress&) = delete;
  CombiningProgress& operator=(const CombiningProgress&) = delete;

  void Set(std::int32_t bar, int combination) {
    bar_ = bar;
    combination_ = combination;
  }

  void Paint(TextScreen& screen) override {
    if (bar_ == barShown_ && combination_ == combinationShown_) return;
    // The bar's number is written when it changes; the combination's always comes last, so
    // the cursor stands after it.
    if (bar_ != barShown_) {
      barShown_ = bar_;
      screen.WriteAt(valueColumn_, 2, FormatInteger(bar_, 4));
    }
    combinationShown_ = combination_;
    screen.WriteAt(valueColumn_, 4, combinationText_[combination_]);
  }

 private:
  Console& console_;
  int valueColumn_;
  std::string combinationText_[kMaxCombinations + 1];
  std::int32_t bar_ = -1, barShown_ = -1;
  int combination_ = 0, combinationShown_ = 0;
};

/// The combining in blocks of bars: worker threads read each block's records and form its
/// sums; the calling thread goes through the bars in the progress window and writes the
/// block's combined records. Each bar shows its first combination while its records are
/// read and its combined record written, then its last.
class CombiningWork final : public OrderedWork {
 public:
  static constexpr std::int32_t kBarsPerBlock = 32;

  struct Slot {
    ResultRecord input[kMaxFrames][kBarsPerBlock];
    CombinedRecord output[kBarsPerBlock];
    std::int32_t firstBar = 0;
    std::int32_t readBars = 0;  // bars whose records were all read
    int readError = 0;          // the error of the read that failed, for bar firstBar + readBars
  };

  CombiningWork(int slots, const CombinationFactors& factors, CombiningProgress& progress)
      : slots_(new Slot[static_cast<std::size_t>(slots)]),
        factors_(factors),
        progress_(progress) {}

  std::int32_t Compute(int slotIndex, std::int32_t first, std::int32_t count) noexcept override {
    ProgramState& s = State();
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    slot.firstBar = first;
    // The reads leave IoResult alone: a failure is reported when Fail comes to its bar.
    const RecordsMoved read1 = ReadRecordsAt(s.ResultFile[1], first, count, slot.input[0]);
    slot.readBars = read1.records;
    slot.readError = read1.error;
    if (s.FileCount > 1) {
      // Each bar reads frame 1's record before frame 2's: frame 2's failure counts only
      // for a bar whose frame 1 record was read.
      const RecordsMoved read2 = ReadRecordsAt(s.ResultFile[2], first, slot.readBars,
                                               slot.input[1]);
      if (read2.records < slot.readBars) {
        slot.readBars = read2.records;
        slot.readError = read2.error;
      }
    }
    for (std::int32_t i = 0; i < slot.readBars; ++i) {
      const ResultRecord* const records[kMaxFrames] = {&slot.input[0][i], &slot.input[1][i]};
      if (!CombineBar(records, factors_, slot.output[i])) return i;
    }
    return slot.readBars;
  }

  void Deliver(int slotIndex, std::int32_t index, std::int32_t bar) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    progress_.Set(bar, 1);
    TheConsole().Step();
    progress_.Set(bar, factors_.combinations);
    ProgramState& s = State();
    if (bar == s.BarCount) {
      // As after one bar after the other: the accumulator holds the last bar's sums, the
      // buffer the last record read.
      s.Accumulator = slot.output[index];
      s.Buffer = slot.input[s.FileCount > 1 ? 1 : 0][index];
    }
  }

  Written Write(int slotIndex, std::int32_t count) override {
    const Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    const RecordsMoved written =
        WriteRecordsAt(State().CombinedFile, slot.firstBar, count, slot.output);
    return {written.records, written.error};
  }

  [[noreturn]] void Fail(int slotIndex, std::int32_t index, std::int32_t bar,
                         int writeError) override {
    const Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    progress_.Set(bar, 1);
    if (writeError != 0) {
      SetIoResult(writeError);
      IoCheck();
    }
    if (index == slot.readBars) {
      SetIoResult(slot.readError);
      IoCheck();
    }
    RunTimeErrorExit(205);
  }

 private:
  std::unique_ptr<Slot[]> slots_;
  const CombinationFactors& factors_;
  CombiningProgress& progress_;
};

}  // namespace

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
  // The factors are unpacked once for the whole run.
  auto factors = std::make_unique<CombinationFactors>();
  MakeCombinationFactors(s, *factors);
  if (factors->combinations >= 1 && s.BarCount >= 1) {
    CombiningProgress progress(c, c.WhereX(), factors->combinations);
    const int slots = BlockWorkerCount() + 2;
    CombiningWork work(slots, *factors, progress);
    RunInOrder(work, s.BarCount, CombiningWork::kBarsPerBlock, slots);
  }
  CloseRecordFile(s.ResultFile[1]);
  IoCheck();
  if (s.FileCount > 1) {
    CloseRecordFile(s.ResultFile[2]);
    IoCheck();
  }
}

}  // namespace vortan
