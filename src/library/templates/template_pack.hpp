#pragma once
// Template packs: folders made outside the application with "manifest.json",
// templates, fonts and licence texts. Every file of a pack is hostile input:
// opened without following links or blocking on a FIFO, checked on its open
// descriptor, read to its limit + 1 bytes at most and parsed strictly. An
// import copies a pack into a private staging folder, syncs it and makes it
// appear whole with one rename; an installed pack is never replaced.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.hpp"
#include "library/templates/file_bytes.hpp"
#include "library/templates/messages.hpp"
#include "library/templates/templates.hpp"

namespace pixmora::template_pack {

namespace fs = std::filesystem;
using app::Error;
using app::Result;
using app::Status;
using templates::Summary;

inline constexpr std::string_view kFormat = "pixmora-template-pack";
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kMaxSafeName = 80;
inline constexpr std::size_t kMaxPackName = 120;
inline constexpr std::size_t kMaxFamilyBytes = 120;
inline constexpr std::size_t kMaxTemplates = 100;
inline constexpr std::size_t kMaxFonts = 32;
inline constexpr std::size_t kMaxLicences = 64;
inline constexpr std::size_t kMaxPages = 500;
inline constexpr std::uint64_t kMinPageSide = 8;
inline constexpr std::uint64_t kMaxPageSide = 8192;

// Byte limits; a test lowers them to reach the boundaries quickly.
struct Limits {
  std::uint64_t manifest = 1ull << 20;
  std::uint64_t template_file = 128ull << 20;
  std::uint64_t pack_templates = 1ull << 30;  // all template files of a pack together
  std::uint64_t font_file = 8ull << 20;
  std::uint64_t licence_file = 1ull << 20;
};

struct Entry {
  std::string id, file;
};

struct PackFont {
  std::string file, family, weight, style;
};

struct Manifest {
  std::string format;
  std::uint32_t version = 0;
  std::string id;
  std::string name;
  std::vector<Entry> templates;
  std::vector<PackFont> fonts;
  std::vector<std::string> licenses;
  std::optional<std::uint64_t> imported_at;
};

// The manifest as an installed pack keeps it: keys in their fixed order.
std::string manifest_text(const Manifest& m);

// 1 to 80 bytes of A-Z, a-z, 0-9, "-" and "_".
bool safe(std::string_view text);
// A family the web view may register: trimmed 1 to 120 characters, none of
// them a control character, a quote, a comma, a semicolon or a backslash.
bool valid_family(std::string_view family);
// The first bytes of a TrueType, OpenType or WOFF2 font whose table
// directory (or WOFF2 header and directory) lies within the file.
bool font_content(std::string_view bytes);

// A file of a pack, of at most `limit` bytes.
Result<templates::FileBytes> read_limited(const fs::path& path, std::uint64_t limit);
Result<Manifest> read_manifest(const fs::path& path, const Limits& limits = {});
// The checks of one pack template, in order; its summary (without the pack's
// id, time and name) when it passes. Canvas images are checked by scan_canvas.
Result<Summary> check_template(std::string_view bytes);

// Summaries of pack templates are kept by the identity, size and
// modification time of their file; manifests are read every time.
class SummaryCache {
 public:
  struct Key {
    dev_t dev;
    ino_t ino;
    off_t size;
    std::int64_t mtime_sec, mtime_nsec;
    auto operator<=>(const Key&) const = default;
  };
  static Key key_of(const struct stat& st);
  const Summary* find(const Key& key) const;
  // What one listing used is kept when it finishes; the rest is dropped.
  void keep(const Key& key, const Summary& summary);
  void finish_listing();
  void put(const Key& key, Summary summary);
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<Key, Summary> entries_, next_;
};

// The template store of one application: the lock its commands hold, the
// pack limits and what listings may reuse.
struct Store {
  std::mutex mutex;
  Limits limits;
  SummaryCache cache;            // guarded by mutex
  std::set<std::string> reported;  // damaged packs already logged, guarded by mutex
};

// Advanced once per import; names the staging folder ".import-<pid>-<n>".
extern std::atomic<std::uint64_t> SEQUENCE;

// The summaries of a pack's templates in manifest order.
Result<std::vector<Summary>> summaries(const fs::path& pack, const Manifest& manifest, const Limits& limits,
                                       SummaryCache* cache = nullptr);
// All installed pack templates; damaged packs are left out (and logged once).
std::vector<Summary> list(Store& store, const fs::path& templates_dir);
// The text of "pack:<pack>:<template>".
Result<std::string> read(Store& store, const fs::path& templates_dir, std::string_view id);
// The file of the first pack font with this family, weight and style.
std::optional<fs::path> pack_font_file(const fs::path& templates_dir, std::string_view family,
                                       std::string_view weight, std::string_view style);

struct PrivateTemplateFont {
  std::string family, weight, style, src;
};
nlohmann::json to_json(const PrivateTemplateFont& font);
// The fonts of every sound installed pack as data URLs.
std::vector<PrivateTemplateFont> private_fonts(Store& store, const fs::path& templates_dir);

// Copies the checked pack from `source` into `staging` and renames it to `final_dir`.
Result<std::vector<Summary>> import_into(const Manifest& manifest, const fs::path& source, const fs::path& staging,
                                         const fs::path& final_dir, Store& store);
// Installs the pack at `path` (its folder or its manifest) into `templates_dir`/"packs".
Result<std::vector<Summary>> import_pack(Store& store, const fs::path& templates_dir, const fs::path& path);

}  // namespace pixmora::template_pack
