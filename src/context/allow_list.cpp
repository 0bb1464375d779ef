/*
 * Decides whether a page's call may reach a shell command, refusing plugin commands that no grant
 * covers. The constructor turns the fixed tables into grants and patterns; allows() then looks a
 * call up by command name and compares its origin and its window or web view label with the grants
 * found. URLs for the opener go through a separate pattern list, using the same glob matcher.
 */
#include "context/allow_list.hpp"

namespace pixmora::context {

// Exactly the plugin commands the web UI calls; everything else is refused.
static constexpr std::string_view kGranted[] = {
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:dialog|message",
    "plugin:deep-link|get_current",
    "plugin:clipboard-manager|read_image",
    "plugin:clipboard-manager|write_image",
    "plugin:clipboard-manager|write_text",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:window|set_title",
    "plugin:app|version",
    "plugin:path|resolve_directory",
};

static constexpr std::string_view kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:") && name.find('|') != name.npos; }

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative '*' / '?' matcher with one backtrack point.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // "a*bc" on "abbc", "c" fails against the second "b", mark moves from 1 to 2, and "bc" then
      // matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ShellAllowList::ShellAllowList() {
  for (auto name : kGranted) allowed_[std::string(name)].push_back(CommandGrant{{"main"}, {}, true, {}});
  for (auto url : kOpenerUrls) opener_urls_.emplace_back(url);
}

static bool applies(const CommandGrant& g, const PluginCall& call) {
  // A local grant does not serve a remote page, nor a remote grant a local one.
  bool origin_ok = g.local_origin ? call.origin.local : (!call.origin.local && glob_match(g.remote_pattern, call.origin.url));
  if (!origin_ok) return false;
  // Either label is enough; a grant with both lists empty applies to nothing.
  for (const auto& w : g.webviews)
    if (glob_match(w, call.webview)) return true;
  for (const auto& w : g.windows)
    if (glob_match(w, call.window)) return true;
  return false;
}

bool ShellAllowList::allows(const PluginCall& call) const {
  if (!is_plugin_command(call.command)) {
    // Own commands carry no grants: local pages may call them, remote pages may not.
    if (!check_own_commands_) return call.origin.local;
  }
  // A name in denied_ is refused outright, without looking at the windows or origins listed there.
  if (denied_.contains(call.command)) return false;
  auto it = allowed_.find(call.command);
  if (it == allowed_.end()) return false;
  for (const auto& g : it->second)
    if (applies(g, call)) return true;
  return false;
}

bool ShellAllowList::opener_allows_url(std::string_view url) const {
  for (const auto& p : opener_urls_)
    if (glob_match(p, url)) return true;
  return false;
}

std::vector<std::string> ShellAllowList::allowed_names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : allowed_) out.push_back(name);
  return out;
}

}  // namespace pixmora::context
