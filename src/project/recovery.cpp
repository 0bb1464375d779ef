/*
 * Stores, lists, reads back and deletes recovery drafts. A draft is an archive named after its id,
 * holding the design's text plus a small metadata entry; an older autosave, a single plain JSON
 * file, is served beside it under a fixed id. Both listings scan the design's text for a few
 * fields and build the same kind of record from them. Reading and clearing choose between the two
 * forms by the id, and other ids are validated before a path is made from them.
 */
#include "project/recovery.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <vector>

#include "app/cache_root.hpp"
#include "project/archive.hpp"
#include "project/codec.hpp"
#include "project/file_io.hpp"
#include "project/store.hpp"

namespace pixmora::project {

namespace {

// The metadata entry is a few short members; anything longer is not ours.
constexpr std::size_t kMaxMetaEntry = 64 * 1024;

json opt_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// Takes both integer forms the JSON library keeps, signed and unsigned. A negative number, a
// fraction or a float such as 5.0 gives nothing.
std::optional<std::uint64_t> non_negative(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// Absent sizes and those beyond 32 bits are reported as 0.
std::uint32_t side(const std::optional<std::uint64_t>& v) { return v && *v <= UINT32_MAX ? static_cast<std::uint32_t>(*v) : 0; }

// The fields of a design, with the page shown (the active one) looked up in
// a second pass once the first has found which page that is.
std::optional<DocumentFields> draft_fields(const std::function<std::optional<DocumentFields>(
                                               const std::optional<std::string>&)>& scan) {
  // The active page's id may come after the pages in the text, so one pass cannot be sure to know
  // which page to measure. `scan` must therefore start from the beginning at each call.
  auto fields = scan(std::nullopt);
  if (!fields || !fields->is_object || !fields->active_page_id || !fields->pages_is_array || fields->page_count == 0)
    return fields;
  auto again = scan(fields->active_page_id);
  // The source can fail or change between the passes; the draft is then dropped instead of mixing
  // results from both.
  if (!again) return std::nullopt;
  return again;
}

// list_drafts gets the id back from the file's stem, so the name must stay the id plus this
// extension.
fs::path draft_file(const fs::path& folder, std::string_view id) { return folder / (std::string(id) + ".pixmora"); }

}  // namespace

// Absent members are written as null, which recovery_meta_from reads back as absent. The strings
// go through dump() for quoting and escaping, which throws on text that is not UTF-8.
std::string serialise(const RecoveryMeta& m) {
  return "{\"savedAt\":" + std::to_string(m.saved_at) + ",\"projectPath\":" + opt_text(m.project_path).dump() +
         ",\"baseStamp\":" + opt_text(m.base_stamp).dump() + ",\"reason\":" + opt_text(m.reason).dump() + "}";
}

// Only "savedAt" is required. The other members may be missing or null, but one of another type
// rejects the whole record.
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
  return write_archive(json_text, draft_file(folder, id), {{std::string(kRecoveryEntry), serialise(meta)}},
                       kDraftLimits);
}

json recovery_info(std::string_view id, const DocumentFields& doc, const RecoveryMeta& meta, bool legacy) {
  // The shown page: the active one, else the first; without pages the document's own size.
  DocSize size;
  // An active id that matches no page falls back to the first page's size.
  if (doc.is_object && doc.pages_is_array && doc.page_count > 0) size = doc.active_found ? doc.active_page : doc.first_page;
  else if (doc.is_object) size = doc.root_doc;
  // Without a pages array the design counts as one page, while an empty array gives a count of 0.
  return {
      {"id", id},
      {"title", doc.title ? *doc.title : untitled_design()},
      {"savedAt", meta.saved_at},
      {"docW", side(size.w)},
      {"docH", side(size.h)},
      {"pageCount", doc.is_object && doc.pages_is_array ? doc.page_count : std::uint64_t(1)},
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
  std::error_code ec;
  // A folder that is missing or unreadable sets the error code at once, and the result is an empty
  // list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string stem = p.stem().native();
    // The stem ends up as the id in the JSON, hence the UTF-8 check along with the id check.
    if (p.extension() != ".pixmora" || !valid_utf8(stem) || !valid_project_id(stem)) continue;
    try {
      auto file = io::open_read(p);
      if (!file) continue;
      auto archive = Archive::from_file(std::move(*file));
      if (!archive) continue;
      // The defaults stay when the metadata entry is absent, too long or malformed: parse is told
      // not to throw, and its discarded value is not an object. Such a draft is still listed, with
      // a saved time of 0 that sorts it behind the dated ones.
      RecoveryMeta meta;
      std::string_view entry;
      if (archive->read(kRecoveryEntry, kMaxMetaEntry, entry) == Archive::Entry::Ok)
        meta = recovery_meta_from(json::parse(entry, nullptr, false)).value_or(RecoveryMeta{});
      auto doc = draft_fields([&](const std::optional<std::string>& active) {
        return scan_document_entry(*archive, kDraftLimits.document, active);
      });
      if (!doc) continue;
      found.push_back({recovery_info(stem, *doc, meta, false), meta.saved_at});
    } catch (const std::exception&) {
      // Out of memory over one draft: it is left out like an unreadable one.
    }
  }
  // Newest first; drafts with equal times keep the order in which the folder listed them.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.saved_at > b.saved_at; });
  json out = json::array();
  for (auto& f : found) out.push_back(std::move(f.info));
  return out;
}

// Only builds the path; whether a file is there shows when it is used.
Result<fs::path> legacy_autosave_path(app::App& app) {
  auto root = app::cache_root(app);
  if (auto* dir = std::get_if<fs::path>(&root)) return *dir / "autosave" / "document.json";
  return Error(kErrCache);
}

std::optional<json> legacy_autosave_info(const fs::path& path) {
  try {
    auto doc = draft_fields([&](const std::optional<std::string>& active) -> std::optional<DocumentFields> {
      // Opened anew for each pass, with `at` back at 0, so the second scan also sees the text from
      // its start.
      auto file = io::open_read(path);
      struct stat st {};
      if (!file || ::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
      std::uint64_t at = 0;
      return scan_document(
          [&](char* buf, std::size_t n) {
            // The count is passed on unchanged, since 0 for the end and -1 for failure already
            // mean the same to the scanner. Only a positive count moves the offset.
            long long got = file->pread_some(buf, n, at);
            if (got > 0) at += static_cast<std::uint64_t>(got);
            return got;
          },
          kDraftLimits.text, active);
    });
    if (!doc) return std::nullopt;
    RecoveryMeta meta;
    if (doc->is_object) {
      // This form has no metadata entry, so the time and project path come from the document
      // itself; the base stamp and reason stay unset.
      meta.saved_at = doc->saved_at.value_or(0);
      meta.project_path = doc->project_path;
    }
    return recovery_info(kLegacyAutosaveId, *doc, meta, true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Result<std::string> recovery_read(app::App& app, std::string_view id) {
  if (id == kLegacyAutosaveId) {
    auto path = legacy_autosave_path(app);
    if (!path) return Error(path.error());
    std::string text;
    // The page gets it as a JSON string, which must be UTF-8.
    if (io::read_whole(*path, kDraftLimits.text, text) != io::ReadStatus::Ok || !valid_utf8(text))
      return Error(kErrRead);
    return text;
  }
  // Comes after the comparison with the fixed id, which is thus accepted without having to pass as
  // a project id.
  if (!valid_project_id(id)) return Error(kErrInvalid);
  auto data = app_data();
  if (!data) return Error(data.error());
  return read_project(draft_file(*data / "drafts", id), true, kDraftLimits);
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
  // A file that is already gone counts as cleared, so clearing the same draft twice succeeds.
  if (!io::unlink(file, &err) && err != ENOENT) return Error(kErrWrite);
  return done();
}

}  // namespace pixmora::project
