#pragma once
// A large JSON argument reaches the shell as several IPC requests, one part
// each, so that no single request makes the web engine copy tens of megabytes
// on the main thread at once. The parts of one call carry the same call id and
// "k/n" in order; the last part's request is answered with the command's answer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixmora::app {

inline constexpr std::string_view kPartHeader = "x-pixmora-part";  // "k/n", 1 ≤ k ≤ n
inline constexpr std::string_view kCallHeader = "x-pixmora-call";  // the call's id

struct BodyPartLimits {
  std::size_t max_parts = 1024;                  // parts of one call
  std::uint64_t max_bytes = 2ull << 30;          // bytes of one call
  std::size_t max_calls = 8;                     // calls being assembled at once
  std::size_t max_id = 64;                       // characters of a call id
  std::chrono::seconds max_age{120};             // since a call's first part
};

// "k/n" with 1 ≤ k ≤ n; nothing for anything else.
std::optional<std::pair<std::size_t, std::size_t>> parse_part(std::string_view header);

class BodyParts {
 public:
  using Clock = std::chrono::steady_clock;
  explicit BodyParts(BodyPartLimits limits = {}) : limits_(limits) {}

  struct Added {
    std::optional<std::vector<std::uint8_t>> body;  // the whole body, once the last part is in
    std::optional<std::string> error;               // the part was refused; the call is dropped
  };
  // Adds part `index` of `count` of call `id` for the command `name`. Any thread.
  Added add(std::string_view id, std::string_view name, std::size_t index, std::size_t count,
            std::vector<std::uint8_t> bytes, Clock::time_point now = Clock::now());

  std::size_t pending() const;

 private:
  struct Call {
    std::string name;
    std::size_t count = 0, next = 1;
    std::vector<std::uint8_t> body;
    Clock::time_point started;
  };
  BodyPartLimits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, Call, std::less<>> calls_;
};

}  // namespace pixmora::app
