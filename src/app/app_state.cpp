/*
 * Turns the file URLs the system hands over into decoded paths, queues them in AppState and emits
 * them to the page. handle_opened_urls appends under the state's mutex and emits after releasing
 * it; take_pending_open drains the same queue under that lock. The event doesn't clear the queue,
 * so a path can reach the page both ways.
 */
#include "app/app_state.hpp"

#include "context/asset_table.hpp"

namespace pixmora::app {

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

static bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

static bool is_dot(std::string_view seg) { return seg == "." || iequals(seg, "%2e"); }
static bool is_dot_dot(std::string_view seg) {
  return seg == ".." || iequals(seg, ".%2e") || iequals(seg, "%2e.") || iequals(seg, "%2e%2e");
}

std::optional<std::string> path_from_opened_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == url.npos || colon == 0) return std::nullopt;
  // Only file URLs name files; a "pixmora:" link must never become an opened file.
  if (!iequals(url.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // Cut before decoding, so an encoded %3F or %23 stays part of the file name.
  if (auto cut = rest.find_first_of("?#"); cut != rest.npos) rest = rest.substr(0, cut);

  std::string_view path;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !iequals(host, "localhost")) return std::nullopt;
    if (slash == rest.npos) return std::nullopt;  // no path at all
    path = rest.substr(slash);
  } else if (rest.starts_with("/")) {
    path = rest;
  } else {
    return std::nullopt;  // not hierarchical
  }

  std::vector<std::string_view> segments;
  path.remove_prefix(1);
  // Set when the path ends in a dot segment, which leaves a folder: /a/b/.. drops b and gives /a/,
  // not /a.
  bool trailing = false;
  while (true) {
    auto slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    bool last = slash == path.npos;
    if (is_dot(seg)) {
      trailing = last;
    } else if (is_dot_dot(seg)) {
      // At the root there is nothing to climb out of, so /../a gives /a.
      if (!segments.empty()) segments.pop_back();
      trailing = last;
    } else {
      // Empty segments are kept: /a/ splits into "a" and "", which joins back to /a/.
      segments.push_back(seg);
      trailing = false;
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string out;
  for (auto seg : segments) {
    out += '/';
    // Decoded only after splitting, so an encoded slash (%2F) can't add a segment to the dot
    // handling above.
    out += context::percent_decode(seg);
  }
  if (trailing || out.empty()) out += '/';
  return out;
}

void handle_opened_urls(App& app, const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls)
    if (auto p = path_from_opened_url(url)) paths.push_back(std::move(*p));
  if (paths.empty()) return;
  {
    auto& state = app.state<AppState>();
    std::lock_guard lock(state.mutex);
    state.pending_open.insert(state.pending_open.end(), paths.begin(), paths.end());
  }
  app.emit(kOpenFileEvent, paths);
}

std::vector<std::string> take_pending_open(AppState& state) {
  std::lock_guard lock(state.mutex);
  std::vector<std::string> out;
  out.swap(state.pending_open);
  return out;
}

}  // namespace pixmora::app
