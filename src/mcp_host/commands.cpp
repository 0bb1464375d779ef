/*
 * Turns the page's MCP host commands into Outcomes, either through the McpHost held in the app's
 * state or by running client setup. Commands that change the host's settings or token answer with
 * the status read after the change, so the page needs no second request for it. Client setup
 * yields a HelperAnswer, whose error key becomes the command's error.
 */
#include "mcp_host/commands.hpp"

#include "mcp_host/clients.hpp"
#include "mcp_host/mcp_host.hpp"
#include "mcp_shared/mcp_shared.hpp"

namespace pixmora::mcp_host {

using app::Outcome;

static McpHost& host(const app::Call& call) { return call.app().state<McpHost>(); }

// The optional itself is tested, so a JSON null from the helper still counts as an answer.
static Outcome answer(const HelperAnswer& a) {
  if (!a.value) return Outcome::err(a.error);
  return Outcome::ok(*a.value);
}

Outcome cmd_mcp_host_status(const app::Call& call) { return Outcome::ok(host(call).status().to_json()); }

Outcome cmd_mcp_host_set_enabled(const app::Call& call) {
  auto& h = host(call);
  bool enabled = call.boolean("enabled");
  // Committed before the server is touched: when this fails, the server is neither started nor
  // stopped.
  if (auto err = h.commit_settings(enabled)) return Outcome::err(*err);
  if (enabled) {
    h.start();
  } else {
    h.stop(false);
    h.emit_status();
  }
  return Outcome::ok(h.status().to_json());
}

Outcome cmd_mcp_set_allow_chat_publish(const app::Call& call) {
  auto& h = host(call);
  if (auto err = h.set_allow_chat_publish(call.boolean("allowed"))) return Outcome::err(*err);
  return Outcome::ok(h.status().to_json());
}

Outcome cmd_mcp_rotate_token(const app::Call& call) {
  auto& h = host(call);
  h.rotate_token();
  return Outcome::ok(h.status().to_json());
}

Outcome cmd_mcp_connection_info(const app::Call& call) {
  auto& h = host(call);
  std::string token = h.token();
  json helper = nullptr;
  // Stays JSON null without a path; native path bytes need not be UTF-8, which JSON text requires.
  if (auto path = helper_path()) helper = mcp_shared::lossy_utf8(path->native());
  return Outcome::ok(json{{"endpoint", endpoint(h.port())}, {"transport", "http"}, {"token", token}, {"helperPath", helper}});
}

Outcome cmd_mcp_add_to_claude_desktop(const app::Call& call) {
  try {
    return answer(call.app().runtime().blocking([] { return add_to_claude_desktop(); }));
  } catch (...) {
    return Outcome::err("mcpErr.storage");
  }
}

Outcome cmd_mcp_clients_status(const app::Call& call) { return answer(helper(call.app(), {"clients", "--json"})); }

// An id without a flag is refused before the helper runs; a known one gives the arguments verb,
// flag and --json.
static Outcome client_run(const app::Call& call, const char* verb) {
  auto flag = client_flag(call.str("client"));
  if (!flag) return Outcome::err("mcpErr.client");
  return answer(helper(call.app(), {verb, *flag, "--json"}));
}

Outcome cmd_mcp_install_client(const app::Call& call) { return client_run(call, "install"); }
Outcome cmd_mcp_uninstall_client(const app::Call& call) { return client_run(call, "uninstall"); }

Outcome cmd_mcp_register_tools(const app::Call& call) {
  auto& h = host(call);
  auto registered = h.core().register_tools(call.value("tools"), call.opt_str("instructions"));
  // Zero is a success: only an absent count is an error.
  if (!registered.count) return Outcome::err(registered.error);
  h.emit_status();
  return Outcome::ok(*registered.count);
}

Outcome cmd_mcp_call_result(const app::Call& call) {
  return Outcome::ok(host(call).core().complete(call.str("callId"), call.value("result")));
}

}  // namespace pixmora::mcp_host
