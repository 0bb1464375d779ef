#pragma once
// The updater's two GET requests over libcurl: a connect and a total time-out
// on each, a size cap, redirects only within the same origin, and a stop flag
// that aborts a transfer at once.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app_update/result.hpp"

namespace pixmora::app_update {

struct FetchOptions {
  std::string accept;
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds total_timeout{120'000};
  // Aborts when fewer than 1 KiB/s arrive over this long; zero: no such check.
  std::chrono::seconds stall_after{0};
  std::size_t max_bytes = 0;
  bool https_only = false;
  std::string ca_file;  // empty: the system's trust roots
  const std::atomic<bool>* stop = nullptr;
};

struct Fetched {
  long status = 0;
  std::string body;
};

struct Origin {
  std::string scheme, host, port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// Scheme, host and port (the scheme's default when absent); nothing when `url` does not parse.
std::optional<Origin> origin_of(std::string_view url);

Result<Fetched> fetch(const std::string& url, const FetchOptions& options);

}  // namespace pixmora::app_update
