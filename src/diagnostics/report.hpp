#pragma once
// A diagnostics report: what went wrong and where, on which build and system,
// and nothing about the person's work or identity. Building one redacts its
// free texts, cuts them, signs the report and stamps it to the hour.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::diagnostics {

inline constexpr std::size_t kMessageLimit = 300;
inline constexpr std::size_t kStackLimit = 4000;
inline constexpr std::string_view kApp = "pixmora";
inline constexpr std::string_view kBuild = "dmg";
inline constexpr std::string_view kPlatform = "linux";
inline constexpr std::string_view kArch = "x86_64";
inline constexpr std::string_view kDefaultVersion = "1.1.0";

struct ReportContext {
  std::string area;
  std::optional<std::string> code;
  std::string os;
  std::string arch;
  std::string signature;
  std::string at;
  friend bool operator==(const ReportContext&, const ReportContext&) = default;
};

struct Report {
  std::string app;
  std::string version;
  std::string build;
  std::string platform;
  std::string kind;
  std::string message;
  std::string stack;
  ReportContext context;
  friend bool operator==(const Report&, const Report&) = default;
};

// What the redaction knows of this person and process besides the text.
struct ScrubContext {
  std::optional<std::string> home;
  // The person's folders outside the home folder and the names they are shown by.
  std::vector<std::pair<std::string, std::string>> folders;
  // The secrets the process holds (sign-in and MCP tokens).
  std::vector<std::string> secrets;
};

// The machine facts copied into reports; `home`, `folders` and `secrets` only feed the redaction.
struct Environment {
  std::string version;
  std::string build;
  std::string platform;
  std::string os;
  std::string arch;
  std::optional<std::string> home;
  std::vector<std::pair<std::string, std::string>> folders;
  std::vector<std::string> secrets;
};

// The running version: stored once by start-up (later calls are ignored), else the built-in one.
void store_version(std::string_view version);
std::string running_version();

// The running version (set by start-up, else the built-in one), the system
// version from os-release and HOME, read anew on every call.
Environment environment();
// The system version from the text of an os-release file: VERSION_ID when it
// is 1 to 20 bytes after trimming, else "unknown".
std::string os_version_from(std::string_view os_release);

Report build_report(const Environment& env, std::string_view kind, std::string_view area,
                    const std::optional<std::string>& code, std::string_view message, std::string_view stack,
                    std::int64_t time);

std::string scrub(std::string_view text, const std::optional<std::string>& home);
std::string scrub(std::string_view text, const ScrubContext& context);
// The text with the disguises a secret may wear taken off: JSON and percent
// escapes decoded, invisible characters dropped, full-width forms and
// look-alike letters of other scripts (inside ASCII words) read as ASCII.
std::string undisguise(std::string_view text);
// At most `limit` Unicode scalar values; a longer text keeps limit - 1 of them and "…".
std::string cut(std::string_view text, std::size_t limit);
// The first meaningful line with hexadecimal words as "x" and digit runs as "0".
std::string normalise(std::string_view text);
std::string signature(std::string_view kind, std::string_view area, const std::optional<std::string>& code,
                      std::string_view message, std::string_view stack);
std::uint32_t fnv1a(std::string_view bytes);
std::string hex8(std::uint32_t value);
// "YYYY-MM-DDTHH:00Z" of whole seconds since 1970.
std::string hour_stamp(std::int64_t time);
// The same into `out` (at least kHourStampBuffer bytes) without allocating, for
// the fatal-signal hook; answers the length written.
inline constexpr std::size_t kHourStampBuffer = 40;
std::size_t format_hour_stamp(std::int64_t time, char* out);
// Eight lower-case hexadecimal digits into `out`, without allocating.
void format_hex8(std::uint32_t value, char* out);
// Whole seconds since 1970; 0 while the clock reads earlier.
std::int64_t now_seconds();

// Record form: keys in the Report's order.
nlohmann::ordered_json to_json(const Report& report);
// Pretty-printed with two-space indentation.
std::string report_text(const Report& report);
// Every key required except "code"; unknown keys ignored; otherwise nothing.
std::optional<Report> parse_report(std::string_view text);

}  // namespace pixmora::diagnostics
