#pragma once
// A tiny HTTP endpoint on 127.0.0.1 for the diagnostics upload: it records each
// request and answers from a script (a status, extra header lines, or no
// answer at all). Every wait is bounded so a broken client cannot hang a test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pixmora::test {

// A loopback port that is bound but never listens: connecting is refused for
// as long as this object lives, and nobody else can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class DiagnosticsEndpoint {
 public:
  struct Answer {
    int status = 200;
    std::string headers;  // extra lines, each ending in "\r\n"
    bool silent = false;  // keep the connection open and never answer
  };
  struct Request {
    std::string method, path, body;
    std::map<std::string, std::string> headers;  // lower-case names
  };

  explicit DiagnosticsEndpoint(std::vector<Answer> script = {}) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DiagnosticsEndpoint() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Runs on the server thread after a request is read and before it is answered.
  void on_request(std::function<void(const Request&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  static constexpr int kPollMs = 50;

  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handle(c);
      ::close(c);
    }
  }

  // Reads into `buf` until `done` holds; false when the peer went away or time ran out.
  bool read_until(int c, std::string& buf, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (stop_ || std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<std::size_t>(n));
      if (buf.size() > (1u << 20)) return false;
    }
    return true;
  }

  void handle(int c) {
    std::string buf;
    if (!read_until(c, buf, [&] { return buf.find("\r\n\r\n") != std::string::npos; })) return;
    Request req;
    std::size_t head_end = buf.find("\r\n\r\n");
    std::string head = buf.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    req.method = first.substr(0, first.find(' '));
    req.path = first.substr(req.method.size() + 1, first.rfind(' ') - req.method.size() - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      pos = e + 2;
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers[name] = value;
    }
    std::size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    std::size_t body_start = head_end + 4;
    if (!read_until(c, buf, [&] { return buf.size() >= body_start + length; })) return;
    req.body = buf.substr(body_start, length);

    Answer answer;
    std::function<void(const Request&)> hook;
    {
      std::lock_guard lock(mutex_);
      std::size_t i = requests_.size();
      if (!script_.empty()) answer = script_[i < script_.size() ? i : script_.size() - 1];
      requests_.push_back(req);
      hook = hook_;
    }
    if (hook) hook(req);
    if (answer.silent) {
      std::string ignored;
      read_until(c, ignored, [] { return false; });  // until the client gives up or the test ends
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\nContent-Length: 2\r\n" +
                      "Connection: close\r\n" + answer.headers + "\r\nok";
    ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
  }

  std::vector<Answer> script_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::function<void(const Request&)> hook_;
  std::thread thread_;
};

}  // namespace pixmora::test
