/*
 * Reads an opened file into a reusable buffer, growing it if the file turns out longer than
 * expected. The buffer goes back into `out` on each return, but the size is set only on Ok, so
 * after a failure view() is empty.
 */
#include "library/templates/file_bytes.hpp"

#include <algorithm>
#include <cstring>

namespace pixmora::templates {

ReadStatus read_opened(const project::io::File& file, std::uint64_t expected, std::uint64_t limit, FileBytes& out) {
  // Never more than limit + 1 bytes; one byte beyond what fstat gave, so a
  // file that grew meanwhile is noticed.
  const std::uint64_t most = limit + 1;
  // The spare byte saves a regrowth: for 100 expected bytes, 101 are allocated, and the read at
  // offset 100 returns 0 and ends the loop.
  std::uint64_t capacity = std::min(expected, limit) + 1;
  std::unique_ptr<char[]> data;
  if (out.capacity_ >= capacity) {
    data = std::move(out.data_);
    capacity = out.capacity_;
  } else {
    // Freed before the larger one is allocated, so both never exist together.
    out.data_.reset();
    data = std::make_unique_for_overwrite<char[]>(capacity);
  }
  out.size_ = out.capacity_ = 0;
  auto keep_buffer = [&] {
    out.data_ = std::move(data);
    out.capacity_ = capacity;
  };
  std::uint64_t have = 0;
  for (;;) {
    std::uint64_t room = std::min(capacity, most);
    if (have == room) {
      if (have == most) break;
      std::uint64_t grown = std::min(capacity * 2, most);
      auto bigger = std::make_unique_for_overwrite<char[]>(grown);
      std::memcpy(bigger.get(), data.get(), have);
      data = std::move(bigger);
      capacity = grown;
      continue;
    }
    long long n = file.pread_some(data.get() + have, room - have, have);
    if (n < 0) {
      keep_buffer();
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    have += static_cast<std::uint64_t>(n);
  }
  keep_buffer();
  if (have > limit) return ReadStatus::TooLarge;
  out.size_ = have;
  return ReadStatus::Ok;
}

}  // namespace pixmora::templates
