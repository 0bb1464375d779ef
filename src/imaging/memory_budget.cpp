/*
 * Counts bytes against one capacity under a mutex and makes holders that do not fit wait on a
 * condition variable. A lease joins at its first non-zero grow and leaves on release. Shrinking or
 * releasing lowers the count and wakes the waiters.
 */
#include "imaging/memory_budget.hpp"

#include <algorithm>

namespace pixmora::imaging {

std::size_t MemoryBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

std::uint64_t MemoryBudget::join() {
  std::lock_guard lock(mutex_);
  // Numbers only go up, so the first element of the set is the eldest holder.
  const std::uint64_t holder = next_holder_++;
  holders_.insert(holder);
  return holder;
}

void MemoryBudget::grow(std::uint64_t holder, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // The eldest holder goes on whatever the others hold: someone always moves.
  freed_.wait(lock, [&] { return used_ + bytes <= capacity_ || *holders_.begin() == holder; });
  used_ += bytes;
  peak_ = std::max(peak_, used_);
}

void MemoryBudget::leave(std::uint64_t holder, std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= std::min(used_, bytes);
    holders_.erase(holder);
  }
  // Wakes all waiters: the one that has just become eldest may go on even if no bytes came free.
  freed_.notify_all();
}

void MemoryBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= std::min(used_, bytes);
  }
  freed_.notify_all();
}

void MemoryLease::shrink(std::size_t bytes) {
  if (!budget_ || !joined_) return;
  bytes = std::min(bytes, held_);
  budget_->give_back(bytes);
  held_ -= bytes;
}

void MemoryLease::grow(std::size_t bytes) {
  if (!budget_ || bytes == 0) return;
  if (!joined_) {
    holder_ = budget_->join();
    joined_ = true;
  }
  budget_->grow(holder_, bytes);
  held_ += bytes;
}

void MemoryLease::release() {
  if (!budget_ || !joined_) return;
  budget_->leave(holder_, held_);
  held_ = 0;
  joined_ = false;
}

}  // namespace pixmora::imaging
