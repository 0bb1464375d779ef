#pragma once
// The asynchronous runtime: one worker per core for commands and background
// tasks, a growing pool for blocking work (files, images, keyring, processes),
// one lane that runs the page's synchronous commands one after another, and the
// long-lived background threads of the subsystems. The runtime owns every
// thread it starts: at the end of the run it tells them to stop, wakes their
// waits and joins them before anything they use is destroyed.
#include <chrono>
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

using Deadline = std::chrono::steady_clock::time_point;

class ThreadPool {
 public:
  // `max_threads` threads at most; they start on demand and stay.
  ThreadPool(std::size_t max_threads, std::string name);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False when the pool is stopping: the task is dropped unrun.
  bool post(std::function<void()> task);
  // Takes no new tasks; the threads end once the queue is empty.
  void stop();
  // Stops and joins; true when every thread ended by `until`. Threads still
  // running then are let go: the caller must end the process at once.
  bool join_until(Deadline until);
  void shutdown();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable ended_cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;  // threads that have not left work() yet
  std::size_t max_threads_;
  std::string name_;
  bool stopping_ = false;
};

class Runtime {
 public:
  Runtime();
  explicit Runtime(std::size_t workers, std::size_t blocking_max = 512);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  void spawn_blocking(std::function<void()> task) { blocking_.post(std::move(task)); }
  // Tasks of the lane run one at a time, in the order they were given.
  void spawn_serial(std::function<void()> task) { lane_.post(std::move(task)); }

  // Runs `f` on the blocking pool and waits for its result; on the calling
  // thread once the pool has stopped taking work.
  template <class F>
  auto blocking(F&& f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    if (!blocking_.post([task] { (*task)(); })) (*task)();
    return fut.get();
  }

  // A thread of its own for work that lives as long as the run (a periodic
  // check, a watchdog). It must return soon after `stopping()` turns true;
  // `sleep_for` and `on_stop` are the ways to notice. Nothing starts once stopping.
  void spawn_thread(std::string name, std::function<void()> body);

  bool stopping() const;
  // Sleeps for `d` or until the runtime begins stopping; true when stopping.
  bool sleep_for(std::chrono::milliseconds d);
  // `hook` runs once when the runtime begins stopping (at once if it already
  // has): the way to cancel a wait that `sleep_for` cannot wake.
  void on_stop(std::function<void()> hook);
  // Raises the stop flag, wakes the sleepers and runs the stop hooks. Idempotent.
  void begin_stop();

  // The end of the run: stops, lets queued tasks finish and joins every thread
  // by `limit`. False when some thread was still running then; the process must
  // end at once without destroying what that thread may use.
  bool shutdown(std::chrono::milliseconds limit);
  // The same without a limit (tests, and the destructor).
  void shutdown();

 private:
  bool join_all(Deadline until);

  ThreadPool workers_;
  ThreadPool blocking_;
  ThreadPool lane_;

  mutable std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<std::function<void()>> stop_hooks_;

  struct Owned {
    std::thread thread;
    std::shared_ptr<bool> ended;  // guarded by stop_mutex_
  };
  std::vector<Owned> threads_;
  std::condition_variable thread_ended_cv_;
};

}  // namespace pixmora::app
