#include "base/parallel.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"

namespace dravik {

void forEachInParallel(int count, Log& log, const std::function<void(int, Log&)>& work) {
  if (count <= 0) return;
  const int threads = std::min<int>(count, static_cast<int>(std::thread::hardware_concurrency()));
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) work(i, log);
    return;
  }
  std::vector<LogCapture> logs(static_cast<size_t>(count));
  std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
  std::atomic<int> next{0};
  auto drain = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i, logs[i]);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (int t = 1; t < threads; ++t) helpers.emplace_back(drain);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share the work.
  }
  drain();
  for (std::thread& helper : helpers) helper.join();
  // The helpers allocated from malloc arenas of their own, whose freed blocks this thread never
  // reuses: without handing them back, loading a large model peaked about 10 % higher.
  ::malloc_trim(0);
  for (LogCapture& part : logs) part.replayInto(log);
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace dravik
