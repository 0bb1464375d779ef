#pragma once
// What the update feed says and what a signed package claims: semantic
// versions, the release manifest, and the trusted comment's fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_update/result.hpp"

namespace pixmora::app_update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};

// "1.2.3", "v1.2.3", "1.2.3-beta.2+build.5"; nothing when it is not a version.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: negative, zero or positive.
int compare(const Version& a, const Version& b);

struct Offer {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// A release manifest: {version, notes, pub_date, platforms: {"<target>-<arch>": {url, signature}}},
// or the single-platform form with url and signature at the top. Nothing when
// the version is not newer than `running`.
Result<std::optional<Offer>> read_manifest(std::string_view body, const Version& running, std::string_view platform);

// What a package must name in its signed trusted comment.
struct PackageIdentity {
  std::string product;
  std::string target;
  std::string arch;
  std::string version;  // the offered version
  Version running;
};

// The trusted comment is tab- or space-separated "name:value" fields
// ("timestamp:… file:… product:… target:… arch:… version:…").
Status check_claims(std::string_view trusted_comment, const PackageIdentity& expected);

}  // namespace pixmora::app_update
