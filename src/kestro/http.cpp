#include "kestro/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "context/config.hpp"
#include "language/language.hpp"

namespace pixmora::kestro {

std::string api_origin() {
  std::string origin;
  if (const char* v = std::getenv("PIXMORA_KESTRO_ORIGIN"); v && *v) origin = v;
  else origin = std::string(context::kDefaultKestroOrigin);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

static std::string url_escape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += url_escape(name);
    out += '=';
    out += url_escape(value);
  }
  return out;
}

// --- Request ----------------------------------------------------------------------

Request& Request::header(std::string name, std::string value) {
  headers_.push_back({std::move(name), std::move(value), false});
  return *this;
}

Request& Request::sensitive_header(std::string name, std::string value) {
  headers_.push_back({std::move(name), std::move(value), true});
  return *this;
}

Request& Request::bearer(const Token& token) { return sensitive_header("Authorization", "Bearer " + token.reveal()); }

Request& Request::form(const FormPairs& pairs) {
  return body(form_encode(pairs), "application/x-www-form-urlencoded");
}

Request& Request::json(const nlohmann::json& value) { return body(value.dump(), "application/json"); }

Request& Request::body(std::string bytes, std::string content_type) {
  body_ = std::move(bytes);
  headers_.push_back({"Content-Type", std::move(content_type), false});
  return *this;
}

Request& Request::timeout(std::chrono::seconds limit) {
  timeout_ = limit;
  return *this;
}

static const char* method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

std::string Request::describe() const {
  std::string out = std::string(method_name(method_)) + " " + url_ + "\n";
  for (const auto& h : headers_) out += h.name + ": " + (h.sensitive ? "<hidden>" : h.value) + "\n";
  if (body_) out += "(" + std::to_string(body_->size()) + " bytes of body, not shown)\n";
  return out;
}

std::optional<std::string> Response::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

// --- Client -----------------------------------------------------------------------

struct Client::Handle {
  CURL* curl = nullptr;
  std::string user_agent;
  std::string accept_language;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

Client::Client(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> client() {
  static std::once_flag once;
  static bool global_ok = false;
  std::call_once(once, [] { global_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!global_ok) return Error{err::kNetwork};
  auto handle = std::make_unique<Client::Handle>();
  handle->curl = curl_easy_init();
  if (!handle->curl) return Error{err::kNetwork};
  handle->user_agent = std::string(context::kUserAgent);
  handle->accept_language =
      "Accept-Language: " + std::string(language::current() == language::Lang::Sv ? "sv" : "en");
  return Client(std::move(handle));
}

// A header value with a line break or another control character could add
// headers of its own; such a request is not sent.
static bool valid_header(const Request::Header& h) {
  if (h.name.empty()) return false;
  for (unsigned char c : h.name)
    if (c <= 32 || c == ':' || c >= 127) return false;
  for (unsigned char c : h.value)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

static size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

static size_t collect_header(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) out->clear();  // a new answer (after 100 Continue)
  auto colon = line.find(':');
  if (colon != line.npos) {
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    out->emplace_back(std::move(name), std::string(value));
  }
  return size * count;
}

Result<Response> Client::send(const Request& request) const {
  CURL* curl = handle_->curl;
  curl_easy_reset(curl);
  for (const auto& h : request.headers())
    if (!valid_header(h)) return Error{err::kNetwork};

  curl_slist* list = curl_slist_append(nullptr, handle_->accept_language.c_str());
  // No "Expect: 100-continue" round trip for larger bodies.
  list = curl_slist_append(list, "Expect:");
  for (const auto& h : request.headers()) {
    std::string line = h.name + ": " + h.value;
    if (h.value.empty()) line = h.name + ";";  // curl's form for a header with an empty value
    list = curl_slist_append(list, line.c_str());
  }

  Response response;
  curl_easy_setopt(curl, CURLOPT_URL, request.url().c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, handle_->user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeout().count()));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name(request.method()));
  if (request.method() == Method::Get) curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (const auto& payload = request.payload()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload->data());
  } else if (request.method() != Method::Get && request.method() != Method::Delete) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }

  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(list);
  if (rc != CURLE_OK) return Error{err::kNetwork};
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0 || status > 65535) return Error{err::kNetwork};
  response.status = static_cast<std::uint16_t>(status);
  return response;
}

Request& with_workspace(Request& request, const std::optional<std::string>& workspace) {
  if (workspace && !language::trim_white_space(*workspace).empty())
    request.sensitive_header(std::string(kWorkspaceHeader), *workspace);
  return request;
}

}  // namespace pixmora::kestro
