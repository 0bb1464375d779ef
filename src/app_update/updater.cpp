/*
 * Ties the update steps together: create checks the configuration, check asks the feed for an
 * offer, download fetches and verifies its package, and install unpacks it. The caller carries the
 * Offer and then the bytes from one step to the next; the Updater keeps only its configuration,
 * key, running version and url, which these steps do not change.
 */
#include "app_update/updater.hpp"

#include "app_update/fetch.hpp"
#include "app_update/package.hpp"

namespace pixmora::app_update {

namespace {

// The search resumes after the inserted text, so a `to` that contains `from` cannot loop. `from`
// must not be empty, as it would match without end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

Result<Updater> Updater::create(UpdaterConfig config) {
  auto key = minisign::parse_public_key(config.public_key);
  if (!key) return key.failure();
  auto running = parse_version(config.current_version);
  if (!running) return Failure{"the running version \"" + config.current_version + "\" is not a version number"};
  std::string url = config.endpoint;
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  replace_all(url, "{{current_version}}", config.current_version);
  auto origin = origin_of(url);
  if (!origin || (origin->scheme != "https" && origin->scheme != "http"))
    return Failure{"the update address \"" + url + "\" cannot be parsed"};
  // `config` is moved only here, since the checks and messages above still read it.
  return Updater(std::move(config), *key, *running, std::move(url));
}

Result<std::optional<Offer>> Updater::check() const {
  FetchOptions o;
  o.accept = "application/json";
  o.connect_timeout = config_.connect_timeout;
  o.total_timeout = config_.feed_timeout;
  o.max_bytes = kMaxManifestBytes;
  o.ca_file = config_.ca_file;
  o.stop = config_.stop;
  auto answer = fetch(url_, o);
  if (!answer) return answer.failure();
  if (answer->status == 204) return std::optional<Offer>{};
  if (answer->status < 200 || answer->status >= 300)
    return Failure{"the update feed answered status " + std::to_string(answer->status)};
  return read_manifest(answer->body, running_, config_.target + "-" + config_.arch);
}

Result<std::vector<std::uint8_t>> Updater::download(const Offer& offer) const {
  // Read the signature first: a malformed one needs no download.
  auto sig = minisign::parse_signature(offer.signature);
  if (!sig) return sig.failure();
  FetchOptions o;
  o.accept = "application/octet-stream";
  o.connect_timeout = config_.connect_timeout;
  o.total_timeout = config_.download_timeout;
  o.stall_after = std::chrono::seconds(60);
  o.max_bytes = kMaxPackageBytes;
  o.https_only = true;
  o.ca_file = config_.ca_file;
  o.stop = config_.stop;
  auto answer = fetch(offer.url, o);
  if (!answer) return answer.failure();
  if (answer->status < 200 || answer->status >= 300)
    return Failure{"the update download answered status " + std::to_string(answer->status)};
  std::vector<std::uint8_t> bytes(answer->body.begin(), answer->body.end());
  // The claims are read only after verification has passed. The offer's version is among them, so
  // a valid package of another version than the one offered is refused.
  if (auto v = minisign::verify(key_, *sig, bytes); !v) return v.failure();
  PackageIdentity want{config_.product, config_.target, config_.arch, offer.version, running_};
  if (auto c = check_claims(sig->trusted_comment, want); !c) return c.failure();
  return bytes;
}

// Does not verify the bytes again, so pass only what download returned.
Status Updater::install(const std::vector<std::uint8_t>& package) const {
  return install_package(package, config_.installed, config_.program);
}

}  // namespace pixmora::app_update
