/*
 * Lists the media library, fetches its items into the local media folder and maps file names to
 * content types. A download passes its URL and id through quarn_media_url and media_file_name,
 * which settle what is fetched and under which name; fetch_into then streams the answer through a
 * FetchSink into the file that will take that name. g_flights, guarded by its mutex, joins
 * simultaneous requests for the same target into one fetch.
 */
#include "kestro/sync/media.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>

#include "context/asset_table.hpp"
#include "kestro/api.hpp"
#include "kestro/config.hpp"
#include "kestro/errors.hpp"
#include "language/language.hpp"
#include "library/media_library.hpp"
#include "project/file_io.hpp"

namespace pixmora::kestro {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Changes A to Z alone and ignores the locale, so host and extension comparisons do not depend on
// the system's language.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
    char* out = nullptr;
    // curl allocates the text, so it is copied and given back with curl_free. A part the URL lacks
    // comes out as nullopt.
    if (curl_url_get(h, which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

}  // namespace

std::optional<MediaUrl> quarn_media_url(std::string_view text) {
  CurlUrl u;
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = u.part(CURLUPART_SCHEME);
  auto host = u.part(CURLUPART_HOST);
  if (!scheme || lower_ascii(*scheme) != "https" || !host) return std::nullopt;
  const MediaOrigin media = config().media_origin;
  // The configured host is compared as it stands, so it has to be held in lower case.
  if (lower_ascii(*host) != media.host) return std::nullopt;
  std::optional<std::uint16_t> port;
  if (auto written = u.part(CURLUPART_PORT)) {
    unsigned long value = std::strtoul(written->c_str(), nullptr, 10);
    // A written 443 counts as no port, so both spellings match an origin without one; 8443 is kept
    // and must equal the origin's port.
    if (value != 443) port = static_cast<std::uint16_t>(value);
  }
  if (port != media.port) return std::nullopt;
  auto whole = u.part(CURLUPART_URL);
  auto path = u.part(CURLUPART_PATH);
  if (!whole || !path) return std::nullopt;
  // Both texts come from curl's parsed form, so the address fetched later is the one whose host
  // was checked, not the raw input.
  return MediaUrl{*whole, *path};
}

// Builds the local name from the id and the URL's extension: id "ab/12" with path "/x/clip.MP4"
// gives "kestro-ab12.mp4". Characters outside letters, digits, "-" and "_" are dropped, so the id
// cannot add a directory or a second dot, and the limit of 80 counts the characters kept.
std::optional<std::string> media_file_name(std::string_view media_id, const MediaUrl& url) {
  constexpr std::size_t kSafeIdChars = 80;
  static const std::string_view kExtensions[] = {"jpg", "jpeg", "png", "gif",  "webp", "heic",
                                                 "heif", "avif", "mp4", "mov", "m4v",  "webm"};
  std::string safe;
  for (char c : media_id) {
    if (safe.size() == kSafeIdChars) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') safe += c;
  }
  if (safe.empty()) return std::nullopt;
  std::string_view path = url.path;
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto dot = segment.rfind('.');
  // A name that is nothing but an extension, such as ".mp4", is refused here; "clip." fails below,
  // as the list has no empty entry.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension = lower_ascii(segment.substr(dot + 1));
  for (auto known : kExtensions)
    if (extension == known) return "kestro-" + safe + "." + extension;
  return std::nullopt;
}

std::string mime_for(const fs::path& path) {
  std::string ext = lower_ascii(path.filename().extension().string());
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".webm") return "video/webm";
  if (ext == ".mp4" || ext == ".m4v") return "video/mp4";
  if (ext == ".mov") return "video/quicktime";
  // Unknown and missing extensions count as JPEG too, so the result does not show that a file is
  // an image.
  return "image/jpeg";
}

// --- the listing ---------------------------------------------------------------------

// White space trimmed, at most 200 characters (scalar values); nothing when empty.
static std::optional<std::string> query_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view t = language::trim_white_space(*value);
  std::size_t i = 0, chars = 0;
  while (i < t.size() && chars < kMediaQueryChars) {
    auto c = static_cast<unsigned char>(t[i]);
    // The lead byte tells the length of a UTF-8 character: 0xC3 opens one of two bytes, which
    // counts once. Stepping by whole characters keeps the cut from splitting one.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  // A sequence cut short at the end can push i past the text, hence the min.
  std::string out(t.substr(0, std::min(i, t.size())));
  if (out.empty()) return std::nullopt;
  return out;
}

std::string media_list_path(const MediaQuery& q) {
  FormPairs pairs;
  if (q.kind && (*q.kind == "image" || *q.kind == "video")) pairs.emplace_back("type", *q.kind);
  if (auto v = query_text(q.q)) pairs.emplace_back("q", *v);
  if (auto v = query_text(q.tag)) pairs.emplace_back("tag", *v);
  if (auto v = query_text(q.folder)) pairs.emplace_back("folder", *v);
  std::uint32_t page = q.page.value_or(1);
  // Out-of-range numbers are pulled in rather than refused: page 0 becomes 1 and a page above
  // kMediaPageMax becomes that maximum. The limit is treated the same way.
  page = page == 0 ? 1 : std::min(page, kMediaPageMax);
  std::uint32_t limit = q.limit.value_or(kMediaLimitDefault);
  limit = limit == 0 ? 1 : std::min(limit, kMediaLimitMax);
  pairs.emplace_back("page", std::to_string(page));
  pairs.emplace_back("limit", std::to_string(limit));
  return "/media?" + form_encode(pairs);
}

Result<json> media_list(const MediaQuery& query) {
  ApiRequest r{Method::Get, media_list_path(query)};
  {
    CurlUrl u;
    std::string url = api_origin() + std::string(kApiPrefix) + r.path;
    // A trial parse of the complete address: if curl cannot read it, the server error is returned
    // before a request is made.
    if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return Error{err::kServer};
  }
  r.workspace = query.workspace;
  r.timeout = kMediaListTimeout;
  auto answer = call_api(r);
  if (!answer) return Error{answer.error()};
  auto value = json::parse(answer->body, nullptr, false);
  if (value.is_discarded()) return Error{err::kServer};
  return value;
}

// --- the fetch -------------------------------------------------------------------------

namespace {

// Streams the answer into the partial file under the size limit.
class FetchSink final : public BodySink {
 public:
  explicit FetchSink(project::io::File& file) : file_(file) {}
  // Judges the head before a body byte is stored. A false from here or from write stops the
  // transfer, and failure() then holds the reason.
  bool begin(const Response& head) override {
    if (head.status == 404) return stop(media_err::kMissing);
    if (!head.success()) return stop(err::kServer);
    // The declared length is optional, so write keeps its own count against the same limit.
    if (auto declared = head.content_length(); declared && *declared > kMaxMediaBytes)
      return stop(media_err::kTooLarge);
    return true;
  }
  bool write(std::string_view chunk) override {
    total_ += chunk.size();
    // The chunk is counted before it is written, so the one that crosses the limit does not reach
    // the file.
    if (total_ > kMaxMediaBytes) return stop(media_err::kTooLarge);
    if (chunk.empty()) return true;
    if (!file_.write_all(chunk.data(), chunk.size())) return stop(media_err::kStorage);
    // The disk works while the network does; the sync at the end has little left.
    if (total_ - written_back_ >= kWritebackStep) {
      // Hands over the range since the last call. With chunks of 3 MiB the first call comes at 9
      // MiB for bytes 0 to 9 MiB, the next at 18 MiB for the 9 MiB after that.
      file_.start_writeback(written_back_, total_ - written_back_);
      written_back_ = total_;
    }
    return true;
  }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  static constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
  bool stop(std::string_view key) {
    failure_ = std::string(key);
    return false;
  }
  project::io::File& file_;
  std::uint64_t total_ = 0, written_back_ = 0;
  std::optional<std::string> failure_;
};

// An empty file under the name counts as absent, so it does not pass for a finished download.
bool non_empty_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Into a file with no name until it is whole, which then takes the target's
// name unless a non-empty file got there first (that one is answered).
Result<std::string> fetch_into(const MediaUrl& url, const fs::path& dir, const std::string& name) {
  fs::path target = dir / name;
  // An item fetched earlier is answered from disk without a request. The path is made valid UTF-8
  // because file names may hold other bytes, which JSON text cannot carry.
  if (non_empty_file(target)) return context::to_valid_utf8(target.string());
  auto c = client();
  if (!c) return Error{c.error()};
  auto dot = name.rfind('.');
  // media_file_name puts a single dot in the name, so the split is exact: "kestro-ab12.mp4"
  // becomes "kestro-ab12" and "mp4".
  media_library::ManagedName managed{name.substr(0, dot), name.substr(dot + 1)};
  auto stored = media_library::store_new_file(
      dir, managed, media_library::NameRule::ExactOrNonEmpty,
      [&](project::io::File& file) -> app::Status {
        FetchSink sink(file);
        auto answer = c->send(Request(Method::Get, url.text).timeout(kMediaFetchTimeout), sink);
        // The sink's reason is looked at before the send's own error, so "too large" or "missing"
        // is not hidden behind a general failure.
        if (sink.failure()) return app::Error(*sink.failure());
        if (!answer) return app::Error(answer.error());
        return app::done();
      },
      media_library::Partial::Unnamed);
  if (!stored) {
    std::string key = stored.error();
    // The media library adds the system's reason to its storage key.
    if (key.starts_with(media_err::kStorage)) key = std::string(media_err::kStorage);
    return Error{key};
  }
  return context::to_valid_utf8(stored->string());
}

// One fetch per target: later callers wait for the running one's outcome.
std::mutex g_flights_mutex;
// Keyed by the full target path. An entry exists while its fetch runs and is erased afterwards, so
// outcomes are not cached here.
std::map<std::string, std::shared_future<Result<std::string>>> g_flights;

}  // namespace

Result<std::string> media_download(std::string_view url_text, std::string_view media_id) {
  auto url = quarn_media_url(url_text);
  if (!url) return Error{media_err::kInvalid};
  auto name = media_file_name(media_id, *url);
  if (!name) return Error{media_err::kUnsupported};
  auto dir = media_library::managed_media_dir();
  if (!dir) return Error{dir.error()};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec || !fs::is_directory(*dir, ec)) return Error{media_err::kStorage};
  // The target depends on the id and the extension, not on the rest of the URL, so two URLs that
  // agree in both share one fetch.
  std::string target = (*dir / *name).string();

  std::promise<Result<std::string>> mine;
  std::shared_future<Result<std::string>> flight;
  bool leader = false;
  {
    std::lock_guard lock(g_flights_mutex);
    auto it = g_flights.find(target);
    if (it != g_flights.end()) {
      flight = it->second;
    } else {
      // Looking up and entering the flight happen under one lock, so two callers cannot both
      // become leader. The lock is released before the fetch, which leaves other targets free to
      // run.
      flight = mine.get_future().share();
      g_flights.emplace(target, flight);
      leader = true;
    }
  }
  if (!leader) return flight.get();
  // Preset to the storage error, which is what callers get if fetch_into throws.
  Result<std::string> outcome = Error{media_err::kStorage};
  try {
    outcome = fetch_into(*url, *dir, *name);
  } catch (...) {
    // Waiting callers get an answer whatever happened.
  }
  {
    std::lock_guard lock(g_flights_mutex);
    // Erased once the fetch has ended: a caller arriving from here on starts its own flight, which
    // finds the stored file after a success and tries again after a failure.
    g_flights.erase(target);
  }
  // Has to be reached on the failure path as well, since waiters would otherwise get a
  // broken-promise exception from get().
  mine.set_value(outcome);
  return outcome;
}

}  // namespace pixmora::kestro
