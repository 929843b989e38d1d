#include "combination/combining.h"

#include <algorithm>
#include <memory>

#include "combination/state.h"
#include "platform/console.h"
#include "runtime/block_work.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/real6_sums.h"
#include "runtime/record_file.h"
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

namespace {

/// The progress window of the combining: the bar and the combination being summed.
class CombiningProgress {
 public:
  CombiningProgress(Console& console, int valueColumn, int combinations)
      : console_(console), valueColumn_(valueColumn) {
    // The texts are made once: the window shows them for every combination of every bar.
    for (int combination = 1; combination <= combinations; ++combination)
      combinationText_[combination] = FormatInteger(combination, 4);
  }
  /// Shows combinations first .. last of a bar one after the other. The ones that the
  /// screen would overwrite before it can next be presented are counted, not written: the
  /// window is presented at the same steps, showing the same texts.
  void ShowRun(std::int32_t bar, int first, int last) {
    for (int combination = first; combination <= last; ++combination) {
      const int unseen = std::min(static_cast<int>(console_.WritesBeforeClock()),
                                  last - combination);
      if (unseen > 0) {
        console_.PassWrites(static_cast<unsigned>(unseen));
        combination += unseen;
      }
      Show(bar, combination);
    }
  }
  void Show(std::int32_t bar, int combination) {
    // The bar's number is written with the first combination (or when the window goes back
    // to an earlier bar): writing the same text again at the same place would leave the
    // window as it is.
    if (combination == 1 || bar != barShown_) {
      if (bar != barShown_) barText_ = FormatInteger(bar, 4);
      barShown_ = bar;
      console_.WriteAt(valueColumn_, 2, barText_);
    }
    console_.WriteAt(valueColumn_, 4, combinationText_[combination]);
  }

 private:
  Console& console_;
  int valueColumn_;
  std::string combinationText_[kMaxCombinations + 1];
  std::string barText_;
  std::int32_t barShown_ = -1;
};

/// The combining in blocks of bars. Worker threads read each block's records and form its
/// sums; the calling thread writes the combined records, in bar order, with the progress
/// window going through the bars. A failure (a record that cannot be read, an overflow, a
/// write that does not go through) ends the run at the bar where it happens, with the bars
/// before it written and the window showing that bar, as one bar after the other would.
class CombiningWork final : public BlockWork {
 public:
  static constexpr std::int32_t kBarsPerBlock = 32;

  struct Slot {
    ResultRecord input[kMaxFrames][kBarsPerBlock];
    CombinedRecord output[kBarsPerBlock];
    std::int32_t firstBar = 0, bars = 0;
    std::int32_t readBars = 0;  // bars whose records were all read
    int readError = 0;          // the error of the read that failed, for bar firstBar + readBars
    std::int32_t summedBars = 0;  // bars summed without overflow, from the first on
  };

  CombiningWork(int slots, const Term* terms, int termCount, const Real6FactorColumns& factors,
                int combinations, CombiningProgress& progress)
      : slots_(new Slot[static_cast<std::size_t>(slots)]),
        terms_(terms),
        termCount_(termCount),
        factors_(factors),
        combinations_(combinations),
        progress_(progress) {}

  bool Prepare(int slotIndex, std::int32_t block) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    slot.firstBar = 1 + block * kBarsPerBlock;
    slot.bars = std::min<std::int32_t>(kBarsPerBlock, State().BarCount - slot.firstBar + 1);
    return true;
  }

  void Compute(int slotIndex, std::int32_t) noexcept override {
    ProgramState& s = State();
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    // The reads leave IoResult alone: a failure is reported when Finish comes to its bar.
    const RecordsMoved first =
        ReadRecordsAt(s.ResultFile[1], slot.firstBar, slot.bars, slot.input[0]);
    slot.readBars = first.records;
    slot.readError = first.error;
    if (s.FileCount > 1) {
      // Each bar reads frame 1's record before frame 2's: frame 2's failure counts only
      // for a bar whose frame 1 record was read.
      const RecordsMoved second =
          ReadRecordsAt(s.ResultFile[2], slot.firstBar, slot.readBars, slot.input[1]);
      if (second.records < slot.readBars) {
        slot.readBars = second.records;
        slot.readError = second.error;
      }
    }
    real6 values[Real6FactorColumns::kMaxTerms];
    slot.summedBars = 0;
    for (std::int32_t i = 0; i < slot.readBars; ++i) {
      bool ok = true;
      for (int group = 0; group < kGroups && ok; ++group) {
        for (int t = 0; t < termCount_; ++t)
          values[t] = slot.input[terms_[t].frame - 1][i].value[group][terms_[t].loadCase - 1];
        ok = Real6TrySumsOfProducts(factors_, values, termCount_,
                                    slot.output[i].value[group].data(), combinations_);
      }
      if (!ok) return;
      slot.summedBars = i + 1;
    }
  }

  void Finish(int slotIndex, std::int32_t) override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    const std::int32_t good = slot.summedBars;
    // One bar after the other writes a bar's record after showing its first combination:
    // a break while the window goes through the bars leaves the records before it written.
    std::int32_t due = 0;
    try {
      for (std::int32_t i = 0; i < good; ++i) {
        progress_.Show(slot.firstBar + i, 1);
        due = i + 1;
        progress_.ShowRun(slot.firstBar + i, 2, combinations_);
      }
    } catch (...) {
      WriteRecordsAt(State().CombinedFile, slot.firstBar, due, slot.output);
      throw;
    }
    ProgramState& s = State();
    const RecordsMoved written = WriteRecordsAt(s.CombinedFile, slot.firstBar, good, slot.output);
    if (good == slot.bars && slot.firstBar + slot.bars - 1 == s.BarCount) {
      // As after one bar after the other: the accumulator holds the last bar's sums, the
      // buffer the last record read.
      s.Accumulator = slot.output[good - 1];
      s.Buffer = slot.input[s.FileCount > 1 ? 1 : 0][good - 1];
    }
    if (written.error != 0) {
      progress_.Show(slot.firstBar + written.records, 1);
      SetIoResult(written.error);
      IoCheck();
    }
    if (good < slot.bars) {
      progress_.Show(slot.firstBar + good, 1);
      if (good == slot.readBars) {
        SetIoResult(slot.readError);
        IoCheck();
      }
      RunTimeErrorExit(205);
    }
  }

 private:
  std::unique_ptr<Slot[]> slots_;
  const Term* terms_;
  int termCount_;
  const Real6FactorColumns& factors_;
  int combinations_;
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
  const int combinations = std::clamp<int>(s.CombinationCount, 0, kMaxCombinations);
  CombiningProgress progress(c, c.WhereX(), combinations);

  // Each (group, combination) sum is independent of the others, so the sums of a bar can be
  // formed group by group over all combinations at once, from one read of each record, and
  // give the same bytes as one combination after the other. The factors are unpacked once.
  Term terms[Real6FactorColumns::kMaxTerms];
  int termCount = 0;
  Real6FactorColumns factors;
  for (int frame = 1; frame <= s.FileCount && frame <= kMaxFrames; ++frame) {
    for (int loadCase = 1; loadCase <= s.LoadCaseCount[frame] && loadCase <= kRecordLoadCases;
         ++loadCase) {
      for (int combination = 1; combination <= combinations; ++combination)
        factors.Set(termCount, combination - 1, s.FactorTable[combination][loadCase][frame]);
      terms[termCount++] = {frame, loadCase};
    }
  }

  if (combinations >= 1 && s.BarCount >= 1) {
    const std::int32_t blocks =
        (s.BarCount + CombiningWork::kBarsPerBlock - 1) / CombiningWork::kBarsPerBlock;
    const int slots = BlockWorkerCount() + 2;
    CombiningWork work(slots, terms, termCount, factors, combinations, progress);
    RunBlocks(work, blocks, slots);
  }
  CloseRecordFile(s.ResultFile[1]);
  IoCheck();
  if (s.FileCount > 1) {
    CloseRecordFile(s.ResultFile[2]);
    IoCheck();
  }
}

}  // namespace vortan
