/*
 * Keeps user templates as one JSON file each and derives the summaries that a listing shows.
 * Listing reads the files in parallel batches, scans each text into an outline and takes name,
 * size, slots and thumbnail from it; saving parses the document in full because it must change the
 * title. A template's id is its file name without ".json", so reading and deleting check the id
 * before they build a path. Saving writes and syncs a temporary file first and only then claims a
 * free name by renaming it.
 */
#include "library/templates/templates.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "language/language.hpp"
#include "platform/paths.hpp"
#include "project/codec.hpp"
#include "project/file_io.hpp"
#include "project/parallel.hpp"
#include "project/safe_write.hpp"
#include "library/templates/file_bytes.hpp"

namespace pixmora::templates {

namespace io = project::io;

namespace {

// Enough names for every save one millisecond could hold.
constexpr int kMaxNameTries = 1000;

std::uint64_t millis_of(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
}

bool same_text(const Field& a, const Field& b) {
  if (!a.escaped && !b.escaped) return a.raw == b.raw;
  return a.text() == b.text();
}

// Reads one of the store's own files whole (links are followed: the folder is ours).
bool read_own(const fs::path& path, FileBytes& out, std::uint64_t* mtime = nullptr) {
  auto file = io::open_read(path);
  if (!file) return false;
  // The type is checked on the open descriptor, so the check and the read concern the same file
  // even if the path is replaced in between.
  auto st = io::stat_open(*file);
  if (!st || !S_ISREG(st->st_mode)) return false;
  if (mtime) *mtime = millis_of(st->st_mtim);
  return read_opened(*file, static_cast<std::uint64_t>(st->st_size), UINT64_MAX - 1, out) == ReadStatus::Ok;
}

}  // namespace

json to_json(const Summary& s) {
  return json{{"id", s.id},
              {"name", s.name},
              {"width", s.width},
              {"height", s.height},
              {"pageCount", s.page_count},
              {"imageSlots", s.image_slots},
              {"thumbnail", s.thumbnail ? json(*s.thumbnail) : json(nullptr)},
              {"updatedAt", s.updated_at},
              {"packName", s.pack_name ? json(*s.pack_name) : json(nullptr)}};
}

json to_json(const std::vector<Summary>& list) {
  json out = json::array();
  for (const auto& s : list) out.push_back(to_json(s));
  return out;
}

Result<fs::path> templates_dir() {
  auto data = platform::app_data_dir();
  if (!data) return Error(kErrStorage);
  return *data / "templates";
}

bool safe_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<std::uint64_t> now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  if (ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(ms);
}

std::size_t count_image_slots(const DocumentOutline& doc, std::string& buffer) {
  std::unordered_set<std::uint64_t> slots;
  for (const auto& page : doc.page_list) {
    if (!page.object || !page.canvas.is_string()) continue;
    // The slots of all pages go into one set, so a slot used on two pages counts once.
    if (auto facts = scan_page_canvas(page.canvas, buffer)) slots.insert(facts->slots.begin(), facts->slots.end());
  }
  return slots.size();
}

Summary summary_of(std::string id, const DocumentOutline& doc, std::size_t image_slots, std::uint64_t updated_at) {
  Summary s;
  s.id = std::move(id);
  s.updated_at = updated_at;
  s.image_slots = image_slots;
  // The first page whose id matches the document's active id supplies size and thumbnail; without
  // a match the first page does. With no page array, or an empty one, this stays null and the
  // summary keeps 1080 x 1080 and no thumbnail.
  const PageOutline* active = nullptr;
  if (doc.pages == DocumentOutline::Pages::Array && !doc.page_list.empty()) {
    if (doc.active_page_id.is_string()) {
      for (const auto& page : doc.page_list)
        if (page.object && page.id.is_string() && same_text(page.id, doc.active_page_id)) {
          active = &page;
          break;
        }
    }
    if (!active) active = &doc.page_list.front();
  }
  s.name = doc.title.is_string() ? doc.title.text() : std::string(kDefaultName);
  if (active && active->width.is_unsigned()) s.width = static_cast<std::uint32_t>(active->width.number);
  if (active && active->height.is_unsigned()) s.height = static_cast<std::uint32_t>(active->height.number);
  s.page_count = doc.pages == DocumentOutline::Pages::Array ? doc.page_list.size() : 1;
  if (active && active->thumbnail.is_string()) s.thumbnail = active->thumbnail.text();
  return s;
}

std::optional<Summary> summarize(std::string id, std::string_view document, std::uint64_t updated_at) {
  auto doc = scan_document(document);
  if (!doc) return std::nullopt;
  std::string buffer;
  std::size_t slots = count_image_slots(*doc, buffer);
  return summary_of(std::move(id), *doc, slots, updated_at);
}

void for_each_within(const std::vector<std::uint64_t>& sizes, std::uint64_t budget,
                     const std::function<void(std::size_t)>& fn) {
  std::size_t start = 0;
  while (start < sizes.size()) {
    // The first item joins its batch before the budget is looked at, so one larger than the budget
    // runs alone and the loop still advances. With a budget of 256 MiB, three sizes of 100 MiB
    // give a batch of two (200) and then a batch of one.
    std::size_t end = start + 1;
    std::uint64_t bytes = sizes[start];
    while (end < sizes.size() && bytes + sizes[end] <= budget) bytes += sizes[end++];
    project::parallel_for(end - start, 4, [&](std::size_t i) { fn(start + i); });
    start = end;
  }
}

std::optional<std::vector<Summary>> list_user_templates(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> paths;
  std::vector<std::uint64_t> sizes;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // The stem becomes the summary's id and ends up in JSON text, which has to be UTF-8, so other
    // names are passed over.
    if (path.extension() != ".json" || !project::valid_utf8(path.stem().native())) continue;
    std::error_code size_ec;
    std::uint64_t size = it->file_size(size_ec);
    paths.push_back(path);
    // The size only steers the batching; a file whose size cannot be read counts as 0 and is still
    // tried.
    sizes.push_back(size_ec ? 0 : size);
  }
  // Directory order is kept: each summary has its slot.
  std::vector<std::optional<Summary>> made(paths.size());
  // Each call writes only its own made[i], so the threads need no lock. A file that cannot be read
  // or scanned leaves its slot empty and drops out below.
  for_each_within(sizes, kParallelReadBudget, [&](std::size_t i) {
    FileBytes bytes;
    std::uint64_t mtime = 0;
    if (read_own(paths[i], bytes, &mtime)) made[i] = summarize(paths[i].stem().string(), bytes.view(), mtime);
  });
  std::vector<Summary> out;
  for (auto& s : made)
    if (s) out.push_back(std::move(*s));
  return out;
}

Result<std::string> read_user_template(const fs::path& dir, std::string_view id) {
  if (!safe_id(id)) return Error(kErrInvalid);
  FileBytes bytes;
  if (!read_own(dir / (std::string(id) + ".json"), bytes)) return Error(kErrMissing);
  if (!project::valid_utf8(bytes.view())) return Error(kErrMissing);
  return std::string(bytes.view());
}

Result<Summary> save_user_template(const Result<fs::path>& dir_result, std::string_view name, std::string_view document) {
  auto doc = parse_json(document, {.max_depth = kMaxJsonDepth, .refuse_duplicate_keys = false});
  if (!doc || !doc->is_object()) return Error(kErrInvalid);
  auto v = doc->find("v");
  // The type is tested before the value is taken, so a "v" that is a string or negative is refused
  // as invalid instead of throwing.
  if (v == doc->end() || !v->is_number_unsigned() || v->get<std::uint64_t>() != 2) return Error(kErrInvalid);
  auto pages = doc->find("pages");
  if (pages == doc->end() || !pages->is_array()) return Error(kErrInvalid);
  std::string_view trimmed = language::trim_white_space(name);
  if (trimmed.empty() || char_count(trimmed) > kMaxNameChars) return Error(kErrInvalid);
  (*doc)["title"] = std::string(trimmed);

  auto ms = now_millis();
  if (!ms || !dir_result) return Error(kErrStorage);
  const fs::path& dir = *dir_result;
  if (!io::make_dirs(dir)) return Error(kErrStorage);
  std::string text = doc->dump();
  doc.reset();

  // Written whole beside its final name, synced, then moved to the first
  // free "template-<ms>", "-2", "-3" … without ever replacing a template.
  std::string base = "template-" + std::to_string(*ms);
  auto temp = project::temporary_sibling(dir / (base + ".json"));
  if (!temp) return Error(kErrStorage);
  auto file = io::create_new(*temp, 0666);
  if (!file) return Error(kErrStorage);
  bool written = file->write_all(text.data(), text.size()) && file->sync();
  // close() stands first so that it runs even after a failed write. Its own failure counts too,
  // since a delayed write error can show up there.
  written = file->close() && written;
  if (!written) {
    io::unlink(*temp);
    return Error(kErrStorage);
  }
  std::string id;
  for (int n = 1;; ++n) {
    id = n == 1 ? base : base + "-" + std::to_string(n);
    // Names 1 to 1000 are tried; at n = 1001 the attempt counts as failed without a rename, which
    // ends the loop. A result that is neither Renamed nor Failed moves on to the next number.
    auto claimed = n > kMaxNameTries ? io::NoReplace::Failed : io::rename_noreplace(*temp, dir / (id + ".json"));
    if (claimed == io::NoReplace::Renamed) break;
    if (claimed == io::NoReplace::Failed) {
      io::unlink(*temp);
      return Error(kErrStorage);
    }
  }
  // The new name is an entry in the folder, so the folder is synced as well to keep it through a
  // power loss.
  io::sync_dir(dir);
  // This summary carries the time taken before the write, while a later listing uses the file's
  // modification time, so the two may differ slightly.
  auto summary = summarize(id, text, *ms);
  if (!summary) return Error(kErrStorage);  // never: the text was just made from a value
  return std::move(*summary);
}

Status delete_user_template(const fs::path& dir, std::string_view id) {
  if (!safe_id(id)) return Error(kErrInvalid);
  // A failed unlink is reported as missing whatever its cause, a lack of permission included.
  if (!io::unlink(dir / (std::string(id) + ".json"))) return Error(kErrMissing);
  return app::done();
}

void sort_newest_first(std::vector<Summary>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Summary& a, const Summary& b) { return a.updated_at > b.updated_at; });
}

}  // namespace pixmora::templates
