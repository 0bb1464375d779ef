#pragma once
#include <string_view>

#include "app/app.hpp"

namespace pixmora::mcp_host {

namespace rpc {
class Core {
 public:
  // Drops the tools the page registered and fails every pending call with `message`.
  void forget_registry(std::string_view message);
};
}  // namespace rpc

class McpHost {
 public:
  rpc::Core& core() { return core_; }
  void stop(bool keep_connection_file);

 private:
  rpc::Core core_;
};

// Builds the host from its saved settings; until the server exists there is
// nothing to manage, and callers skip their work when the host is absent.
void install(app::App& app);

}  // namespace pixmora::mcp_host
