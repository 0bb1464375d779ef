/*
 * Settles which origins, CA file, timeout scale, clock and sleeper the Kestro requests use.
 * config() hands out a copy of the override placed by testing::set_config(), and without one
 * builds a fresh configuration from the environment on each call. Both ways pass through
 * complete(), which fills in the clock and sleeper and trims the API origin. The override is
 * shared between threads and guarded by g_mutex.
 */
#include "kestro/config.hpp"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "context/config.hpp"

namespace pixmora::kestro {

std::string MediaOrigin::text() const {
  std::string out = "https://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// After the scheme, "Media.Test:8443/" becomes host "media.test" and port 8443. One trailing slash
// is dropped; a second one, or a path, fails the character check on the host.
std::optional<MediaOrigin> MediaOrigin::parse(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (text.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) != kScheme[i]) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  MediaOrigin out;
  std::string_view host = rest;
  // A text with "]" is not split here, and its brackets then fail the host check, so IPv6 literals
  // are refused.
  if (auto colon = rest.rfind(':'); colon != std::string_view::npos && rest.find(']') == std::string_view::npos) {
    host = rest.substr(0, colon);
    std::string_view digits = rest.substr(colon + 1);
    // At most five digits keep value at 99999 or less, so it cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    // 443 is left out so that an explicit default port compares equal to no port.
    if (value != 443) out.port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.';
    if (!ok) return std::nullopt;  // no user info, path, query or fragment
    out.host += static_cast<char>(std::tolower(u));
  }
  return out;
}

namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t unix_seconds() override {
    auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return secs.count() < 0 ? 0 : secs.count();
  }
  std::chrono::nanoseconds monotonic() override { return std::chrono::steady_clock::now().time_since_epoch(); }
};

std::mutex g_mutex;
std::optional<KestroConfig> g_override;

std::string setting(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

void complete(KestroConfig& c) {
  if (!c.clock) c.clock = system_clock();
  if (!c.sleeper) c.sleeper = real_sleep;
  while (!c.api_origin.empty() && c.api_origin.back() == '/') c.api_origin.pop_back();
}

}  // namespace

std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

void real_sleep(std::chrono::nanoseconds span) {
  if (span.count() > 0) std::this_thread::sleep_for(span);
}

KestroConfig config_from_environment() {
  KestroConfig c;
  c.api_origin = setting(kOriginSetting);
  if (c.api_origin.empty()) c.api_origin = std::string(context::kDefaultKestroOrigin);
  auto media = MediaOrigin::parse(setting(kMediaOriginSetting));
  // The fallback is dereferenced without a test, so kDefaultMediaOrigin has to stay a text that
  // parse() accepts.
  c.media_origin = media ? *media : *MediaOrigin::parse(kDefaultMediaOrigin);
  c.ca_file = setting(kCaFileSetting);
  complete(c);
  return c;
}

KestroConfig config() {
  {
    std::lock_guard lock(g_mutex);
    if (g_override) return *g_override;
  }
  return config_from_environment();
}

std::chrono::milliseconds scaled(std::chrono::milliseconds timeout) {
  double scale = config().timeout_scale;
  // Written this way round, the test also catches NaN. With scale 0.01, 10000 ms becomes 100 ms,
  // while 20 ms would become 0 and is raised to 1, because curl does not read a zero timeout as a
  // very short one.
  if (!(scale > 0)) scale = 1.0;
  auto ms = static_cast<std::int64_t>(static_cast<double>(timeout.count()) * scale);
  return std::chrono::milliseconds(ms < 1 ? 1 : ms);
}

namespace testing {

void set_config(std::optional<KestroConfig> c) {
  // Completed before it is stored, so config() can hand out the override as it is.
  if (c) complete(*c);
  std::lock_guard lock(g_mutex);
  g_override = std::move(c);
}

}  // namespace testing

}  // namespace pixmora::kestro
