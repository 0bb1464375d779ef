/*
 * Serves MCP over HTTP/1.1 on the IPv4 loopback address. The loop in run accepts connections and
 * gives each admitted one a detached thread, where serve reads a request head, passes it to handle
 * and writes the answer. The checks need only the head; the body is pulled through a callback once
 * they pass. Connections share the core, a permit count, the shutdown signal and the statistics.
 * Raising the signal stops accepting, cuts idle connections and leaves busy ones a grace time.
 * Call bind first and hand its listener to run, which blocks until shutdown.
 */
#include "mcp_host/http/server.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <cerrno>
#include <cstring>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "mcp_shared/mcp_shared.hpp"

namespace pixmora::mcp_host::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kBearerText =
    "Missing or wrong bearer token. Copy it from Pixmora \u2192 Settings (Inst\u00e4llningar) \u2192 AI.";
constexpr std::string_view kTooLarge = "Request body too large (max 8 MiB)";

// The result is a view into the argument, so the text behind it must outlive the result.
std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only and ignores the locale; other bytes pass through as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Tab and 0x20 to 0x7e pass, and so does an empty value.
bool visible(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

// The comparison is exact, so name must be lower case: to_request stores the names that way. With
// duplicates the first one wins, and the pointer is good only as long as the request.
const std::string* raw_header(const Request& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return &v;
  return nullptr;
}

// An unsigned decimal with an optional leading "+", within `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  if (s.starts_with('+')) s.remove_prefix(1);
  // Catches a lone "+" as well as empty text.
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so v can neither pass max nor wrap. With max 65535, "65536"
    // reaches v = 6553 and d = 6; (65535 - 6) / 10 is 6552, so it is refused, while a last digit
    // of 5 gives 6553 and passes.
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Accepts just the characters HTTP allows in a token, at least one of them.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Looser than visible: bytes from 0x80 up are allowed. Control characters are not, because a CR or
// LF would end the header line and begin another.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::string path_of(std::string_view target) {
  if (target.empty()) return "/";
  if (target.front() != '/') {
    // Absolute form: the path starts after the authority.
    auto scheme = target.find("://");
    // Neither a path nor an absolute URL, such as "*": returned as it stands, so it matches no
    // endpoint and ends in a 404.
    if (scheme == std::string_view::npos) return std::string(target.substr(0, target.find_first_of("?#")));
    auto slash = target.find('/', scheme + 3);
    if (slash == std::string_view::npos) return "/";
    target = target.substr(slash);
  }
  return std::string(target.substr(0, target.find_first_of("?#")));
}

}  // namespace

// --- listener and signal ------------------------------------------------------

Listener& Listener::operator=(Listener&& o) noexcept {
  // The old descriptor is closed before the other's is taken over, and the source is set to -1 so
  // that only one Listener closes it. Self-assignment must be skipped, or the socket would be
  // closed while still in use.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    port_ = o.port_;
    o.fd_ = -1;
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

// Opens a listening, non-blocking socket on 127.0.0.1. Port 0 lets the system choose, which is why
// the port in the result is read back from the socket. On failure the descriptor is closed and the
// listener stays empty.
BindResult bind(std::uint16_t port) {
  auto failure = [](int e) {
    BindResult r;
    r.failure = e == EADDRINUSE                  ? BindResult::Failure::AddressInUse
                : (e == EACCES || e == EPERM)    ? BindResult::Failure::PermissionDenied
                                                 : BindResult::Failure::Other;
    r.text = std::strerror(e);
    return r;
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure(errno);
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
    // Saved first, since close may overwrite errno.
    int e = errno;
    ::close(fd);
    return failure(e);
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    int e = errno;
    ::close(fd);
    auto r = failure(e);
    // Access errors from fcntl say nothing about the port, so they must not be reported as a
    // refused bind.
    r.failure = BindResult::Failure::Other;
    return r;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  BindResult ok;
  ok.listener.emplace(fd, ntohs(addr.sin_port));
  return ok;
}

// Only the change from lowered to raised fires the callbacks, and each subscription fires at most
// once because the map is emptied by the swap. Lowering the signal keeps the current subscribers
// for the next raise.
void ShutdownSignal::set(bool value) {
  std::map<std::uint64_t, std::function<void()>> fire;
  {
    std::lock_guard lock(mutex_);
    bool was = value_;
    value_ = value;
    if (!value || was) return;
    fire.swap(subscribers_);
  }
  // Called outside the lock, so a callback may use this signal without deadlocking. A subscriber
  // can therefore unsubscribe while its callback is still running, and what the callback captures
  // must stay alive by itself.
  for (auto& [id, f] : fire) f();
}

bool ShutdownSignal::raised() const {
  std::lock_guard lock(mutex_);
  return value_;
}

// If the signal is already raised, the callback runs at once on the caller's thread and nothing is
// stored. Checking and storing under one lock means that a raise at the same moment cannot be
// missed.
std::uint64_t ShutdownSignal::subscribe(std::function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    if (!value_) {
      auto id = next_++;
      subscribers_.emplace(id, std::move(f));
      return id;
    }
  }
  f();
  return 0;
}

void ShutdownSignal::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(id);
}

void ServerStats::opened() {
  std::lock_guard lock(mutex_);
  ++live_;
}

void ServerStats::closed() {
  std::lock_guard lock(mutex_);
  --live_;
  // Wakes the waiters on every close; the predicate in wait_idle lets them go on only at zero.
  cv_.notify_all();
}

std::size_t ServerStats::live() const {
  std::lock_guard lock(mutex_);
  return live_;
}

// Returns true once no connection is live, or false when the limit passes first.
bool ServerStats::wait_idle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [&] { return live_ == 0; });
}

// --- the checks ---------------------------------------------------------------

std::optional<std::string> header(const Request& request, std::string_view name) {
  const std::string* v = raw_header(request, name);
  // A value with other bytes looks just like a missing header to the caller; checks that must tell
  // the two apart use raw_header.
  if (!v || !visible(*v)) return std::nullopt;
  return *v;
}

std::optional<std::string> bearer_token(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view v = trim(*value);
  // "bearer" has six letters, so the first space must be at index 6. The scheme is matched in any
  // case and further blanks before the token are trimmed, but a tab in place of that first space
  // is refused.
  if (v.find(' ') != 6 || lower(v.substr(0, 6)) != "bearer") return std::nullopt;
  std::string_view token = trim(v.substr(7));
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

// A missing host is accepted, as is a known name without a port; a port that is given must equal
// the server's own. For port 8080, "LOCALHOST:8080" passes, while "localhost:" and "localhost:80"
// do not.
bool host_allowed(const std::optional<std::string>& host, std::uint16_t port) {
  if (!host) return true;
  std::string h = lower(trim(*host));
  std::string_view v = h;
  std::size_t end;
  if (v.starts_with('[')) {
    // An IPv6 address has colons of its own, so the name ends at the bracket: "[::1]:8080" splits
    // into "[::1]" and ":8080".
    auto close = v.find(']');
    if (close == std::string_view::npos) return false;
    end = close + 1;
  } else {
    // Without a colon find gives npos, and min turns that into the whole length, leaving rest
    // empty.
    end = std::min(v.find(':'), v.size());
  }
  std::string_view name = v.substr(0, end), rest = v.substr(end);
  if (!rest.empty()) {
    if (rest.front() != ':') return false;
    auto p = parse_unsigned(rest.substr(1), 65535);
    if (!p || *p != port) return false;
  }
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

// Judges the origin by its host alone; scheme and port do not matter. A missing origin is
// accepted, but one that cannot be parsed, such as "null", is refused.
bool origin_allowed(const std::optional<std::string>& origin) {
  if (!origin) return true;
  std::string text(trim(*origin));
  CURLU* url = curl_url();
  if (!url) return false;
  bool allowed = false;
  char* host = nullptr;
  // The flag lets schemes unknown to libcurl through the parser, so that an origin with such a
  // scheme is still judged by its host.
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string h = lower(host);
    if (h == "localhost") {
      allowed = true;
    } else if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
      // libcurl returns an IPv6 host in its brackets, which inet_pton does not take.
      in6_addr a{};
      allowed = ::inet_pton(AF_INET6, h.substr(1, h.size() - 2).c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
    } else {
      in_addr a{};
      allowed = ::inet_pton(AF_INET, h.c_str(), &a) == 1 && ntohl(a.s_addr) == INADDR_LOOPBACK;
    }
  }
  curl_free(host);
  curl_url_cleanup(url);
  return allowed;
}

Response respond(int status, const std::optional<json>& body,
                 const std::vector<std::pair<std::string, std::string>>& extra) {
  Response r;
  r.status = status;
  if (body) {
    try {
      r.body = body->dump();
    } catch (const std::exception&) {
      // dump throws on text that is not valid UTF-8; the status and headers still go out, with an
      // empty body.
      r.body.clear();
    }
    r.headers.emplace_back("content-type", "application/json");
  }
  r.headers.emplace_back("cache-control", "no-store");
  for (const auto& [name, value] : extra)
    if (valid_header_name(name) && valid_header_value(value)) r.headers.emplace_back(name, value);
  return r;
}

Response plain_error(int status, std::string_view text) { return respond(status, json{{"error", text}}); }

// The id is null because the message has not been parsed yet when this is used.
Response rpc_failure(int status, std::int64_t code, std::string_view text) {
  return respond(status, rpc::rpc_error(nullptr, rpc::RpcError::make(code, std::string(text))));
}

// The order of the checks decides which error a client sees: host, origin and path come before the
// token, and method, version, type and length after it. The body is read last, so none of the
// refusals before that point waits for it.
Response handle_checked(const Request& request, rpc::Core& core, std::uint16_t port, const BodyReader& read_body,
                        const Limits& limits) {
  const std::string* raw_host = raw_header(request, "host");
  // Tested on the raw value: header would turn unreadable bytes into a missing host, and a missing
  // host is allowed. The origin below is handled the same way for the same reason.
  if (raw_host && (!visible(*raw_host) || !host_allowed(*raw_host, port))) return plain_error(403, "Host not allowed");
  const std::string* raw_origin = raw_header(request, "origin");
  if (raw_origin && (!visible(*raw_origin) || !origin_allowed(*raw_origin)))
    return plain_error(403, "Origin not allowed");
  std::string path = path_of(request.target);
  if (path != "/mcp" && path != "/mcp/") return plain_error(404, "Not found. The MCP endpoint is /mcp.");
  auto token = bearer_token(header(request, "authorization"));
  if (!token || !core.token_matches(*token))
    return respond(401, json{{"error", kBearerText}},
                   {{"www-authenticate", "Bearer realm=\"Pixmora\", error=\"invalid_token\""}});
  auto session = header(request, "mcp-session-id");
  if (request.method == "DELETE") {
    if (session) core.end_session(*session);
    // The answer is 204 whether or not a session was named.
    return respond(204, std::nullopt);
  }
  if (request.method != "POST")
    return respond(405, json{{"error", "Use POST for MCP messages."}}, {{"allow", "POST, DELETE"}});
  if (auto version = header(request, "mcp-protocol-version"); version && !rpc::supported_version(trim(*version)))
    return rpc_failure(400, -32600, "Unsupported MCP-Protocol-Version " + *version);
  // A missing type is accepted, and a substring match lets "application/json; charset=utf-8"
  // through.
  if (auto type = header(request, "content-type"); type && lower(*type).find("json") == std::string::npos)
    return plain_error(415, "Content-Type must be application/json");
  if (auto length = header(request, "content-length")) {
    auto n = parse_unsigned(trim(*length), UINT64_MAX);
    // Refuses an oversized body before reading it; a length equal to the limit passes. A missing
    // or unreadable length is not refused here, as the body parser applies the same limit while
    // reading.
    if (n && *n > limits.max_body) return plain_error(413, kTooLarge);
  }
  BodyRead body = read_body();
  if (!body.body) return body.failure ? *body.failure : plain_error(400, "Could not read the request body");
  auto outcome = core.handle_payload(*body.body, session);
  switch (outcome.kind) {
    case rpc::PayloadOutcome::Kind::Invalid: return respond(400, outcome.value);
    // Nothing to reply with, so 202 goes out without a body.
    case rpc::PayloadOutcome::Kind::Nothing: return respond(202, std::nullopt);
    case rpc::PayloadOutcome::Kind::Reply:
      if (outcome.new_session) return respond(200, outcome.value, {{"mcp-session-id", *outcome.new_session}});
      return respond(200, outcome.value);
  }
  return plain_error(400, "Could not read the request body");
}

// Wraps the checks so that a client's challenge is answered on refusals too, including a 401. The
// proof is made from the core's token and the trimmed challenge.
Response handle(const Request& request, rpc::Core& core, std::uint16_t port, const BodyReader& read_body,
                const Limits& limits) {
  std::optional<std::string> proof;
  if (auto challenge = header(request, mcp_shared::kChallengeHeader))
    proof = mcp_shared::connection_proof(core.token(), trim(*challenge));
  Response r = handle_checked(request, core, port, read_body, limits);
  if (proof && valid_header_value(*proof)) r.headers.emplace_back(std::string(mcp_shared::kProofHeader), *proof);
  return r;
}

// --- serving ------------------------------------------------------------------

namespace {

// One connection's shared state: the shutdown callback and the grace reaper
// reach the socket only through it.
struct Connection {
  std::mutex mutex;
  int fd = -1;
  bool closed = false;
  std::atomic<bool> stopping{false};
  std::atomic<bool> reading_head{false};
};

// Runs one asynchronous operation on the connection's own context with a deadline.
template <class Start>
error_code with_deadline(asio::io_context& io, tcp::socket& socket, std::chrono::milliseconds limit, bool& timed_out,
                         Start start) {
  error_code result = asio::error::would_block;
  bool done = false;
  timed_out = false;
  // The timer and the operation share one context that is run to the end, so both handlers have
  // finished before this returns and their references to locals stay valid. On expiry the socket
  // is cancelled, which completes the operation with an error and sets timed_out; if the operation
  // ends first, it cancels the timer.
  asio::steady_timer timer(io);
  timer.expires_after(limit);
  timer.async_wait([&](error_code ec) {
    if (!ec && !done) {
      timed_out = true;
      error_code ignored;
      socket.cancel(ignored);
    }
  });
  start([&](error_code ec, std::size_t) {
    done = true;
    result = ec;
    timer.cancel();
  });
  // A context that has run out of work stays stopped, and without restart the next run would
  // return at once.
  io.restart();
  io.run();
  return result;
}

// The answer went out but the body it refused was never read: closing now
// would reset the connection, and the client could lose the answer before it
// reads it. So say we are done writing, then read and drop what the client
// still sends, within a byte and a time bound.
void drain_unread_body(asio::io_context& io, tcp::socket& socket, const Limits& limits) {
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return;
  // One deadline covers the whole drain, so a client that sends a little at a time cannot extend
  // it with each read.
  const auto deadline = std::chrono::steady_clock::now() + limits.drain_time;
  std::vector<char> scratch(64 * 1024);
  std::uint64_t dropped = 0;
  while (dropped < limits.drain_bytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    bool late = false;
    std::size_t got = 0;
    ec = with_deadline(io, socket, left, late, [&](auto handler) {
      socket.async_read_some(asio::buffer(scratch), [&, handler](error_code e, std::size_t n) mutable {
        got = n;
        handler(e, n);
      });
    });
    if (ec || late) return;  // the client closed, or took too long
    dropped += got;
  }
}

// Copies the head into plain strings, so the request stays valid after the parser is moved from.
// Names are lowered here, as raw_header expects.
Request to_request(const bhttp::request<bhttp::empty_body>& r) {
  Request out;
  out.method = std::string(r.method_string());
  out.target = std::string(r.target());
  for (const auto& f : r) {
    auto n = f.name_string();
    auto v = f.value();
    out.headers.emplace_back(lower(std::string_view(n.data(), n.size())), std::string(v.data(), v.size()));
  }
  return out;
}

// Owns one connection from accept to close. It loops over requests while the connection is kept
// alive, and gives back its permit and its place in the statistics at the end.
void serve(std::shared_ptr<asio::io_context> io, tcp::socket socket, std::shared_ptr<std::atomic<std::size_t>> permits,
           std::uint16_t port, std::shared_ptr<rpc::Core> core, std::shared_ptr<ShutdownSignal> shutdown, Limits limits,
           std::shared_ptr<ServerStats> stats) {
  auto conn = std::make_shared<Connection>();
  conn->fd = socket.native_handle();
  auto sub = shutdown->subscribe([io, conn, grace = limits.grace] {
    conn->stopping = true;
    // Posted, so that it runs on the connection's thread during its next or current operation. A
    // signal that comes just after the stopping check below is thus still seen while the next head
    // is awaited.
    asio::post(*io, [io, conn] {
      // Only an idle connection is cut at once; an exchange in progress finishes.
      if (conn->reading_head) {
        std::lock_guard lock(conn->mutex);
        // The flag is read under the mutex because, once closed, the descriptor number may belong
        // to another socket. Ending the receiving side makes the pending head read fail, and the
        // loop ends.
        if (!conn->closed) ::shutdown(conn->fd, SHUT_RD);
      }
    });
    std::thread([conn, grace] {
      // After the grace time even a busy exchange is cut. The thread holds conn itself, so it may
      // outlast serve.
      std::this_thread::sleep_for(grace);
      std::lock_guard lock(conn->mutex);
      if (!conn->closed) ::shutdown(conn->fd, SHUT_RDWR);
    }).detach();
  });

  // Kept across requests: a read may take in bytes beyond the head, which belong to the body or to
  // the next request.
  beast::flat_buffer buffer(limits.read_buffer);
  for (;;) {
    if (conn->stopping) break;
    // A parser handles a single message, so each request gets a new one.
    bhttp::request_parser<bhttp::empty_body> head;
    head.header_limit(static_cast<std::uint32_t>(limits.read_buffer));
    // The declared length is checked by the handler, in its place among the checks.
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    bool timed_out = false;
    conn->reading_head = true;
    error_code ec = with_deadline(*io, socket, limits.head_timeout, timed_out, [&](auto handler) {
      bhttp::async_read_header(socket, buffer, head, handler);
    });
    conn->reading_head = false;
    // A timeout, a closed connection and a malformed or oversized head all end the connection
    // without an answer.
    if (ec) break;

    Request request = to_request(head.get());
    bool keep_alive = head.get().keep_alive();
    auto expect = head.get()[bhttp::field::expect];
    bool expects_continue = lower(std::string_view(expect.data(), expect.size())) == "100-continue";
    // Already true when the request has no body.
    bool body_done = head.is_done();
    std::optional<bhttp::request_parser<bhttp::string_body>> body_parser;
    // Must be called at most once per request, because it moves the head parser away. The values
    // needed later were therefore taken from the head above.
    BodyReader reader = [&]() -> BodyRead {
      if (head.is_done()) return {std::string(), std::nullopt};
      // The client is waiting for this line before it sends the body. It goes out only when the
      // checks have passed, so a refused request does not invite its body.
      if (expects_continue) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        error_code wec;
        asio::write(socket, asio::buffer(kContinue.data(), kContinue.size()), wec);
      }
      // Carries the parsed head over into a parser that stores the body, and the read goes on from
      // there.
      body_parser.emplace(std::move(head));
      // Counts the bytes that really arrive, so a chunked body without a declared length is held
      // to the limit as well.
      body_parser->body_limit(limits.max_body);
      bool late = false;
      error_code rec = with_deadline(*io, socket, limits.body_timeout, late, [&](auto handler) {
        bhttp::async_read(socket, buffer, *body_parser, handler);
      });
      // Tested before rec: the expired timer cancels the read, and that error would otherwise be
      // reported as a 400.
      if (late) return {std::nullopt, plain_error(408, "The request body took too long")};
      if (rec == bhttp::error::body_limit) return {std::nullopt, plain_error(413, kTooLarge)};
      if (rec) return {std::nullopt, plain_error(400, "Could not read the request body")};
      body_done = true;
      return {std::move(body_parser->get().body()), std::nullopt};
    };
    Response answer = handle(request, *core, port, reader, limits);

    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(answer.status), 11};
    // set replaces a field of the same name, so the last value in the list wins.
    for (const auto& [name, value] : answer.headers) res.set(name, value);
    res.body() = std::move(answer.body);
    // Unread body bytes would be taken for the next request's head, so the connection is kept only
    // when the body is done.
    bool keep = keep_alive && body_done && !conn->stopping;
    res.keep_alive(keep);
    res.prepare_payload();
    bool write_late = false;
    ec = with_deadline(*io, socket, limits.body_timeout, write_late,
                       [&](auto handler) { bhttp::async_write(socket, res, handler); });
    if (!ec && !body_done && !conn->stopping) drain_unread_body(*io, socket, limits);
    if (ec || !keep) break;
  }

  // Dropped first, so a later raise finds no callback for this connection; one already started
  // holds its own shared pointers.
  shutdown->unsubscribe(sub);
  {
    std::lock_guard lock(conn->mutex);
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    // Set under the same lock as the close, so the callbacks see either an open descriptor or the
    // flag.
    conn->closed = true;
  }
  // Given back after the close, so an idle count in the statistics means that the sockets are
  // closed too.
  permits->fetch_sub(1);
  if (stats) stats->closed();
}

bool loopback(const tcp::endpoint& peer) {
  auto a = peer.address();
  if (a.is_v4()) return a.to_v4().to_bytes()[0] == 127;
  return a.is_v6() && a.to_v6().is_loopback();
}

}  // namespace

void run(Listener listener, std::shared_ptr<rpc::Core> core, std::shared_ptr<ShutdownSignal> shutdown, Limits limits,
         std::shared_ptr<ServerStats> stats) {
  // Shared with the shutdown callback, which may still be returning when the loop ends.
  struct Loop {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer pause{io};
    bool stop = false;
    std::function<void()> accept_next;
  };
  auto loop = std::make_shared<Loop>();
  error_code ec;
  // The acceptor takes over the descriptor, and release keeps the Listener from closing it as
  // well.
  loop->acceptor.assign(tcp::v4(), listener.release(), ec);
  if (ec) return;
  std::uint16_t port = loop->acceptor.local_endpoint(ec).port();
  auto permits = std::make_shared<std::atomic<std::size_t>>(0);

  auto sub = shutdown->subscribe([loop] {
    // Posted because the acceptor and the timer may be touched only on the loop's thread. With
    // stop set, the cancelled handlers start nothing new, and the context runs out of work.
    asio::post(loop->io, [loop] {
      loop->stop = true;
      error_code ignored;
      loop->acceptor.cancel(ignored);
      loop->pause.cancel();
    });
  });

  // A plain pointer, since a shared one captured by a function stored in Loop would keep Loop
  // alive for good.
  Loop* l = loop.get();
  l->accept_next = [=] {
    if (l->stop) return;
    // Each socket is accepted onto a context of its own, which only its serving thread runs.
    auto conn_io = std::make_shared<asio::io_context>();
    l->acceptor.async_accept(*conn_io, [=](error_code aec, tcp::socket socket) {
      if (l->stop) return;
      if (aec) {
        // A failed accept, as when descriptors run out, would probably fail again at once; the
        // pause keeps the loop from spinning. Shutdown cancels the pause, and accept_next then
        // returns because stop is set.
        l->pause.expires_after(std::chrono::milliseconds(50));
        l->pause.async_wait([l](error_code) { l->accept_next(); });
        return;
      }
      error_code pec;
      auto peer = socket.remote_endpoint(pec);
      if (pec || !loopback(peer)) {
        socket.close(pec);
        l->accept_next();
        return;
      }
      // fetch_add gives the count before adding: with a maximum of 2, the values 0 and 1 are
      // admitted, and 2 is put back and the socket closed.
      if (permits->fetch_add(1) >= limits.max_connections) {
        permits->fetch_sub(1);
        socket.close(pec);
        l->accept_next();
        return;
      }
      // Counted before the thread starts, so wait_idle cannot see zero while a connection is about
      // to begin.
      if (stats) stats->opened();
      std::thread(serve, conn_io, std::move(socket), permits, port, core, shutdown, limits, stats).detach();
      l->accept_next();
    });
  };
  l->accept_next();
  // Returns only after shutdown; serving threads may still be running then, and ServerStats is
  // what tells when they are done.
  l->io.run();
  shutdown->unsubscribe(sub);
  l->acceptor.close(ec);
  // Frees the core, signal and statistics captured by the function, even if a shutdown callback
  // still holds the Loop.
  l->accept_next = nullptr;
}

}  // namespace pixmora::mcp_host::http
