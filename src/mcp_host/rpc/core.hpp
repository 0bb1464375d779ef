#pragma once
// The transport-free MCP server: JSON-RPC 2.0 messages and batches, sessions,
// the tool registry the page registers, and tool calls forwarded to the page
// and answered exactly once (result, cancellation, time-out or failure).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::mcp_host::rpc {

// The core's own objects carry their keys in ascending order (std::map).
using json = nlohmann::json;

inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
inline constexpr std::size_t kMaxSessions = 128;
inline constexpr std::size_t kMaxTools = 512;
inline constexpr std::size_t kMaxToolName = 128;
inline constexpr std::size_t kMaxInstructions = 16384;
inline constexpr std::string_view kStartingText = "Pixmora is starting; retry in a few seconds.";
// Limits on what a client sends and what one payload may make us answer,
// checked on the raw body before anything is parsed or copied.
inline constexpr std::size_t kMaxNesting = 64;
inline constexpr std::size_t kMaxBatchMessages = 128;
inline constexpr std::size_t kMaxBatchAnswerBytes = 8u << 20;

bool supported_version(std::string_view v);

struct RpcError {
  std::int64_t code = 0;
  std::string message;
  static RpcError make(std::int64_t code, std::string message) { return {code, std::move(message)}; }
  static RpcError invalid_params() { return {-32602, "params must be an object"}; }
};

struct ToolCall {
  std::string call_id;
  std::string name;
  json arguments = json::object();
  // {callId, name, arguments}
  json to_json() const;
};

// The core's two-operation link to the page.
class ToolBridge {
 public:
  virtual ~ToolBridge() = default;
  // Hands a call to the page; an error text when it cannot.
  virtual std::optional<std::string> send_call(const ToolCall& call) = 0;
  // Nobody waits for the call any more; failures are ignored.
  virtual void send_cancel(const std::string& call_id) = 0;
};

std::string random_hex(std::size_t n);
// 32 random bytes, URL-safe base64 without padding: 43 characters.
std::string new_token();
bool constant_time_eq(std::string_view candidate, std::string_view stored);
json normalize_result(json value);
json error_result(std::string_view text);
json rpc_response(const json& id, json result);
json rpc_error(const json& id, const RpcError& error);

struct Registry {
  std::vector<json> tools;
  std::string instructions;
  std::unordered_set<std::string> names;
};

struct Session {
  std::string protocol_version;
  std::chrono::steady_clock::time_point created;
};

// What a waiting request receives.
struct Outcome {
  enum class Kind { Result, Cancelled } kind = Kind::Result;
  json result;
};

// One-shot channel: the side that removed the pending entry sends once; a
// sender dropped unsent tells the receiver that the call stopped.
class OneShot {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Outcome> value;
    bool sender_dropped = false;
    bool receiver_gone = false;
  };
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender();
    // True when the receiver was still waiting and took the outcome.
    bool send(Outcome outcome);

   private:
    std::shared_ptr<State> state_;
  };
};

struct Pending {
  std::optional<std::string> session;
  std::string request_key;  // compact JSON of the request id
  OneShot::Sender sender;
};

struct MessageReply {
  std::optional<json> response;
  std::optional<std::string> new_session;
};

struct PayloadOutcome {
  enum class Kind { Reply, Nothing, Invalid } kind = Kind::Nothing;
  json value;  // the reply, or the JSON-RPC error of an invalid payload
  std::optional<std::string> new_session;
};

class Core {
 public:
  static std::shared_ptr<Core> with_timeout(std::shared_ptr<ToolBridge> bridge, std::string version,
                                            std::chrono::milliseconds timeout);
  Core(std::shared_ptr<ToolBridge> bridge, std::string version, std::chrono::milliseconds timeout);

  std::string token() const;
  void set_token(std::string token);
  bool token_matches(std::string_view candidate) const;

  void clear_sessions();
  void end_session(const std::string& id);
  std::size_t session_count() const;

  struct ToolCount {
    bool registered = false;
    std::size_t tools = 0;
  };
  ToolCount tool_count() const;

  // Replaces the registry whole; the validation text on failure (the old one stays).
  struct Registered {
    std::optional<std::size_t> count;
    std::string error;
  };
  Registered register_tools(const json& tools, const std::optional<std::string>& instructions);
  void forget_registry(std::string_view text);
  void fail_all(std::string_view text);
  bool complete(const std::string& call_id, json result);
  std::size_t pending_count() const;

  PayloadOutcome handle_payload(std::string_view body, const std::optional<std::string>& session);
  MessageReply handle_message(const json& message, const std::optional<std::string>& session);

  const std::string& version() const { return version_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  std::pair<json, std::string> initialize(const json& params);
  std::optional<json> list_tools(RpcError* error) const;
  json call_tool(const json& id, const json& params, const std::optional<std::string>& session);
  std::string next_call_id();
  void cancel(const std::optional<std::string>& session, const std::string& request_key);

  std::string version_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<ToolBridge> bridge_;
  mutable std::shared_mutex token_mutex_;
  std::string token_;
  mutable std::shared_mutex registry_mutex_;
  std::optional<Registry> registry_;
  mutable std::mutex pending_mutex_;
  std::map<std::string, Pending> pending_;
  mutable std::mutex sessions_mutex_;
  std::unordered_map<std::string, Session> sessions_;
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace pixmora::mcp_host::rpc
