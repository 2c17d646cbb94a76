// The worker threads behind ParallelFor: made on first use, one task list per call, the
// caller taking the first range itself.
#include "parallel.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace levelgen {

namespace {

// Hands the numbered parts of one job at a time to sleeping threads. ParallelFor cuts the count
// into ranges, and Run publishes the job under mutex_ with a new generation_. A waking Loop runs
// the part with its own index, if the job has one, and lowers pending_, which Run waits on before
// it returns.
class Workers {
 public:
  explicit Workers(int threads) {
    for (int i = 1; i < threads; ++i) threads_.emplace_back([this, i] { Loop(i); });
    count_ = threads;
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock, so that a worker between its test and its sleep cannot miss the
      // wake-up.
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  int Count() const { return count_; }

  // Runs `parts` ranges: the caller does part 0, worker i does part i.
  void Run(int parts, const std::function<void(int)>& part) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      part_ = &part;
      parts_ = parts;
      // Counts the workers' parts only; the caller's own part needs no signal.
      pending_ = parts - 1;
      ++generation_;
    }
    wake_.notify_all();
    part(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // The job belongs to the caller, so Run must not return while a worker may still call it.
    done_.wait(lock, [this] { return pending_ == 0; });
    part_ = nullptr;
  }

  std::mutex busy;  // held by the call running on the workers

 private:
  void Loop(int index) {
    long seen = 0;
    for (;;) {
      const std::function<void(int)>* part = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Comparing generations ignores spurious wake-ups and catches a job published before this
        // thread began to wait.
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        if (index >= parts_) continue;
        part = part_;
      }
      (*part)(index);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  int count_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* part_ = nullptr;
  int parts_ = 0;
  int pending_ = 0;
  long generation_ = 0;
  bool stop_ = false;
};

int AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

Workers& Pool() {
  static Workers workers(std::min(8, AllowedCores()));
  return workers;
}

}  // namespace

int ParallelThreads() { return Pool().Count(); }

void ParallelFor(int count, int grain, const std::function<void(int begin, int end)>& work) {
  if (count <= 0) return;
  Workers& pool = Pool();
  // 1000 rows at grain 64 allow 15 parts, cut to the pool's size; 100 rows give one part.
  const int parts = std::clamp(count / std::max(1, grain), 1, pool.Count());
  std::unique_lock<std::mutex> busy(pool.busy, std::try_to_lock);
  if (parts == 1 || !busy.owns_lock()) {
    work(0, count);
    return;
  }
  pool.Run(parts, [&](int part) {
    // Widened because count * part can overflow an int. 10 over 3 parts gives 0-3, 3-6 and 6-10.
    const int begin = static_cast<int>(static_cast<long long>(count) * part / parts);
    const int end = static_cast<int>(static_cast<long long>(count) * (part + 1) / parts);
    work(begin, end);
  });
}

}  // namespace levelgen
