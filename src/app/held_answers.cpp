/*
 * Stores texts under random ids until they are taken once or grow too old. No timer runs: storing
 * and taking both sweep old entries under the lock first, so an expired text stays in memory, and
 * in the count, until the next such call.
 */
#include "app/held_answers.hpp"

#include <random>

namespace pixmora::app {

static std::string random_id() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;  // the kernel's random source
  std::string id;
  for (int i = 0; i < 8; ++i) {
    // Eight words of four bytes, two hex digits a byte, make an id of 64 characters.
    auto word = device();
    for (int k = 0; k < 4; ++k, word >>= 8) {
      id += kHex[(word >> 4) & 0xF];
      id += kHex[word & 0xF];
    }
  }
  return id;
}

void HeldAnswers::drop_expired(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();)
    it = now - it->second.at > keep_ ? entries_.erase(it) : std::next(it);
}

std::string HeldAnswers::hold(std::string text, Clock::time_point now) {
  std::string id = random_id();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  entries_.insert_or_assign(id, Entry{std::move(text), now});
  return id;
}

std::optional<std::string> HeldAnswers::take(std::string_view id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  drop_expired(now);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  // Moved out before the erase destroys the entry; a second take of the same id finds nothing.
  std::string text = std::move(it->second.text);
  entries_.erase(it);
  return text;
}

std::size_t HeldAnswers::held() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace pixmora::app
