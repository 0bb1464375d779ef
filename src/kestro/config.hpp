#pragma once
// Where Kestro lives and how time passes for its requests: the API origin, the
// one media host, an extra CA to trust, a scale for every timeout, and the
// clock and sleeper. The shell reads it from the environment; tests set it
// in-process:
//
//   kestro::KestroConfig c = kestro::config_from_environment();
//   c.api_origin = fake.origin();
//   c.media_origin = *kestro::MediaOrigin::parse(fake.media_origin());
//   c.ca_file = fake.ca_file();
//   kestro::testing::set_config(c);
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pixmora::kestro {

inline constexpr std::string_view kOriginSetting = "PIXMORA_KESTRO_ORIGIN";
inline constexpr std::string_view kMediaOriginSetting = "PIXMORA_KESTRO_MEDIA_ORIGIN";
inline constexpr std::string_view kCaFileSetting = "PIXMORA_KESTRO_CA_FILE";
inline constexpr std::string_view kDefaultMediaOrigin = "https://media.kestro.quarn.se";

// The media host as the gate compares it: always https; no port in the product.
struct MediaOrigin {
  std::string host;                  // lower case
  std::optional<std::uint16_t> port;  // none: the scheme's default

  // "https://" + host, and ":" + port when there is one.
  std::string text() const;
  // An https origin without path, query, user info or fragment; 443 counts as no port.
  static std::optional<MediaOrigin> parse(std::string_view text);
  friend bool operator==(const MediaOrigin&, const MediaOrigin&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole Unix seconds by the wall clock; 0 before 1970.
  virtual std::int64_t unix_seconds() = 0;
  // A clock that never goes back, for measuring spans.
  virtual std::chrono::nanoseconds monotonic() = 0;
};

using Sleeper = std::function<void(std::chrono::nanoseconds)>;

struct KestroConfig {
  std::string api_origin;  // no trailing "/"
  MediaOrigin media_origin;
  // A PEM file of certificates trusted besides the system's; empty: none.
  std::string ca_file;
  // Multiplies every connect and request timeout (tests shorten them).
  double timeout_scale = 1.0;
  std::shared_ptr<Clock> clock;  // never null in a config handed out
  Sleeper sleeper;               // never empty in a config handed out
};

// The built-in values overridden by the settings; a media origin that is not
// an https origin is ignored in favour of the built-in one.
KestroConfig config_from_environment();

// The configuration in force: the one a test set, else the environment's.
KestroConfig config();

// A timeout after the scale, never below one millisecond.
std::chrono::milliseconds scaled(std::chrono::milliseconds timeout);

std::shared_ptr<Clock> system_clock();
void real_sleep(std::chrono::nanoseconds span);

namespace testing {
// Replaces the configuration until reset with nullopt. Empty clock or
// sleeper members mean the real ones.
void set_config(std::optional<KestroConfig> config);
}  // namespace testing

}  // namespace pixmora::kestro
