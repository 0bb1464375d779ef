#pragma once
// The asynchronous runtime: one worker per core for commands and background
// tasks, and a growing pool for blocking work (files, images, keyring, processes).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace pixmora::app {

class ThreadPool {
 public:
  // `max_threads` threads at most; they start on demand and stay.
  ThreadPool(std::size_t max_threads, std::string name);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);
  void shutdown();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  std::string name_;
  bool stopping_ = false;
};

class Runtime {
 public:
  Runtime();
  explicit Runtime(std::size_t workers, std::size_t blocking_max = 512);

  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  void spawn_blocking(std::function<void()> task) { blocking_.post(std::move(task)); }

  // Runs `f` on the blocking pool and waits for its result.
  template <class F>
  auto blocking(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    blocking_.post([task] { (*task)(); });
    return fut.get();
  }

  void shutdown();

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace pixmora::app
