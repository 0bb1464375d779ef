/*
 * Installs template packs as folders below "packs" and serves their templates and fonts from
 * there. Both importing and reading go through read_manifest, whose name checks must pass before
 * any name in a manifest is joined to a path. An import checks and copies each file into a staging
 * folder, syncs the copies and renames the folder into place, so a pack appears complete or not at
 * all. Listing opens the installed files again and parses only those whose identity the summary
 * cache does not hold. The Store carries the limits, that cache and the set of problems already
 * logged from call to call.
 */
#include "library/templates/template_pack.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "language/language.hpp"
#include "project/codec.hpp"
#include "project/file_io.hpp"

namespace pixmora::template_pack {

namespace io = project::io;
using templates::DocumentOutline;
using templates::Field;
using templates::FileBytes;
using templates::ReadStatus;

// Keeps the staging names of one process apart. fetch_add returns the old value, so the first
// import gets 0 and the next gets 1.
std::atomic<std::uint64_t> SEQUENCE{0};

namespace {

inline constexpr std::string_view kManifestName = "manifest.json";
// import_pack builds names of the form prefix, process id, dash, counter, such as .import-4321-0,
// and remove_stale_staging parses them back. The two must change together.
inline constexpr std::string_view kStagingPrefix = ".import-";

// The sentence is fixed in the current UI language here, and callers further up pass it on as it
// is.
Error fail(Msg msg) { return Error(text(msg)); }

// ---- names -------------------------------------------------------------------

// The safe stem of `file` when it ends in `ending`.
bool safe_with(std::string_view file, std::string_view ending) {
  // The strict size comparison refuses a name that is nothing but the ending: ".json" has no stem
  // to check.
  return file.size() > ending.size() && file.ends_with(ending) &&
         safe(file.substr(0, file.size() - ending.size()));
}

// Endings are compared with their case, so "A.TTF" is refused. font_mime relies on this list being
// complete.
bool font_file_name(std::string_view file) {
  return safe_with(file, ".ttf") || safe_with(file, ".otf") || safe_with(file, ".woff2");
}

// The length and digit tests come first so that std::stoi can neither throw nor overflow. "400"
// passes, "bold" fails the digit test, and "1000" has only digits but falls outside 100 to 900.
bool font_weight(std::string_view w) {
  if (w.empty() || w.size() > 4 || !std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  int v = std::stoi(std::string(w));
  return v >= 100 && v <= 900;
}

// ---- fonts -------------------------------------------------------------------

std::uint32_t be16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }
// Each byte is widened before its shift; p[0] << 24 on a plain int would reach the sign bit for
// bytes from 0x80 up.
std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Checks bounds only: the 12-byte header, one 16-byte record per table, and the range each record
// points to. In a file of 100 bytes with 2 tables the directory ends at 44, which fits, but a
// record with offset 80 and length 30 ends at 110 and is refused.
bool sfnt_directory_fits(const unsigned char* p, std::uint64_t size) {
  if (size < 12) return false;
  std::uint32_t tables = be16(p + 4);
  // Must stay ahead of the loop, since it proves that every record read there lies inside the
  // buffer.
  if (tables == 0 || 12 + 16ull * tables > size) return false;
  for (std::uint32_t i = 0; i < tables; ++i) {
    const unsigned char* record = p + 12 + 16 * i;
    // Added in 64 bits, because in 32 bits offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10
    // and seem to fit.
    if (std::uint64_t{be32(record + 8)} + be32(record + 12) > size) return false;
  }
  return true;
}

// A UIntBase128 number of the WOFF2 table directory at `pos`.
bool base128(const unsigned char* p, std::uint64_t size, std::uint64_t& pos, std::uint32_t& out) {
  // Each byte adds seven bits, highest first, and a set top bit means another byte follows. 0x81
  // 0x00 gives 1, then 1 * 128 + 0 = 128. pos moves past the bytes read even when the result is
  // false.
  std::uint32_t v = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= size) return false;
    unsigned char b = p[pos++];
    if (i == 0 && b == 0x80) return false;  // a leading zero
    // If any of the top seven bits is already in use, the next shift would push it out of the
    // 32-bit value.
    if (v & 0xFE000000u) return false;
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      out = v;
      return true;
    }
  }
  // The fifth byte still announced another one, and the encoding allows no more than five.
  return false;
}

bool woff2_fits(const unsigned char* p, std::uint64_t size) {
  // The length stated in the header must equal the real size, so a file that was cut short or has
  // bytes appended is refused.
  if (size < 48 || be32(p + 8) != size) return false;
  std::uint32_t tables = be16(p + 12);
  if (tables == 0 || be16(p + 14) != 0) return false;
  // The offsets and lengths at 28 and 40 describe the optional metadata and private blocks; zero
  // for both means the block is absent.
  auto block_fits = [&](std::uint32_t offset, std::uint32_t length) {
    return (offset == 0 && length == 0) || std::uint64_t{offset} + length <= size;
  };
  if (!block_fits(be32(p + 28), be32(p + 32)) || !block_fits(be32(p + 40), be32(p + 44))) return false;
  std::uint64_t pos = 48;
  // Directory entries vary in length, so they have to be walked one by one to learn where the
  // directory ends.
  for (std::uint32_t t = 0; t < tables; ++t) {
    if (pos >= size) return false;
    unsigned char flags = p[pos++];
    unsigned tag = flags & 0x3F;
    // This may move pos past the end of the file. The base128 call below tests pos before it
    // reads, so the entry is refused there.
    if (tag == 63) pos += 4;  // an explicit tag
    std::uint32_t length = 0;
    if (!base128(p, size, pos, length)) return false;
    unsigned version = flags >> 6;
    bool transformed = (tag == 10 || tag == 11) ? version == 0 : version != 0;  // glyf and loca invert it
    // A transformed table carries a second length. Neither length is used; reading them only moves
    // pos to the next entry.
    if (transformed && !base128(p, size, pos, length)) return false;
  }
  // A directory ending at byte 80 with a compressed size of 1000 needs a file of at least 1080
  // bytes.
  return pos + be32(p + 20) <= size;  // the compressed tables follow the directory
}

// ---- files -------------------------------------------------------------------

struct Opened {
  // File and stat data travel together and come from the same open descriptor, so the size that
  // was checked, the cache key and the bytes read belong to one file even if the path is replaced
  // meanwhile.
  io::File file;
  struct stat info;
};

Result<Opened> open_limited(const fs::path& path, std::uint64_t limit) {
  int err = 0;
  auto file = io::open_untrusted(path, &err);
  // ELOOP: a link; ENXIO: a socket. Neither is a file of the pack.
  if (!file) return fail(err == ELOOP || err == ENXIO ? Msg::FileInvalid : Msg::FileUnreadable);
  auto st = io::stat_open(*file);
  if (!st) return fail(Msg::FileUnreadable);
  // A folder, device or pipe is refused here before anything is read. A file of exactly `limit`
  // bytes is still accepted.
  if (!S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) > limit) return fail(Msg::FileInvalid);
  return Opened{std::move(*file), *st};
}

// Reads into `bytes`, reusing its buffer.
Status read_opened_into(Opened& opened, std::uint64_t limit, FileBytes& bytes) {
  // The limit goes along a second time because a file can grow after its stat. Both places answer
  // an oversized file with FileInvalid.
  switch (templates::read_opened(opened.file, static_cast<std::uint64_t>(opened.info.st_size), limit, bytes)) {
    case ReadStatus::Ok: return app::done();
    case ReadStatus::TooLarge: return fail(Msg::FileInvalid);
    case ReadStatus::Failed: break;
  }
  return fail(Msg::FileUnreadable);
}

// Makes a new buffer for each call, which lets the parallel reads in summaries run without sharing
// one.
Result<FileBytes> read_opened_limited(Opened& opened, std::uint64_t limit) {
  FileBytes bytes;
  if (auto read = read_opened_into(opened, limit, bytes); !read) return Error(read.error());
  return bytes;
}

Status read_limited_into(const fs::path& path, std::uint64_t limit, FileBytes& bytes) {
  auto opened = open_limited(path, limit);
  if (!opened) return Error(opened.error());
  return read_opened_into(*opened, limit, bytes);
}

// The copies of one import. Each is handed to writeback as soon as it is
// written, and all are synced together before the final rename, so the
// disk works while the next file is checked.
class StagedCopies {
 public:
  // Any failure of this copy, now or when it is synced, gives `msg`.
  Result<SummaryCache::Key> add(const fs::path& path, std::string_view bytes, Msg msg) {
    auto file = io::create_new(path, 0600);
    if (!file || !file->write_all(bytes.data(), bytes.size())) return fail(msg);
    file->start_writeback(0, bytes.size());
    // The stat is taken after the write, so the key holds the final size and modification time.
    // The later rename of the folder does not alter them, and the key still matches the installed
    // file.
    auto st = io::stat_open(*file);
    if (!st) return fail(msg);
    // The file stays open until sync_all, so the manifest's caps on templates, fonts and licences
    // also bound how many descriptors one import holds.
    copies_.push_back({std::move(*file), msg});
    return SummaryCache::key_of(*st);
  }

  // Goes through the copies in the order they were added and stops at the first failure, answering
  // with the message stored for that file.
  Status sync_all() {
    for (auto& c : copies_) {
      // The result is kept rather than returned at once, so that the file is closed even when its
      // sync failed.
      bool ok = c.file.sync();
      if (!c.file.close() || !ok) return fail(c.msg);
    }
    return app::done();
  }

 private:
  struct Copy {
    io::File file;
    Msg msg;
  };
  std::vector<Copy> copies_;
};

// ---- the manifest ------------------------------------------------------------

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  // The pointer leads into `object` and lasts only as long as it does. A key whose value is JSON
  // null gives a pointer to that null, not nullptr.
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing key and a value of another type both give false and leave `out` as it was.
bool get_string(const nlohmann::json& object, std::string_view key, std::string& out) {
  const auto* v = member(object, key);
  if (!v || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// The manifest's fields with their JSON types; unknown keys are ignored.
std::optional<Manifest> manifest_fields(const nlohmann::json& doc) {
  // Only presence and type are settled in this function; names, ranges and duplicates are left to
  // read_manifest.
  if (!doc.is_object()) return std::nullopt;
  Manifest m;
  if (!get_string(doc, "format", m.format) || !get_string(doc, "id", m.id) || !get_string(doc, "name", m.name))
    return std::nullopt;
  const auto* version = member(doc, "version");
  // The JSON library stores -1 as signed and 1.0 as floating point, so both are refused. The upper
  // bound matters for the cast below: 4294967297 would otherwise narrow to 1.
  if (!version || !version->is_number_unsigned() || version->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
  m.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  const auto* list = member(doc, "templates");
  if (!list || !list->is_array()) return std::nullopt;
  for (const auto& e : *list) {
    Entry entry;
    if (!e.is_object() || !get_string(e, "id", entry.id) || !get_string(e, "file", entry.file)) return std::nullopt;
    m.templates.push_back(std::move(entry));
  }
  // A missing list means no fonts, but a list that is present must be an array, so null is
  // refused. The licences follow the same rule.
  if (const auto* fonts = member(doc, "fonts")) {
    if (!fonts->is_array()) return std::nullopt;
    for (const auto& f : *fonts) {
      PackFont font;
      if (!f.is_object() || !get_string(f, "file", font.file) || !get_string(f, "family", font.family) ||
          !get_string(f, "weight", font.weight) || !get_string(f, "style", font.style))
        return std::nullopt;
      m.fonts.push_back(std::move(font));
    }
  }
  if (const auto* licenses = member(doc, "licenses")) {
    if (!licenses->is_array()) return std::nullopt;
    for (const auto& l : *licenses) {
      if (!l.is_string()) return std::nullopt;
      m.licenses.push_back(l.get<std::string>());
    }
  }
  // Absent and null both leave the time unset. A pack may bring a value of its own, which
  // import_into replaces.
  if (const auto* at = member(doc, "importedAt"); at && !at->is_null()) {
    if (!at->is_number_unsigned()) return std::nullopt;
    m.imported_at = at->get<std::uint64_t>();
  }
  return m;
}

// ---- installed packs ---------------------------------------------------------

// Each folder of "packs" with a safe name, in directory order; links and
// dotted names (staging folders) are passed over.
void for_each_pack(const fs::path& templates_dir, const std::function<void(const std::string&, const fs::path&)>& fn) {
  std::error_code ec;
  fs::directory_iterator it(templates_dir / "packs", ec);
  // A "packs" folder that does not exist or cannot be opened counts as having no packs; callers
  // get no error.
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!safe(name)) continue;
    std::error_code type_ec;
    // symlink_status looks at the entry itself, so a link to a folder shows up as a link and is
    // skipped.
    auto status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_directory(status)) continue;
    fn(name, it->path());
  }
}

// A damaged pack is left out of listings; the reason is logged once.
void report(Store& store, const std::string& pack, const std::string& why) {
  // The key joins pack and reason, so a pack that fails for a new reason is logged again. The
  // reason is a UI sentence, hence a change of language also makes it new.
  if (store.reported.insert(pack + '\n' + why).second)
    std::fprintf(stderr, "[templates] the template pack \"%s\" is left out: %s\n", pack.c_str(), why.c_str());
}

std::string_view font_mime(std::string_view file) {
  if (file.ends_with(".woff2")) return "font/woff2";
  if (file.ends_with(".otf")) return "font/otf";
  // Only .ttf is left at this point, as read_manifest lets no other ending through.
  return "font/ttf";
}

// Removes staging folders of imports that can no longer finish: this
// process's (imports here run one at a time) and those of processes gone.
void remove_stale_staging(const fs::path& packs) {
  std::error_code ec;
  fs::directory_iterator it(packs, ec);
  if (ec) return;
  // Paths are collected first and removed after the loop, because it is unspecified whether a
  // directory iterator notices entries deleted while it runs.
  std::vector<fs::path> stale;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!name.starts_with(kStagingPrefix)) continue;
    std::string_view rest = std::string_view(name).substr(kStagingPrefix.size());
    auto dash = rest.find('-');
    long long pid = 0;
    // For .import-4321-7 the part before the dash is 4321. Any other character there sets pid to
    // -1, and the folder is left alone.
    for (char c : rest.substr(0, dash)) {
      if (c < '0' || c > '9' || pid > 1'000'000'000) {
        pid = -1;
        break;
      }
      pid = pid * 10 + (c - '0');
    }
    // Signal 0 only asks whether the process exists. Just ESRCH counts as gone: EPERM means it
    // runs under another user, and its folder must stay. The test for a positive pid matters
    // because kill treats zero and negative numbers as process groups.
    bool gone = pid > 0 && (pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH));
    if (gone) stale.push_back(it->path());
  }
  for (const auto& p : stale) fs::remove_all(p, ec);
}

}  // namespace

// ---- names and contents ---------------------------------------------------------

bool safe(std::string_view text) { return !text.empty() && text.size() <= kMaxSafeName && templates::safe_id(text); }

bool valid_family(std::string_view family) {
  // The character count is taken from the trimmed name, while the loop below walks the untrimmed
  // one, so a trailing newline is refused rather than ignored. The cap on raw bytes is applied
  // separately in read_manifest.
  std::string_view trimmed = language::trim_white_space(family);
  std::size_t chars = templates::char_count(trimmed);
  if (chars < 1 || chars > kMaxFamilyBytes) return false;
  for (std::size_t i = 0; i < family.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; without the
    // cast every non-ASCII name would be refused.
    auto c = static_cast<unsigned char>(family[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == ',' || c == ';' || c == '\\') return false;
    // U+0080 to U+009F
    if (c == 0xC2 && i + 1 < family.size() && static_cast<unsigned char>(family[i + 1]) <= 0x9F) return false;
  }
  return true;
}

bool font_content(std::string_view bytes) {
  if (bytes.size() < 4) return false;
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string_view sig = bytes.substr(0, 4);
  // The length 4 is given explicitly because the signature starts with a zero byte, where a view
  // made from a C string would end.
  if (sig == std::string_view("\x00\x01\x00\x00", 4) || sig == "OTTO") return sfnt_directory_fits(p, bytes.size());
  if (sig == "wOF2") return woff2_fits(p, bytes.size());
  return false;
}

Result<FileBytes> read_limited(const fs::path& path, std::uint64_t limit) {
  auto opened = open_limited(path, limit);
  if (!opened) return Error(opened.error());
  return read_opened_limited(*opened, limit);
}

std::string manifest_text(const Manifest& m) {
  nlohmann::ordered_json out;
  out["format"] = m.format;
  out["version"] = m.version;
  out["id"] = m.id;
  out["name"] = m.name;
  // Lists are created as arrays up front, so an empty one is written as [] and manifest_fields
  // accepts it when the pack is read back.
  out["templates"] = nlohmann::ordered_json::array();
  for (const auto& e : m.templates) out["templates"].push_back({{"id", e.id}, {"file", e.file}});
  out["fonts"] = nlohmann::ordered_json::array();
  for (const auto& f : m.fonts)
    out["fonts"].push_back({{"file", f.file}, {"family", f.family}, {"weight", f.weight}, {"style", f.style}});
  out["licenses"] = m.licenses;
  if (m.imported_at) out["importedAt"] = *m.imported_at;
  return out.dump();
}

// Used for the source at import and again for the installed copy at each listing or read, so
// whatever manifest_text writes must pass here. The order of the checks decides which message a
// manifest with several faults gets.
Result<Manifest> read_manifest(const fs::path& path, const Limits& limits) {
  auto bytes = read_limited(path, limits.manifest);
  if (!bytes) return Error(bytes.error());
  auto doc = templates::parse_json(bytes->view());
  if (!doc) return fail(Msg::InvalidPack);
  auto parsed = manifest_fields(*doc);
  if (!parsed) return fail(Msg::InvalidPack);
  Manifest& m = *parsed;
  // Trimming serves only the emptiness test; the length is counted on the full name, which is also
  // what gets stored.
  std::string_view name = language::trim_white_space(m.name);
  if (m.format != kFormat || m.version != kVersion || !safe(m.id) || name.empty() ||
      templates::char_count(m.name) > kMaxPackName || m.templates.empty() || m.templates.size() > kMaxTemplates)
    return fail(Msg::InvalidPack);

  // The manifest's own name is taken too: a template copied under it would be overwritten.
  std::set<std::string> files{std::string(kManifestName)};
  // File names share one set across templates, fonts and licences because all of them land in one
  // flat folder. Ids have to be unique among the templates alone, since read looks a template up
  // by its id.
  std::set<std::string> ids;
  for (const auto& e : m.templates) {
    if (!safe_with(e.file, ".json") || !safe(e.id) || !ids.insert(e.id).second || !files.insert(e.file).second)
      return fail(Msg::BadTemplateNames);
  }
  if (m.fonts.size() > kMaxFonts) return fail(Msg::TooManyFonts);
  for (const auto& f : m.fonts) {
    if (!font_file_name(f.file) || !files.insert(f.file).second || language::trim_white_space(f.family).empty() ||
        f.family.size() > kMaxFamilyBytes || (f.style != "normal" && f.style != "italic") || !font_weight(f.weight))
      return fail(Msg::BadFontEntry);
    // The family reaches the web view's font engine and its CSS.
    if (!valid_family(f.family)) return fail(Msg::BadFont);
  }
  if (m.licenses.size() > kMaxLicences) return fail(Msg::TooManyLicences);
  for (const auto& l : m.licenses)
    if (!safe_with(l, ".txt") || !files.insert(l).second) return fail(Msg::BadLicenceName);
  // m is a reference into `parsed`, so a plain return would copy the manifest.
  return std::move(m);
}

// The strict check for import. The summary it returns describes the content only; import_into
// fills in id, updated_at and pack_name.
Result<Summary> check_template(std::string_view bytes) {
  auto doc = templates::scan_document(bytes);
  if (!doc) return fail(Msg::TemplateNotJson);
  if (doc->pages != DocumentOutline::Pages::Array) return fail(Msg::NoPages);
  bool title_ok = false;
  if (doc->title.is_string()) {
    std::string title = doc->title.text();
    title_ok = !language::trim_white_space(title).empty() && templates::char_count(title) <= templates::kMaxNameChars;
  }
  if (!doc->v.is_unsigned() || doc->v.number != 2 || doc->page_list.empty() || doc->page_list.size() > kMaxPages ||
      !title_ok)
    return fail(Msg::BadTemplate);
  auto side_ok = [](const Field& f) { return f.is_unsigned() && f.number >= kMinPageSide && f.number <= kMaxPageSide; };
  std::unordered_set<std::string> ids;
  // Collected over the whole document, so a value found on several pages counts once: pages with
  // {1, 2} and {2, 3} give 3.
  std::unordered_set<std::uint64_t> slots;
  std::string buffer;
  for (const auto& page : doc->page_list) {
    if (!page.object || !page.id.is_string()) return fail(Msg::PageWithoutId);
    if (!ids.insert(page.id.text()).second) return fail(Msg::DuplicatePageIds);
    if (!side_ok(page.width) || !side_ok(page.height)) return fail(Msg::BadPageSize);
    if (!page.canvas.is_string()) return fail(Msg::NoCanvas);
    auto facts = templates::scan_page_canvas(page.canvas, buffer);
    if (!facts) return fail(Msg::BadCanvas);
    // Only the first part of the thumbnail text goes to embedded_image, so this judges how it
    // begins and not the image data after it.
    if (!facts->objects_array || !facts->resources_embedded || !page.thumbnail.is_string() ||
        !templates::embedded_image(page.thumbnail.text_prefix(24)))
      return fail(Msg::NotEmbedded);
    slots.insert(facts->slots.begin(), facts->slots.end());
  }
  // Has to follow the loop, because `ids` is complete only once every page has been seen.
  if (!doc->active_page_id.is_string() || !ids.contains(doc->active_page_id.text())) return fail(Msg::NoStartPage);
  return templates::summary_of({}, *doc, slots.size(), 0);
}

// ---- the summary cache --------------------------------------------------------

SummaryCache::Key SummaryCache::key_of(const struct stat& st) {
  // Device and inode tell which file it is, size and modification time whether it has changed. A
  // changed file therefore gets another key and misses the cache.
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The pointer leads into entries_ and does not outlast finish_listing, so callers copy the
// summary.
const Summary* SummaryCache::find(const Key& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

// Writes to next_, which find does not consult until finish_listing swaps it in.
void SummaryCache::keep(const Key& key, const Summary& summary) { next_.insert_or_assign(key, summary); }

// What the listing did not keep is dropped with the swap, so summaries of removed or changed files
// do not pile up.
void SummaryCache::finish_listing() {
  entries_.swap(next_);
  next_.clear();
}

// Goes straight into entries_, because the next listing has to find it there; in next_ it would be
// seen one listing too late.
void SummaryCache::put(const Key& key, Summary summary) { entries_.insert_or_assign(key, std::move(summary)); }

// ---- listing, reading and fonts ---------------------------------------------------

Result<std::vector<Summary>> summaries(const fs::path& pack, const Manifest& manifest, const Limits& limits,
                                       SummaryCache* cache) {
  // Every file is opened and examined first; those the cache does not know
  // are then read and summarised several at a time. A failure is the first
  // in manifest order, as if they had been read one by one.
  const std::size_t n = manifest.templates.size();
  std::vector<std::optional<Result<Opened>>> opened(n);
  std::vector<std::optional<Result<Summary>>> made(n);
  std::vector<std::size_t> misses;
  std::vector<std::uint64_t> miss_sizes;
  for (std::size_t i = 0; i < n; ++i) {
    opened[i] = open_limited(pack / manifest.templates[i].file, limits.template_file);
    // The later slots stay empty. The last loop returns at this index at the latest, so it never
    // looks into them, and a read failure at an earlier index still comes first.
    if (!*opened[i]) break;
    const Summary* hit = cache ? cache->find(SummaryCache::key_of((*opened[i])->info)) : nullptr;
    if (hit) {
      made[i] = *hit;
    } else {
      misses.push_back(i);
      miss_sizes.push_back(static_cast<std::uint64_t>((*opened[i])->info.st_size));
    }
  }
  // m counts within `misses`, not within the manifest: with misses {1, 4}, m = 1 stands for
  // template 4. Each call writes only its own slot of `made`, so no lock is needed.
  templates::for_each_within(miss_sizes, templates::kParallelReadBudget, [&](std::size_t m) {
    std::size_t i = misses[m];
    auto bytes = read_opened_limited(**opened[i], limits.template_file);
    if (!bytes) {
      made[i] = Error(bytes.error());
      return;
    }
    auto s = templates::summarize({}, bytes->view(), 0);
    made[i] = s ? Result<Summary>(std::move(*s)) : fail(Msg::InvalidTemplate);
  });
  std::vector<Summary> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (!*opened[i]) return Error(opened[i]->error());
    Result<Summary>& r = *made[i];
    if (!r) return Error(r.error());
    // Must come before the move and before id, time and pack name are set, so that the cache holds
    // only what follows from the file's bytes.
    if (cache) cache->keep(SummaryCache::key_of((*opened[i])->info), *r);
    Summary s = std::move(*r);
    const Entry& entry = manifest.templates[i];
    // read splits this id at the colons and takes the middle part as the folder name, which works
    // because import_pack names the folder after the manifest's id.
    s.id = std::string(templates::kPackPrefix) + manifest.id + ":" + entry.id;
    // Each template is one millisecond older than the one before it, so sorting newest first keeps
    // the manifest's order: 1000 gives 1000, 999, 998. The comparison stops the unsigned
    // subtraction from wrapping.
    s.updated_at = manifest.imported_at && *manifest.imported_at >= i ? *manifest.imported_at - i : 0;
    s.pack_name = manifest.name;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Summary> list(Store& store, const fs::path& templates_dir) {
  std::vector<Summary> out;
  for_each_pack(templates_dir, [&](const std::string& name, const fs::path& dir) {
    auto manifest = read_manifest(dir / kManifestName, store.limits);
    if (!manifest) return report(store, name, manifest.error());
    auto found = summaries(dir, *manifest, store.limits, &store.cache);
    if (!found) return report(store, name, found.error());
    // Added only once the whole pack has been summarised, so one bad template leaves out the
    // entire pack.
    for (auto& s : *found) out.push_back(std::move(s));
  });
  // Runs once, after the last pack; swapping between packs would lose the cached summaries of
  // those still to come.
  store.cache.finish_listing();
  return out;
}

Result<std::string> read(Store& store, const fs::path& templates_dir, std::string_view id) {
  std::vector<std::string_view> parts;
  // "pack:a:b" gives three parts. "pack:a" gives two and "pack:a:b:c" four, and both are refused
  // below, as is "pack::b", whose middle part is empty.
  for (std::size_t start = 0;;) {
    auto colon = id.find(':', start);
    parts.push_back(id.substr(start, colon == id.npos ? id.npos : colon - start));
    if (colon == id.npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3 || parts[0] != "pack" || !safe(parts[1]) || !safe(parts[2])) return fail(Msg::BadTemplateId);
  fs::path pack = templates_dir / "packs" / std::string(parts[1]);
  auto manifest = read_manifest(pack / kManifestName, store.limits);
  if (!manifest) return Error(manifest.error());
  auto entry = std::find_if(manifest->templates.begin(), manifest->templates.end(),
                            [&](const Entry& e) { return e.id == parts[2]; });
  if (entry == manifest->templates.end()) return fail(Msg::TemplateNotFound);
  auto bytes = read_limited(pack / entry->file, store.limits.template_file);
  if (!bytes) return Error(bytes.error());
  if (!project::valid_utf8(bytes->view())) return fail(Msg::TemplateUnreadable);
  return std::string(bytes->view());
}

std::optional<fs::path> pack_font_file(const fs::path& templates_dir, std::string_view family,
                                       std::string_view weight, std::string_view style) {
  std::optional<fs::path> found;
  for_each_pack(templates_dir, [&](const std::string&, const fs::path& dir) {
    // for_each_pack cannot be stopped early, so the remaining packs are passed over here and the
    // first match in directory order wins.
    if (found) return;
    auto manifest = read_manifest(dir / kManifestName);
    // There is no Store at hand to report to, so a damaged pack is skipped silently.
    if (!manifest) return;
    for (const auto& f : manifest->fonts)
      if (f.family == family && f.weight == weight && f.style == style) {
        found = dir / f.file;
        return;
      }
  });
  return found;
}

nlohmann::json to_json(const PrivateTemplateFont& font) {
  return {{"family", font.family}, {"weight", font.weight}, {"style", font.style}, {"src", font.src}};
}

std::vector<PrivateTemplateFont> private_fonts(Store& store, const fs::path& templates_dir) {
  std::vector<PrivateTemplateFont> out;
  for_each_pack(templates_dir, [&](const std::string& name, const fs::path& dir) {
    auto manifest = read_manifest(dir / kManifestName, store.limits);
    if (!manifest) return report(store, name, manifest.error());
    // Fonts are gathered per pack first, so a pack with one unreadable font file contributes none
    // of its fonts.
    std::vector<PrivateTemplateFont> fonts;
    for (const auto& f : manifest->fonts) {
      auto bytes = read_limited(dir / f.file, store.limits.font_file);
      if (!bytes) return report(store, name, bytes.error());
      std::string src = "data:" + std::string(font_mime(f.file)) + ";base64,";
      project::base64_append(src, bytes->view());
      fonts.push_back({f.family, f.weight, f.style, std::move(src)});
    }
    for (auto& font : fonts) out.push_back(std::move(font));
  });
  return out;
}

// ---- import ------------------------------------------------------------------

Result<std::vector<Summary>> import_into(const Manifest& manifest, const fs::path& source, const fs::path& staging,
                                         const fs::path& final_dir, Store& store) {
  // Expects `staging` to exist already. On failure it is left as it stands, and import_pack
  // removes it.
  const Limits& limits = store.limits;
  StagedCopies copies;
  FileBytes bytes;  // one buffer for every file
  std::vector<Summary> out;
  std::vector<SummaryCache::Key> keys;
  // Counts template bytes only. Fonts and licences are held by their limits per file and by the
  // manifest's caps on their number.
  std::uint64_t total = 0;
  for (const auto& entry : manifest.templates) {
    if (auto read = read_limited_into(source / entry.file, limits.template_file, bytes); !read)
      return Error(read.error());
    total += bytes.size();
    if (total > limits.pack_templates) return fail(Msg::PackTooLarge);
    auto checked = check_template(bytes.view());
    if (!checked) return Error(checked.error());
    // The summary comes from the very bytes copied, so they are not read back.
    auto key = copies.add(staging / entry.file, bytes.view(), Msg::TemplateNotSaved);
    if (!key) return Error(key.error());
    keys.push_back(*key);
    out.push_back(std::move(*checked));
  }
  for (const auto& font : manifest.fonts) {
    if (auto read = read_limited_into(source / font.file, limits.font_file, bytes); !read) return Error(read.error());
    if (!font_content(bytes.view())) return fail(Msg::BadFont);
    if (auto copied = copies.add(staging / font.file, bytes.view(), Msg::FontNotSaved); !copied)
      return Error(copied.error());
  }
  for (const auto& name : manifest.licenses) {
    if (auto read = read_limited_into(source / name, limits.licence_file, bytes); !read) return Error(read.error());
    if (!project::valid_utf8(bytes.view())) return fail(Msg::BadLicenceText);
    if (auto copied = copies.add(staging / name, bytes.view(), Msg::LicenceNotSaved); !copied)
      return Error(copied.error());
  }
  auto now = templates::now_millis();
  if (!now) return fail(Msg::BadClock);
  Manifest installed = manifest;
  // Replaces any time the source manifest carried, and later listings derive their updated_at
  // values from it.
  installed.imported_at = *now;
  if (auto written = copies.add(staging / kManifestName, manifest_text(installed), Msg::ManifestNotSaved); !written)
    return Error(written.error());
  // Must precede the rename; after a crash the pack could otherwise stand under its final name
  // with files whose contents never reached the disk.
  if (auto synced = copies.sync_all(); !synced) return Error(synced.error());
  io::sync_dir(staging);

  // Copied before ids and times are filled in, because the cache holds summaries without them.
  std::vector<Summary> generic = out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].id = std::string(templates::kPackPrefix) + manifest.id + ":" + manifest.templates[i].id;
    // Same formula as in summaries, with the time just written to the manifest, so a later listing
    // gives the same values.
    out[i].updated_at = *now >= i ? *now - i : 0;
    out[i].pack_name = manifest.name;
  }
  // The lstat in import_pack is only an early exit. This call decides, since another process may
  // have installed the same pack while the files were being copied.
  switch (io::rename_noreplace(staging, final_dir)) {
    case io::NoReplace::Renamed: break;
    case io::NoReplace::Exists: return fail(Msg::AlreadyInstalled);
    case io::NoReplace::Failed: return fail(Msg::NotAdded);
  }
  // The rename is an entry in the parent folder, which needs a sync of its own to survive a crash.
  io::sync_dir(final_dir.parent_path());
  // The first listing after the import need not parse the templates again.
  for (std::size_t i = 0; i < keys.size(); ++i) store.cache.put(keys[i], std::move(generic[i]));
  return out;
}

Result<std::vector<Summary>> import_pack(Store& store, const fs::path& templates_dir, const fs::path& path) {
  // Imports of this process run one at a time, so its own staging folders
  // found at the start of one are leftovers.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  std::error_code ec;
  // Accepts the pack's folder or the manifest itself. If the status query fails, the path is taken
  // as a file and read_manifest reports the problem.
  fs::path manifest_path = fs::is_directory(path, ec) ? path / kManifestName : path;
  auto manifest = read_manifest(manifest_path, store.limits);
  if (!manifest) return Error(manifest.error());
  fs::path source = manifest_path.parent_path();
  // A bare "manifest.json" has no parent part, so there is no folder from which to take the other
  // files.
  if (source.empty()) return fail(Msg::FolderMissing);
  fs::path packs = templates_dir / "packs";
  if (!io::make_dirs(packs)) return fail(Msg::LibraryUnavailable);
  // Has to run under the lock and before this import creates its folder, since anything carrying
  // this process's id is removed.
  remove_stale_staging(packs);
  fs::path final_dir = packs / manifest->id;
  struct stat existing {};
  // lstat does not follow links, so even a dangling link under this name counts as an existing
  // pack.
  if (::lstat(final_dir.c_str(), &existing) == 0) return fail(Msg::AlreadyInstalled);
  // Lies in the same folder as the target, so the final step is a plain rename and not a copy.
  fs::path staging = packs / (std::string(kStagingPrefix) + std::to_string(::getpid()) + "-" +
                              std::to_string(SEQUENCE.fetch_add(1)));
  if (!io::make_dir(staging, 0700)) return fail(Msg::NotPrepared);
  auto drop_staging = [&] { fs::remove_all(staging, ec); };
  // A mode given at creation can be cut down by the umask; setting it afterwards makes it exactly
  // 0700.
  if (!io::set_mode(staging, 0700)) {
    drop_staging();
    return fail(Msg::NotProtected);
  }
  auto installed = import_into(*manifest, source, staging, final_dir, store);
  // After a success there is nothing to remove, as the rename has already turned the staging
  // folder into the installed pack.
  if (!installed) drop_staging();
  return installed;
}

}  // namespace pixmora::template_pack
