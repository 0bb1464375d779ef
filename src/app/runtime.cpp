#include "app/runtime.hpp"

#include <pthread.h>

namespace pixmora::app {

ThreadPool::ThreadPool(std::size_t max_threads, std::string name)
    : max_threads_(max_threads ? max_threads : 1), name_(std::move(name)) {}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  // A task nobody idle can take gets a new thread, up to the limit.
  if (tasks_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { work(); });
    pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
  }
  cv_.notify_one();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping with nothing left
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void ThreadPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

static std::size_t core_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 4;
}

Runtime::Runtime() : Runtime(core_count()) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking_max)
    : workers_(workers, "pixmora-worker"), blocking_(blocking_max, "pixmora-block") {}

void Runtime::shutdown() {
  workers_.shutdown();
  blocking_.shutdown();
}

}  // namespace pixmora::app
