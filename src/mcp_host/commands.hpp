#pragma once
// The page's commands of the MCP host: status and settings, the token and
// connection, tool registration and results, and AI client setup.
#include "app/dispatcher.hpp"

namespace pixmora::mcp_host {

app::Outcome cmd_mcp_host_status(const app::Call& call);
app::Outcome cmd_mcp_host_set_enabled(const app::Call& call);
app::Outcome cmd_mcp_set_allow_chat_publish(const app::Call& call);
app::Outcome cmd_mcp_rotate_token(const app::Call& call);
app::Outcome cmd_mcp_connection_info(const app::Call& call);
app::Outcome cmd_mcp_add_to_claude_desktop(const app::Call& call);
app::Outcome cmd_mcp_clients_status(const app::Call& call);
app::Outcome cmd_mcp_install_client(const app::Call& call);
app::Outcome cmd_mcp_uninstall_client(const app::Call& call);
app::Outcome cmd_mcp_register_tools(const app::Call& call);
app::Outcome cmd_mcp_call_result(const app::Call& call);

}  // namespace pixmora::mcp_host
