#include "mcp_host/mcp_host.hpp"

namespace pixmora::mcp_host {

void rpc::Core::forget_registry(std::string_view) {}
void McpHost::stop(bool) {}
void install(app::App&) {}

}  // namespace pixmora::mcp_host
