// The gate in front of plugin commands and the opener's URL filter.
#include <gtest/gtest.h>

#include "context/allow_list.hpp"

namespace {

using pixmora::context::CallOrigin;
using pixmora::context::PluginCall;
using pixmora::context::ShellAllowList;

// Checks three decisions: whether a command may run, whether a URL may be opened, and whether a
// glob pattern matches a text. The command tests build a PluginCall with local_call or
// remote_call, which differ only in the origin, and hand it to a fresh ShellAllowList. Both
// helpers put one name in the window and the web view slot, so a test that needs the two to differ
// builds the PluginCall itself.
PluginCall local_call(std::string_view command, std::string_view window = "main") {
  return PluginCall{command, window, window, CallOrigin{true, {}}};
}

PluginCall remote_call(std::string_view command, std::string_view window = "main") {
  return PluginCall{command, window, window, CallOrigin{false, "https://evil.example/page"}};
}

TEST(AllowList, GrantsOnlyListedPluginCommands) {
  ShellAllowList gate;
  EXPECT_TRUE(gate.allows(local_call("plugin:clipboard-manager|write_text")));
  EXPECT_TRUE(gate.allows(local_call("plugin:dialog|open")));
  // Several entries are near misses of a granted name: the same plugin with another command, one
  // extra character at the end, one capital letter. A prefix match or a comparison that ignores
  // case would let them through.
  for (std::string_view refused : {"plugin:clipboard-manager|read_text", "plugin:window|set_focus",
                                   "plugin:pixmora-share|share", "plugin:updater|check",
                                   "plugin:notification|notify", "plugin:shell|execute", "plugin:fs|read_file",
                                   "plugin:clipboard-manager|write_text2", "plugin:Clipboard-manager|write_text"})
    EXPECT_FALSE(gate.allows(local_call(refused))) << refused;
}

TEST(AllowList, GrantNeedsTheMainWindowAndALocalPage) {
  ShellAllowList gate;
  const std::string_view granted = "plugin:clipboard-manager|write_text";
  // "main2" would pass a prefix match on the label, and the empty label would pass a check that
  // takes a missing window for the main one.
  EXPECT_FALSE(gate.allows(local_call(granted, "other")));
  EXPECT_FALSE(gate.allows(local_call(granted, "main2")));
  EXPECT_FALSE(gate.allows(local_call(granted, "")));
  EXPECT_FALSE(gate.allows(remote_call(granted)));
  // The web view label alone does not stand in for the window.
  EXPECT_FALSE(gate.allows(PluginCall{granted, "other", "main", CallOrigin{true, {}}}));
}

TEST(AllowList, OwnCommandsFollowTheOrigin) {
  ShellAllowList gate;
  // Commands without the "plugin:" prefix are judged by origin alone, so a local page may call
  // them from a window that is refused the plugin commands.
  for (std::string_view window : {"main", "other"})
    EXPECT_TRUE(gate.allows(local_call("app_platform", window))) << window;
  EXPECT_FALSE(gate.allows(remote_call("app_platform")));
  EXPECT_FALSE(gate.allows(remote_call("take_pending_open", "other")));
}

TEST(AllowList, NamesOnlyWhatItGrants) {
  ShellAllowList gate;
  auto names = gate.allowed_names();
  // Without this check an empty list would pass the test, because the loop below would have
  // nothing to try.
  EXPECT_FALSE(names.empty());
  for (const auto& n : names) {
    EXPECT_TRUE(pixmora::context::is_plugin_command(n)) << n;
    EXPECT_TRUE(gate.allows(local_call(n))) << n;
  }
}

TEST(Opener, AllowsWebMailAndPhoneOnly) {
  ShellAllowList gate;
  struct Case {
    std::string_view url;
    bool allowed;
  };
  // The scheme must stand at the very first character: the row with a leading space is refused
  // although the rest of it is an allowed address.
  const std::vector<Case> cases = {
      {"https://example.com/a?b=c", true}, {"http://example.com", true},  {"mailto:x@y.se", true},
      {"tel:+46701234567", true},          {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"ftp://example.com", false},        {"pixmora://project/1", false}, {"data:text/html,x", false},
      {"", false},                         {" https://example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gate.opener_allows_url(c.url), c.allowed) << c.url;
}

TEST(GlobMatch, StarsAndQuestionMarks) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  // A star may take no characters at all, a question mark takes exactly one, and the pattern must
  // cover the whole text. In "a*b*c" against "aXbYbZc" the first star takes "X" and the second
  // "YbZ", running past a later "b".
  const std::vector<Case> cases = {
      {"main", "main", true},   {"main", "main2", false},     {"main", "mai", false},  {"*", "", true},
      {"*", "anything", true},  {"", "", true},               {"", "x", false},        {"a?c", "abc", true},
      {"a?c", "ac", false},     {"*.js", "a.js", true},       {"*.js", "a.jsx", false}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false}, {"https://*", "https://", true}, {"**", "x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pixmora::context::glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
}

}  // namespace
