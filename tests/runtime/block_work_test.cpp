// Blocks computed by worker threads and finished in order on the calling thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/block_work.h"

namespace vortan {
namespace {

/// A block's value is a function of its number, made with an amount of work that varies from
/// block to block, so that blocks finish computing out of order.
std::uint64_t Value(std::int32_t block) {
  // Unsigned arithmetic wraps, so the value is the same on each run. Block 0 starts from x = 1 and
  // makes 201 rounds; the range is 200 to 5199.
  std::uint64_t x = static_cast<std::uint64_t>(block) * 0x9E3779B97F4A7C15u + 1;
  const int rounds = 200 + static_cast<int>(x % 5000);
  for (int i = 0; i < rounds; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
  return x;
}

class Recorder : public BlockWork {
 public:
  explicit Recorder(int slots) : slot_(static_cast<std::size_t>(slots)) {}
  bool Prepare(int slot, std::int32_t block) override {
    EXPECT_EQ(std::this_thread::get_id(), caller_);
    EXPECT_EQ(block, prepared_) << "prepared out of order";
    ++prepared_;
    slot_[static_cast<std::size_t>(slot)].block = block;
    return block != lastBlock;
  }
  void Compute(int slot, std::int32_t block) noexcept override {
    const int running = ++running_;
    if (running > maxRunning_) maxRunning_ = running;
    Slot& s = slot_[static_cast<std::size_t>(slot)];
    if (s.block != block) wrongSlot_ = true;
    s.value = Value(block);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (std::this_thread::get_id() != caller_ && !sigismember(&mask, SIGTERM))
      signalsReachWorkers_ = true;
    // On the calling thread, a block beyond the one it waits for (the next to finish) is
    // computed only at the computing pace.
    if (std::this_thread::get_id() == caller_ && block != finished_) callerWentAhead_ = true;
    ++computed_;
    --running_;
  }
  void Finish(int slot, std::int32_t block) override {
    EXPECT_EQ(std::this_thread::get_id(), caller_);
    EXPECT_EQ(block, finished_) << "finished out of order";
    EXPECT_EQ(slot_[static_cast<std::size_t>(slot)].value, Value(block)) << block;
    ++finished_;
    if (block == throwAt) throw std::runtime_error("stop");
  }

  std::int32_t lastBlock = -1, throwAt = -1;
  std::int32_t prepared_ = 0, finished_ = 0;
  std::atomic<int> running_{0}, maxRunning_{0}, computed_{0};
  std::atomic<bool> wrongSlot_{false}, signalsReachWorkers_{false}, callerWentAhead_{false};

 private:
  struct Slot {
    std::int32_t block = -1;
    std::uint64_t value = 0;
  };
  // Sized once in the constructor and never resized, so threads can write different elements
  // without any of them moving.
  std::vector<Slot> slot_;
  std::thread::id caller_ = std::this_thread::get_id();
};

class BlockWorkTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { SetBlockWorkerCountForTesting(GetParam()); }
  // The worker count outlives a test, so the forced value is withdrawn for those that follow.
  void TearDown() override { SetBlockWorkerCountForTesting(-1); }
};

TEST_P(BlockWorkTest, EveryBlockIsComputedInItsSlotAndFinishedInOrder) {
  for (BlockPace pace : {BlockPace::kFinishing, BlockPace::kComputing}) {
    for (int slots : {1, 2, 7, 18}) {
      const bool computing = pace == BlockPace::kComputing;
      Recorder work(slots);
      RunBlocks(work, 600, slots, -1, pace);
      EXPECT_EQ(work.finished_, 600) << slots << computing;
      EXPECT_EQ(work.computed_, 600) << slots << computing;
      EXPECT_FALSE(work.wrongSlot_) << slots << computing;
      EXPECT_LE(work.maxRunning_, slots);
      EXPECT_FALSE(work.signalsReachWorkers_);
      // With no workers every block is computed as it is prepared, ahead of its finishing.
      if (!computing && GetParam() > 0) {
        EXPECT_FALSE(work.callerWentAhead_) << slots;
      }
    }
  }
}

TEST_P(BlockWorkTest, APrepareThatSaysLastEndsTheRunAfterThatBlock) {
  Recorder work(4);
  work.lastBlock = 9;
  RunBlocks(work, 100, 4);
  EXPECT_EQ(work.prepared_, 10);
  EXPECT_EQ(work.finished_, 10);
  EXPECT_EQ(work.computed_, 10);
}

TEST_P(BlockWorkTest, AFinishThatThrowsStopsTheWorkersAndPassesTheExceptionOn) {
  for (BlockPace pace : {BlockPace::kFinishing, BlockPace::kComputing}) {
    Recorder work(5);
    work.throwAt = 20;
    EXPECT_THROW(RunBlocks(work, 1000, 5, -1, pace), std::runtime_error);
    EXPECT_EQ(work.finished_, 21);
    // Nothing runs on after the return, and no block beyond the slots in progress was begun.
    EXPECT_EQ(work.running_, 0);
    EXPECT_LE(work.prepared_, 21 + 5);
    EXPECT_LE(work.computed_, work.prepared_);
  }
}

TEST_P(BlockWorkTest, NoBlocksIsNothingToDo) {
  Recorder work(3);
  RunBlocks(work, 0, 3);
  EXPECT_EQ(work.prepared_, 0);
}

// With 0 workers the calling thread has to do the computing; 8 workers outnumber the slots in
// several of the tests.
INSTANTIATE_TEST_SUITE_P(Workers, BlockWorkTest, ::testing::Values(0, 1, 3, 8),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::to_string(p.param) + "Workers";
                         });

// The affinity mask counts the processors this process may use, not those of the machine: one
// gives 0 workers, four give 3, sixteen give 8.
TEST(BlockWorkerCount, OneFewerThanTheProcessorsAtMostEight) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int processors = CPU_COUNT(&set);
  EXPECT_EQ(BlockWorkerCount(), std::min(std::max(processors - 1, 0), 8));
}

}  // namespace
}  // namespace vortan
