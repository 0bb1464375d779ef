#pragma once
// Spreads independent pieces of one file operation over a few threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pixmora::project {

// Calls fn(i) for every i below n; `grain` items make one thread worthwhile.
// A piece that throws (out of memory, say) stops the others from taking new
// pieces, and the first exception is thrown again here once every thread has
// joined: no exception ever ends a helper thread, and so the process.
template <class F>
void parallel_for(std::size_t n, std::size_t grain, F&& fn) {
  std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  threads = std::min(threads, (n + grain - 1) / std::max<std::size_t>(grain, 1));
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failed_mutex;
  std::exception_ptr failed;
  auto work = [&]() noexcept {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    } catch (...) {
      next.store(n);
      std::lock_guard lock(failed_mutex);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::exception&) {
    // No more threads to be had: the ones started and this one share the rest.
  }
  work();
  for (auto& t : pool) t.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace pixmora::project
