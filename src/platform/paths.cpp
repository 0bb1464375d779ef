/*
 * Works out the user's folders from the environment, with fallbacks, and creates the private ones.
 * The lookups build on each other: environment variable, then home folder, then base folder, then
 * application folder, and a missing home ends the chain with no value. Only the private temporary
 * folders are created here, through ensure_private_dir, which checks type, owner and mode even
 * when the folder already exists.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "context/config.hpp"

namespace pixmora::platform {

fs::path tidy(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // A path ending in a separator has an empty file name, so "/home/a/" becomes "/home/a". The root
  // has no relative part and stays "/".
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

static std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  // Unset and empty are treated alike, so callers go on to their fallback in both cases.
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // relative XDG values are to be ignored
  return p;
}

std::optional<fs::path> home_dir() {
  if (auto h = env_path("HOME")) return h;
  // The user database is asked only when HOME is unusable.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

static std::optional<fs::path> xdg_base(const char* var, const char* fallback) {
  if (auto p = env_path(var)) return p;
  if (auto h = home_dir()) return *h / fallback;
  return std::nullopt;
}

std::optional<fs::path> user_cache_dir() { return xdg_base("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> user_data_dir() { return xdg_base("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> user_config_dir() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> app_cache_dir() {
  auto base = user_cache_dir();
  if (!base) return std::nullopt;
  return *base / std::string(context::kIdentifier);
}

std::optional<fs::path> app_data_dir() {
  auto base = user_data_dir();
  if (!base) return std::nullopt;
  return *base / std::string(context::kIdentifier);
}

std::optional<fs::path> secrets_dir() {
  auto d = app_data_dir();
  if (!d) return std::nullopt;
  return *d / "secrets";
}

std::optional<fs::path> mcp_dir() {
  auto d = app_data_dir();
  if (!d) return std::nullopt;
  return *d / "mcp";
}

std::optional<fs::path> user_dir(UserDir which) {
  const char* key = nullptr;
  const char* fallback = nullptr;
  switch (which) {
    case UserDir::Download: key = "XDG_DOWNLOAD_DIR"; fallback = "Downloads"; break;
    case UserDir::Pictures: key = "XDG_PICTURES_DIR"; fallback = "Pictures"; break;
    case UserDir::Videos: key = "XDG_VIDEOS_DIR"; fallback = "Videos"; break;
    case UserDir::Documents: key = "XDG_DOCUMENTS_DIR"; fallback = "Documents"; break;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto cfg = user_config_dir()) {
    std::ifstream in(*cfg / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      // The "=" must follow the key directly, so a longer name that starts the same is skipped.
      // The size test keeps that index inside the line.
      if (!line.starts_with(key) || line.size() <= std::string_view(key).size() ||
          line[std::string_view(key).size()] != '=')
        continue;
      std::string value = line.substr(std::string_view(key).size() + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      fs::path p;
      // "$HOME/" has 6 characters, so "$HOME/Files" leaves "Files" to be joined to home. Other
      // relative values leave the path empty, and the loop ends with the usual folder name.
      if (value.starts_with("$HOME/")) p = *home / value.substr(6);
      else if (value == "$HOME") p = *home;
      else if (!value.empty() && value.front() == '/') p = value;
      // "$HOME" or "$HOME/" means the person switched this folder off.
      if (p.empty() || tidy(p) == tidy(*home)) break;
      return p;
    }
  }
  return *home / fallback;
}

// Makes one level only, so the parent must exist. An existing folder passes if it is a real folder
// of this user, and is narrowed to 0700 when others have access. A link fails the lstat test.
static bool ensure_private_dir(const fs::path& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::optional<fs::path> private_temp_dir() {
  if (auto run = env_path("XDG_RUNTIME_DIR")) {
    struct stat st {};
    // The runtime folder must belong to this user; if not, or if the subfolder is refused, the
    // temporary folder is tried.
    if (stat(run->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
      fs::path dir = *run / "pixmora";
      if (ensure_private_dir(dir)) return dir;
    }
  }
  fs::path base = env_path("TMPDIR").value_or("/tmp");
  // The user id in the name keeps users apart in a shared folder: user 1000 gets
  // "/tmp/pixmora-1000" when TMPDIR is not set.
  fs::path dir = base / ("pixmora-" + std::to_string(getuid()));
  if (ensure_private_dir(dir)) return dir;
  return std::nullopt;
}

PrivateFolder prepare_private_folder(const fs::path& folder) {
  auto root = private_temp_dir();
  if (!root) return PrivateFolder::Outside;
  const fs::path base = tidy(*root);
  // The comparison is purely on the text. With base "/run/user/1000/pixmora", the folder
  // "/run/user/1000/other" gives "../other" and counts as Outside, while one below the base gives
  // a path such as "a/b".
  const fs::path rel = tidy(folder.lexically_normal()).lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return PrivateFolder::Outside;
  // The folder is the root itself, which private_temp_dir has just checked.
  if (rel == ".") return PrivateFolder::Ready;
  fs::path at = base;
  // For "a/b" this checks "a" first and then "a/b", because each level needs its parent. A refusal
  // partway leaves the levels already made in place.
  for (const auto& part : rel) {
    at /= part;
    if (!ensure_private_dir(at)) return PrivateFolder::Refused;
  }
  return PrivateFolder::Ready;
}

}  // namespace pixmora::platform
