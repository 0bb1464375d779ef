/*
 * Keeps diagnostics reports on disk and sends them. accept counts a report against the day's
 * state, then stores it under a name that begins with its time; flush_in walks the same folder in
 * name order, posts each file and deletes the ones that are settled. Files are replaced through a
 * temporary name, so a reader finds the old content or the new. FILES guards acceptance, FLUSHING
 * keeps uploads to one at a time, and the two stop atomics let quitting cut a transfer short from
 * another thread.
 */
#include "diagnostics/queue.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>

#include "kestro/http.hpp"

namespace pixmora::diagnostics {

std::mutex FILES;
std::atomic<bool> FLUSHING{false};

namespace {

// A report is a few kilobytes; anything far larger in the folder is not one.
constexpr std::size_t kFileReadLimit = 1024 * 1024;
constexpr const char* kUserAgent = "Pixmora/1.1.0";

// Has to be called straight after the failing call, before another one changes errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// A missing file gives null and broken JSON a discarded value, without an exception; neither is an
// object, so callers need just one test.
nlohmann::json parse_file(const fs::path& file) {
  auto bytes = read_small_file(file);
  if (!bytes) return nlohmann::json();
  return nlohmann::json::parse(*bytes, nullptr, false);
}

// Rounds down also before 1970: second -1 gives 0 - 1 = day -1, where plain division would put it
// in day 0.
std::int64_t day_of(std::int64_t time) { return time / 86400 - (time % 86400 < 0); }

}  // namespace

// --- files --------------------------------------------------------------------------

std::error_code write_json(const fs::path& path, const nlohmann::ordered_json& record) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return ec;
  // Invalid UTF-8 in a string is replaced; the default handler would throw here.
  const std::string text = record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  fs::path tmp = path;
  // A sibling shares the file system, which rename needs, and its extension keeps a leftover out
  // of json_files.
  tmp.replace_extension("tmp");
  // O_NOFOLLOW: a link planted at the temporary name is refused, not written through.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return last_error();
  std::size_t done = 0;
  // write may take only part of the text, so the loop goes on from what is done.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ec = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so that after a power cut the final name does not stand for data
  // that was not yet written.
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && ::rename(tmp.c_str(), path.c_str()) != 0) ec = last_error();
  // On failure the temporary file goes, and whatever stood at `path` is still there.
  if (ec) ::unlink(tmp.c_str());
  return ec;
}

std::vector<fs::path> json_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".json") out.push_back(p);
  }
  // Directory order is arbitrary; the zero-padded seconds in the names make name order the order
  // of time.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return out;
}

std::string unique_name(std::int64_t time) {
  std::uint32_t r = 0;
  // Without waiting for the system's entropy; if it is not ready, random_device supplies the
  // number.
  if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) r = std::random_device{}();
  char buf[64];
  // Time 1700000000 with random value 42 gives "001700000000-0000002a.json".
  std::snprintf(buf, sizeof buf, "%012lld-%08x.json", static_cast<long long>(time), r);
  return buf;
}

std::optional<std::int64_t> name_time(const fs::path& file) {
  std::string stem = file.stem().string();
  std::string_view part(stem);
  part = part.substr(0, part.find('-'));
  bool negative = false;
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  // Digits too many for 64 bits are an error here, and the name then counts as having no time.
  auto [ptr, err] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (err != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::string> read_small_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Folders, pipes and devices are refused, as reading them could fail or have no end.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Ends after the chunk that passes the limit, so an oversized file comes back longer than the
    // limit; flush_in recognises it by that.
    if (out.size() > kFileReadLimit) break;
  }
  ::close(fd);
  return out;
}

Settings settings(const fs::path& dir) {
  auto j = parse_file(dir / "settings.json");
  Settings s;
  if (!j.is_object()) return s;
  auto enabled = j.find("enabled");
  auto asked = j.find("asked");
  // One missing or mistyped field discards both, so a damaged file cannot count as consent.
  if (enabled == j.end() || asked == j.end() || !enabled->is_boolean() || !asked->is_boolean()) return s;
  s.enabled = enabled->get<bool>();
  s.asked = asked->get<bool>();
  return s;
}

std::error_code write_settings(const fs::path& dir, const Settings& s) {
  nlohmann::ordered_json j;
  j["enabled"] = s.enabled;
  j["asked"] = s.asked;
  return write_json(dir / "settings.json", j);
}

DayState read_day(const fs::path& dir) {
  auto j = parse_file(dir / "day.json");
  DayState d;
  if (!j.is_object()) return d;
  auto day = j.find("day");
  auto count = j.find("count");
  auto sigs = j.find("signatures");
  if (day == j.end() || count == j.end() || sigs == j.end()) return d;
  if (!day->is_number_integer() || !count->is_number_unsigned() || !sigs->is_array()) return d;
  // A larger number would not fit the signed day; the count gets the same test against 32 bits
  // below.
  if (day->is_number_unsigned() && day->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return d;
  if (count->get<std::uint64_t>() > UINT32_MAX) return d;
  DayState out;
  for (const auto& s : *sigs) {
    if (!s.is_string()) return d;
    out.signatures.push_back(s.get<std::string>());
  }
  out.day = day->get<std::int64_t>();
  out.count = count->get<std::uint32_t>();
  return out;
}

// --- acceptance ---------------------------------------------------------------------

bool accept(const fs::path& dir, const Report& report, std::int64_t now) {
  // Held from reading the day to storing the report, so two reports at once cannot take the same
  // place or both pass the signature test.
  std::lock_guard lock(FILES);
  DayState state = read_day(dir);
  const std::int64_t today = day_of(now);
  if (state.day == today) {
    if (state.count >= kDailyCap) return false;
    if (std::find(state.signatures.begin(), state.signatures.end(), report.context.signature) != state.signatures.end())
      return false;
    state.count += 1;
  } else {
    // The first report of another day starts the count at 1 and forgets the earlier signatures.
    state = DayState{today, 1, {}};
  }
  state.signatures.push_back(report.context.signature);
  nlohmann::ordered_json day;
  day["day"] = state.day;
  day["count"] = state.count;
  day["signatures"] = state.signatures;
  (void)write_json(dir / "day.json", day);  // the place in the day is used either way

  std::error_code ec;
  const fs::path queue = dir / "queue";
  fs::create_directories(queue, ec);
  if (ec) return false;
  auto files = json_files(queue);
  // Makes room for one more, oldest first: with 30 files queued one is removed, and the new report
  // makes 30 again.
  for (std::size_t i = 0; files.size() - i > kQueueLimit - 1; ++i) fs::remove(files[i], ec);
  const auto record = to_json(report);
  // An error code is true when it holds an error, so a failed write answers false.
  if (write_json(queue / unique_name(now), record)) return false;
  return !write_json(dir / "last.json", record);
}

// --- upload -------------------------------------------------------------------------

namespace {

// libcurl takes any other count than the one it passed as a write error and would fail the
// transfer.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

std::atomic<bool> g_stopping{false};
std::atomic<std::int64_t> g_stop_deadline{0};  // steady-clock milliseconds

// The steady clock, so a change of the system time neither shortens nor stretches the grace
// period.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Called by libcurl during the transfer; a non-zero answer aborts it.
int cut_off_at_quit(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return g_stopping.load() && steady_ms() >= g_stop_deadline.load() ? 1 : 0;
}

// The answer's status, or nothing when no answer came (connection, time-out, TLS).
std::optional<long> post(CURL* curl, const std::string& url, const std::string& body, const UploadOptions& options) {
  // Clears the previous report's options but keeps the open connection for reuse.
  curl_easy_reset(curl);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // An empty value removes the header, so libcurl does not wait for a "100 Continue" before a
  // larger body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A redirect comes back as its 3xx status, which final_answer does not accept, so the report
  // stays queued.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which is needed off the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // libcurl keeps only the pointer, so `body` must outlive the transfer.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cut_off_at_quit);
  // Without this, libcurl does not call the progress function, and quitting could not cut the
  // transfer off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0) return std::nullopt;
  return status;
}

// Whether the report can be deleted: 204 took it and 400 will refuse it again, while 404, 408, 429
// and the 5xx range may pass and leave it queued.
bool final_answer(long status) {
  if (status >= 200 && status <= 299) return true;
  return status >= 400 && status <= 499 && status != 404 && status != 408 && status != 429;
}

// Clears the flag on each way out of flush_in; left set, it would block later uploads.
struct FlushingFlag {
  ~FlushingFlag() { FLUSHING.store(false); }
};

}  // namespace

void stop_uploads(std::chrono::milliseconds grace) {
  // The deadline goes in before the flag; the other way round, a transfer could see the flag with
  // deadline 0 and be cut off at once.
  g_stop_deadline.store(steady_ms() + grace.count());
  g_stopping.store(true);
}

void flush_in(const fs::path& dir, const UploadOptions& options) {
  if (g_stopping.load()) return;
  // Test and set in one step, so of two callers just one goes on; the other leaves the queue to
  // the running upload.
  if (FLUSHING.exchange(true)) return;
  FlushingFlag clear_at_end;

  static std::once_flag curl_once;
  static bool curl_ok = false;
  std::call_once(curl_once, [] { curl_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!curl_ok) return;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return;
  std::string origin = options.origin.empty() ? kestro::api_origin() : options.origin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  const std::string url = origin + std::string(kUploadPath);

  const std::int64_t now = now_seconds();
  for (const fs::path& file : json_files(dir / "queue")) {
    // Consent is read again for each file, so switching reports off in the middle of a run stops
    // it before the next one.
    if (g_stopping.load() || !settings(dir).enabled) break;
    // A name without a time counts as made now and does not expire by age.
    const std::int64_t made = name_time(file).value_or(now);
    auto bytes = read_small_file(file);
    if (!bytes) continue;
    std::error_code ec;
    // Too old, too large or not a report: deleted unsent. At exactly 604800 seconds a report is
    // still sent.
    if (now - made > kQueueMaxAge || bytes->size() > kFileReadLimit || !parse_report(*bytes)) {
      fs::remove(file, ec);
      continue;
    }
    auto status = post(curl.get(), url, *bytes, options);
    // The rest would likely meet the same trouble, so they wait in order for a later run.
    if (!status || !final_answer(*status)) break;
    fs::remove(file, ec);
  }
}

}  // namespace pixmora::diagnostics
