// The fake's server: two loopback listeners (plain and TLS), one thread per
// connection, requests parsed by Boost.Beast from a socket whose every wait is
// bounded, the fault switches, and the account endpoints.
#include "fake_kestro.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "fake_support.hpp"
#include "test_ca.hpp"

namespace pixmora::fake {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace bhttp = boost::beast::http;

static constexpr std::string_view kClientId = "pixmora-mac";
// Bounds both Beast's header parsing and the raw copy of the head kept in Connection.
static constexpr std::size_t kMaxHead = 64 * 1024;
// A held route's body may be exactly this long; one byte more and the request is answered with
// 413.
static constexpr std::size_t kMaxHeldBody = 16 * 1024 * 1024;
// Applies to each single receive or send, not to a whole request.
static constexpr int kSocketTimeoutSeconds = 10;
static constexpr std::size_t kChunk = 256 * 1024;

// The match is exact, so the name must be given in lower case, as raw_headers stores it. With
// repeated headers the first one wins.
std::optional<std::string> HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

std::map<std::string, std::string> HttpRequest::query_params() const { return parse_pairs(query); }
std::map<std::string, std::string> HttpRequest::form() const { return parse_pairs(body); }

// The scheme is compared with its case, and 7 is the length of "Bearer ". A missing header or
// another scheme gives an empty string, which callers look up like any other token.
std::string HttpRequest::bearer() const {
  auto auth = header("authorization");
  if (!auth || !auth->starts_with("Bearer ")) return {};
  return auth->substr(7);
}

HttpResponse HttpResponse::json(int status, const nlohmann::json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

HttpResponse HttpResponse::text(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  return r;
}

static const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// --- the connection: a socket (or TLS over it) as Beast's synchronous stream ---------

struct Connection {
  // Owned by this object, as is the SSL handle. SSL_set_fd does not hand the descriptor over, so
  // the destructor has to release both.
  int fd = -1;
  SSL* ssl = nullptr;
  // The request head as it came, for header values exactly as sent (Beast
  // trims the white space around them).
  std::string head;
  // Set once the blank line is in the copy or the copy has outgrown kMaxHead; from then on body
  // bytes are no longer copied.
  bool head_done = false;

  ~Connection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Beast's SyncReadStream.
  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    ec = {};
    // Fills the first buffer that has room with one receive and returns. A short read is allowed
    // by Beast, which calls again for more. Empty buffers are skipped because a receive of zero
    // bytes would look like the end of the stream.
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
         ++it) {
      boost::asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      long n = ssl ? SSL_read(ssl, b.data(), static_cast<int>(std::min<std::size_t>(b.size(), INT32_MAX)))
                   : ::recv(fd, b.data(), b.size(), 0);
      if (n > 0) {
        if (!head_done) {
          head.append(static_cast<const char*>(b.data()), static_cast<std::size_t>(n));
          // The whole copy is searched, not just the new bytes, so a blank line split over two
          // receives is still found. The last receive may bring body bytes along; raw_headers cuts
          // them off.
          if (head.find("\r\n\r\n") != std::string::npos || head.size() > kMaxHead) head_done = true;
        }
        return static_cast<std::size_t>(n);
      }
      // A clean end is a zero receive on a plain socket, or the peer's close notice under TLS.
      // Everything else, including a receive that timed out, is reported as a reset.
      if (n == 0 && !ssl) ec = boost::asio::error::eof;
      else if (ssl && SSL_get_error(ssl, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN) ec = boost::asio::error::eof;
      else ec = boost::asio::error::connection_reset;
      return 0;
    }
    return 0;
  }
  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code ec;
    auto n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // A send may take only part of the data, so the loop drops what went out and goes on. False
  // covers a closed peer as well as a send that timed out.
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)))
                   : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

// The body of a request, as the parser takes it off the connection.
class BodyFromParser final : public BodyReader {
 public:
  // Connection, buffer and parser are held by reference and must outlive this object. The buffer
  // must be the one the head was read with, since it may already hold the start of the body.
  BodyFromParser(Connection& conn, boost::beast::flat_buffer& buffer,
                 bhttp::request_parser<bhttp::buffer_body>& parser, std::optional<std::uint64_t> cut_after)
      : conn_(conn), buffer_(buffer), parser_(parser), cut_after_(cut_after), chunk_(kChunk) {}

  // Gives the body piece by piece, each view valid only until the next call. Both the end and a
  // failure return nothing, so a caller has to ask failed() which it was.
  std::optional<std::string_view> next() override {
    if (failed_ || parser_.is_done()) return std::nullopt;
    if (cut_after_ && received_ >= *cut_after_) {
      failed_ = true;
      return std::nullopt;
    }
    std::size_t room = chunk_.size();
    // Limits the read so that it stops exactly at the cut. With a cut at 300000 the first read
    // takes at most 262144 bytes and the second at most 37856; the call after that fails. A body
    // that ends earlier is not affected.
    if (cut_after_) room = static_cast<std::size_t>(std::min<std::uint64_t>(room, *cut_after_ - received_));
    parser_.get().body().data = chunk_.data();
    parser_.get().body().size = room;
    boost::system::error_code ec;
    bhttp::read(conn_, buffer_, parser_, ec);
    // Beast reports need_buffer when the chunk is full and more body follows, which is the normal
    // case here and not a failure.
    if (ec == bhttp::error::need_buffer) ec = {};
    // Beast lowers the size by what it wrote: 262144 offered and 162144 left over means 100000
    // bytes read.
    std::size_t n = room - parser_.get().body().size;
    if (ec) {
      failed_ = true;
      return std::nullopt;
    }
    received_ += n;
    // An empty piece while the parser is not done is still passed on, so callers must test the
    // optional and not the length.
    if (n == 0 && parser_.is_done()) return std::nullopt;
    return std::string_view(chunk_.data(), n);
  }
  bool failed() const override { return failed_; }
  // Empty when the request gave no Content-Length, as with a chunked body.
  std::optional<std::uint64_t> declared_length() const override {
    auto v = parser_.content_length();
    if (!v) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
  }
  std::uint64_t received() const { return received_; }

  // Reads what is left, keeping none of it.
  void drain() {
    while (next()) {
    }
  }

 private:
  Connection& conn_;
  boost::beast::flat_buffer& buffer_;
  bhttp::request_parser<bhttp::buffer_body>& parser_;
  std::optional<std::uint64_t> cut_after_;
  std::vector<char> chunk_;
  std::uint64_t received_ = 0;
  // Once set it stays set, and next() does not touch the connection again.
  bool failed_ = false;
};

// --- the server -------------------------------------------------------------------

FakeKestro::FakeKestro() {
  // The default account: an owner role in one workspace and a member role in the other, so both
  // kinds of permission can be tried. The active workspace is what refuse_caller falls back to
  // when a request names none.
  profile_ = {{"user", {{"id", "user-1"}, {"name", "Alva Lind"}, {"email", "alva@example.com"}}},
              {"workspaces",
               json::array({{{"id", "ws-1"}, {"slug", "studio"}, {"name", "Studio Lind"}, {"role", "owner"},
                             {"locale", "sv"}},
                            {{"id", "ws-2"}, {"slug", "byran"}, {"name", "Byrån"}, {"role", "member"},
                             {"locale", "en"}}})},
              {"active_workspace",
               {{"id", "ws-1"}, {"slug", "studio"}, {"name", "Studio Lind"}, {"role", "owner"}, {"locale", "sv"}}}};
  register_account_routes();
  register_sync_routes();
  register_ai_routes();
  register_workspace_routes();
  register_social_routes();
}

FakeKestro::~FakeKestro() { stop(); }

std::string FakeKestro::api(std::string_view path) { return "/api/integrations/pixmora/v1" + std::string(path); }

// Gives the text between slashes, keeping an empty last part: "/a/b" becomes "a" and "b", while
// "/a/" becomes "a" and "". The trailing slash therefore changes the segment count, and match
// treats the two as different paths.
static std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    if (path.front() == '/') path.remove_prefix(1);
    auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash);
  }
  return out;
}

void FakeKestro::route(std::string method, std::string pattern, Handler handler) {
  Route r;
  // Split before the pattern is moved into the route below.
  r.segments = split_path(pattern);
  r.method = std::move(method);
  r.pattern = std::move(pattern);
  r.held = std::move(handler);
  routes_.push_back(std::move(r));
}

// The handler gets the body as a reader and may take it in pieces of its own choosing. With
// tls_only the route does not exist for the plain listener, so a request there ends in a 404.
void FakeKestro::route_stream(std::string method, std::string pattern, StreamHandler handler, bool tls_only) {
  Route r;
  r.segments = split_path(pattern);
  r.method = std::move(method);
  r.pattern = std::move(pattern);
  r.streamed = std::move(handler);
  r.tls_only = tls_only;
  routes_.push_back(std::move(r));
}

// Takes the first route that fits, in order of registration, and writes its pattern and parameters
// into the request. Without a match the request is left as it was. The pattern "/items/{}" accepts
// "/items/7" with the parameter "7" but not "/items/", whose last segment is empty.
const FakeKestro::Route* FakeKestro::match(const std::string& method, const std::string& path, bool tls,
                                           HttpRequest& req) const {
  // Split before decoding, so an encoded slash stays inside its parameter.
  auto segments = split_path(path);
  for (const auto& r : routes_) {
    if (r.method != method || r.segments.size() != segments.size() || (r.tls_only && !tls)) continue;
    std::vector<std::string> params;
    bool ok = true;
    for (std::size_t i = 0; i < segments.size() && ok; ++i) {
      if (r.segments[i] == "{}") {
        if (segments[i].empty()) ok = false;
        else params.push_back(decode_component(segments[i]));
      } else if (r.segments[i] != segments[i]) {
        ok = false;
      }
    }
    if (!ok) continue;
    req.route = r.pattern;
    req.params = std::move(params);
    return &r;
  }
  return nullptr;
}

// Port 0 lets the system choose a free one; getsockname then tells which, and that number goes out
// through bound.
static int listen_loopback(std::uint16_t port, std::uint16_t& bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind 127.0.0.1");
  }
  bound = ntohs(addr.sin_port);
  return fd;
}

// The port applies to the plain listener only; the TLS one takes whatever is free. The certificate
// and both sockets must be ready before the thread starts, because serve() uses them at once.
void FakeKestro::start(std::uint16_t port) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the run
  std::string tmpl = (std::filesystem::temp_directory_path() / "fake-kestro-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  scratch_ = tmpl;
  ca_ = std::make_unique<test::TestCa>(scratch_ / "ca.pem");
  // Cleared here so that the server can be started again after a stop.
  stopping_ = false;
  listen_fd_ = listen_loopback(port, port_);
  tls_fd_ = listen_loopback(0, tls_port_);
  server_ = std::thread([this] { serve(); });
}

// Ends in a fixed order: the accept loop, then the connections, then what they were using. A
// second call returns at once, which lets the destructor follow an explicit stop.
void FakeKestro::stop() {
  if (listen_fd_ < 0) return;
  stopping_ = true;
  // Wakes requests waiting at a gate, in a delay or with a held answer; each of those waits looks
  // at stopping_.
  gate_cv_.notify_all();
  // Joined first, so no new connection can be added while the live ones are shut down.
  if (server_.joinable()) server_.join();
  {
    std::lock_guard lock(conns_mutex_);
    // Shutdown makes a blocked receive return but leaves the descriptor to its Connection, which
    // closes it.
    for (int fd : live_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  std::vector<Worker> workers;
  {
    std::lock_guard lock(conns_mutex_);
    // Swapped out so that the joins run without the lock. A finishing worker needs conns_mutex_ to
    // remove its descriptor, and would otherwise wait for the thread that is waiting for it.
    workers.swap(workers_);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
  ::close(listen_fd_);
  ::close(tls_fd_);
  listen_fd_ = tls_fd_ = -1;
  // Released only after the workers are gone, since their TLS sessions come from its context.
  ca_.reset();
  std::error_code ec;
  std::filesystem::remove_all(scratch_, ec);
}

std::string FakeKestro::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakeKestro::media_origin() const { return "https://127.0.0.1:" + std::to_string(tls_port_); }
std::string FakeKestro::ca_file() const { return (scratch_ / "ca.pem").string(); }

void FakeKestro::serve() {
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {tls_fd_, POLLIN, 0}};
    // The 100 ms limit is how soon an idle loop notices stopping_ and joins finished workers.
    int n = ::poll(p, 2, 100);
    {
      // Finished connections are joined as we go, so a long run keeps few threads.
      std::lock_guard lock(conns_mutex_);
      // Joining under the lock cannot block on it: a worker sets done only after its last use of
      // conns_mutex_.
      std::erase_if(workers_, [](Worker& w) {
        if (!w.done->load()) return false;
        w.thread.join();
        return true;
      });
    }
    if (n <= 0) continue;
    for (auto& one : p) {
      if (!(one.revents & POLLIN)) continue;
      int fd = ::accept4(one.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      timeval tv{kSocketTimeoutSeconds, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      auto conn = std::make_shared<Connection>();
      conn->fd = fd;
      if (one.fd == tls_fd_) {
        // Only prepared here. The handshake runs in the worker, so a client slow to complete it
        // does not hold up the accept loop.
        conn->ssl = SSL_new(ca_->server_context());
        SSL_set_fd(conn->ssl, fd);
      }
      auto done = std::make_shared<std::atomic<bool>>(false);
      std::lock_guard lock(conns_mutex_);
      // Entered before the thread starts, so the worker's own erase finds it.
      live_fds_.insert(fd);
      workers_.push_back({std::thread([this, conn, done] {
                            serve_connection(conn);
                            {
                              std::lock_guard l(conns_mutex_);
                              // Removed while the connection is still open. Were it closed first,
                              // the system could reuse the number and stop() would shut down the
                              // wrong socket.
                              live_fds_.erase(conn->fd);
                            }
                            done->store(true);
                          }),
                          done});
    }
  }
}

// Writes the answer, as a fault may bend it. False when the client is gone.
static bool write_response(Connection& conn, HttpResponse& res, std::optional<std::uint64_t> cut_after,
                           std::optional<std::uint64_t> declared) {
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  for (const auto& [name, value] : res.headers) head += name + ": " + value + "\r\n";
  bool chunked = false;
  // A declared length replaces the true one. With 100 declared and a 40-byte body, the client is
  // left expecting 60 bytes that do not come.
  if (declared) head += "Content-Length: " + std::to_string(*declared) + "\r\n";
  else if (!res.stream) head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  else if (res.length) head += "Content-Length: " + std::to_string(*res.length) + "\r\n";
  else {
    // A stream of unknown length is sent in chunks, so the client can tell the end of the body
    // from a broken connection.
    head += "Transfer-Encoding: chunked\r\n";
    chunked = true;
  }
  head += "Connection: close\r\n\r\n";
  if (!conn.write_all(head)) return false;

  std::uint64_t sent = 0;
  auto send = [&](std::string_view piece) {
    if (cut_after) {
      if (sent >= *cut_after) return false;
      // Only body bytes count toward the cut, not the head or the chunk framing. With a cut at 10
      // and a body of 25, the first 10 bytes go out.
      piece = piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), *cut_after - sent)));
    }
    sent += piece.size();
    if (chunked) {
      char size[32];
      // The chunk size goes out in hexadecimal: a full buffer of 262144 bytes is announced as
      // "40000".
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!conn.write_all(size) || !conn.write_all(piece) || !conn.write_all("\r\n")) return false;
    } else if (!conn.write_all(piece)) {
      return false;
    }
    // Reaching the cut counts as failure even if the body ended right there, so the closing chunk
    // and the TLS close notice are left out.
    return !(cut_after && sent >= *cut_after);
  };
  if (!res.stream) {
    if (!res.body.empty() && !send(res.body)) return false;
  } else {
    std::vector<char> buf(kChunk);
    for (;;) {
      std::size_t n = res.stream(buf.data(), buf.size());
      if (n == 0) break;
      if (!send(std::string_view(buf.data(), n))) return false;
    }
  }
  // The zero-length chunk that ends the body; a cut answer does not get this far.
  if (chunked) return conn.write_all("0\r\n\r\n");
  return true;
}

// The header lines of a request head: names in lower case, values after the
// one space that follows the colon, otherwise as sent.
static std::vector<std::pair<std::string, std::string>> raw_headers(std::string_view head) {
  std::vector<std::pair<std::string, std::string>> out;
  // Drops the blank line and any body bytes received along with the head.
  head = head.substr(0, head.find("\r\n\r\n"));
  auto eol = head.find("\r\n");
  if (eol == std::string_view::npos) return out;
  head.remove_prefix(eol + 2);  // the request line
  while (!head.empty()) {
    eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    // Removes just one space, so "X:  a " yields " a " and a test can see padding that Beast would
    // have trimmed.
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    out.emplace_back(std::move(name), std::string(value));
  }
  return out;
}

// Runs one request on its own thread: read the head, find the route, record the request, apply the
// fault and any waiting, take the body, answer, close. Returning early anywhere closes the
// connection without an answer, once the last reference to it is gone.
void FakeKestro::serve_connection(std::shared_ptr<Connection> conn) {
  if (conn->ssl && SSL_accept(conn->ssl) != 1) return;

  boost::beast::flat_buffer buffer;
  bhttp::request_parser<bhttp::buffer_body> parser;
  parser.header_limit(kMaxHead);
  // Beast's default limit for request bodies would refuse large uploads. The bound for held bodies
  // is applied below instead.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  boost::system::error_code ec;
  bhttp::read_header(*conn, buffer, parser, ec);
  if (ec) return;

  const auto& head = parser.get();
  HttpRequest req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  req.tls = conn->ssl != nullptr;
  req.headers = raw_headers(conn->head);
  // Must come before the fault and gate lookups, which also go by the route's pattern.
  const Route* route = match(req.method, req.path, req.tls, req);

  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    // Recorded on arrival, so even a request dropped right away is counted. The entry is replaced
    // once the body has been read.
    index = requests_.size();
    requests_.push_back(req);
  }
  auto record = [&](const HttpRequest& r) {
    std::lock_guard lock(mutex_);
    // After clear_requests the index may lie beyond the end of the list, and then nothing is
    // written.
    if (index < requests_.size()) requests_[index] = r;
  };

  auto fault = take_fault(req);
  using K = Fault::Kind;
  // Closes with the body unread and the handler not run, so the request has had no effect.
  if (fault && fault->kind == K::DropBefore) return;
  wait_gate_and_delay(req);
  if (stopping_) return;

  std::optional<std::uint64_t> cut_request;
  if (fault && fault->kind == K::CutRequest) cut_request = fault->bytes;
  BodyFromParser body(*conn, buffer, parser, cut_request);

  HttpResponse res;
  // A set answer takes the place of the handler, also on a streaming route, whose body is then
  // only counted.
  bool answer_fault = fault && fault->kind == K::Answer;
  if (route && route->streamed && !answer_fault) {
    res = route->streamed(req, body);
    // Takes whatever the handler left unread, so that body_bytes covers the whole upload.
    body.drain();
    req.body_bytes = body.received();
    record(req);
    if (body.failed()) return;
  } else {
    // Held whole, up to a bound; a streaming route's body is only counted.
    bool hold = !(route && route->streamed);
    // Reading goes on after the limit is passed, with the held part discarded. The client can thus
    // finish sending and read the 413, and the byte count stays complete.
    while (auto piece = body.next()) {
      if (!hold) continue;
      if (req.body.size() + piece->size() > kMaxHeldBody) {
        hold = false;
        req.body.clear();
        continue;
      }
      req.body.append(*piece);
    }
    req.body_bytes = body.received();
    // Recorded before the failure check, so a cut upload shows the bytes that did arrive.
    record(req);
    if (body.failed()) return;
    if (answer_fault) {
      res.status = fault->status;
      res.body = fault->body;
      res.headers = {{"Content-Type", "application/json"}};
    } else if (req.body_bytes > kMaxHeldBody) {
      res = HttpResponse::json(413, {{"error", "request body too large"}});
    } else if (route) {
      res = route->held(req);
    } else {
      res = HttpResponse::text(404, "Not Found");
    }
  }
  // The handler has already run, so its effect stands while the client sees only a lost
  // connection. This is the case in which a client may repeat work already done.
  if (fault && fault->kind == K::DropAfter) return;
  if (fault && fault->kind == K::HoldAnswer) {
    std::unique_lock lock(mutex_);
    // The fault's bytes field holds milliseconds here. The wait gives up mutex_, so other requests
    // proceed, and only stopping ends it early.
    gate_cv_.wait_for(lock, std::chrono::milliseconds(fault->bytes), [&] { return stopping_.load(); });
  }

  std::optional<std::uint64_t> cut_response, declared;
  if (fault && fault->kind == K::CutResponse) cut_response = fault->bytes;
  if (fault && fault->kind == K::DeclareLength) declared = fault->bytes;
  // The TLS close notice is sent only after a complete answer, so a cut one also looks broken to
  // the TLS layer.
  if (write_response(*conn, res, cut_response, declared) && conn->ssl) SSL_shutdown(conn->ssl);
}

// --- switches ---------------------------------------------------------------------

void FakeKestro::add_fault(std::string method, std::string path, Fault fault) {
  std::lock_guard lock(mutex_);
  // Faults for one key queue up and are used in the order they were added.
  faults_[{std::move(method), std::move(path)}].push_back(std::move(fault));
}

// Faults set for the exact path come before those set for the route's pattern, and one request
// takes at most one.
std::optional<FakeKestro::Fault> FakeKestro::take_fault(const HttpRequest& req) {
  std::lock_guard lock(mutex_);
  for (const auto& key : {Key{req.method, req.path}, Key{req.method, req.route}}) {
    auto it = faults_.find(key);
    if (it == faults_.end() || it->second.empty()) continue;
    Fault f = it->second.front();
    // A fault with times 3 serves three requests and is then removed, letting the next in the
    // queue take over. With times 0 or less it is not counted down and stays until clear_faults.
    if (it->second.front().times > 0 && --it->second.front().times == 0) it->second.erase(it->second.begin());
    return f;
  }
  return std::nullopt;
}

// The gate comes first and the delay after it, each looked up by exact path and then by pattern.
// Both waits release mutex_, without which the other requests could not arrive.
void FakeKestro::wait_gate_and_delay(const HttpRequest& req) {
  std::unique_lock lock(mutex_);
  for (const auto& key : {Key{req.method, req.path}, Key{req.method, req.route}}) {
    // With a count of 2 the first request waits, the second releases both, and a third passes
    // straight through. A gate that does not fill lets its waiters go after five seconds.
    if (auto g = gates_.find(key); g != gates_.end() && g->second.arrived < g->second.count) {
      ++g->second.arrived;
      gate_cv_.notify_all();
      gate_cv_.wait_for(lock, 5s, [&] { return stopping_ || g->second.arrived >= g->second.count; });
      break;
    }
  }
  for (const auto& key : {Key{req.method, req.path}, Key{req.method, req.route}}) {
    if (auto d = delays_.find(key); d != delays_.end()) {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(d->second);
      gate_cv_.wait_until(lock, until, [&] { return stopping_.load(); });
      break;
    }
  }
}

std::vector<HttpRequest> FakeKestro::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// The path may be a concrete one or a route pattern with "{}", which gathers the requests for
// every parameter value.
std::vector<HttpRequest> FakeKestro::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<HttpRequest> out;
  for (const auto& r : requests_)
    if (r.method == method && (r.path == path || r.route == path)) out.push_back(r);
  return out;
}

int FakeKestro::count(std::string_view method, std::string_view path) const {
  return static_cast<int>(requests_to(method, path).size());
}

// Sums what was received, not what was declared, so partial uploads count with the bytes that
// arrived.
std::uint64_t FakeKestro::bytes_received(std::string_view method, std::string_view path) const {
  std::uint64_t total = 0;
  for (const auto& r : requests_to(method, path)) total += r.body_bytes;
  return total;
}

void FakeKestro::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// The handler does not run for such a request, but its body is still read and recorded.
void FakeKestro::fail(std::string method, std::string path, int status, std::string body, int times) {
  add_fault(std::move(method), std::move(path), {Fault::Kind::Answer, status, std::move(body), 0, times});
}

void FakeKestro::drop(std::string method, std::string path, Drop when, int times) {
  auto kind = when == Drop::BeforeHandling ? Fault::Kind::DropBefore : Fault::Kind::DropAfter;
  add_fault(std::move(method), std::move(path), {kind, 0, {}, 0, times});
}

// The request is handled at once and only the answer waits, unlike delay(), which holds the
// request back before handling.
void FakeKestro::hold_answer(std::string method, std::string path, int ms, int times) {
  add_fault(std::move(method), std::move(path), {Fault::Kind::HoldAnswer, 0, {}, static_cast<std::uint64_t>(ms), times});
}

void FakeKestro::cut_request(std::string method, std::string path, std::uint64_t after_bytes, int times) {
  add_fault(std::move(method), std::move(path), {Fault::Kind::CutRequest, 0, {}, after_bytes, times});
}

void FakeKestro::cut_response(std::string method, std::string path, std::uint64_t after_bytes, int times) {
  add_fault(std::move(method), std::move(path), {Fault::Kind::CutResponse, 0, {}, after_bytes, times});
}

void FakeKestro::declare_length(std::string method, std::string path, std::uint64_t length, int times) {
  add_fault(std::move(method), std::move(path), {Fault::Kind::DeclareLength, 0, {}, length, times});
}

// Removes gates and delays as well; recorded requests stay.
void FakeKestro::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  gates_.clear();
  delays_.clear();
}

void FakeKestro::gate(std::string method, std::string path, int count) {
  std::lock_guard lock(mutex_);
  // Setting a gate again starts its count of arrivals from zero.
  gates_[{std::move(method), std::move(path)}] = Gate{count, 0};
}

void FakeKestro::delay(std::string method, std::string path, int ms) {
  std::lock_guard lock(mutex_);
  delays_[{std::move(method), std::move(path)}] = ms;
}

void FakeKestro::set_clock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

// Called with mutex_ held or not: the clock itself is read under the lock only when set.
std::int64_t FakeKestro::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string FakeKestro::timestamp(std::int64_t unix_seconds) const {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  // Always in UTC: 0 becomes "1970-01-01T00:00:00Z".
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// --- tokens and the account -------------------------------------------------------

std::string FakeKestro::new_token(std::string_view prefix) {
  // The counter keeps tokens with the same prefix apart even if the random number repeats.
  return std::string(prefix) + std::to_string(++counter_) + "-" + std::to_string(g_random_int());
}

// Gives a test a signed-in state without going through authorize and token.
std::pair<std::string, std::string> FakeKestro::issue_tokens() {
  std::lock_guard lock(mutex_);
  auto access = new_token("at-");
  auto refresh = new_token("rt-");
  access_tokens_.insert(access);
  refresh_tokens_.insert(refresh);
  return {access, refresh};
}

// Refresh tokens stay valid, so the next call gets a 401 and the client can recover through a
// refresh grant.
void FakeKestro::expire_access_tokens() {
  std::lock_guard lock(mutex_);
  access_tokens_.clear();
}

bool FakeKestro::refresh_token_valid(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return refresh_tokens_.count(token) > 0;
}

std::vector<std::string> FakeKestro::revoked() const {
  std::lock_guard lock(mutex_);
  return revoked_;
}

int FakeKestro::refresh_grants() const {
  std::lock_guard lock(mutex_);
  return refresh_grants_;
}

void FakeKestro::set_profile(json profile) {
  std::lock_guard lock(mutex_);
  profile_ = std::move(profile);
}

json FakeKestro::profile() const {
  std::lock_guard lock(mutex_);
  return profile_;
}

void FakeKestro::register_account_routes() {
  route("GET", "/oauth/authorize", [this](const HttpRequest& r) { return authorize(r); });
  route("POST", "/oauth/token", [this](const HttpRequest& r) { return token(r); });
  route("POST", "/oauth/revoke", [this](const HttpRequest& r) { return revoke(r); });
  route("GET", api("/me"), [this](const HttpRequest& r) { return me(r); });
  route("GET", "/__fake/requests", [this](const HttpRequest& r) { return control_requests(r); });
  route("POST", "/__fake/fault", [this](const HttpRequest& r) { return control_fault(r); });
  route("POST", "/__fake/project", [this](const HttpRequest& r) { return control_project(r); });
  route("GET", "/__fake/projects", [this](const HttpRequest& r) { return control_projects(r); });
  route("POST", "/__fake/media", [this](const HttpRequest& r) { return control_media(r); });
}

HttpResponse FakeKestro::authorize(const HttpRequest& req) {
  auto q = req.query_params();
  const std::string redirect = q["redirect_uri"];
  if (q["response_type"] != "code" || q["client_id"] != kClientId || q["code_challenge_method"] != "S256" ||
      q["code_challenge"].empty() || q["state"].empty() || !redirect.starts_with("http://127.0.0.1:"))
    return HttpResponse::json(400, {{"error", "invalid_request"}});
  std::string state;
  std::string code;
  {
    std::lock_guard lock(mutex_);
    // A set redirect_state replaces the client's own state, so a test can check that a foreign one
    // is refused.
    state = redirect_state.value_or(q["state"]);
    code = new_token("code-");
    // The code is bound to its challenge and redirect address; token() compares both when the code
    // is redeemed.
    codes_[code] = {q["code_challenge"], redirect, q["client_id"]};
  }
  // A redirect address that already has a query gets the new parameters after "&", so its own are
  // kept.
  std::string location = redirect + (redirect.find('?') == std::string::npos ? "?" : "&");
  if (deny_authorize) location += "error=access_denied&state=" + encode_component(state);
  else location += "code=" + encode_component(code) + "&state=" + encode_component(state);
  HttpResponse r;
  r.status = 302;
  r.headers = {{"Location", location}};
  return r;
}

HttpResponse FakeKestro::token(const HttpRequest& req) {
  auto f = req.form();
  if (f["client_id"] != kClientId) return HttpResponse::json(401, {{"error", "invalid_client"}});
  std::lock_guard lock(mutex_);
  // Runs under the lock taken above. The old refresh token is dropped as the new pair is issued,
  // so a client that keeps using the old one is refused.
  auto grant = [&](const std::string& old_refresh) {
    if (!old_refresh.empty()) refresh_tokens_.erase(old_refresh);  // refresh tokens rotate
    auto access = new_token("at-");
    auto refresh = new_token("rt-");
    access_tokens_.insert(access);
    refresh_tokens_.insert(refresh);
    return HttpResponse::json(200, {{"access_token", access},
                                    {"refresh_token", refresh},
                                    {"expires_in", access_ttl.load()},
                                    {"token_type", "Bearer"}});
  };
  if (f["grant_type"] == "authorization_code") {
    auto it = codes_.find(f["code"]);
    if (it == codes_.end()) return HttpResponse::json(400, {{"error", "invalid_grant"}});
    Code code = it->second;
    // Erased before the checks below, so an attempt with a wrong verifier uses the code up too.
    codes_.erase(it);  // a code is good once
    // The verifier's hash must equal the challenge given to authorize, which shows that the same
    // client is redeeming the code.
    if (code.redirect_uri != f["redirect_uri"] || s256_base64url(f["code_verifier"]) != code.challenge)
      return HttpResponse::json(400, {{"error", "invalid_grant"}});
    return grant("");
  }
  if (f["grant_type"] == "refresh_token") {
    if (!refresh_tokens_.count(f["refresh_token"])) return HttpResponse::json(400, {{"error", "invalid_grant"}});
    ++refresh_grants_;
    return grant(f["refresh_token"]);
  }
  return HttpResponse::json(400, {{"error", "unsupported_grant_type"}});
}

// Answers 200 for an unknown token as well. Only the refresh token is removed; access tokens
// issued with it stay in the set.
HttpResponse FakeKestro::revoke(const HttpRequest& req) {
  auto f = req.form();
  std::lock_guard lock(mutex_);
  revoked_.push_back(f["token"]);
  refresh_tokens_.erase(f["token"]);
  return HttpResponse::text(200, "");
}

HttpResponse FakeKestro::me(const HttpRequest& req) {
  std::lock_guard lock(mutex_);
  if (!access_tokens_.count(req.bearer())) return HttpResponse::json(401, {{"error", "invalid_token"}});
  return HttpResponse::json(200, profile_);
}

// Returns the refusal, or nothing once the caller has been filled in. An unknown token gives 401,
// a workspace outside the profile 403.
std::optional<HttpResponse> FakeKestro::refuse_caller(const HttpRequest& req, Caller& caller) const {
  std::lock_guard lock(mutex_);
  if (!access_tokens_.count(req.bearer())) return HttpResponse::json(401, {{"error", "invalid_token"}});
  auto header = req.header("x-quarn-workspace");
  // With the default profile, a header of "ws-2" gives the role "member", while no header gives
  // the active "ws-1" and "owner".
  std::string id = header ? *header : profile_["active_workspace"].value("id", "");
  for (const auto& ws : profile_["workspaces"]) {
    if (ws.value("id", "") != id) continue;
    caller.workspace = id;
    caller.role = ws.value("role", "");
    if (profile_.contains("user") && profile_["user"].is_object() && profile_["user"].contains("id") &&
        profile_["user"]["id"].is_string())
      caller.owner_tag = sha256_hex("pixmora-template-owner:" + profile_["user"]["id"].get<std::string>()).substr(0, 16);
    return std::nullopt;
  }
  return HttpResponse::json(403, {{"error", "workspace access unavailable"}});
}

// For a test in another process: the recorded requests (without their bodies).
HttpResponse FakeKestro::control_requests(const HttpRequest&) {
  json list = json::array();
  for (const auto& r : requests()) {
    // The control calls of the other process are recorded like the rest, but left out so they do
    // not disturb its counts.
    if (r.path.starts_with("/__fake/")) continue;
    list.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"bytes", r.body_bytes}});
  }
  return HttpResponse::json(200, list);
}

// {"method", "path", "status", "body", "times"}
HttpResponse FakeKestro::control_fault(const HttpRequest& req) {
  auto j = json::parse(req.body, nullptr, false);
  if (!j.is_object()) return HttpResponse::json(400, {{"error", "invalid_request"}});
  // {"hold_ms": n}: handled at once, answered n ms late; else a refusal with "status" and "body".
  if (j.contains("hold_ms"))
    hold_answer(j.value("method", "GET"), j.value("path", "/"), j.value("hold_ms", 0), j.value("times", 1));
  else
    fail(j.value("method", "GET"), j.value("path", "/"), j.value("status", 500), j.value("body", ""),
         j.value("times", 1));
  // Missing members take defaults: {"path": "/x"} alone makes the next GET of "/x" fail once with
  // 500 and an empty body.
  return HttpResponse::text(204, "");
}

}  // namespace pixmora::fake
