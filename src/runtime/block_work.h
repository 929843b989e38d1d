#pragma once
// Long runs of work cut into blocks: worker threads compute blocks while the calling thread
// prepares the blocks ahead and finishes each one in turn, in block order. Everything with an
// effect outside the program (files, the screen, errors, the end of the run) happens on the
// calling thread in Prepare and Finish; a block's Compute touches only its own slot and data
// that nobody changes meanwhile. The outcome is therefore that of one block after the other.
#include <cstdint>

namespace vortan {

class BlockWork {
 public:
  virtual ~BlockWork() = default;
  /// On the calling thread, for blocks in order, before the block is computed; slot is the
  /// block's place among those in progress (block modulo the slot count). false: no block
  /// after this one is prepared.
  virtual bool Prepare(int slot, std::int32_t block) = 0;
  /// On a worker thread (or the calling thread when there are no workers); must not throw.
  virtual void Compute(int slot, std::int32_t block) noexcept = 0;
  /// On the calling thread, for blocks in order, once the block is computed. It may throw:
  /// the workers then stop after the blocks they are computing, and the exception goes on
  /// to the caller of RunBlocks. A block prepared but not finished is dropped.
  virtual void Finish(int slot, std::int32_t block) = 0;
};

/// Runs blocks 0 .. blockCount - 1 with at most slots of them in progress at a time. The
/// workers take no signals: those stay with the calling thread.
void RunBlocks(BlockWork& work, std::int32_t blockCount, int slots);

/// The worker threads RunBlocks starts: one fewer than the processors this process may run
/// on, at most 8; 0 (every block computed on the calling thread) on a single processor.
int BlockWorkerCount();
/// Tests: a fixed worker count (0 included); negative restores the automatic one.
void SetBlockWorkerCountForTesting(int count);

}  // namespace vortan
