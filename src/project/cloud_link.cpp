/*
 * Keeps the link between a stored design and its cloud project in a small JSON file in the same
 * folder. Loading runs from the id check through a size-capped read and a check of the JSON types
 * to a check of the values; saving applies the same id and value checks before it replaces the
 * file.
 */
#include "project/cloud_link.hpp"

#include <cerrno>

#include "language/language.hpp"
#include "project/file_io.hpp"
#include "project/safe_write.hpp"
#include "project/store.hpp"

namespace pixmora::project {

namespace {

constexpr std::size_t kMaxLinkFile = 64 * 1024;

// Revision 0, which a fresh LocalCloudState holds, does not count as a link, nor does a workspace
// id of white space alone.
bool usable(const LocalCloudState& s) {
  return !language::trim_white_space(s.workspace_id).empty() && s.revision > 0;
}

fs::path link_file(const fs::path& folder, std::string_view id) { return folder / (std::string(id) + ".sync.json"); }

}  // namespace

nlohmann::json to_json(const LocalCloudState& s) {
  return {{"workspaceId", s.workspace_id}, {"revision", s.revision}, {"updatedAt", s.updated_at}};
}

// Joined by hand because nlohmann::json sorts object keys by default, which would put "revision"
// first; dump() still quotes and escapes the strings.
std::string serialise(const LocalCloudState& s) {
  return "{\"workspaceId\":" + nlohmann::json(s.workspace_id).dump() + ",\"revision\":" + std::to_string(s.revision) +
         ",\"updatedAt\":" + nlohmann::json(s.updated_at).dump() + "}";
}

std::optional<LocalCloudState> cloud_state_from(const nlohmann::json& record) {
  if (!record.is_object()) return std::nullopt;
  auto ws = record.find("workspaceId");
  auto rev = record.find("revision");
  auto at = record.find("updatedAt");
  if (ws == record.end() || !ws->is_string()) return std::nullopt;
  if (rev == record.end() || !rev->is_number_integer()) return std::nullopt;
  // Above INT64_MAX the get<std::int64_t>() below would not keep the value: 9223372036854775808
  // would turn negative.
  if (rev->is_number_unsigned() && rev->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
  if (at == record.end() || !at->is_string()) return std::nullopt;
  return LocalCloudState{ws->get<std::string>(), rev->get<std::int64_t>(), at->get<std::string>()};
}

Result<std::optional<LocalCloudState>> read_project_sync_state(const fs::path& folder, std::string_view id) {
  // The id becomes part of a file name, so it is checked before the path is built.
  if (!valid_project_id(id)) return Error(kErrInvalid);
  std::string text;
  int err = 0;
  switch (io::read_whole(link_file(folder, id), kMaxLinkFile, text, &err)) {
    case io::ReadStatus::Missing:
      // ENOENT alone means "not linked"; other failures are reported, so that an unreadable link
      // is not taken for none.
      if (err == ENOENT) return std::optional<LocalCloudState>();
      return Error(kErrRead);
    case io::ReadStatus::TooLarge: return Error(kErrRead);
    case io::ReadStatus::Ok: break;
  }
  // With exceptions off, broken JSON gives a discarded value, which is no object and so is refused
  // by cloud_state_from.
  auto state = cloud_state_from(nlohmann::json::parse(text, nullptr, false));
  if (!state) return Error(kErrRead);
  if (!usable(*state)) return Error(kErrInvalid);
  return std::optional<LocalCloudState>(std::move(*state));
}

Result<std::optional<LocalCloudState>> get_project_sync_state(app::App&, std::string_view id) {
  auto folder = projects_folder();
  if (!folder) return Error(folder.error());
  return read_project_sync_state(*folder, id);
}

Status save_project_sync_state(app::App&, std::string_view id, const LocalCloudState& state) {
  if (!valid_project_id(id) || !usable(state)) return Error(kErrInvalid);
  auto folder = projects_folder();
  if (!folder || !io::make_dirs(*folder)) return Error(kErrWrite);
  return write_file_atomic(link_file(*folder, id), serialise(state));
}

}  // namespace pixmora::project
