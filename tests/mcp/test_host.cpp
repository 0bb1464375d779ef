// mcp_test_host: the real MCP host (core, HTTP transport, host control and
// its commands) on a free loopback port, with a scripted page in place of
// the web view. It registers test tools through `mcp_register_tools`, answers
// calls through `mcp_call_result`, and reports on standard output, one JSON
// line each: {"ready": port} once listening, then every "mcp://cancel".
// Standard input closing (or SIGTERM) stops it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "mcp_host/mcp_host.hpp"
#include "platform/memory_keyring.hpp"

using namespace pixmora;
using json = nlohmann::json;

namespace {

std::mutex g_out;
void report(const json& line) {
  std::lock_guard lock(g_out);
  std::cout << line.dump() << std::endl;
}

class ScriptedPage final : public app::Host {
 public:
  void emit(std::string_view event, const json& payload) override {
    if (event == "mcp://cancel") report({{"cancel", payload["callId"]}});
    if (event != "mcp://call") return;
    std::string name = payload["name"];
    // "wait" answers only when cancelled (never, here); the others at once.
    if (name == "wait") return;
    json result;
    if (name == "echo") {
      result = {{"content", json::array({{{"type", "text"}, {"text", payload["arguments"].dump()}}})}};
    } else if (name == "sessions") {
      result = {{"structuredContent", {{"sessions", host->core().session_count()}}}};
    }
    std::string call_id = payload["callId"];
    // The page answers from its own thread, as the web view does.
    std::thread([this, call_id, result] { invoke("mcp_call_result", {{"callId", call_id}, {"result", result}}); })
        .detach();
  }
  void run_on_main(std::function<void()> task) override { task(); }
  void exit(int) override {}

  json invoke(const std::string& name, json args) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<app::Outcome> out;
    dispatcher->dispatch(*app, {name, std::move(args), {}, [&](app::Outcome o) {
                                  std::lock_guard lock(m);
                                  out.emplace(std::move(o));
                                  cv.notify_all();
                                }});
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return out.has_value(); });
    if (!out->is_ok()) throw std::runtime_error(name + ": " + out->error());
    return out->value();
  }

  app::App* app = nullptr;
  app::Dispatcher* dispatcher = nullptr;
  mcp_host::McpHost* host = nullptr;
};

json tool(const std::string& name, const std::string& description) {
  return {{"name", name}, {"description", description}, {"inputSchema", {{"type", "object"}}}};
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  ScriptedPage page;
  app::Runtime runtime(4);
  app::App application(page, runtime);
  app::Dispatcher dispatcher(app::command_table());
  platform::MemoryKeyring keyring;
  mcp_host::McpHost::Options options;
  options.port = 0;
  auto& host = application.manage<mcp_host::McpHost>(application, keyring, options);
  page.app = &application;
  page.dispatcher = &dispatcher;
  page.host = &host;

  try {
    page.invoke("mcp_register_tools",
                {{"tools", json::array({tool("echo", "Answers with its arguments"), tool("wait", "Never answers"),
                                        tool("sessions", "Counts the open sessions")})},
                 {"instructions", "Test tools of the MCP host."}});
    auto status = page.invoke("mcp_host_set_enabled", {{"enabled", true}});
    if (status["state"] != "listening") throw std::runtime_error("not listening: " + status.dump());
    report({{"ready", status["port"]}});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mcp_test_host: %s\n", e.what());
    return 1;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  host.stop(true);
  runtime.shutdown();
  std::fflush(stdout);
  ::_exit(0);
}
