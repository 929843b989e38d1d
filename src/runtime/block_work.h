#pragma once
// Long runs of work cut into blocks: worker threads compute blocks while the calling thread
// prepares the blocks ahead and finishes each one in turn, in block order. Everything with an
// effect outside the program (files, the screen, errors, the end of the run) happens on the
// calling thread in Prepare and Finish; a block's Compute touches only its own slot and data
// that nobody changes meanwhile. The outcome is therefore that of one block after the other.
// RunInOrder runs the bars of a phase (the combining, the report) this way.
#include <cstdint>

namespace vortan {

class BlockWork {
 public:
  virtual ~BlockWork() = default;
  /// On the calling thread, for blocks in order, before the block is computed; slot is the
  /// block's place among those in progress (block modulo the slot count). false: no block
  /// after this one is prepared.
  virtual bool Prepare(int slot, std::int32_t block) = 0;
  /// On a worker thread, or on the calling thread when there are no workers, or when no
  /// worker has begun the block while the calling thread waits for it (or, at the computing
  /// pace, for an earlier one); must not throw.
  virtual void Compute(int slot, std::int32_t block) noexcept = 0;
  /// On the calling thread, for blocks in order, once the block is computed. It may throw:
  /// the workers then stop after the blocks they are computing, and the exception goes on
  /// to the caller of RunBlocks. A block prepared but not finished is dropped.
  virtual void Finish(int slot, std::int32_t block) = 0;
};

/// What a run of blocks waits for most, which decides who computes what.
enum class BlockPace {
  /// The blocks' computing: every thread computes, the calling thread too whenever the block
  /// it needs next is not done, and a block is published as soon as its slot is free.
  kComputing,
  /// The calling thread's Finish (writing): it computes only the block it needs next when no
  /// worker has begun it, so that it is never kept from a Finish by a later block, and free
  /// slots are filled half a ring at a time, which wakes the workers less often.
  kFinishing,
};

/// Runs blocks 0 .. blockCount - 1 with at most slots of them in progress at a time, on at
/// most maxWorkers worker threads (negative: BlockWorkerCount()). The workers take no
/// signals: those stay with the calling thread. A thread with nothing to do sleeps.
void RunBlocks(BlockWork& work, std::int32_t blockCount, int slots, int maxWorkers = -1,
               BlockPace pace = BlockPace::kFinishing);

/// The items 1 .. count of a run (its bars) worked on in order: blocks of consecutive items
/// are computed ahead on worker threads, and each block is finished on the calling thread,
/// its items delivered one after the other and its results written at once. The run stops at
/// the first item that fails, in computing or in writing, with every item before it delivered
/// and written: the outcome, on the screen and in the files, is that of one item after the
/// other.
class OrderedWork {
 public:
  virtual ~OrderedWork() = default;
  /// On the calling thread, for blocks in order, before the block is computed.
  virtual void Prepare(int slot, std::int32_t first, std::int32_t count) {
    (void)slot, (void)first, (void)count;
  }
  /// On a worker thread (or the calling thread): computes items first .. first + count - 1
  /// into the slot; returns how many of them, from the first on, succeeded.
  virtual std::int32_t Compute(int slot, std::int32_t first, std::int32_t count) noexcept = 0;
  /// On the calling thread, in item order, for every item that succeeded (index: its place
  /// in the block): what it shows and writes on its own. It may throw (a break); the items
  /// of the block before it are then written before the exception goes on.
  virtual void Deliver(int slot, std::int32_t index, std::int32_t item) = 0;
  /// What a Write came to: the first written items went through; error is why the next did
  /// not.
  struct Written {
    std::int32_t items = 0;
    int error = 0;
  };
  /// On the calling thread: writes the results of the first count items of the slot, which
  /// were delivered. By default there is nothing to write.
  virtual Written Write(int, std::int32_t count) { return {count, 0}; }
  /// On the calling thread: ends the run at the first item that failed (index: its place in
  /// the block). writeError is 0 when it failed in Compute, else the error of its Write.
  [[noreturn]] virtual void Fail(int slot, std::int32_t index, std::int32_t item,
                                 int writeError) = 0;
};

/// Runs items 1 .. itemCount of work in blocks of itemsPerBlock, with at most slots blocks in
/// progress at a time, as RunBlocks does.
void RunInOrder(OrderedWork& work, std::int32_t itemCount, std::int32_t itemsPerBlock,
                int slots, int maxWorkers = -1, BlockPace pace = BlockPace::kFinishing);

/// The worker threads RunBlocks starts: one fewer than the processors this process may run
/// on, at most 8; 0 (every block computed on the calling thread) on a single processor.
int BlockWorkerCount();
/// Tests: a fixed worker count (0 included); negative restores the automatic one.
void SetBlockWorkerCountForTesting(int count);

}  // namespace vortan
