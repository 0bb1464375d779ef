/*
 * Sends HTTP requests through libcurl. A Request is built by chained calls, client() wraps one
 * curl handle in a Client, and either send() runs perform(), which sets the options anew and
 * blocks until the exchange ends. Meanwhile on_header(), on_body() and on_read() move data between
 * curl and the Exchange, whose answer is collected whole or passed to a BodySink.
 * use_trust_store() gives TLS connections a certificate store shared by the whole process and
 * guarded by a mutex. Transport failures become the network error key, while an HTTP error status
 * is an ordinary Response.
 */
#include "kestro/http.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>

#include "context/config.hpp"
#include "kestro/config.hpp"
#include "language/language.hpp"

namespace pixmora::kestro {

std::string api_origin() { return config().api_origin; }

// Folds A to Z only, whatever the locale; other bytes must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string form_escape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so "é" becomes "%C3%A9" and "a b&c" becomes "a+b%26c". The unsigned type
  // matters for the shift below: a negative char would index hex out of range.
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
    // Each pair adds at least "=", so out is empty only before the first pair. Pairs keep their
    // order, and repeated names stay.
    if (!out.empty()) out += '&';
    out += form_escape(name);
    out += '=';
    out += form_escape(value);
  }
  return out;
}

// --- Request ----------------------------------------------------------------------

Request& Request::header(std::string name, std::string value) {
  headers_.push_back({std::move(name), std::move(value), false});
  return *this;
}

Request& Request::sensitive_header(std::string name, std::string value) {
  // The flag changes only what describe() prints; the header is sent like the others.
  headers_.push_back({std::move(name), std::move(value), true});
  return *this;
}

Request& Request::bearer(const Token& token) { return sensitive_header("Authorization", "Bearer " + token.reveal()); }

Request& Request::form(const FormPairs& pairs) {
  return body(form_encode(pairs), "application/x-www-form-urlencoded");
}

// dump() throws when a string in the value is not valid UTF-8.
Request& Request::json(const nlohmann::json& value) { return body(value.dump(), "application/json"); }

Request& Request::body(std::string bytes, std::string content_type) {
  body_ = std::move(bytes);
  headers_.push_back({"Content-Type", std::move(content_type), false});
  return *this;
}

Request& Request::stream(BodyStream source, std::string content_type) {
  source_ = std::move(source);
  // Drops a whole body set earlier, so describe() and perform() see just the stream.
  body_.reset();
  if (!content_type.empty()) headers_.push_back({"Content-Type", std::move(content_type), false});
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
  // Reached only by a value outside the enum.
  return "GET";
}

std::string Request::describe() const {
  std::string out = std::string(method_name(method_)) + " " + url_ + "\n";
  for (const auto& h : headers_) out += h.name + ": " + (h.sensitive ? "<hidden>" : h.value) + "\n";
  if (body_) out += "(" + std::to_string(body_->size()) + " bytes of body, not shown)\n";
  if (source_) out += "(" + std::to_string(source_->size) + " bytes of streamed body, not shown)\n";
  return out;
}

std::optional<std::string> Response::header(std::string_view lower_name) const {
  // Compares exactly, so the caller must pass lower case, the form on_header() stores. Of repeated
  // headers the first one counts.
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> Response::content_length() const {
  auto v = header("content-length");
  if (!v || v->empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The whole value has to be a number that fits: "12x", "-1" and anything above 64 bits count as
  // no length.
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

// --- Client -----------------------------------------------------------------------

struct Client::Handle {
  // Owned here and cleaned up with the Handle. A curl handle serves one transfer at a time, so two
  // threads must not send through the same Client at once.
  CURL* curl = nullptr;
  Settings settings;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

Client::Client(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here, where Handle is complete, because unique_ptr needs its full type to delete it.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> client() {
  static std::once_flag once;
  static bool global_ok = false;
  // curl's global setup runs once per process, before the first handle is made. A failure is
  // remembered, and each later call then returns the network error.
  std::call_once(once, [] { global_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!global_ok) return Error{err::kNetwork};
  auto handle = std::make_unique<Client::Handle>();
  handle->curl = curl_easy_init();
  if (!handle->curl) return Error{err::kNetwork};
  handle->settings.user_agent = std::string(context::kUserAgent);
  // Language and CA file are fixed when the Client is made, so a later change needs a new Client;
  // the timeout scale is read for each request.
  handle->settings.accept_language =
      "Accept-Language: " + std::string(language::current() == language::Lang::Sv ? "sv" : "en");
  handle->settings.ca_file = config().ca_file;
  return Client(std::move(handle));
}

// A header value with a line break or another control character could add
// headers of its own; such a request is not sent.
static bool valid_header(const Request::Header& h) {
  // Names must be printable ASCII without space or colon. Values may also hold tabs and bytes
  // above 127, so UTF-8 text passes.
  if (h.name.empty()) return false;
  for (unsigned char c : h.name)
    if (c <= 32 || c == ':' || c >= 127) return false;
  for (unsigned char c : h.value)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

namespace {

// Where one exchange's answer goes while curl runs.
struct Exchange {
  CURL* curl = nullptr;
  Response response;
  BodySink* sink = nullptr;  // null: the body is collected whole
  // Set once the sink's begin() was called, which happens at most once per exchange.
  bool began = false;
  // Set when the sink refused to go on, so perform() can tell a wanted stop from a broken
  // transfer.
  bool stopped = false;
  const BodyStream* source = nullptr;
  bool source_failed = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  if (!x->sink) {
    x->response.body.append(data, n);
    return n;
  }
  // The error code makes curl give up the transfer; perform() still counts it as an answer because
  // stopped and began are both set.
  if (x->stopped || !x->sink->write(std::string_view(data, n))) {
    x->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  auto& headers = x->response.headers;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    headers.clear();  // a new answer (after 100 Continue)
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    // The blank line ends a head. Interim 1xx answers are passed over, and the status is filled in
    // before begin() so that the sink can decide by it.
    long status = 0;
    curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && x->sink && !x->began) {
      x->began = true;
      x->response.status = static_cast<std::uint16_t>(status);
      if (!x->sink->begin(x->response)) {
        x->stopped = true;
        return 0;  // stops the transfer before any body
      }
    }
    return n;
  }
  // Splits at the first colon, so a value may contain more of them: "ETag: a:b" is stored as
  // "etag" and "a:b". Names are lower-cased for Response::header().
  auto colon = line.find(':');
  if (colon != line.npos) {
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    headers.emplace_back(std::move(name), std::string(value));
  }
  return n;
}

size_t on_read(char* into, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  // Zero bytes tell curl that the body has ended, so a failed read needs its own signal, the abort
  // below.
  auto got = x->source->read(into, size * count);
  if (!got) {
    x->source_failed = true;
    return CURL_READFUNC_ABORT;
  }
  return *got;
}

// The roots a connection trusts: the system's, where curl itself would look,
// and the configured extra CA file. Parsing the system bundle takes tens of
// milliseconds, longer than sending megabytes on a fast line, so one store is
// built per extra file and shared by every connection; it is read again after
// a day so changed system roots are taken up, like curl's own cache does,
// and at once when the extra file is another or was rewritten.
struct TrustStore {
  // Guards the other members; held while a store is built, so connections that start together wait
  // for one build instead of each making their own.
  std::mutex mutex;
  std::string extra;  // the extra file's path and identity when read
  X509_STORE* store = nullptr;  // one reference held here
  std::chrono::steady_clock::time_point built;
};

// Returns a store whose one reference belongs to the caller, or null. System roots that fail to
// load are passed over, but an extra file that fails to load fails the build, so a wrong setting
// shows up as an error.
X509_STORE* build_trust_store(CURL* curl, const std::string& extra) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  char* file = nullptr;
  char* dir = nullptr;
  // These ask for the paths built into curl; where it has neither, OpenSSL's default paths are
  // used.
  curl_easy_getinfo(curl, CURLINFO_CAINFO, &file);
  curl_easy_getinfo(curl, CURLINFO_CAPATH, &dir);
  if (file && *file) X509_STORE_load_file(store, file);
  if (dir && *dir) X509_STORE_load_path(store, dir);
  if (!(file && *file) && !(dir && *dir)) X509_STORE_set_default_paths(store);
  if (!extra.empty() && X509_STORE_load_file(store, extra.c_str()) != 1) {
    X509_STORE_free(store);
    return nullptr;
  }
  // The flags curl puts on the store it fills.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

TrustStore& trust_cache() {
  static TrustStore cache;
  return cache;
}

// Called by curl while it sets up a TLS connection. extra_file is the pointer given as
// CURLOPT_SSL_CTX_DATA, the Client's own ca_file string.
CURLcode use_trust_store(CURL* curl, void* ssl_ctx, void* extra_file) {
  TrustStore& cache = trust_cache();
  const std::string& extra = *static_cast<const std::string*>(extra_file);
  // The key is the path, followed by device, inode, size and modification time when the file can
  // be examined. Rewriting the file under the same name thus gives another key and a new store.
  std::string key = extra;
  if (struct stat st {}; !extra.empty() && ::stat(extra.c_str(), &st) == 0)
    key += "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
           ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  std::lock_guard lock(cache.mutex);
  auto now = std::chrono::steady_clock::now();
  if (!cache.store || cache.extra != key || now - cache.built > std::chrono::hours(24)) {
    X509_STORE* fresh = build_trust_store(curl, extra);
    // Fails this connection only and leaves the cached store and its key untouched, so the next
    // connection tries the build again.
    if (!fresh) return CURLE_SSL_CACERT_BADFILE;
    if (cache.store) X509_STORE_free(cache.store);  // connections using it keep their own reference
    cache.store = fresh;
    cache.extra = key;
    cache.built = now;
  }
  // The set1 form takes a reference of its own, so the cache keeps its reference and may drop it
  // later without harm to this connection.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), cache.store);
  return CURLE_OK;
}

}  // namespace

// Zero until the first TLS connection has built the store. Other objects, such as revocation
// lists, are not counted, and certificates from a directory appear only once a lookup has loaded
// them.
std::size_t testing::trusted_certificates() {
  TrustStore& cache = trust_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.store) return 0;
  std::size_t n = 0;
  X509_STORE_lock(cache.store);
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(cache.store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++n;
  X509_STORE_unlock(cache.store);
  return n;
}

// One exchange; the answer lands in `x`. False on a transport failure.
static bool perform(CURL* curl, const Client::Settings& settings, const Request& request, Exchange& x) {
  // Clears the options and pointers of the previous request but keeps open connections, so a
  // Client used again can save a handshake.
  curl_easy_reset(curl);
  // Checked before the list is allocated, so this return has nothing to free.
  for (const auto& h : request.headers())
    if (!valid_header(h)) return false;

  curl_slist* list = curl_slist_append(nullptr, settings.accept_language.c_str());
  // No "Expect: 100-continue" round trip for larger bodies.
  list = curl_slist_append(list, "Expect:");
  for (const auto& h : request.headers()) {
    std::string line = h.name + ": " + h.value;
    // "Name:" with nothing after it would tell curl to leave the header out.
    if (h.value.empty()) line = h.name + ";";  // curl's form for a header with an empty value
    list = curl_slist_append(list, line.c_str());
  }

  x.curl = curl;
  curl_easy_setopt(curl, CURLOPT_URL, request.url().c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  // A redirect comes back to the caller as a 3xx answer, so the request's headers, the bearer
  // token among them, go only to the URL it names.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which does not work well with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(scaled(kConnectTimeout).count()));
  // Limits the whole exchange, connecting and body included, so a long transfer needs a larger
  // timeout on its Request.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(scaled(request.timeout()).count()));
  // Sent as received: a streamed download counts the bytes the server declared,
  // and takes them in large pieces.
  if (!x.sink) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  else curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  // curl reads no roots of its own; the shared store is put in instead.
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, use_trust_store);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &settings.ca_file);
  if (const auto& source = request.source()) {
    // Points into the request, which therefore has to outlive the transfer; send() blocks, so the
    // caller's reference is enough.
    x.source = &*source;
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &x);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024L);
    // Giving the size beforehand lets curl declare a Content-Length; the stream has to deliver
    // that many bytes.
    auto size = static_cast<curl_off_t>(source->size);
    if (request.method() == Method::Put) {
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, size);
    } else {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
  }
  // Changes only the method's name on the request line; how the body travels is decided by the
  // upload, post and get options. A PATCH with a payload is thus a post under another name.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name(request.method()));
  if (request.method() == Method::Get) curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (request.source()) {
    // set above
  } else if (const auto& payload = request.payload()) {
    // curl does not copy the payload, and the explicit size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload->data());
  } else if (request.method() != Method::Get && request.method() != Method::Delete) {
    // States an empty body for POST, PUT and PATCH; otherwise curl could wait for data from a read
    // callback.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }

  CURLcode rc = curl_easy_perform(curl);
  // curl only borrowed the list, so it is freed after the transfer and not before.
  curl_slist_free_all(list);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // A stop the sink asked for makes curl report an error too, but the head has arrived by then, so
  // it counts as an answer.
  if (rc != CURLE_OK && !(x.stopped && x.began)) return false;
  // Zero means that no HTTP status was received; the upper bound keeps the cast below from
  // wrapping.
  if (status <= 0 || status > 65535) return false;
  x.response.status = static_cast<std::uint16_t>(status);
  return true;
}

Result<Response> Client::send(const Request& request) const {
  Exchange x;
  if (!perform(handle_->curl, handle_->settings, request, x)) return Error{err::kNetwork};
  return std::move(x.response);
}

// The body goes to the sink whatever the status, so the sink's begin() has to turn away answers it
// does not want. The Response returned carries status and headers with an empty body, next to
// whether the sink stopped.
Result<StreamedResponse> Client::send(const Request& request, BodySink& sink) const {
  Exchange x;
  x.sink = &sink;
  if (!perform(handle_->curl, handle_->settings, request, x)) return Error{err::kNetwork};
  if (!x.began) {
    // An answer without a blank line after its head never reached the sink.
    x.began = true;
    if (!sink.begin(x.response)) x.stopped = true;
  }
  return StreamedResponse{std::move(x.response), x.stopped};
}

Request& with_workspace(Request& request, const std::optional<std::string>& workspace) {
  // A missing or blank workspace adds no header. Otherwise the value is sent untrimmed, and
  // describe() hides it.
  if (workspace && !language::trim_white_space(*workspace).empty())
    request.sensitive_header(std::string(kWorkspaceHeader), *workspace);
  return request;
}

}  // namespace pixmora::kestro
