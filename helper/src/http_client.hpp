#pragma once
// One keep-alive HTTP/1.1 connection to 127.0.0.1 with a deadline on every step.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace pixmora::helper {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool keep_alive = false;
};

class HttpConnection {
 public:
  HttpConnection();
  bool connect(std::uint16_t port, std::chrono::milliseconds limit);
  // Sends one request; false when the connection failed.
  bool send(const std::string& method, const std::vector<std::pair<std::string, std::string>>& headers,
            const std::string& body, std::chrono::milliseconds limit);
  std::optional<HttpReply> receive(std::chrono::milliseconds limit);
  void close();

  std::uint16_t port() const { return port_; }
  bool used = false;  // has carried a request before
  std::chrono::steady_clock::time_point last_used = std::chrono::steady_clock::now();

 private:
  template <class Start>
  boost::system::error_code run(std::chrono::milliseconds limit, Start start);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::uint16_t port_ = 0;
};

}  // namespace pixmora::helper
