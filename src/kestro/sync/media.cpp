#include "kestro/sync/media.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
  if (lower_ascii(*host) != media.host) return std::nullopt;
  std::optional<std::uint16_t> port;
  if (auto written = u.part(CURLUPART_PORT)) {
    unsigned long value = std::strtoul(written->c_str(), nullptr, 10);
    if (value != 443) port = static_cast<std::uint16_t>(value);
  }
  if (port != media.port) return std::nullopt;
  auto whole = u.part(CURLUPART_URL);
  auto path = u.part(CURLUPART_PATH);
  if (!whole || !path) return std::nullopt;
  return MediaUrl{*whole, *path};
}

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
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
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

// The bytes of one fetch, in a file of its own that has no name until it is
// complete (or, where the file system cannot do that, a hidden name of its own).
class PartialFile {
 public:
  PartialFile(fs::path dir, fs::path target) : dir_(std::move(dir)), target_(std::move(target)) {}
  ~PartialFile() { discard(); }

  bool open() {
    fd_ = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ >= 0) return true;
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
      named_ = dir_ / ("." + target_.filename().string() + "." + random_hex() + ".partial");
      fd_ = ::open(named_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) named_.clear();
    return fd_ >= 0;
  }
  bool write(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
      written_ += static_cast<std::uint64_t>(n);
    }
    // Write back as the bytes come, one window behind, so the disk works while
    // the network does and the sync at the end has little left to do.
    if (written_ - flushed_ >= kWritebackStep) {
      (void)::sync_file_range(fd_, static_cast<off64_t>(flushed_), static_cast<off64_t>(written_ - flushed_),
                              SYNC_FILE_RANGE_WRITE);
      if (flushed_ > 0)
        (void)::sync_file_range(fd_, static_cast<off64_t>(previous_), static_cast<off64_t>(flushed_ - previous_),
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      previous_ = flushed_;
      flushed_ = written_;
    }
    return true;
  }
  bool sync() { return ::fsync(fd_) == 0; }

  enum class Placed { Done, TargetThere, Failed };
  // Gives the file the target's name without replacing a file that holds
  // anything; an empty file there is replaced.
  Placed place() {
    namespace io = project::io;
    fs::path staged = named_;
    if (staged.empty()) {
      staged = dir_ / ("." + target_.filename().string() + "." + random_hex() + ".partial");
      std::string proc = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, staged.c_str(), AT_SYMLINK_FOLLOW) != 0) return Placed::Failed;
      named_ = staged;
    }
    // Imports claim names in the same folder; the claim is made under their lock.
    std::lock_guard lock(media_library::STORE_LOCK);
    switch (io::rename_noreplace(staged, target_)) {
      case io::NoReplace::Renamed: named_.clear(); return Placed::Done;
      case io::NoReplace::Failed: return Placed::Failed;
      case io::NoReplace::Exists: break;
    }
    auto there = io::stat_path(target_);
    if (!there || !S_ISREG(there->st_mode)) return Placed::Failed;
    if (there->st_size > 0) return Placed::TargetThere;
    if (!io::rename(staged, target_)) return Placed::Failed;
    named_.clear();
    return Placed::Done;
  }
  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
  }
  bool is_open() const { return fd_ >= 0; }

 private:
  static std::string random_hex() {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
      auto t = std::chrono::steady_clock::now().time_since_epoch().count();
      std::memcpy(bytes, &t, sizeof bytes);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
      out += hex[b >> 4];
      out += hex[b & 15];
    }
    return out;
  }

  static constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
  fs::path dir_, target_, named_;
  int fd_ = -1;
  std::uint64_t written_ = 0, flushed_ = 0, previous_ = 0;
};

// Streams the answer into the partial file under the size limit.
class FetchSink final : public BodySink {
 public:
  explicit FetchSink(PartialFile& file) : file_(file) {}
  bool begin(const Response& head) override {
    if (head.status == 404) return stop(media_err::kMissing);
    if (!head.success()) return stop(err::kServer);
    if (auto declared = head.content_length(); declared && *declared > kMaxMediaBytes)
      return stop(media_err::kTooLarge);
    if (!file_.open()) return stop(media_err::kStorage);
    return true;
  }
  bool write(std::string_view chunk) override {
    total_ += chunk.size();
    if (total_ > kMaxMediaBytes) return stop(media_err::kTooLarge);
    if (!file_.write(chunk)) return stop(media_err::kStorage);
    return true;
  }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  bool stop(std::string_view key) {
    failure_ = std::string(key);
    return false;
  }
  PartialFile& file_;
  std::uint64_t total_ = 0;
  std::optional<std::string> failure_;
};

bool non_empty_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

Result<std::string> fetch_into(const MediaUrl& url, const fs::path& dir, const fs::path& target) {
  if (non_empty_file(target)) return context::to_valid_utf8(target.string());
  auto c = client();
  if (!c) return Error{c.error()};
  PartialFile file(dir, target);
  FetchSink sink(file);
  auto answer = c->send(Request(Method::Get, url.text).timeout(kMediaFetchTimeout), sink);
  if (sink.failure()) return Error{*sink.failure()};
  if (!answer) return Error{answer.error()};
  if (!file.is_open() && !file.open()) return Error{media_err::kStorage};  // an empty body
  if (!file.sync()) return Error{media_err::kStorage};
  switch (file.place()) {
    case PartialFile::Placed::Done:
    case PartialFile::Placed::TargetThere: return context::to_valid_utf8(target.string());
    case PartialFile::Placed::Failed: break;
  }
  return Error{media_err::kStorage};
}

// One fetch per target: later callers wait for the running one's outcome.
std::mutex g_flights_mutex;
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
  fs::path target = *dir / *name;

  std::promise<Result<std::string>> mine;
  std::shared_future<Result<std::string>> flight;
  bool leader = false;
  {
    std::lock_guard lock(g_flights_mutex);
    auto it = g_flights.find(target.string());
    if (it != g_flights.end()) {
      flight = it->second;
    } else {
      flight = mine.get_future().share();
      g_flights.emplace(target.string(), flight);
      leader = true;
    }
  }
  if (!leader) return flight.get();
  Result<std::string> outcome = Error{media_err::kStorage};
  try {
    outcome = fetch_into(*url, *dir, target);
  } catch (...) {
    // Waiting callers get an answer whatever happened.
  }
  {
    std::lock_guard lock(g_flights_mutex);
    g_flights.erase(target.string());
  }
  mine.set_value(outcome);
  return outcome;
}

}  // namespace pixmora::kestro
