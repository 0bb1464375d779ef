#pragma once
// The MCP endpoint over HTTP/1.1 on 127.0.0.1: the listener, the accept loop
// with its 32-connection limit, one thread per connection, and the request
// checks in their order. Bodies go to rpc::Core::handle_payload.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp_host/rpc/core.hpp"

namespace pixmora::mcp_host::http {

using json = nlohmann::json;

// A listening socket on 127.0.0.1, non-blocking; closed when dropped.
class Listener {
 public:
  Listener() = default;
  Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  Listener(Listener&& o) noexcept : fd_(o.fd_), port_(o.port_) { o.fd_ = -1; }
  Listener& operator=(Listener&& o) noexcept;
  Listener(const Listener&) = delete;
  ~Listener();
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  std::uint16_t port() const { return port_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct BindResult {
  enum class Failure { None, AddressInUse, PermissionDenied, Other } failure = Failure::None;
  std::string text;  // the system's error text
  std::optional<Listener> listener;
};

// Port 0 asks the system for a free port (tests).
BindResult bind(std::uint16_t port);

// A watched boolean: false while the server runs. Dropping the host's sender
// (close) counts as true.
class ShutdownSignal {
 public:
  void set(bool value);
  void close() { set(true); }
  bool raised() const;
  // Calls `f` once when the signal is raised (at once when it already is).
  std::uint64_t subscribe(std::function<void()> f);
  void unsubscribe(std::uint64_t id);

 private:
  mutable std::mutex mutex_;
  bool value_ = false;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::function<void()>> subscribers_;
};

struct Limits {
  std::size_t max_connections = 32;
  std::size_t read_buffer = 65536;
  std::uint64_t max_body = 8388608;
  std::chrono::milliseconds head_timeout{10000};
  std::chrono::milliseconds body_timeout{30000};
  std::chrono::milliseconds grace{2000};
  // After a refusal that left the body unread: how much of it is still read
  // and dropped, and for how long, before the connection closes.
  std::uint64_t drain_bytes = 16u << 20;
  std::chrono::milliseconds drain_time{2000};
};

// Connections being served by one accept loop, for a stop that waits for them.
class ServerStats {
 public:
  void opened();
  void closed();
  std::size_t live() const;
  // True when no connection is open before the deadline.
  bool wait_idle(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::size_t live_ = 0;
};

// The accept loop: runs until the signal is raised, then closes the listener;
// connections finish on their own (graceful, at most `limits.grace`).
void run(Listener listener, std::shared_ptr<rpc::Core> core, std::shared_ptr<ShutdownSignal> shutdown,
         Limits limits = {}, std::shared_ptr<ServerStats> stats = nullptr);

// --- the request checks, free of sockets ---

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case, raw bytes
};

struct Response {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::optional<std::string> header(const Request& request, std::string_view name);
std::optional<std::string> bearer_token(const std::optional<std::string>& value);
bool host_allowed(const std::optional<std::string>& host, std::uint16_t port);
bool origin_allowed(const std::optional<std::string>& origin);
Response respond(int status, const std::optional<json>& body,
                 const std::vector<std::pair<std::string, std::string>>& extra = {});
Response plain_error(int status, std::string_view text);
Response rpc_failure(int status, std::int64_t code, std::string_view text);

// Reads the body within the limits: the body, or the answer for its failure.
struct BodyRead {
  std::optional<std::string> body;
  std::optional<Response> failure;
};
using BodyReader = std::function<BodyRead()>;

// Steps 2 to 14: the checks, the body and the payload.
Response handle_checked(const Request& request, rpc::Core& core, std::uint16_t port, const BodyReader& read_body,
                        const Limits& limits = {});
// Adds the proof header of step 1 to whatever answer the checks gave.
Response handle(const Request& request, rpc::Core& core, std::uint16_t port, const BodyReader& read_body,
                const Limits& limits = {});

}  // namespace pixmora::mcp_host::http
