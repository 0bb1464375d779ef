/*
 * Carries HTTP/1.1 exchanges with a server on the IPv4 loopback address, as blocking calls with
 * time limits. connect comes first and stores the port that send puts in the Host header; receive
 * then reads one reply. Each of the three starts an asynchronous operation through run, which
 * drives io_ until it ends. A timeout closes the socket, so connect is needed again after it.
 */
#include "http_client.hpp"

namespace pixmora::helper {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

HttpConnection::HttpConnection() : socket_(io_) {}

template <class Start>
error_code HttpConnection::run(std::chrono::milliseconds limit, Start start) {
  error_code result = asio::error::would_block;
  bool done = false, late = false;
  asio::steady_timer timer(io_);
  timer.expires_after(limit);
  timer.async_wait([&](error_code ec) {
    if (!ec && !done) {
      late = true;
      error_code ignored;
      socket_.close(ignored);
    }
  });
  // Both handlers capture locals by reference; that works because io_.run() returns only once both
  // have finished.
  start([&](error_code ec, auto&&...) {
    done = true;
    result = ec;
    timer.cancel();
  });
  // An io_context that has run out of work stays stopped until restarted, so a second call would
  // otherwise return at once.
  io_.restart();
  io_.run();
  // Closing the socket ends the operation with an abort error; `late` reports it as a timeout.
  return late ? error_code(asio::error::timed_out) : result;
}

bool HttpConnection::connect(std::uint16_t port, std::chrono::milliseconds limit) {
  port_ = port;
  tcp::endpoint to(asio::ip::address_v4::loopback(), port);
  auto ec = run(limit, [&](auto handler) { socket_.async_connect(to, handler); });
  if (ec) return false;
  error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  return true;
}

bool HttpConnection::send(const std::string& method, const std::vector<std::pair<std::string, std::string>>& headers,
                          const std::string& body, std::chrono::milliseconds limit) {
  bhttp::request<bhttp::string_body> req;
  req.method_string(method);
  req.target("/mcp");
  req.version(11);
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
  for (const auto& [name, value] : headers) req.set(name, value);
  req.body() = body;
  req.keep_alive(true);
  // Derives Content-Length from the body, so it must follow the body assignment.
  req.prepare_payload();
  auto ec = run(limit, [&](auto handler) { bhttp::async_write(socket_, req, handler); });
  return !ec;
}

std::optional<HttpReply> HttpConnection::receive(std::chrono::milliseconds limit) {
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(std::uint64_t(256) << 20);
  // Bytes read beyond this reply remain in buffer_ for the next call.
  auto ec = run(limit, [&](auto handler) { bhttp::async_read(socket_, buffer_, parser, handler); });
  if (ec) return std::nullopt;
  auto& res = parser.get();
  HttpReply reply;
  reply.status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    std::string name(f.name_string());
    // Lower-cases ASCII letters, so callers look names up in lower case.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    reply.headers.emplace(std::move(name), std::string(f.value()));
  }
  reply.body = std::move(res.body());
  reply.keep_alive = res.keep_alive();
  used = true;
  last_used = std::chrono::steady_clock::now();
  return reply;
}

void HttpConnection::close() {
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

}  // namespace pixmora::helper
