#pragma once
// The gate in front of the shell's plugin commands: deny by default, grants
// only for the main window's page of local origin.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::context {

struct CommandGrant {
  std::vector<std::string> windows;   // glob patterns of window labels
  std::vector<std::string> webviews;  // glob patterns of web view labels
  bool local_origin = true;           // false: `remote_pattern` applies
  std::string remote_pattern;
};

struct CallOrigin {
  bool local = true;
  std::string url;  // the page's URL when remote
};

struct PluginCall {
  std::string_view command;  // wire name, or the bare name of an own command
  std::string_view window;
  std::string_view webview;
  CallOrigin origin;
};

class ShellAllowList {
 public:
  ShellAllowList();
  bool allows(const PluginCall& call) const;
  // Whether the opener may hand this URL to the system.
  bool opener_allows_url(std::string_view url) const;
  std::vector<std::string> allowed_names() const;

 private:
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_;
  std::vector<std::string> opener_urls_;
  bool check_own_commands_ = false;
};

bool is_plugin_command(std::string_view name);
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace pixmora::context
