/*
 * Judges films named by outside text and stores cover pictures. A film's text becomes an absolute
 * path, which is then resolved; the place rule, file kind and size are judged on the resolved
 * path, and that path is handed back. Covers are checked for size and leading bytes, then written
 * under a content hash into one folder, after old entries there have been removed. The two
 * commands wrap these steps and pass failures on as error codes.
 */
#include "clipvane/incoming.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "clipvane/clipvane.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "platform/paths.hpp"
#include "project/file_io.hpp"

namespace pixmora::clipvane {

namespace io = project::io;
using app::Error;
using app::Outcome;
using app::Result;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape is decoded only when two hex digits follow: "%2F" gives 2 * 16 + 15 = 47, a slash.
    // A stray or cut-off "%", as in "50%" or "a%4", stays as written.
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The components of `path` below `folder`, or nothing when it is not inside.
std::optional<std::vector<std::string>> below(const fs::path& path, const fs::path& folder) {
  // Whole components are compared, so "/home/ann2/a.mp4" is not below "/home/ann", although the
  // text begins alike.
  auto p = path.begin(), f = folder.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return std::nullopt;
  }
  std::vector<std::string> rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest.push_back(p->string());
  // An empty list means the path is the folder itself, which callers must tell apart from nothing.
  return rest;
}

bool none_hidden(const std::vector<std::string>& rest) {
  return std::none_of(rest.begin(), rest.end(), [](const std::string& c) { return c.starts_with('.'); });
}

std::string user_name() {
  // A slash in USER would turn the single component below /run/media into several, so such a value
  // is passed over for the account record of the effective user.
  if (const char* user = std::getenv("USER"); user && *user && std::string_view(user).find('/') == std::string_view::npos) return user;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  return {};
}

bool is_film_extension(const fs::path& path) {
  auto ext = extension_of(path.filename().native());
  return ext && (*ext == "mp4" || *ext == "mov" || *ext == "m4v");
}

}  // namespace

std::vector<fs::path> removable_media_roots() {
  std::vector<fs::path> roots{"/media"};
  // Without a user name this root is left out, not widened to /run/media as a whole.
  if (std::string user = user_name(); !user.empty()) roots.push_back(fs::path("/run/media") / user);
  roots.emplace_back("/mnt");
  return roots;
}

std::optional<fs::path> local_path_of(std::string_view text) {
  text = trimmed(text);
  std::string local(text);
  if (text.size() > 6 && text.starts_with("file://")) {
    std::string_view rest = text.substr(7);
    // A URL's query and fragment are not part of its path.
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    local = percent_decoded(rest.substr(slash));
  }
  // A zero byte, which "%00" can produce, would end the path early in the C calls that follow.
  if (local.empty() || local.find('\0') != std::string::npos) return std::nullopt;
  fs::path path(local);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home || !fs::path(home).is_absolute()) return std::nullopt;
  std::error_code ec;
  // Films are compared by canonical path, so a home reached through a link must be resolved too,
  // or nothing in it would match.
  fs::path canonical = fs::canonical(home, ec);
  return ec ? fs::path(home) : canonical;
}

bool acceptable_place(const fs::path& canonical, const fs::path& home, std::span<const fs::path> media) {
  // Home is decided first and for good: a refusal here is not retried against the media folders.
  // Below "/home/ann", "Films/a.mp4" passes, "Library/a.mp4" and "Films/.old/a.mp4" do not;
  // "Films/Library/a.mp4" passes, since only the first component is compared with that name.
  if (auto rest = below(canonical, home)) {
    if (rest->empty() || rest->front() == "Library") return false;
    return none_hidden(*rest);
  }
  for (const fs::path& root : media) {
    if (auto rest = below(canonical, root)) return !rest->empty() && none_hidden(*rest);
  }
  return false;
}

Result<IncomingVideo> check_incoming_video(std::string_view text, std::span<const fs::path> media) {
  auto home = home_folder();
  if (!home) return Error(kImportPlace);
  auto requested = local_path_of(text);
  if (!requested) return Error(kImportPlace);
  if (!is_film_extension(*requested)) return Error(kImportType);

  std::error_code ec;
  fs::path canonical = fs::canonical(*requested, ec);
  if (ec) {
    bool absent = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
    return Error(absent ? kImportMissing : kImportAccess);
  }
  if (!acceptable_place(canonical, *home, media)) return Error(kImportPlace);

  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return Error(kImportAccess);
  // A folder named "a.mp4" ends here and is reported as missing.
  if (!S_ISREG(st.st_mode)) return Error(kImportMissing);
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0 || size > kIncomingFilmMax) return Error(kImportSize);
  return IncomingVideo{canonical, mcp_shared::lossy_utf8(canonical.filename().native()), size};
}

Result<IncomingVideo> check_incoming_video(std::string_view text) {
  // The temporary list lives until the call has returned, so the span over it stays valid.
  return check_incoming_video(text, removable_media_roots());
}

// --- covers ---

std::string cover_name(std::span<const std::uint8_t> bytes) {
  auto digest = mcp_shared::sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return mcp_shared::hex(digest.data(), digest.size()).substr(0, 24) + ".jpg";
}

bool valid_cover(std::span<const std::uint8_t> bytes) {
  // The length test comes first and keeps the three index reads in bounds.
  return bytes.size() >= 5 && bytes.size() <= kCoverMax && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

void prune_covers(const fs::path& folder, std::chrono::system_clock::time_point now) {
  const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  for (const std::string& name : io::list_names(folder)) {
    fs::path entry = folder / name;
    struct stat st {};
    // lstat judges a link by its own age, not by that of its target.
    if (::lstat(entry.c_str(), &st) != 0) continue;
    long long age = static_cast<long long>(now_s) - static_cast<long long>(st.st_mtim.tv_sec);
    if (age <= kCoverLife.count()) continue;  // exactly 90 days is kept; future times too
    if (S_ISDIR(st.st_mode)) continue;
    io::unlink(entry);
  }
}

Result<fs::path> store_cover(const fs::path& folder, std::span<const std::uint8_t> bytes,
                             std::chrono::system_clock::time_point now) {
  if (!io::make_dirs(folder)) return Error(kErrWrite);
  prune_covers(folder, now);
  fs::path target = folder / cover_name(bytes);
  // Equal pictures share one file; one of another size under the name is a
  // damaged copy and is written again.
  struct stat st {};
  // A match is returned without a write, so its modification time, and with it the pruning age,
  // still counts from the earlier write.
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == bytes.size())
    return target;
  if (auto written = write_atomically(target, bytes); !written) return Error(written.error());
  return target;
}

// --- commands ---

Outcome cmd_incoming_video_check(const app::Call& call) {
  auto video = check_incoming_video(call.str("path"));
  if (!video) return Outcome::err(video.error());
  return Outcome::ok(app::json{{"path", mcp_shared::lossy_utf8(video->path.native())},
                               {"name", video->name},
                               {"bytes", video->bytes}});
}

Outcome cmd_video_cover_write(const app::Call& call) {
  const app::Bytes* body = call.body();
  if (!body || !valid_cover(*body)) return Outcome::err(std::string(kErrInvalid));
  auto data = platform::app_data_dir();
  if (!data) return Outcome::err(std::string(kErrWrite));
  const fs::path folder = *data / kCoversFolder;
  try {
    // The lambda borrows folder and body by reference, so it must finish before this frame ends;
    // the call returns the lambda's own outcome.
    return call.app().runtime().blocking([&]() -> Outcome {
      auto stored = store_cover(folder, *body, std::chrono::system_clock::now());
      if (!stored) return Outcome::err(stored.error());
      return Outcome::ok(mcp_shared::lossy_utf8(stored->native()));
    });
  } catch (...) {
    return Outcome::err(std::string(kErrInternal));
  }
}

}  // namespace pixmora::clipvane
