#pragma once
// A stand-in for the Kestro service on 127.0.0.1: the OAuth endpoints and the
// account profile, every request recorded, and switches that make any endpoint
// answer what a test needs. Usable in-process and as the program fake_kestro.
//
// To add an endpoint: write one handler and register it in the constructor.
// Faults and the gate apply to every path, registered or not.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::fake {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(std::string_view lower_name) const;
  // The query or a form body as name → value (the last value wins).
  std::map<std::string, std::string> query_params() const;
  std::map<std::string, std::string> form() const;
  // The token of "Authorization: Bearer <token>", or empty.
  std::string bearer() const;
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static HttpResponse json(int status, const nlohmann::json& body);
  static HttpResponse text(int status, std::string body);
};

class FakeKestro {
 public:
  FakeKestro();
  ~FakeKestro();
  FakeKestro(const FakeKestro&) = delete;
  FakeKestro& operator=(const FakeKestro&) = delete;

  // Binds 127.0.0.1 (port 0: any free one) and serves on a thread of its own.
  void start(std::uint16_t port = 0);
  void stop();
  std::uint16_t port() const { return port_; }
  std::string origin() const;

  // --- what was asked ---
  std::vector<HttpRequest> requests() const;
  std::vector<HttpRequest> requests_to(std::string_view method, std::string_view path) const;
  int count(std::string_view method, std::string_view path) const;
  void clear_requests();

  // --- switches ---
  // The next `times` requests (-1: every one) to method + path get this answer instead.
  void fail(std::string method, std::string path, int status, std::string body, int times = 1);
  void clear_faults();
  // The first `count` requests to method + path wait until all of them have arrived
  // (at most 5 s), so a test can make requests meet at the server.
  void gate(std::string method, std::string path, int count);
  // Requests to method + path are answered after `ms` milliseconds.
  void delay(std::string method, std::string path, int ms);

  // The authorize endpoint's redirect: a refusal, another state, or no answer at all.
  std::atomic<bool> deny_authorize{false};
  std::optional<std::string> redirect_state;  // set before the sign-in starts
  std::atomic<int> access_ttl{3600};          // "expires_in" of issued tokens

  // --- tokens and the account ---
  // Tokens as if a sign-in had happened, for arranging a stored session.
  std::pair<std::string, std::string> issue_tokens();
  // Every access token issued so far is refused with 401 from now on.
  void expire_access_tokens();
  bool refresh_token_valid(const std::string& token) const;
  std::vector<std::string> revoked() const;
  // The body of GET /me; defaults to one user with two workspaces.
  void set_profile(nlohmann::json profile);
  nlohmann::json profile() const;

 private:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  void route(std::string method, std::string path, Handler handler);
  HttpResponse dispatch(const HttpRequest& request);
  void serve();
  void serve_connection(int fd);

  HttpResponse authorize(const HttpRequest& request);
  HttpResponse token(const HttpRequest& request);
  HttpResponse revoke(const HttpRequest& request);
  HttpResponse me(const HttpRequest& request);
  HttpResponse control_requests(const HttpRequest& request);
  HttpResponse control_fault(const HttpRequest& request);

  std::string new_token(std::string_view prefix);

  struct Fault {
    int status;
    std::string body;
    int times;
  };
  struct Gate {
    int count = 0;
    int arrived = 0;
  };
  struct Code {
    std::string challenge, redirect_uri, client_id;
  };

  std::map<std::pair<std::string, std::string>, Handler> routes_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread server_;
  std::mutex threads_mutex_;
  std::vector<std::thread> connections_;

  mutable std::mutex mutex_;
  std::condition_variable gate_cv_;
  std::vector<HttpRequest> requests_;
  std::map<std::pair<std::string, std::string>, std::vector<Fault>> faults_;
  std::map<std::pair<std::string, std::string>, Gate> gates_;
  std::map<std::pair<std::string, std::string>, int> delays_;
  std::map<std::string, Code> codes_;
  std::set<std::string> refresh_tokens_;
  std::set<std::string> access_tokens_;
  std::vector<std::string> revoked_;
  nlohmann::json profile_;
  std::uint64_t counter_ = 0;
};

}  // namespace pixmora::fake
