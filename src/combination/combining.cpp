#include "combination/combining.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "combination/frame_data.h"
#include "combination/state.h"
#include "formats/bar_combination.h"
#include "platform/console.h"
#include "runtime/block_work.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"
#include "runtime/record_file.h"
#include "runtime/short_string.h"
#include "services/screen_frame.h"

namespace vortan {

using formats::CombinationFactors;

std::string CombinedFileName() { return Cut(Join(State().BaseName, ".CBN"), 12); }

void OpenResultFiles() {
  ProgramState& s = State();
  ShowTitle("abrindo arquivos...");
  // Nothing is ever written to a result file, so it is opened for reading alone.
  for (int frame = 1; frame <= s.FileCount && frame <= kMaxFrames; ++frame) {
    OpenRecordFile(s.ResultFile[frame], ResultFileName(frame), sizeof(ResultRecord), true);
    IoCheck();
  }
  CreateRecordFile(s.CombinedFile, CombinedFileName(), sizeof(CombinedRecord));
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
  static constexpr std::int64_t kPiece = 65536;  // the combined file is written in these
  // Each worker more shortens the phase less and costs more processor time (a processor
  // among many busy ones runs slower): with more than five, pairs of runs of the largest job
  // measured no shorter run and about a tenth more processor time.
  static constexpr int kMostWorkers = 5;

  struct Slot {
    ResultRecord input[kMaxFrames][kBarsPerBlock];
    CombinedRecord output[kBarsPerBlock];
    std::int32_t firstBar = 0;
    std::int32_t bars = 0;      // the block's bars
    std::int32_t readBars = 0;  // bars whose records were all read
    int readError = 0;          // the error of the read that failed, for bar firstBar + readBars
    std::int32_t goodBars = 0;  // bars read and summed, from the first on
  };

  /// frames[f] is frame f + 1's result file (frameCount of them); the combined records of
  /// bars 1 .. barCount go to combined.
  CombiningWork(int slots, const CombinationFactors& factors, CombiningProgress& progress,
                std::array<RecordFile*, kMaxFrames> frames, int frameCount,
                RecordFile& combined, std::int32_t barCount)
      : slots_(new Slot[static_cast<std::size_t>(slots)]),
        factors_(factors),
        progress_(progress),
        frames_(frames),
        frameCount_(frameCount),
        combined_(combined),
        barCount_(barCount) {
    // What waits is always less than a piece: room made once, not grown as it fills.
    carried_.reserve(kPiece);
  }

  std::int32_t Compute(int slotIndex, std::int32_t first, std::int32_t count) noexcept override {
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    slot.firstBar = first;
    slot.bars = count;
    slot.goodBars = 0;
    // The reads leave IoResult alone: a failure is reported when Fail comes to its bar.
    // Each bar reads its frames' records in frame order: a frame's failure counts only for
    // a bar whose earlier frames' records were read.
    slot.readBars = count;
    for (int f = 0; f < frameCount_; ++f) {
      const RecordsMoved read = ReadRecordsAt(*frames_[f], first, slot.readBars, slot.input[f]);
      if (f == 0 || read.records < slot.readBars) {
        slot.readBars = read.records;
        slot.readError = read.error;
      }
    }
    const ResultRecord* frames[kMaxFrames];
    for (int f = 0; f < kMaxFrames; ++f) frames[f] = slot.input[f];
    return slot.goodBars = formats::CombineBars(frames, slot.readBars, factors_, slot.output);
  }

  void Deliver(int, std::int32_t, std::int32_t bar) override {
    progress_.Set(bar, 1);
    TheConsole().Step();
    progress_.Set(bar, factors_.combinations);
  }

  /// The records go to the file in pieces that end at multiples of 64 KiB of the file, as
  /// the system stores them fastest: a block's records after the last such multiple wait for
  /// the next block, and go with it. They all go when the run ends here: at the last bar, or
  /// when a bar fails or a break comes (fewer records than the block's). A write that fails
  /// is known at the bar whose record holds the first byte not stored, whichever block it
  /// belongs to (its place in this block is then below 0).
  Written Write(int slotIndex, std::int32_t count) override {
    const Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    constexpr std::int64_t kRecord = sizeof(CombinedRecord);
    const std::int64_t start = static_cast<std::int64_t>(slot.firstBar) * kRecord;
    const std::int64_t end = start + static_cast<std::int64_t>(count) * kRecord;
    const auto* bytes = reinterpret_cast<const unsigned char*>(slot.output);
    const bool more = count == slot.bars && count == slot.goodBars &&
                      slot.firstBar + count - 1 < barCount_;
    const std::int64_t from = carried_.empty() ? start : carriedFrom_;
    const std::int64_t to = more ? end / kPiece * kPiece : end;
    if (to <= from) {
      // Short of the next multiple: the whole block waits.
      if (carried_.empty()) carriedFrom_ = start;
      carried_.insert(carried_.end(), bytes, bytes + (end - start));
      return {count, 0};
    }
    const BytesMoved written =
        WriteRecordBytesAt(combined_, from, carried_.data(), carried_.size(), bytes,
                           static_cast<std::size_t>(to - start));
    if (written.error != 0) {
      const std::int64_t failedBar = (from + static_cast<std::int64_t>(written.bytes)) / kRecord;
      return {static_cast<std::int32_t>(failedBar - slot.firstBar), written.error};
    }
    carried_.assign(bytes + (to - start), bytes + (end - start));
    carriedFrom_ = to;
    return {count, 0};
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
  const std::array<RecordFile*, kMaxFrames> frames_;
  const int frameCount_;
  RecordFile& combined_;
  const std::int32_t barCount_;
  std::vector<unsigned char> carried_;  // records' bytes waiting for the next block's write
  std::int64_t carriedFrom_ = 0;        // their file offset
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
  const int frames = std::min<int>(s.FileCount, kMaxFrames);
  std::array<int, kMaxFrames> loadCases{};
  std::array<RecordFile*, kMaxFrames> files{};
  for (int frame = 1; frame <= kMaxFrames; ++frame) {
    loadCases[frame - 1] = s.LoadCaseCount[frame];
    files[frame - 1] = &s.ResultFile[frame];
  }
  auto factors = std::make_unique<CombinationFactors>();
  formats::MakeCombinationFactors(
      s.CombinationCount, frames, loadCases,
      [&s](int combination, int loadCase, int frame) {
        return s.FactorTable[combination][loadCase][frame];
      },
      *factors);
  if (factors->combinations >= 1 && s.BarCount >= 1) {
    CombiningProgress progress(c, c.WhereX(), factors->combinations);
    // The sums are what the phase waits for: every thread computes, and two blocks a worker
    // in the ring keep them busy while a block is late (its slots are about 76 KB each).
    const int workers = std::min(BlockWorkerCount(), CombiningWork::kMostWorkers);
    const int slots = 2 * workers + 2;
    CombiningWork work(slots, *factors, progress, files, frames, s.CombinedFile, s.BarCount);
    RunInOrder(work, s.BarCount, CombiningWork::kBarsPerBlock, slots, workers,
               BlockPace::kComputing);
  }
  for (int frame = 1; frame <= frames; ++frame) {
    CloseRecordFile(s.ResultFile[frame]);
    IoCheck();
  }
}

}  // namespace vortan
