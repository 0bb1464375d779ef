#pragma once
// Large answers to script-message calls wait here until the page fetches them
// through the ipc scheme: the message channel makes its reply into script
// values on the shell's main thread, and tens of megabytes would hold the
// window up there. Each answer is fetched once, by its unguessable id.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pixmora::app {

// The ipc name the page fetches a held answer under: this prefix and the id.
inline constexpr std::string_view kHeldAnswerPrefix = "answer/";

class HeldAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  // An answer nobody fetched (the page went away) is dropped after `keep`.
  explicit HeldAnswers(std::chrono::milliseconds keep = std::chrono::minutes(2)) : keep_(keep) {}

  // Keeps `text`; answers its id. Any thread.
  std::string hold(std::string text, Clock::time_point now = Clock::now());
  // The text held under `id`, which is let go; nothing for an unknown or expired id.
  std::optional<std::string> take(std::string_view id, Clock::time_point now = Clock::now());

  std::size_t held() const;

 private:
  struct Entry {
    std::string text;
    Clock::time_point at;
  };
  void drop_expired(Clock::time_point now);  // with the lock held

  std::chrono::milliseconds keep_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace pixmora::app
