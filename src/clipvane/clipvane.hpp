#pragma once
// Hand-off packages for the companion video editor Clipvane: a fresh folder
// under the reel folder per hand-off, known to the page only by a token, into
// which checked files are written atomically and clips of the media folder are
// copied. The open step refers only to names written under the token.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/result.hpp"

namespace pixmora::clipvane {

namespace fs = std::filesystem;
using app::Result;
using app::Status;
using SteadyClock = std::chrono::steady_clock;

inline constexpr std::string_view kErrFolder = "clipvaneErr.folder";
inline constexpr std::string_view kErrInvalid = "clipvaneErr.invalid";
inline constexpr std::string_view kErrExpired = "clipvaneErr.expired";
inline constexpr std::string_view kErrWrite = "clipvaneErr.write";
inline constexpr std::string_view kErrSource = "clipvaneErr.source";
inline constexpr std::string_view kErrMissing = "clipvaneErr.missing";
inline constexpr std::string_view kErrInternal = "err.internal";

inline constexpr std::string_view kBaseSv = "Till Clipvane";
inline constexpr std::string_view kBaseEn = "To Clipvane";
inline constexpr std::string_view kRecordName = "clipvane-handoff.json";
inline constexpr std::string_view kFallbackStem = "Pixmora";
inline constexpr std::string_view kTokenHeader = "x-handoff-token";
inline constexpr std::string_view kNameHeader = "x-handoff-name";

inline constexpr std::size_t kNameMaxChars = 120;
inline constexpr std::size_t kStemMaxChars = 80;
inline constexpr int kLastNumber = 9999;  // "stem 2" … "stem 9999", then random suffixes
inline constexpr std::chrono::seconds kPackageLife{21600};  // 6 hours

inline constexpr std::uint64_t kJsonMax = 1048576;      // 1 MiB
inline constexpr std::uint64_t kPngMax = 41943040;      // 40 MiB
inline constexpr std::uint64_t kFilmMax = 419430400;    // 400 MiB
inline constexpr std::uint64_t kJpegMax = 20971520;     // 20 MiB

struct Package {
  fs::path dir;
  SteadyClock::time_point created;
  std::set<std::string> files;
};

// Prepared hand-off packages by token; in memory only, so a restart forgets them.
struct ClipvaneHandoffs {
  std::mutex mutex;
  std::map<std::string, Package> packages;
};

// A package's folder and names, read together.
struct PackageView {
  fs::path dir;
  std::set<std::string> files;
};

struct PreparedHandoff {
  std::string token;
  fs::path dir;
};

// Names and folder stems.
bool valid_name(std::string_view name);
// The lower-cased ASCII extension of the final component, or nothing.
std::optional<std::string> extension_of(std::string_view name);
std::string safe_stem(std::string_view title);
// The value of an x-www-form-urlencoded pair whose text follows "n=".
std::string form_value(std::string_view header_text);
// A header value of TAB and printable ASCII only.
bool plain_header(std::string_view value);

// Whether `bytes` may be written under `name` (by its extension's rule).
bool validate_bytes(std::string_view name, std::span<const std::uint8_t> bytes);

// "To Clipvane" / "Till Clipvane" in the reel folder, not created.
Result<fs::path> handoff_base();

Result<PreparedHandoff> prepare(ClipvaneHandoffs& state, const fs::path& base, std::string_view title,
                                SteadyClock::time_point now);
Result<fs::path> package_dir(ClipvaneHandoffs& state, std::string_view token);
Result<PackageView> package_view(ClipvaneHandoffs& state, std::string_view token);
void remember_file(ClipvaneHandoffs& state, std::string_view token, std::string_view name);

// Every byte to a unique hidden sibling, synced, renamed over the target; the
// temporary never outlives a failure.
Status write_atomically(const fs::path& target, std::span<const std::uint8_t> bytes);

// The canonical path of a film inside the media folder, else "clipvaneErr.source".
Result<fs::path> media_bank_clip(const fs::path& root, const fs::path& source);
// Copies the film at `canonical` (checked by media_bank_clip against `root`)
// into `target`: opened once without following links, its descriptor checked
// and copied from, so a name swapped after the check copies nothing else.
Status copy_clip(const fs::path& root, const fs::path& canonical, const fs::path& target);

app::Outcome cmd_clipvane_prepare(const app::Call& call);
app::Outcome cmd_clipvane_write(const app::Call& call);
app::Outcome cmd_clipvane_copy_media(const app::Call& call);

}  // namespace pixmora::clipvane
