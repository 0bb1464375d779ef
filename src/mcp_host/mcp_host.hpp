#pragma once
// The local MCP server's owner: its two settings, the bearer token in the
// keyring, the server state on 127.0.0.1 with the busy-port retry, the
// connection file, and the status the page sees as "mcp://status".
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "mcp_host/http/server.hpp"
#include "mcp_host/rpc/core.hpp"
#include "platform/keyring.hpp"

namespace pixmora::mcp_host {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline constexpr std::uint16_t kPort = 47322;
inline constexpr std::string_view kTokenAccount = "vwi-aykppw-fwxqu-w4";
inline constexpr std::chrono::seconds kToolTimeout{180};
inline constexpr std::chrono::seconds kPortRetry{5};
inline constexpr std::string_view kStopMessage =
    "AI access was turned off in Pixmora. Ask the user to turn it on again in Settings (Inst\u00e4llningar) \u2192 AI.";

std::string listen_label(std::uint16_t port);
std::string endpoint(std::uint16_t port);

// Emits "mcp://call" and "mcp://cancel" to the page.
class WebviewBridge final : public rpc::ToolBridge {
 public:
  explicit WebviewBridge(app::App& app) : app_(&app) {}
  std::optional<std::string> send_call(const rpc::ToolCall& call) override;
  void send_cancel(const std::string& call_id) override;
  // The application is going away; connection threads that outlive it reach no window.
  void detach();

 private:
  std::shared_mutex mutex_;
  app::App* app_;
};

struct McpSettings {
  bool enabled = false;
  // Publishing on an agent's word in the chat is opt-in.
  bool allow_chat_approved_publish = false;
};

// Reads settings.json: a missing file or key gives the defaults; a file that
// cannot be read or is not an object of booleans without repeated keys gives
// both false.
McpSettings read_settings(const std::optional<fs::path>& mcp_dir);
// Two keys in order, two-space indentation, no trailing newline, written privately.
std::string settings_text(const McpSettings& settings);
// Nothing, or "mcpErr.storage".
std::optional<std::string> save_settings(const std::optional<fs::path>& mcp_dir, const McpSettings& settings);

// The keyring item's token when it is UTF-8 and at least 32 bytes, else a new
// one stored there (a failed write is ignored). Blocking.
std::string load_or_create_token(platform::Keyring& keyring);

// The running executable, and where the helper program is beside it.
std::optional<fs::path> executable_path();
// Tests point the lookups at another executable; none restores the real one.
void override_executable_path(std::optional<fs::path> path);
std::optional<fs::path> helper_path_for(const std::optional<fs::path>& exe);
std::optional<fs::path> helper_path();

// The app data folder joined with "mcp".
std::optional<fs::path> data_dir(app::App& app);

enum class ServerState { Off, Starting, Listening, PortInUse, Error };

struct McpHostStatus {
  bool enabled = false;
  ServerState state = ServerState::Off;
  std::string message;  // "permission" or "other" in state Error
  std::uint16_t port = kPort;
  bool allow_chat_approved_publish = false;
  std::size_t tools_registered = 0;
  bool runtime_ready = false;
  bool can_install = false;
  bool temporary_location = false;
  std::optional<std::string> helper_path;
  json to_json() const;
};

std::string_view state_text(ServerState state);

class McpHost {
 public:
  struct Options {
    std::uint16_t port = kPort;  // 0: any free port (tests)
    std::chrono::milliseconds retry_delay = kPortRetry;
    std::chrono::milliseconds tool_timeout = kToolTimeout;
    http::Limits limits = {};
  };

  explicit McpHost(app::App& app);
  McpHost(app::App& app, platform::Keyring& keyring, Options options);
  ~McpHost();
  McpHost(const McpHost&) = delete;
  McpHost& operator=(const McpHost&) = delete;

  rpc::Core& core() { return *core_; }
  std::shared_ptr<rpc::Core> shared_core() { return core_; }

  void start();
  // `start` as a background task of the runtime.
  void start_async();
  void stop(bool keep_connection_file);
  // Ends the waits of the host's background tasks and starts no new ones; returns at once.
  void close_tasks();
  McpHostStatus status();
  std::string token();
  std::optional<std::string> commit_settings(bool enabled);
  std::optional<std::string> set_allow_chat_publish(bool allowed);
  void rotate_token();
  void schedule_port_retry();
  void write_connection_file(const std::string& token);
  void emit_status();

  bool enabled();
  std::uint16_t port() const { return port_; }
  // Connections still open on the current or a stopped server; for tests.
  bool wait_connections_closed(std::chrono::milliseconds limit);

 private:
  struct Running {
    std::shared_ptr<http::ShutdownSignal> shutdown;
    std::thread loop;
  };
  struct Inner {
    ServerState state = ServerState::Off;
    std::string message;
    std::optional<Running> running;
    McpSettings settings;
    bool retry_scheduled = false;
  };

  // Spawns `f` on the runtime and keeps the host alive until it ends.
  void spawn(std::function<void()> f);

  // The system keyring is chosen on first use, off the main thread.
  platform::Keyring& keyring();

  app::App& app_;
  platform::Keyring* keyring_ = nullptr;
  Options options_;
  std::atomic<std::uint16_t> port_;
  std::shared_ptr<WebviewBridge> bridge_;
  std::shared_ptr<rpc::Core> core_;
  std::shared_ptr<http::ServerStats> stats_ = std::make_shared<http::ServerStats>();
  std::mutex mutex_;
  Inner inner_;
  std::mutex token_mutex_;  // one keyring load at a time

  std::mutex tasks_mutex_;
  std::condition_variable tasks_cv_;
  int tasks_ = 0;
  bool closing_ = false;
};

// Builds the host from its saved settings, registers it and starts the server
// when it is on. Returns at once.
void install(app::App& app);

}  // namespace pixmora::mcp_host
