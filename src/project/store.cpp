/*
 * Keeps designs as "<id>.pixmora" files in one folder and works on them there: a sorted listing,
 * the state of a single design, retiring one, backing one up. An id passes valid_project_id before
 * it becomes part of a path, whether it comes from a caller or out of an archive. Nothing is
 * cached between calls: the file system holds the state, and cloud links are read afresh each
 * time. What killed saves left behind is swept by a job that start hands to the blocking pool.
 */
#include "project/store.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "context/asset_table.hpp"
#include "language/language.hpp"
#include "platform/paths.hpp"
#include "project/archive.hpp"
#include "project/cloud_link.hpp"
#include "project/parallel.hpp"
#include "project/safe_write.hpp"

namespace pixmora::project {

namespace {

constexpr std::uint64_t kDefaultSide = 1080;
constexpr std::size_t kBackupsKept = 5;

// The time is held beside the JSON so that the sort compares plain integers.
struct Listed {
  json summary;
  std::uint64_t updated_at = 0;
};

// Only the members the list shows are read, streamed within the document
// entry's limit: a crafted archive cannot make the listing build its text.
std::optional<Listed> summarise(const fs::path& folder, const fs::path& file) {
  auto doc = scan_design_file(file, kProjectLimits.document);
  if (!doc || !doc->is_object) return std::nullopt;
  // The id is the one written inside the document, not the file's stem, and the cloud link is
  // looked up by it next, so it must be valid first.
  if (!doc->id || !valid_project_id(*doc->id)) return std::nullopt;
  if (!doc->pages_is_array || doc->page_count == 0) return std::nullopt;

  json cloud = nullptr;
  // The outer test is for a failed read, the inner one for no link; both leave "cloud" null and
  // the design stays listed.
  if (auto link = read_project_sync_state(folder, *doc->id); link && *link) cloud = to_json(**link);
  std::uint64_t updated = modified_millis(file);
  // Width and height fall back separately: a first page with width 1920 and no height is listed as
  // 1920 x 1080.
  json s = {
      {"id", *doc->id},
      {"title", doc->title ? *doc->title : untitled_design()},
      {"kind", doc->kind ? *doc->kind : std::string("image")},
      {"pageCount", doc->page_count},
      {"width", doc->first_page.w.value_or(kDefaultSide)},
      {"height", doc->first_page.h.value_or(kDefaultSide)},
      {"path", path_text(file)},
      {"updatedAt", updated},
      {"cloud", cloud},
      {"reel", doc->reel_is_object},
  };
  return Listed{std::move(s), updated};
}

}  // namespace

// Explicit ranges keep the locale out of the test. With "." and "/" refused, an id can neither
// climb out of the folder nor add a level to the path.
bool valid_project_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Result<fs::path> app_data() {
  if (auto dir = platform::app_data_dir()) return *dir;
  return Error(kErrWrite);
}

Result<fs::path> projects_folder() {
  auto data = app_data();
  if (!data) return Error(data.error());
  return *data / "projects";
}

Result<std::string> app_projects_dir() {
  auto folder = projects_folder();
  if (!folder) return Error(folder.error());
  return path_text(*folder);
}

std::string untitled_design() {
  return language::current() == language::Lang::Sv ? "Namnlös design" : "Untitled design";
}

std::string path_text(const fs::path& path) { return context::to_valid_utf8(path.native()); }

std::uint64_t modified_millis(const fs::path& path) {
  auto st = io::stat_path(path);
  if (!st || st->st_mtim.tv_sec < 0) return 0;
  // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345. Times before 1970 have
  // returned already, as a negative second would wrap in the cast.
  return static_cast<std::uint64_t>(st->st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st->st_mtim.tv_nsec) / 1'000'000;
}

json list_projects_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // An error ends the walk without failing the listing: a missing folder gives an empty array.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".pixmora") files.push_back(p);
  }

  // One archive read per design, spread over a few threads. A file that
  // fails on the way (out of memory, say) is left out like any unreadable one.
  std::vector<std::optional<Listed>> found(files.size());
  // Each call writes only its own slot of a vector sized beforehand, so the threads need no lock.
  parallel_for(files.size(), 16, [&](std::size_t i) {
    try {
      found[i] = summarise(folder, files[i]);
    } catch (const std::exception&) {
      found[i].reset();
    }
  });

  std::vector<Listed> listed;
  for (auto& f : found)
    if (f) listed.push_back(std::move(*f));
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.updated_at > b.updated_at; });
  json out = json::array();
  for (auto& l : listed) out.push_back(std::move(l.summary));
  return out;
}

Result<json> local_project_state(std::string_view id) {
  auto folder = projects_folder();
  if (!folder) return Error(folder.error());
  if (!valid_project_id(id)) return Error(kErrInvalid);
  json cloud = nullptr;
  if (auto link = read_project_sync_state(*folder, id); link && *link) cloud = to_json(**link);

  fs::path file = *folder / (std::string(id) + ".pixmora");
  auto st = io::stat_path(file);
  if (!st) return json{{"path", nullptr}, {"stamp", nullptr}, {"unsynced", false}, {"cloud", cloud}};
  auto link_st = io::stat_path(*folder / (std::string(id) + ".sync.json"));
  // A design without a link file counts as unsynced. Otherwise seconds are compared first and
  // nanoseconds only on a tie, so equal times count as synced: 100 s 6 ns against 100 s 5 ns is
  // unsynced, 100 s 5 ns against the same is not.
  bool unsynced = !link_st || st->st_mtim.tv_sec > link_st->st_mtim.tv_sec ||
                  (st->st_mtim.tv_sec == link_st->st_mtim.tv_sec && st->st_mtim.tv_nsec > link_st->st_mtim.tv_nsec);
  // The same form write_project_checked compares with, so it can be handed back as the expected
  // stamp of a later save.
  auto stamp = file_stamp(file);
  return json{{"path", path_text(file)},
              {"stamp", stamp ? json(*stamp) : json(nullptr)},
              {"unsynced", unsynced},
              {"cloud", cloud}};
}

// The file is removed only once a synced copy lies in "recovery", so a failed copy leaves the
// design where it was. A design that is already gone counts as success, and the link file is not
// touched.
Status retire_local_project(std::string_view id) {
  if (!valid_project_id(id)) return Error(kErrInvalid);
  auto folder = projects_folder();
  if (!folder) return Error(folder.error());
  fs::path file = *folder / (std::string(id) + ".pixmora");
  auto kept = preserve_local_project(file);
  if (!kept) return Error(kept.error());
  if (!*kept) return done();
  int err = 0;
  if (!io::unlink(file, &err) && err != ENOENT) return Error(kErrWrite);
  return done();
}

Status backup_project_file(const fs::path& file, const fs::path& folder) {
  auto source = io::stat_path(file);
  if (!source) return done();
  if (!io::make_dirs(folder)) return Error(kErrWrite);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  char stamp[32];
  // Zero-padded to 15 digits so that sorting names as text also sorts them by time: 1700000000000
  // becomes "001700000000000". The sequence number after it separates backups made in the same
  // millisecond.
  std::snprintf(stamp, sizeof stamp, "%015lld", static_cast<long long>(std::max<long long>(ms, 0)));
  fs::path target = folder / (std::string(stamp) + "-" + std::to_string(next_sequence()) + ".pixmora");
  auto in = io::open_read(file);
  if (!in) return Error(kErrWrite);
  // The backup is as private as the file it keeps.
  if (Status copied = write_through_temp(target, [&](io::File& out) { return io::copy_all(*in, out); },
                                         source->st_mode);
      !copied)
    return Error(kErrWrite);

  std::vector<fs::path> backups;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error(kErrWrite);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Error(kErrWrite);
    if (it->path().extension() == ".pixmora") backups.push_back(it->path());
  }
  std::sort(backups.begin(), backups.end());
  // The oldest names come first. Adding on the left avoids an unsigned subtraction that would wrap
  // below five: with 7 backups indexes 0 and 1 go, with 3 none.
  for (std::size_t i = 0; i + kBackupsKept < backups.size(); ++i) io::unlink(backups[i]);
  return done();
}

// Files of processes still running are kept, so this can run while saves are under way.
void sweep_app_folders(const fs::path& data) {
  for (const char* sub : {"projects", "projects/recovery", "drafts", "work"}) sweep_leftovers(data / sub);
  for (const std::string& name : io::list_names(data / "backups")) sweep_leftovers(data / "backups" / name);
  if (auto dir = platform::private_temp_dir()) sweep_leftovers(*dir);
}

void start(app::App& app) {
  auto data = app_data();
  if (!data) return;
  // Captures only the folder: the sweep needs nothing of the App.
  app.runtime().spawn_blocking([folder = *data] { sweep_app_folders(folder); });
}

}  // namespace pixmora::project
