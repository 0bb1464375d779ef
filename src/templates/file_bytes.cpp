/*
 * Reads an already opened file into memory through a growing buffer, going by the bytes that
 * arrive and not by the expected size, and fills `out` once the end is reached within the limit.
 */
#include "templates/file_bytes.hpp"

#include <algorithm>
#include <cstring>

namespace pixmora::templates {

ReadStatus read_opened(const project::io::File& file, std::uint64_t expected, std::uint64_t limit, FileBytes& out) {
  // One byte beyond what is expected, so a file that grew meanwhile is noticed.
  std::uint64_t capacity = std::min(expected, limit) + 1;
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  std::uint64_t have = 0;
  for (;;) {
    if (have == capacity) {
      if (have > limit) return ReadStatus::TooLarge;
      // Growth stops at limit + 1 bytes, enough to prove a file too large: expected 10 and limit
      // 100 give capacities 11, 22, 44, 88, 101.
      std::uint64_t grown = std::min(capacity * 2, limit + 1);
      auto bigger = std::make_unique_for_overwrite<char[]>(grown);
      std::memcpy(bigger.get(), data.get(), have);
      data = std::move(bigger);
      capacity = grown;
    }
    long long n = file.pread_some(data.get() + have, capacity - have, have);
    if (n < 0) return ReadStatus::Failed;
    if (n == 0) break;
    have += static_cast<std::uint64_t>(n);
  }
  if (have > limit) return ReadStatus::TooLarge;
  out.data_ = std::move(data);
  out.size_ = have;
  return ReadStatus::Ok;
}

}  // namespace pixmora::templates
