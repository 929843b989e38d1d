#include "runtime/block_work.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// A thread that would wait first looks again for this long: putting it to sleep and waking
// it costs the thread that wakes it more than anything else here, and the next block or
// the next piece of work usually comes sooner.
constexpr std::chrono::microseconds kLookBeforeSleeping{50};

/// Looks at ready() until it is true or kLookBeforeSleeping has passed.
template <typename Ready>
bool LookFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
  do {
    for (int i = 0; i < 16; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  } while (std::chrono::steady_clock::now() < until);
  return ready();
}

// Changed under the mutex; published, stop and done are also looked at without it.
struct Shared {
  explicit Shared(int slots) : done(new std::atomic<bool>[static_cast<std::size_t>(slots)]) {
    for (int i = 0; i < slots; ++i) done[static_cast<std::size_t>(i)] = false;
  }
  std::mutex mutex;
  std::condition_variable workReady;      // a block was published, or stop
  std::condition_variable blockDone;      // the block the calling thread waits for is computed
  std::atomic<std::int32_t> published{0};  // blocks 0 .. published - 1 may be computed
  std::int32_t taken = 0;                  // blocks handed to a worker so far
  std::int32_t awaited = -1;               // the block the calling thread waits for, or -1
  int sleeping = 0;                        // workers waiting for a block
  int looking = 0;                         // workers looking for one before they sleep
  std::atomic<bool> stop{false};
  std::unique_ptr<std::atomic<bool>[]> done;  // per slot: its block is computed
};

void WorkerLoop(BlockWork& work, Shared& shared, int slots) {
  std::unique_lock lock(shared.mutex);
  for (;;) {
    if (!shared.stop && shared.taken == shared.published) {
      const std::int32_t taken = shared.taken;
      ++shared.looking;
      lock.unlock();
      LookFor([&] { return shared.stop || shared.published.load() != taken; });
      lock.lock();
      --shared.looking;
    }
    if (!shared.stop && shared.taken == shared.published) {
      ++shared.sleeping;
      shared.workReady.wait(lock,
                            [&] { return shared.stop || shared.taken < shared.published; });
      --shared.sleeping;
    }
    if (shared.stop) return;
    const std::int32_t block = shared.taken++;
    const int slot = static_cast<int>(block % slots);
    // Workers wake one another while blocks are left, which spares the calling thread.
    const bool wakeAnother = shared.taken < shared.published && shared.sleeping > 0;
    lock.unlock();
    if (wakeAnother) shared.workReady.notify_one();
    work.Compute(slot, block);
    lock.lock();
    shared.done[static_cast<std::size_t>(slot)] = true;
    if (shared.awaited == block) shared.blockDone.notify_one();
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
      for (int i = 0; i < count; ++i)
        threads_.emplace_back([&work, &shared, slots] { WorkerLoop(work, shared, slots); });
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

void RunBlocks(BlockWork& work, std::int32_t blockCount, int slots, int maxWorkers) {
  if (blockCount <= 0) return;
  slots = std::max(slots, 1);
  Shared shared(slots);
  const int allowed =
      maxWorkers < 0 ? BlockWorkerCount() : std::min(maxWorkers, BlockWorkerCount());
  const int wanted = static_cast<int>(
      std::min<std::int64_t>({allowed, slots, static_cast<std::int64_t>(blockCount)}));
  Workers workers(work, shared, slots, wanted);
  const bool inline_ = workers.Count() == 0;

  // Free slots are filled half a ring at a time, so that a worker woken finds blocks enough
  // to go on with and the workers wake one another: waking a thread costs the waker more than
  // anything else here.
  const int refill = std::max(1, slots / 2);
  std::int32_t prepared = 0, finished = 0;
  bool last = false;
  for (;;) {
    const std::int32_t inProgress = prepared - finished;
    if (!last && prepared < blockCount && (slots - inProgress >= refill || inProgress == 0)) {
      const std::int32_t first = prepared;
      while (!last && prepared < blockCount && prepared - finished < slots) {
        const int slot = static_cast<int>(prepared % slots);
        last = !work.Prepare(slot, prepared);
        if (inline_) {
          work.Compute(slot, prepared);
          shared.done[static_cast<std::size_t>(slot)] = true;
        }
        ++prepared;
      }
      if (!inline_ && prepared > first) {
        bool wake;
        {
          std::lock_guard lock(shared.mutex);
          shared.published = prepared;
          // A worker still looking takes the first block, and wakes another for the rest.
          wake = shared.sleeping > 0 && shared.looking == 0;
        }
        if (wake) shared.workReady.notify_one();
      }
    }
    if (finished == prepared) break;
    const int slot = static_cast<int>(finished % slots);
    if (!inline_) {
      std::unique_lock lock(shared.mutex);
      if (shared.taken == finished) {
        // No worker has begun the block the calling thread needs next (they are all busy or
        // not yet awake): rather than wait for one, it computes the block itself.
        ++shared.taken;
        lock.unlock();
        work.Compute(slot, finished);
        lock.lock();
        shared.done[static_cast<std::size_t>(slot)] = true;
      }
      std::atomic<bool>& done = shared.done[static_cast<std::size_t>(slot)];
      if (!done) {
        lock.unlock();
        LookFor([&] { return done.load(); });
        lock.lock();
      }
      shared.awaited = finished;
      shared.blockDone.wait(lock, [&] { return done.load(); });
      shared.awaited = -1;
      done = false;
    } else {
      shared.done[static_cast<std::size_t>(slot)] = false;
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
                int slots, int maxWorkers) {
  if (itemCount <= 0 || itemsPerBlock <= 0) return;
  slots = std::max(slots, 1);
  OrderedBlocks blocks(work, itemCount, itemsPerBlock, slots);
  RunBlocks(blocks, (itemCount + itemsPerBlock - 1) / itemsPerBlock, slots, maxWorkers);
}

}  // namespace vortan
