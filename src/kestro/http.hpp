#pragma once
// The HTTP client every Kestro request is sent with (libcurl underneath):
// one set of client settings, requests that keep their secret headers out of
// every description, bodies sent whole or streamed from a source of known
// length, and answers read whole or handed chunk by chunk to a sink.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"

namespace pixmora::kestro {

inline constexpr std::string_view kApiPrefix = "/api/integrations/pixmora/v1";
inline constexpr std::string_view kWorkspaceHeader = "X-Quarn-Workspace";
inline constexpr std::chrono::seconds kConnectTimeout{30};
// Used when a request names no timeout of its own.
inline constexpr std::chrono::seconds kDefaultRequestTimeout{120};

// The Kestro API origin of the configuration in force; no trailing "/".
std::string api_origin();

// An access or refresh token. It has no way to be printed; `reveal` is for
// the one place that puts it on the wire.
class Token {
 public:
  Token() = default;
  explicit Token(std::string value) : value_(std::move(value)) {}
  const std::string& reveal() const { return value_; }
  bool empty() const { return value_.empty(); }
  friend bool operator==(const Token&, const Token&) = default;

 private:
  std::string value_;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Equal but for the case of ASCII letters (header names, service words).
bool iequals_ascii(std::string_view a, std::string_view b);

// application/x-www-form-urlencoded, in the order given.
std::string form_encode(const FormPairs& pairs);
// One value the same way: letters, digits and "*-._" stay, a space is "+",
// every other byte "%" and two capital hex digits.
std::string form_escape(std::string_view s);

enum class Method { Get, Post, Put, Patch, Delete };

// A request body read piece by piece; exactly `size` bytes are sent.
struct BodyStream {
  std::uint64_t size = 0;
  // Fills at most `max` bytes of `into`; answers how many (0 only at the end),
  // or nothing when the source failed, which abandons the request.
  std::function<std::optional<std::size_t>(char* into, std::size_t max)> read;
};

class Request {
 public:
  Request(Method method, std::string url) : method_(method), url_(std::move(url)) {}

  Request& header(std::string name, std::string value);
  // A header whose value never shows in a description of the request.
  Request& sensitive_header(std::string name, std::string value);
  Request& bearer(const Token& token);
  Request& form(const FormPairs& pairs);
  Request& json(const nlohmann::json& body);
  Request& body(std::string bytes, std::string content_type);
  // A streamed body; no Content-Type header when `content_type` is empty.
  Request& stream(BodyStream source, std::string content_type);
  Request& timeout(std::chrono::seconds limit);

  Method method() const { return method_; }
  const std::string& url() const { return url_; }
  std::chrono::seconds timeout() const { return timeout_; }
  // The request line and headers with every sensitive value masked; for diagnostics.
  std::string describe() const;

  struct Header {
    std::string name, value;
    bool sensitive = false;
  };
  const std::vector<Header>& headers() const { return headers_; }
  const std::optional<std::string>& payload() const { return body_; }
  const std::optional<BodyStream>& source() const { return source_; }

 private:
  Method method_;
  std::string url_;
  std::vector<Header> headers_;
  std::optional<std::string> body_;
  std::optional<BodyStream> source_;
  std::chrono::seconds timeout_ = kDefaultRequestTimeout;
};

struct Response {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  bool success() const { return status >= 200 && status < 300; }
  std::optional<std::string> header(std::string_view lower_name) const;
  // The declared Content-Length, when there is one that reads as a number.
  std::optional<std::uint64_t> content_length() const;
};

// Where a streamed answer goes. `begin` sees the final answer's status and
// headers before any of its body; either call answers false to stop reading.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual bool begin(const Response& head) = 0;
  virtual bool write(std::string_view chunk) = 0;
};

// What a streamed exchange came to: the answer's head (its body went to the
// sink), and whether the sink stopped it.
struct StreamedResponse {
  Response head;
  bool stopped = false;
};

// One client per operation; not shared between threads.
class Client {
 public:
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Any answer the server gave, whatever its status; a transport failure
  // (no connection, time-out, a request that could not be built) is "ksErr.network".
  Result<Response> send(const Request& request) const;
  // The body goes to `sink`; a transport failure, also one in mid-body, is "ksErr.network".
  Result<StreamedResponse> send(const Request& request, BodySink& sink) const;

  struct Settings {
    std::string user_agent, accept_language, ca_file;
  };

 private:
  friend Result<Client> client();
  struct Handle;
  explicit Client(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// A new client with the Kestro settings: user agent, Accept-Language by the
// UI language, a 30 s connect timeout, no redirects followed, the configured
// extra CA trusted. Timeouts follow the configuration's scale. Failure: "ksErr.network".
Result<Client> client();

// Adds the workspace header (sensitive) when `workspace` is present and not
// blank after trimming; the id goes out exactly as given.
Request& with_workspace(Request& request, const std::optional<std::string>& workspace);

namespace testing {
// Certificates in the store TLS connections share (0 before the first one).
std::size_t trusted_certificates();
}  // namespace testing

}  // namespace pixmora::kestro
