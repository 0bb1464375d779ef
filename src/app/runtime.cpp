/*
 * Runs queued tasks on thread pools that grow on demand, and tracks single-purpose threads beside
 * them. Each pool guards its queue and counters with its own mutex; the runtime's stop flag, hooks
 * and own threads share another. Stopping raises the flag, wakes sleepers and runs the hooks, and
 * only then are the lane, the workers, the blocking pool and the own threads joined, all against
 * one deadline.
 */
#include "app/runtime.hpp"

#include <pthread.h>

namespace pixmora::app {

namespace {

void name_thread(std::thread& t, const std::string& name) {
  // Linux refuses names longer than 15 characters, so longer ones are cut.
  pthread_setname_np(t.native_handle(), name.substr(0, 15).c_str());
}

}  // namespace

// A limit of zero becomes one, or posted tasks would never find a thread.
ThreadPool::ThreadPool(std::size_t max_threads, std::string name)
    : max_threads_(max_threads ? max_threads : 1), name_(std::move(name)) {}

ThreadPool::~ThreadPool() { shutdown(); }

bool ThreadPool::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  tasks_.push_back(std::move(task));
  // A task nobody idle can take gets a new thread, up to the limit.
  if (tasks_.size() > idle_ && threads_.size() < max_threads_) {
    // Two queued tasks and one idle thread give 2 > 1 and start another. The thread is counted
    // here, not in work(), so a join that begins before it first runs still waits for it.
    ++running_;
    threads_.emplace_back([this] { work(); });
    name_thread(threads_.back(), name_);
  }
  cv_.notify_one();
  return true;
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) break;  // stopping with nothing left
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    // Runs without the lock, so a task may post to its own pool. An exception leaving it would end
    // the process.
    task();
    task = nullptr;  // what the task holds goes before the thread counts as ended
    lock.lock();
  }
  --running_;
  ended_cv_.notify_all();
}

void ThreadPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
}

bool ThreadPool::join_until(Deadline until) {
  stop();
  std::vector<std::thread> threads;
  bool all_ended;
  {
    std::unique_lock lock(mutex_);
    auto ended = [this] { return running_ == 0; };
    // The unlimited case waits without a time, as converting the largest time point between clocks
    // could overflow.
    if (until == Deadline::max()) {
      ended_cv_.wait(lock, ended);
      all_ended = true;
    } else {
      all_ended = ended_cv_.wait_until(lock, until, ended);
    }
    // Taking the list lets a later call, such as the destructor's, find no thread to join twice.
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    if (all_ended) t.join();
    else t.detach();
  }
  return all_ended;
}

void ThreadPool::shutdown() { join_until(Deadline::max()); }

static std::size_t core_count() {
  // Zero means the count is unknown; four threads are used then.
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 4;
}

Runtime::Runtime() : Runtime(core_count()) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking_max)
    : workers_(workers, "pixmora-worker"), blocking_(blocking_max, "pixmora-block"), lane_(1, "pixmora-lane") {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn_thread(std::string name, std::function<void()> body) {
  // Held until the thread is listed, so no stop can slip in between the check and the listing.
  std::lock_guard lock(stop_mutex_);
  if (stopping_) return;
  auto ended = std::make_shared<bool>(false);
  std::thread t([this, ended, body = std::move(body)]() mutable {
    body();
    // What the body holds is destroyed before the thread counts as ended, and outside the lock, so
    // destructors may still call the runtime.
    body = nullptr;
    std::lock_guard done(stop_mutex_);
    *ended = true;
    thread_ended_cv_.notify_all();
  });
  name_thread(t, name);
  threads_.push_back({std::move(t), std::move(ended)});
}

bool Runtime::stopping() const {
  std::lock_guard lock(stop_mutex_);
  return stopping_;
}

bool Runtime::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(stop_mutex_);
  return stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

void Runtime::on_stop(std::function<void()> hook) {
  {
    std::lock_guard lock(stop_mutex_);
    if (!stopping_) {
      stop_hooks_.push_back(std::move(hook));
      return;
    }
  }
  // Called without the lock, on the caller's thread.
  hook();
}

void Runtime::begin_stop() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(stop_mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Swapped out to run unlocked: a hook that asks stopping() would otherwise deadlock.
    hooks.swap(stop_hooks_);
  }
  stop_cv_.notify_all();
  for (auto& hook : hooks) hook();
}

bool Runtime::join_all(Deadline until) {
  // Commands first: they may still hand work to the blocking pool, which then runs it inline.
  bool ok = lane_.join_until(until);
  // The join stands left of && so that an earlier timeout does not skip it.
  ok = workers_.join_until(until) && ok;
  ok = blocking_.join_until(until) && ok;
  std::vector<Owned> threads;
  {
    std::unique_lock lock(stop_mutex_);
    auto all_ended = [this] {
      for (const auto& t : threads_)
        if (!*t.ended) return false;
      return true;
    };
    bool ended = true;
    if (until == Deadline::max()) thread_ended_cv_.wait(lock, all_ended);
    else ended = thread_ended_cv_.wait_until(lock, until, all_ended);
    ok = ended && ok;
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    // A late pool also makes this false, and then even threads that have ended are detached.
    if (ok) t.thread.join();
    else t.thread.detach();
  }
  return ok;
}

bool Runtime::shutdown(std::chrono::milliseconds limit) {
  begin_stop();
  return join_all(std::chrono::steady_clock::now() + limit);
}

void Runtime::shutdown() {
  begin_stop();
  join_all(Deadline::max());
}

}  // namespace pixmora::app
