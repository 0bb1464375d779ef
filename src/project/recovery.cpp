#include "project/recovery.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/cache_root.hpp"
#include "project/archive.hpp"
#include "project/codec.hpp"
#include "project/file_io.hpp"
#include "project/store.hpp"

namespace pixmora::project {

namespace {

constexpr std::size_t kMaxLegacyFile = std::size_t(256) << 20;

json opt_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

std::optional<std::uint64_t> non_negative(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::uint32_t side(const json& size, const char* key) {
  if (!size.is_object() || !size.contains(key)) return 0;
  auto v = non_negative(size[key]);
  return v && *v <= UINT32_MAX ? static_cast<std::uint32_t>(*v) : 0;
}

fs::path draft_file(const fs::path& folder, std::string_view id) { return folder / (std::string(id) + ".pixmora"); }

}  // namespace

std::string serialise(const RecoveryMeta& m) {
  return "{\"savedAt\":" + std::to_string(m.saved_at) + ",\"projectPath\":" + opt_text(m.project_path).dump() +
         ",\"baseStamp\":" + opt_text(m.base_stamp).dump() + ",\"reason\":" + opt_text(m.reason).dump() + "}";
}

std::optional<RecoveryMeta> recovery_meta_from(const json& record) {
  if (!record.is_object()) return std::nullopt;
  auto saved = record.find("savedAt");
  if (saved == record.end()) return std::nullopt;
  auto at = non_negative(*saved);
  if (!at) return std::nullopt;
  RecoveryMeta meta{*at, {}, {}, {}};
  for (auto [key, slot] : {std::pair{"projectPath", &meta.project_path}, std::pair{"baseStamp", &meta.base_stamp},
                           std::pair{"reason", &meta.reason}}) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *slot = it->get<std::string>();
  }
  return meta;
}

Status write_draft(const fs::path& folder, std::string_view id, std::string_view json_text, const RecoveryMeta& meta) {
  return write_archive(json_text, draft_file(folder, id), {{std::string(kRecoveryEntry), serialise(meta)}});
}

json recovery_info(std::string_view id, const json& doc, const RecoveryMeta& meta, bool legacy) {
  auto field = [&](const char* key) -> const json* {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(key);
    return it == doc.end() ? nullptr : &*it;
  };
  const json* pages = field("pages");
  const json* shown = nullptr;
  if (pages && pages->is_array() && !pages->empty()) {
    const json* active = field("activePageId");
    if (active && active->is_string()) {
      for (const auto& p : *pages)
        if (p.is_object() && p.contains("id") && p["id"] == *active) {
          shown = &p;
          break;
        }
    }
    if (!shown) shown = &(*pages)[0];
  }
  const json* size = nullptr;
  if (shown) {
    if (shown->is_object() && shown->contains("doc")) size = &(*shown)["doc"];
  } else {
    size = field("doc");
  }
  const json* title = field("title");
  static const json kNull = nullptr;
  return {
      {"id", id},
      {"title", title && title->is_string() ? *title : json(untitled_design())},
      {"savedAt", meta.saved_at},
      {"docW", side(size ? *size : kNull, "w")},
      {"docH", side(size ? *size : kNull, "h")},
      {"pageCount", pages && pages->is_array() ? pages->size() : std::size_t(1)},
      {"projectPath", opt_text(meta.project_path)},
      {"baseStamp", opt_text(meta.base_stamp)},
      {"reason", opt_text(meta.reason)},
      {"legacy", legacy},
  };
}

json list_drafts(const fs::path& folder) {
  struct Found {
    json info;
    std::uint64_t saved_at;
  };
  std::vector<Found> found;
  ReadLimits limits;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string stem = p.stem().native();
    if (p.extension() != ".pixmora" || !valid_utf8(stem) || !valid_project_id(stem)) continue;
    auto file = io::open_read(p);
    if (!file) continue;
    auto archive = Archive::from_file(std::move(*file));
    if (!archive) continue;
    RecoveryMeta meta;
    std::string_view entry;
    if (archive->read(kRecoveryEntry, limits.document, entry) == Archive::Entry::Ok)
      meta = recovery_meta_from(json::parse(entry, nullptr, false)).value_or(RecoveryMeta{});
    auto got = archive->read(kLinkedDocumentEntry, limits.document, entry);
    if (got == Archive::Entry::Absent) got = archive->read(kDocumentEntry, limits.document, entry);
    if (got != Archive::Entry::Ok) continue;
    json doc = json::parse(entry, nullptr, false);
    if (doc.is_discarded()) continue;
    found.push_back({recovery_info(stem, doc, meta, false), meta.saved_at});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.saved_at > b.saved_at; });
  json out = json::array();
  for (auto& f : found) out.push_back(std::move(f.info));
  return out;
}

Result<fs::path> legacy_autosave_path(app::App& app) {
  auto root = app::cache_root(app);
  if (auto* dir = std::get_if<fs::path>(&root)) return *dir / "autosave" / "document.json";
  return Error(kErrCache);
}

std::optional<json> legacy_autosave_info(const fs::path& path) {
  std::string text;
  if (io::read_whole(path, kMaxLegacyFile, text) != io::ReadStatus::Ok) return std::nullopt;
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  RecoveryMeta meta;
  if (doc.is_object()) {
    if (auto it = doc.find("savedAt"); it != doc.end()) meta.saved_at = non_negative(*it).value_or(0);
    if (auto it = doc.find("projectPath"); it != doc.end() && it->is_string()) meta.project_path = it->get<std::string>();
  }
  return recovery_info(kLegacyAutosaveId, doc, meta, true);
}

Result<std::string> recovery_read(app::App& app, std::string_view id) {
  if (id == kLegacyAutosaveId) {
    auto path = legacy_autosave_path(app);
    if (!path) return Error(path.error());
    std::string text;
    // The page gets it as a JSON string, which must be UTF-8.
    if (io::read_whole(*path, ReadLimits{}.text, text) != io::ReadStatus::Ok || !valid_utf8(text))
      return Error(kErrRead);
    return text;
  }
  if (!valid_project_id(id)) return Error(kErrInvalid);
  auto data = app_data();
  if (!data) return Error(data.error());
  return read_project(draft_file(*data / "drafts", id), true);
}

Status recovery_clear(app::App& app, std::string_view id) {
  fs::path file;
  if (id == kLegacyAutosaveId) {
    auto path = legacy_autosave_path(app);
    if (!path) return Error(path.error());
    file = *path;
  } else {
    if (!valid_project_id(id)) return Error(kErrInvalid);
    auto data = app_data();
    if (!data) return Error(data.error());
    file = draft_file(*data / "drafts", id);
  }
  int err = 0;
  if (!io::unlink(file, &err) && err != ENOENT) return Error(kErrWrite);
  return done();
}

}  // namespace pixmora::project
