#include "runtime/block_work.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>
#include <vector>

namespace vortan {

namespace {

constexpr int kMaxWorkers = 8;
int workerCountForTesting = -1;

// Nobody waits by looking: a worker with nothing to do sleeps on a condition variable (a
// futex) until blocks are published or the run stops, and the calling thread, when the block
// it needs next is still being computed, computes a block that no worker has begun (when the
// pace allows it) and only then sleeps until the block it needs is done.

// Changed and looked at under the mutex.
struct Shared {
  Shared(int slots, BlockPace runPace) : pace(runPace), done(static_cast<std::size_t>(slots), 0) {}
  const BlockPace pace;
  std::mutex mutex;
  std::condition_variable workReady;  // a block was published, or stop
  std::condition_variable blockDone;  // the block the calling thread waits for is computed
  std::int32_t published = 0;         // blocks 0 .. published - 1 may be computed
  std::int32_t taken = 0;             // blocks begun so far, by a worker or the calling thread
  std::int32_t awaited = -1;          // the block the calling thread waits for, or -1
  int workers = 0;                    // worker threads started
  int sleeping = 0;                   // workers waiting for a block
  /// Whether a sleeping worker should be woken for the blocks not yet begun. Waking one costs
  /// the waker and the woken about as much as computing a small block: when the run waits for
  /// its computing, one is woken for every block nobody has begun; else only when every worker
  /// awake has two such blocks or more ahead of it.
  bool WakeOneMore() const {
    if (sleeping == 0) return false;
    const std::int32_t waiting = published - taken;
    if (pace == BlockPace::kComputing) return waiting > 0;
    return waiting >= 2 * std::max(1, workers - sleeping);
  }
  bool stop = false;
  std::vector<char> done;  // per slot: its block is computed
};

void WorkerLoop(BlockWork& work, Shared& shared, int slots) {
  std::unique_lock lock(shared.mutex);
  for (;;) {
    while (!shared.stop && shared.taken == shared.published) {
      ++shared.sleeping;
      shared.workReady.wait(lock);
      --shared.sleeping;
    }
    if (shared.stop) return;
    const std::int32_t block = shared.taken++;
    const int slot = static_cast<int>(block % slots);
    // Workers wake one another while blocks enough are left, which spares the calling thread.
    const bool wakeAnother = shared.WakeOneMore();
    lock.unlock();
    if (wakeAnother) shared.workReady.notify_one();
    work.Compute(slot, block);
    lock.lock();
    shared.done[static_cast<std::size_t>(slot)] = 1;
    if (shared.awaited == block) {
      // Shared outlives the workers, so the notification may follow the unlock.
      lock.unlock();
      shared.blockDone.notify_one();
      lock.lock();
    }
  }
}

/// The worker threads of one RunBlocks, stopped and joined however it ends.
class Workers {
 public:
  Workers(BlockWork& work, Shared& shared, int slots, int count) : shared_(shared) {
    if (count <= 0) return;
    // Threads inherit the signal mask: with every signal blocked while they start, signals
    // go to the calling thread alone.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
      for (int i = 0; i < count; ++i) {
        std::lock_guard lock(shared.mutex);
        threads_.emplace_back([&work, &shared, slots] { WorkerLoop(work, shared, slots); });
        ++shared.workers;
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked for (none, even) still do the work.
    } catch (const std::bad_alloc&) {
      // The same when there is no memory for another thread.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~Workers() {
    {
      std::lock_guard lock(shared_.mutex);
      shared_.stop = true;
    }
    shared_.workReady.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  int Count() const { return static_cast<int>(threads_.size()); }

 private:
  Shared& shared_;
  std::vector<std::thread> threads_;
};

}  // namespace

int BlockWorkerCount() {
  if (workerCountForTesting >= 0) return workerCountForTesting;
  int processors = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(processors - 1, 0, kMaxWorkers);
}

void SetBlockWorkerCountForTesting(int count) { workerCountForTesting = count; }

void RunBlocks(BlockWork& work, std::int32_t blockCount, int slots, int maxWorkers,
               BlockPace pace) {
  if (blockCount <= 0) return;
  slots = std::max(slots, 1);
  Shared shared(slots, pace);
  const int allowed =
      maxWorkers < 0 ? BlockWorkerCount() : std::min(maxWorkers, BlockWorkerCount());
  const int wanted = static_cast<int>(
      std::min<std::int64_t>({allowed, slots, static_cast<std::int64_t>(blockCount)}));
  Workers workers(work, shared, slots, wanted);
  const bool inline_ = workers.Count() == 0;

  // While the run waits for its finishing, free slots are filled half a ring at a time, so
  // that a worker woken finds blocks enough to go on with and the workers wake one another:
  // waking a thread costs the waker more than anything else here. While it waits for the
  // computing, a slot is filled as soon as it is free.
  const int refill = pace == BlockPace::kComputing ? 1 : std::max(1, slots / 2);
  std::int32_t prepared = 0, finished = 0;
  bool last = false;
  for (;;) {
    const std::int32_t inProgress = prepared - finished;
    if (!last && prepared < blockCount && (slots - inProgress >= refill || inProgress == 0)) {
      const std::int32_t first = prepared;
      while (!last && prepared < blockCount && prepared - finished < slots) {
        const int slot = static_cast<int>(prepared % slots);
        last = !work.Prepare(slot, prepared);
        if (inline_) work.Compute(slot, prepared);
        ++prepared;
      }
      if (!inline_ && prepared > first) {
        bool wake;
        {
          std::lock_guard lock(shared.mutex);
          shared.published = prepared;
          // While the run waits for its computing, a worker awake wakes the next (below), so
          // the calling thread, which publishes a block at a time, wakes one only when all
          // of them sleep.
          wake = shared.sleeping > 0 &&
                 (shared.sleeping == shared.workers ||
                  (pace == BlockPace::kFinishing && shared.WakeOneMore()));
        }
        if (wake) shared.workReady.notify_one();
      }
    }
    if (finished == prepared) break;
    const int slot = static_cast<int>(finished % slots);
    if (!inline_) {
      std::unique_lock lock(shared.mutex);
      while (!shared.done[static_cast<std::size_t>(slot)]) {
        if (shared.taken < shared.published &&
            (pace == BlockPace::kComputing || shared.taken == finished)) {
          // A block no worker has begun (the one needed next, or, when the run waits for its
          // computing, a later one while the workers are busy with it): the calling thread
          // computes it rather than wait.
          const std::int32_t block = shared.taken++;
          lock.unlock();
          work.Compute(static_cast<int>(block % slots), block);
          lock.lock();
          shared.done[static_cast<std::size_t>(block % slots)] = 1;
          continue;
        }
        shared.awaited = finished;
        shared.blockDone.wait(lock);
        shared.awaited = -1;
      }
      shared.done[static_cast<std::size_t>(slot)] = 0;
    }
    work.Finish(slot, finished);
    ++finished;
  }
}

namespace {

/// OrderedWork as blocks: what each block in progress came to.
class OrderedBlocks final : public BlockWork {
 public:
  OrderedBlocks(OrderedWork& work, std::int32_t itemCount, std::int32_t itemsPerBlock,
                int slots)
      : work_(work),
        itemCount_(itemCount),
        itemsPerBlock_(itemsPerBlock),
        computed_(static_cast<std::size_t>(slots), 0) {}

  bool Prepare(int slot, std::int32_t block) override {
    work_.Prepare(slot, First(block), Count(block));
    return true;
  }
  void Compute(int slot, std::int32_t block) noexcept override {
    computed_[static_cast<std::size_t>(slot)] = work_.Compute(slot, First(block), Count(block));
  }
  void Finish(int slot, std::int32_t block) override {
    const std::int32_t first = First(block);
    const std::int32_t good = computed_[static_cast<std::size_t>(slot)];
    for (std::int32_t i = 0; i < good; ++i) {
      try {
        work_.Deliver(slot, i, first + i);
      } catch (...) {
        work_.Write(slot, i);
        throw;
      }
    }
    const OrderedWork::Written written = work_.Write(slot, good);
    if (written.items < good)
      work_.Fail(slot, written.items, first + written.items, written.error);
    if (good < Count(block)) work_.Fail(slot, good, first + good, 0);
  }

 private:
  std::int32_t First(std::int32_t block) const { return 1 + block * itemsPerBlock_; }
  std::int32_t Count(std::int32_t block) const {
    return std::min(itemsPerBlock_, itemCount_ - First(block) + 1);
  }

  OrderedWork& work_;
  std::int32_t itemCount_, itemsPerBlock_;
  std::vector<std::int32_t> computed_;
};

}  // namespace

void RunInOrder(OrderedWork& work, std::int32_t itemCount, std::int32_t itemsPerBlock,
                int slots, int maxWorkers, BlockPace pace) {
  if (itemCount <= 0 || itemsPerBlock <= 0) return;
  slots = std::max(slots, 1);
  OrderedBlocks blocks(work, itemCount, itemsPerBlock, slots);
  RunBlocks(blocks, (itemCount + itemsPerBlock - 1) / itemsPerBlock, slots, maxWorkers, pace);
}

}  // namespace vortan
