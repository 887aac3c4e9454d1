/*
 * Runs batches of items on threads that sleep between batches. runBatch() publishes a batch under
 * mutex_ and raises generation_; each worker in serve() sees the change, takes items in drain()
 * and reports through busy_, while the caller drains as worker 0 and waits.
 */
#include "base/worker_pool.h"

#include <system_error>
#include <utility>

namespace dravik {

WorkerPool::WorkerPool(int workers) {
  if (workers <= 0) workers = static_cast<int>(std::thread::hardware_concurrency());
  for (int w = 1; w < workers; ++w) {
    try {
      // The thread's number is its place in the batch; 0 stays with the caller.
      threads_.emplace_back([this, w] { serve(w); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started share the work
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::drain(int worker) {
  // Relaxed order is enough for handing out numbers: the batch itself was published under mutex_.
  for (int item; (item = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) {
    try {
      call_(context_, item, worker);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

void WorkerPool::serve(int worker) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    drain(worker);
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --busy_ == 0;
    }
    if (last) finished_.notify_one();
  }
}

void WorkerPool::runBatch(int count, Call call, void* context) {
  if (count <= 0) return;
  if (threads_.empty() || count == 1) {
    for (int item = 0; item < count; ++item) call(context, item, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    call_ = call;
    context_ = context;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    failure_ = nullptr;
    // Every thread has to check in, even when no item is left for it, so none can still be reading
    // the batch when the next one overwrites it.
    busy_ = static_cast<int>(threads_.size());
    ++generation_;
  }
  wake_.notify_all();
  drain(0);
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return busy_ == 0; });
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace dravik
