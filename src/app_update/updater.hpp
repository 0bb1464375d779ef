#pragma once
// The updater: one check of the feed, the download with its signature
// verified before anything else happens to it, and the install.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_update/minisign.hpp"
#include "app_update/release.hpp"
#include "app_update/result.hpp"

namespace pixmora::app_update {

inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::size_t kMaxPackageBytes = 512u << 20;  // held whole in memory

struct UpdaterConfig {
  std::string endpoint;  // with {{target}}, {{arch}} and {{current_version}}
  std::string public_key;
  std::string current_version;
  std::string product;  // what the package's trusted comment must name
  std::string target;
  std::string arch;
  std::filesystem::path installed;
  std::string program;
  std::string ca_file;
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds feed_timeout{120'000};
  std::chrono::milliseconds download_timeout{1'800'000};
  const std::atomic<bool>* stop = nullptr;
};

class Updater {
 public:
  // Fails when the key or the endpoint does not parse.
  static Result<Updater> create(UpdaterConfig config);

  // The endpoint with its placeholders filled.
  const std::string& url() const { return url_; }

  // Nothing when the feed answers 204 or offers no newer version.
  Result<std::optional<Offer>> check() const;
  // The package, verified against the key and the claims of its trusted comment.
  Result<std::vector<std::uint8_t>> download(const Offer& offer) const;
  Status install(const std::vector<std::uint8_t>& package) const;

 private:
  Updater(UpdaterConfig config, minisign::PublicKey key, Version running, std::string url)
      : config_(std::move(config)), key_(key), running_(std::move(running)), url_(std::move(url)) {}
  UpdaterConfig config_;
  minisign::PublicKey key_;
  Version running_;
  std::string url_;
};

}  // namespace pixmora::app_update
