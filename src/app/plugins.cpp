/*
 * Maps "plugin:name|command" strings to handlers; adding the same pair again replaces the earlier
 * handler.
 */
#include "app/plugins.hpp"

namespace pixmora::app {

void PluginRegistry::add(std::string_view plugin, std::string_view command, PluginHandler handler) {
  handlers_["plugin:" + std::string(plugin) + "|" + std::string(command)] = std::move(handler);
}

// The pointer survives later additions, since map nodes do not move.
const PluginHandler* PluginRegistry::find(std::string_view wire_name) const {
  auto it = handlers_.find(wire_name);
  return it == handlers_.end() ? nullptr : &it->second;
}

}  // namespace pixmora::app
