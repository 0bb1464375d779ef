/*
 * Makes one blocking GET with libcurl and returns the status and body, or a failure text. fetch()
 * follows redirects itself, with a new handle and a new Transfer per hop, so that each target is
 * compared with the first address before it is contacted. The Transfer links fetch() to its
 * callbacks: collect() fills the body up to the cap, and progress() watches the stop flag.
 * Statuses outside 3xx come back as Fetched, errors such as 404 included, so the caller must look
 * at the status.
 */
#include "app_update/fetch.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "context/config.hpp"

namespace pixmora::app_update {

namespace {

constexpr int kMaxRedirects = 5;
constexpr long kStallBytesPerSecond = 1024;
const std::string kUserAgent = "pixmora-updater/" + std::string(context::kVersion);

struct Transfer {
  std::string body;
  // Zero means no cap.
  std::size_t max_bytes = 0;
  bool too_large = false;
  const std::atomic<bool>* stop = nullptr;
};

// Returning less than n makes libcurl end the transfer. With a cap of 100 and 90 bytes held, a
// chunk of 20 is refused whole, while a chunk of 10 still fits.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->max_bytes && t->body.size() + n > t->max_bytes) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

// A non-zero return makes curl_easy_perform() end with CURLE_ABORTED_BY_CALLBACK. libcurl also
// calls this while no data arrives, so a stalled transfer can be stopped too.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->stop && t->stop->load() ? 1 : 0;
}

// Threads may arrive here together; call_once runs the initialisation once, and later calls get
// the same stored answer.
bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Copies the part and frees libcurl's own string, so the caller has nothing to release.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<Origin> origin_of(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  // Fills in the scheme's usual port, so an https address with ":443" equals the same one without
  // it.
  auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  for (auto& c : *scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : *host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Origin{*scheme, *host, *port};
}

Result<Fetched> fetch(const std::string& first_url, const FetchOptions& options) {
  auto start = origin_of(first_url);
  if (!start || (start->scheme != "https" && start->scheme != "http"))
    return Failure{"the update address \"" + first_url + "\" is not a web address"};
  if (options.https_only && start->scheme != "https")
    return Failure{"the update download address is not https: " + first_url};
  if (!global_init()) return Failure{"network error: the HTTP library could not start"};

  std::string url = first_url;
  // The time-outs apply to each hop anew: five requests at the default 120 s can take 600 s
  // together.
  for (int hop = 0;; ++hop) {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return Failure{"network error: no HTTP handle"};
    // libcurl does not copy this list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, ListFree> headers(
        curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));
    Transfer t;
    t.max_bytes = options.max_bytes;
    t.stop = options.stop;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.https_only ? "https" : "http,https");
    // Left to libcurl, a redirect would be followed before its origin could be compared below.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    if (options.stall_after.count() > 0) {
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_after.count()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Without this libcurl does not call progress(), and the stop flag would go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

    CURLcode rc = curl_easy_perform(c);
    // Tested before rc, because a refused chunk also shows up as a write error and would be
    // reported as a network error.
    if (t.too_large) return Failure{"the update answer is larger than " + std::to_string(options.max_bytes) + " bytes"};
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Failure{"the update check was stopped"};
    if (rc != CURLE_OK) {
      std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      return Failure{"network error: " + detail};
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Takes in the whole 3xx range, so a 304, which normally has no Location, ends as a failure.
    if (status >= 300 && status < 400) {
      char* next = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
      if (!next) return Failure{"the update server answered status " + std::to_string(status) + " without a Location"};
      auto there = origin_of(next);
      // The scheme is part of the origin, so a step from https down to http is refused as well.
      if (!there || !(*there == *start)) return Failure{"the update server redirected to another host"};
      // Hops count from 0, so the redirect answered at hop 4 fails: at most five requests, four
      // redirects followed.
      if (hop + 1 >= kMaxRedirects) return Failure{"the update server redirected too many times"};
      // next belongs to the curl handle, which is freed at the end of this pass, so the address is
      // copied first.
      url = next;
      continue;
    }
    return Fetched{status, std::move(t.body)};
  }
}

}  // namespace pixmora::app_update
