#include "fake_kestro.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <stdexcept>

namespace pixmora::fake {

using json = nlohmann::json;
using namespace std::chrono_literals;

static constexpr std::string_view kClientId = "pixmora-mac";
static constexpr std::size_t kMaxHead = 64 * 1024;
static constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

// --- small text helpers -------------------------------------------------------------

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static std::string decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

static std::map<std::string, std::string> parse_pairs(std::string_view s) {
  std::map<std::string, std::string> out;
  while (!s.empty()) {
    std::string_view pair = s.substr(0, s.find('&'));
    s.remove_prefix(std::min(s.size(), pair.size() + 1));
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    out[decode(pair.substr(0, eq))] = eq == pair.npos ? "" : decode(pair.substr(eq + 1));
  }
  return out;
}

static std::string encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

static std::string s256(std::string_view verifier) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(verifier.data()), static_cast<gssize>(verifier.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out(b64);
  g_free(b64);
  for (auto& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::optional<std::string> HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

std::map<std::string, std::string> HttpRequest::query_params() const { return parse_pairs(query); }
std::map<std::string, std::string> HttpRequest::form() const { return parse_pairs(body); }

std::string HttpRequest::bearer() const {
  auto auth = header("authorization");
  if (!auth || !auth->starts_with("Bearer ")) return {};
  return auth->substr(7);
}

HttpResponse HttpResponse::json(int status, const nlohmann::json& body) {
  return {status, body.dump(), {{"Content-Type", "application/json"}}};
}

HttpResponse HttpResponse::text(int status, std::string body) {
  return {status, std::move(body), {{"Content-Type", "text/plain; charset=utf-8"}}};
}

static const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// --- the server -------------------------------------------------------------------

FakeKestro::FakeKestro() {
  profile_ = {{"user", {{"id", "user-1"}, {"name", "Alva Lind"}, {"email", "alva@example.com"}}},
              {"workspaces",
               json::array({{{"id", "ws-1"}, {"slug", "studio"}, {"name", "Studio Lind"}, {"role", "owner"},
                             {"locale", "sv"}},
                            {{"id", "ws-2"}, {"slug", "byran"}, {"name", "Byrån"}, {"role", "member"},
                             {"locale", "en"}}})},
              {"active_workspace",
               {{"id", "ws-1"}, {"slug", "studio"}, {"name", "Studio Lind"}, {"role", "owner"}, {"locale", "sv"}}}};

  route("GET", "/oauth/authorize", [this](const HttpRequest& r) { return authorize(r); });
  route("POST", "/oauth/token", [this](const HttpRequest& r) { return token(r); });
  route("POST", "/oauth/revoke", [this](const HttpRequest& r) { return revoke(r); });
  route("GET", "/api/integrations/pixmora/v1/me", [this](const HttpRequest& r) { return me(r); });
  route("GET", "/__fake/requests", [this](const HttpRequest& r) { return control_requests(r); });
  route("POST", "/__fake/fault", [this](const HttpRequest& r) { return control_fault(r); });
}

FakeKestro::~FakeKestro() { stop(); }

void FakeKestro::route(std::string method, std::string path, Handler handler) {
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeKestro::start(std::uint16_t port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("bind 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  server_ = std::thread([this] { serve(); });
}

void FakeKestro::stop() {
  if (listen_fd_ < 0) return;
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  if (server_.joinable()) server_.join();
  close(listen_fd_);
  listen_fd_ = -1;
  gate_cv_.notify_all();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(threads_mutex_);
    threads.swap(connections_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

std::string FakeKestro::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeKestro::serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    int n = poll(&p, 1, 200);
    if (n <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(threads_mutex_);
    connections_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

// Reads with a bound, so a silent client never keeps a thread forever.
static bool read_some(int fd, std::string& into) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 10'000) <= 0) return false;
  char buf[16384];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

void FakeKestro::serve_connection(int fd) {
  std::string data;
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead || !read_some(fd, data)) {
      close(fd);
      return;
    }
  }
  HttpRequest req;
  std::string_view head(data.data(), head_end);
  std::string_view line = head.substr(0, head.find("\r\n"));
  auto sp1 = line.find(' ');
  auto sp2 = line.find(' ', sp1 + 1);
  if (sp1 == line.npos || sp2 == line.npos) {
    close(fd);
    return;
  }
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  std::size_t content_length = 0;
  std::size_t pos = line.size() + 2;
  while (pos < head.size()) {
    auto eol = head.find("\r\n", pos);
    std::string_view h = head.substr(pos, eol == head.npos ? head.npos : eol - pos);
    pos = eol == head.npos ? head.size() : eol + 2;
    auto colon = h.find(':');
    if (colon == h.npos) continue;
    std::string name(h.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = h.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);  // otherwise as sent
    if (name == "content-length" &&
        std::from_chars(value.data(), value.data() + value.size(), content_length).ec != std::errc()) {
      close(fd);
      return;
    }
    req.headers.emplace_back(std::move(name), std::string(value));
  }
  if (content_length > kMaxBody) {
    close(fd);
    return;
  }
  req.body = data.substr(head_end + 4);
  while (req.body.size() < content_length)
    if (!read_some(fd, req.body)) {
      close(fd);
      return;
    }
  req.body.resize(content_length);

  HttpResponse res = dispatch(req);
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
  std::string_view rest = out;
  while (!rest.empty()) {
    ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  close(fd);
}

HttpResponse FakeKestro::dispatch(const HttpRequest& req) {
  const auto key = std::make_pair(req.method, req.path);
  std::optional<HttpResponse> faulted;
  int delay_ms = 0;
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(req);
    if (auto it = faults_.find(key); it != faults_.end() && !it->second.empty()) {
      Fault& f = it->second.front();
      faulted = HttpResponse{f.status, f.body, {{"Content-Type", "application/json"}}};
      if (f.times > 0 && --f.times == 0) it->second.erase(it->second.begin());
    }
    if (auto d = delays_.find(key); d != delays_.end()) delay_ms = d->second;
    if (auto g = gates_.find(key); g != gates_.end() && g->second.arrived < g->second.count) {
      ++g->second.arrived;
      gate_cv_.notify_all();
      gate_cv_.wait_for(lock, 5s, [&] { return stopping_ || g->second.arrived >= g->second.count; });
    }
  }
  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  if (faulted) return *faulted;
  auto route = routes_.find(key);
  if (route == routes_.end()) return HttpResponse::text(404, "Not Found");
  return route->second(req);
}

// --- switches ---------------------------------------------------------------------

std::vector<HttpRequest> FakeKestro::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<HttpRequest> FakeKestro::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<HttpRequest> out;
  for (const auto& r : requests_)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

int FakeKestro::count(std::string_view method, std::string_view path) const {
  return static_cast<int>(requests_to(method, path).size());
}

void FakeKestro::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeKestro::fail(std::string method, std::string path, int status, std::string body, int times) {
  std::lock_guard lock(mutex_);
  faults_[{std::move(method), std::move(path)}].push_back({status, std::move(body), times});
}

void FakeKestro::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  gates_.clear();
  delays_.clear();
}

void FakeKestro::gate(std::string method, std::string path, int count) {
  std::lock_guard lock(mutex_);
  gates_[{std::move(method), std::move(path)}] = Gate{count, 0};
}

void FakeKestro::delay(std::string method, std::string path, int ms) {
  std::lock_guard lock(mutex_);
  delays_[{std::move(method), std::move(path)}] = ms;
}

std::string FakeKestro::new_token(std::string_view prefix) {
  return std::string(prefix) + std::to_string(++counter_) + "-" + std::to_string(g_random_int());
}

std::pair<std::string, std::string> FakeKestro::issue_tokens() {
  std::lock_guard lock(mutex_);
  auto access = new_token("at-");
  auto refresh = new_token("rt-");
  access_tokens_.insert(access);
  refresh_tokens_.insert(refresh);
  return {access, refresh};
}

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

void FakeKestro::set_profile(json profile) {
  std::lock_guard lock(mutex_);
  profile_ = std::move(profile);
}

json FakeKestro::profile() const {
  std::lock_guard lock(mutex_);
  return profile_;
}

// --- endpoints --------------------------------------------------------------------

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
    state = redirect_state.value_or(q["state"]);
    code = new_token("code-");
    codes_[code] = {q["code_challenge"], redirect, q["client_id"]};
  }
  std::string location = redirect + (redirect.find('?') == std::string::npos ? "?" : "&");
  if (deny_authorize) location += "error=access_denied&state=" + encode(state);
  else location += "code=" + encode(code) + "&state=" + encode(state);
  return {302, "", {{"Location", location}}};
}

HttpResponse FakeKestro::token(const HttpRequest& req) {
  auto f = req.form();
  if (f["client_id"] != kClientId) return HttpResponse::json(401, {{"error", "invalid_client"}});
  std::lock_guard lock(mutex_);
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
    codes_.erase(it);  // a code is good once
    if (code.redirect_uri != f["redirect_uri"] || s256(f["code_verifier"]) != code.challenge)
      return HttpResponse::json(400, {{"error", "invalid_grant"}});
    return grant("");
  }
  if (f["grant_type"] == "refresh_token") {
    if (!refresh_tokens_.count(f["refresh_token"])) return HttpResponse::json(400, {{"error", "invalid_grant"}});
    return grant(f["refresh_token"]);
  }
  return HttpResponse::json(400, {{"error", "unsupported_grant_type"}});
}

HttpResponse FakeKestro::revoke(const HttpRequest& req) {
  auto f = req.form();
  std::lock_guard lock(mutex_);
  revoked_.push_back(f["token"]);
  refresh_tokens_.erase(f["token"]);
  return {200, "", {}};
}

HttpResponse FakeKestro::me(const HttpRequest& req) {
  std::lock_guard lock(mutex_);
  if (!access_tokens_.count(req.bearer())) return HttpResponse::json(401, {{"error", "invalid_token"}});
  return HttpResponse::json(200, profile_);
}

// For a test in another process: the recorded requests (without their bodies).
HttpResponse FakeKestro::control_requests(const HttpRequest&) {
  json list = json::array();
  for (const auto& r : requests()) {
    if (r.path.starts_with("/__fake/")) continue;
    list.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}});
  }
  return HttpResponse::json(200, list);
}

// {"method", "path", "status", "body", "times"}
HttpResponse FakeKestro::control_fault(const HttpRequest& req) {
  auto j = json::parse(req.body, nullptr, false);
  if (!j.is_object()) return HttpResponse::json(400, {{"error", "invalid_request"}});
  fail(j.value("method", "GET"), j.value("path", "/"), j.value("status", 500), j.value("body", ""),
       j.value("times", 1));
  return {204, "", {}};
}

}  // namespace pixmora::fake
