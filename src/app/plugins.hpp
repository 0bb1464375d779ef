#pragma once
// The shell's plugin commands ("plugin:<name>|<command>"), reached only
// through the allow-list gate.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"

namespace pixmora::app {

struct PluginRequest {
  App& app;
  const json& args;    // the JSON argument object (empty object for raw bodies)
  Bytes* body;         // raw body, when the page sent bytes; a plugin may take it
  const Headers& headers;
};

// Answers through the responder exactly once, possibly later (dialogs).
using PluginHandler = std::function<void(const PluginRequest&, Responder)>;

class PluginRegistry {
 public:
  void add(std::string_view plugin, std::string_view command, PluginHandler handler);
  const PluginHandler* find(std::string_view wire_name) const;

 private:
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

}  // namespace pixmora::app
