#pragma once
// A finished post made into a Kestro social draft exactly once: the hand-off
// lookup answers a draft that exists; otherwise every file goes to the
// media library one by one, recorded in the draft's intent file as it
// finishes, and one request makes the draft. A repeated attempt sends no file
// and no draft twice.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"
#include "kestro/social/drafts.hpp"

namespace pixmora::kestro {

inline constexpr std::size_t kDraftFilesMax = 10;
inline constexpr std::chrono::seconds kDraftCreateTimeout{30};

struct DraftExtras {
  std::optional<std::string> alt_text, first_comment, cover_path;
  std::optional<bool> share_to_feed;
  std::optional<std::vector<std::string>> collaborators;
};
// camelCase members; null counts as absent, unknown members are ignored; a
// repeated member or a value of another type is "invalid_request".
Result<DraftExtras> read_draft_extras(const nlohmann::json& value);

struct DraftRequest {
  std::vector<std::string> paths;
  std::string title, caption;
  std::optional<std::string> format, project_id;
  std::optional<std::int64_t> project_revision;
  std::optional<std::string> client_handoff_id, workspace, account_id;
  DraftExtras extras;
};

// Each name trimmed and stripped of its leading "@"s; empty ones dropped.
std::vector<std::string> normalised_collaborators(const std::vector<std::string>& names);

Result<KsDraftResult> create_social_draft(const DraftRequest& request);

}  // namespace pixmora::kestro
