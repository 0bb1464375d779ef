/*
 * Decides whether a path named by an agent may be used and hands back its canonical form or an
 * error key. The command passes the raw text to place_of, which trims it, resolves it on disk and
 * only then compares it with the home folder and the removable roots. Because the resolved path is
 * judged, the target has to exist before the place rule is reached.
 */
#include "agent_paths/agent_paths.hpp"

#include <cerrno>
#include <optional>

#include "platform/paths.hpp"

namespace pixmora::agent_paths {

using app::Error;
using app::Outcome;
using app::Result;

std::vector<fs::path> removable_roots() { return {"/media", "/run/media", "/mnt"}; }

// The components of `path` below `base`, when `path` lies strictly inside it.
static std::optional<std::vector<std::string>> below(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    // Whole components are compared, so "/home/u2/x" is not below "/home/u", as a text prefix test
    // would say.
    if (p == path.end() || *p != *b) return std::nullopt;
  }
  std::vector<std::string> rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest.push_back(p->string());
  // The base folder itself leaves nothing over and counts as outside.
  if (rest.empty()) return std::nullopt;
  return rest;
}

static bool none_hidden(const std::vector<std::string>& parts) {
  for (const auto& part : parts)
    if (part.starts_with('.')) return false;
  return true;
}

static fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  // A root that cannot be resolved, such as a mount folder that does not exist, is compared as
  // written instead of failing the check.
  return ec ? path : c;
}

static std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

Result<fs::path> place_of(const std::string& text, const fs::path& home, const std::vector<fs::path>& removable) {
  if (home.empty() || !home.is_absolute()) return Error(kErrPlace);
  fs::path given(trimmed(text));
  if (given.empty() || !given.is_absolute()) return Error(kErrPlace);
  std::error_code ec;
  fs::path path = fs::canonical(given, ec);
  if (ec) return Error(ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ? kErrMissing : kErrAccess);

  // Home decides first and finally: a hidden component below it refuses the path without trying
  // the removable roots.
  if (auto rest = below(path, canonical_or_same(home))) {
    return none_hidden(*rest) ? Result<fs::path>(path) : Error(kErrPlace);
  }
  for (const auto& root : removable) {
    if (auto rest = below(path, canonical_or_same(root))) {
      return none_hidden(*rest) ? Result<fs::path>(path) : Error(kErrPlace);
    }
  }
  return Error(kErrPlace);
}

Outcome cmd_agent_path_check(const app::Call& call) {
  auto home = platform::home_dir();
  // With no home folder the empty path makes place_of answer kErrPlace, even for a file on
  // removable media.
  auto place = place_of(call.str("path"), home.value_or(fs::path()), removable_roots());
  if (!place) return Outcome::err(place.error());
  return Outcome::ok(place->string());
}

}  // namespace pixmora::agent_paths
