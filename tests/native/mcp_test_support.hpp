/*
 * Stands in for what surrounds the code under test. A core hands its tool calls and cancels to
 * RecordingBridge, which stores them under one mutex and wakes the threads waiting for them; a
 * test answers through on_call or completes the call itself. TestClient writes its HTTP requests
 * as raw text, so a test can also send malformed ones, and parses the replies with Beast.
 * run_process drives a child program through two pipes, and json_lines can split what it printed
 * into values.
 */
#pragma once
// Shared plumbing of the MCP tests: a recording tool bridge that can answer
// calls like the page does, and a tiny HTTP client over a real socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "mcp_host/rpc/core.hpp"

namespace pixmora::test {

using nlohmann::json;

class RecordingBridge : public mcp_host::rpc::ToolBridge {
 public:
  // Records the call and copies on_call under the lock, then runs the copy after releasing it. The
  // mutex is not recursive, so a handler that led back into send_cancel or cancel_ids on this
  // thread would deadlock if the lock were still held.
  std::optional<std::string> send_call(const mcp_host::rpc::ToolCall& call) override {
    std::function<void(const mcp_host::rpc::ToolCall&)> answer;
    {
      std::lock_guard lock(mutex_);
      // A refused call is not recorded, so wait_calls does not see it.
      if (failure) return failure;
      calls.push_back(call);
      answer = on_call;
      cv_.notify_all();
    }
    if (answer) answer(call);
    return std::nullopt;
  }
  void send_cancel(const std::string& call_id) override {
    std::lock_guard lock(mutex_);
    cancels.push_back(call_id);
    cv_.notify_all();
  }
  // Waits (bounded) until `n` calls arrived; the last one's id.
  std::optional<std::string> wait_calls(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, limit, [&] { return calls.size() >= n; })) return std::nullopt;
    // This is the n-th call even when more have arrived: with three recorded, n = 2 gives the
    // second one's id. n must be at least 1.
    return calls[n - 1].call_id;
  }
  bool wait_cancels(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return cancels.size() >= n; });
  }
  std::vector<std::string> cancel_ids() {
    std::lock_guard lock(mutex_);
    return cancels;
  }
  std::size_t call_count() {
    std::lock_guard lock(mutex_);
    return calls.size();
  }

  // These fields are public and the mutex does not guard direct access. Set failure and on_call
  // before calls start, and read the lists directly only when no call can be arriving.
  std::optional<std::string> failure;
  std::function<void(const mcp_host::rpc::ToolCall&)> on_call;
  std::vector<mcp_host::rpc::ToolCall> calls;
  std::vector<std::string> cancels;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

// Holds just what a registration requires: a name, a description and an inputSchema of type
// object.
inline json echo_tool(const std::string& name = "echo") {
  return {{"name", name}, {"description", "Echoes its arguments"}, {"inputSchema", {{"type", "object"}}}};
}

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  // A body that is not JSON gives a discarded value instead of an exception.
  json json_body() const { return json::parse(body, nullptr, false); }
  bool has(const std::string& h) const { return headers.count(h) > 0; }
};

// A blocking client on one connection; every read has a deadline.
class TestClient {
 public:
  explicit TestClient(std::uint16_t port) : socket_(io_) {
    boost::system::error_code ec;
    socket_.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
    connected = !ec;
    timeval tv{15, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  bool write_raw(std::string_view bytes) {
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }

  std::optional<HttpAnswer> read() {
    namespace http = boost::beast::http;
    http::response_parser<http::string_body> parser;
    // Raises the cap to 64 MiB; Beast's default for a response is 8 MB, beyond which the read
    // fails.
    parser.body_limit(std::uint64_t(64) << 20);
    boost::system::error_code ec;
    // buffer_ keeps bytes that arrived past this message, so the next read() on the connection
    // starts with them.
    http::read(socket_, buffer_, parser, ec);
    if (ec) return std::nullopt;
    HttpAnswer a;
    a.status = static_cast<int>(parser.get().result_int());
    for (const auto& f : parser.get()) {
      std::string n(f.name_string().data(), f.name_string().size());
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      a.headers[n] = std::string(f.value().data(), f.value().size());
    }
    a.body = parser.get().body();
    return a;
  }

  // One request with the usual headers; `extra` replaces or adds.
  std::optional<HttpAnswer> request(const std::string& method, const std::string& target, const std::string& body,
                                    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"}};
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    bool has_host = false;
    for (const auto& [n, v] : extra) {
      if (n == "Host") has_host = true;
    }
    if (!has_host) text += "Host: 127.0.0.1\r\n";
    for (const auto& [n, v] : extra) headers[n] = v;
    // An empty Content-Type in extra leaves that header out altogether, which is how a test sends
    // a request without one.
    for (const auto& [n, v] : headers)
      if (!v.empty() || n != "Content-Type") text += n + ": " + v + "\r\n";
    // The length is computed only if the caller gave neither header, so a test can state a wrong
    // length or send a chunked body.
    if (!headers.count("Content-Length") && !headers.count("Transfer-Encoding"))
      text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    if (!write_raw(text)) return std::nullopt;
    return read();
  }

  // True when the server closed the connection (a read ends without data).
  bool closed_by_peer(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Splits the limit into seconds and microseconds: 1500 ms becomes 1 s and 500,000 µs. The new
    // time-out stays on the socket afterwards.
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    ssize_t n = ::recv(socket_.native_handle(), &c, 1, 0);
    // Zero bytes or a reset means closed. A time-out gives -1 with another errno and counts as
    // still open, as does a byte of data, which is consumed.
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

  bool connected = false;

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

inline std::vector<std::pair<std::string, std::string>> bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace pixmora::test

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace pixmora::test {

// status is the raw value from waitpid, to be read with WIFEXITED and its relatives; it stays -1
// when the program could not be started.
struct ProcessRun {
  std::string out;
  int status = -1;
  bool timed_out = false;
};

// Runs `argv` with `input` on standard input (closed afterwards) and collects
// standard output; killed after `limit`.
inline ProcessRun run_process(const std::vector<std::string>& argv, const std::string& input,
                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  int in[2], out[2];
  ProcessRun run;
  // Close-on-exec leaves the child only the copies on descriptors 0 and 1. If it inherited in[1],
  // it would never see the end of its own input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> store = argv;
  std::vector<char*> args;
  for (auto& a : store) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return run;
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  auto until = std::chrono::steady_clock::now() + limit;
  bool in_open = true;
  if (input.empty()) ::close(in[1]), in_open = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // poll ignores an entry with descriptor -1, so a closed input no longer wakes the loop.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in_open ? in[1] : -1, POLLOUT, 0}};
    if (::poll(fds, 2, static_cast<int>(std::min<long>(left.count(), 100))) < 0) continue;
    if (in_open && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A child that stops reading makes write fail with EPIPE, as SIGPIPE is ignored; the input
      // is then closed and output is still collected.
      if (n < 0 || written == input.size()) ::close(in[1]), in_open = false;
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      run.out.append(buf, static_cast<std::size_t>(n));
    }
  }
  if (in_open) ::close(in[1]);
  ::close(out[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

// Empty lines are skipped and a last line without a line break counts. A malformed line becomes a
// discarded value, so it still shows in the number of lines.
inline std::vector<json> json_lines(const std::string& text) {
  std::vector<json> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    auto line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return lines;
}

}  // namespace pixmora::test
