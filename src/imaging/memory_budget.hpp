#pragma once
// Memory that many workers draw from at once (batch export): each holds a
// lease for its file's bytes and pixels, and a lease that does not fit waits
// until others finish. The worker that has held its lease longest never
// waits, so the pool always moves; at most it runs over the budget alone
// with one image as large as the decoders allow.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

namespace pixmora::imaging {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t capacity) : capacity_(capacity) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::size_t capacity() const { return capacity_; }
  std::size_t peak() const;  // the most held at once

 private:
  friend class MemoryLease;
  std::uint64_t join();
  void grow(std::uint64_t holder, std::size_t bytes);
  void leave(std::uint64_t holder, std::size_t bytes);
  void give_back(std::size_t bytes);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t used_ = 0, peak_ = 0;
  std::uint64_t next_holder_ = 0;
  std::set<std::uint64_t> holders_;  // in the order they joined
};

// What one worker holds; all of it is given back when the lease ends.
class MemoryLease {
 public:
  explicit MemoryLease(MemoryBudget* budget) : budget_(budget) {}
  ~MemoryLease() { release(); }
  MemoryLease(const MemoryLease&) = delete;
  MemoryLease& operator=(const MemoryLease&) = delete;

  // Waits until `bytes` more fit beside what the others hold.
  void grow(std::size_t bytes);
  // Gives `bytes` back (no more than held).
  void shrink(std::size_t bytes);
  void release();
  std::size_t held() const { return held_; }

 private:
  MemoryBudget* budget_;
  std::uint64_t holder_ = 0;
  bool joined_ = false;
  std::size_t held_ = 0;
};

}  // namespace pixmora::imaging
