/*
 * Keeps secrets in a map behind the same interface as the real keyrings. The interface methods
 * take the mutex, bump their counter and then act, while put and get reach the map without
 * touching counters or switches.
 */
#pragma once
// An in-memory keyring for tests: items, call counts and failure switches.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/keyring.hpp"

namespace pixmora::platform {

class MemoryKeyring final : public Keyring {
 public:
  KeyringRead read(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    // Counted before the switch is looked at, so a read that is made to fail still shows up in the
    // count.
    ++reads;
    if (fail_reads) return {KeyringRead::State::Failed, {}};
    auto it = items_.find(key(service, account));
    if (it == items_.end()) return {KeyringRead::State::Missing, {}};
    return {KeyringRead::State::Found, it->second};
  }
  bool write(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    ++writes;
    if (fail_writes) return false;
    items_[key(service, account)] = std::string(secret);
    return true;
  }
  bool remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    ++removes;
    // Neither failure switch applies here, and erasing an absent key is fine, so the result is
    // true either way.
    items_.erase(key(service, account));
    return true;
  }
  bool exists(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    ++probes;
    return items_.count(key(service, account)) > 0;
  }

  // Direct access for arranging and checking a test.
  void put(std::string_view service, std::string_view account, std::string_view secret) {
    std::lock_guard lock(mutex_);
    items_[key(service, account)] = std::string(secret);
  }
  std::optional<std::string> get(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(key(service, account));
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }

  // Switches and counters are atomic because a test may set or read them without the mutex while
  // other threads use the keyring.
  std::atomic<bool> fail_reads{false};
  std::atomic<bool> fail_writes{false};
  std::atomic<int> reads{0}, writes{0}, removes{0}, probes{0};

 private:
  // A pair keeps the two parts apart: "ab" with "c" and "a" with "bc" stay different items, which
  // joined text would confuse.
  static std::pair<std::string, std::string> key(std::string_view s, std::string_view a) {
    return {std::string(s), std::string(a)};
  }
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace pixmora::platform
