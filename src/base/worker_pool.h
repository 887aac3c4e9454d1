// A fixed set of threads that share one batch of independent items at a time, for work done
// every frame: starting threads per frame would cost more than the work, and a batch allocates
// nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace dravik {

class WorkerPool {
 public:
  // `workers` counts the calling thread too; 0 means one per core. With 1 no thread is started
  // and run() is a plain loop.
  explicit WorkerPool(int workers = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // How many threads share a batch (the caller among them).
  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // Calls work(item, worker) for every item in [0, count), each exactly once, on the pool's
  // threads and the calling one, and returns when all are done. `worker` is in [0, size()) and
  // no two calls running at the same time share it, so it can index per-thread scratch. Items
  // are handed out in increasing order. An exception thrown by a call is rethrown here (the
  // first one caught) after every item has run. Not reentrant: one batch at a time.
  template <class Work>
  void run(int count, Work& work) {
    runBatch(count, [](void* context, int item, int worker) {
      (*static_cast<Work*>(context))(item, worker);
    }, &work);
  }

 private:
  using Call = void (*)(void*, int, int);
  void runBatch(int count, Call call, void* context);
  void drain(int worker);
  void serve(int worker);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  uint64_t generation_ = 0;  // counts batches; a change wakes the workers
  int busy_ = 0;             // workers still inside the current batch
  bool stopping_ = false;
  // The current batch.
  Call call_ = nullptr;
  void* context_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::exception_ptr failure_;
};

}  // namespace dravik
