/*
 * Carries one file to storage as a loop over steps. signed_upload posts a receipt under an upload
 * id, receipt_step turns the answer into one of five steps, and the loop acts on it: put_file
 * sends the bytes and asks for finalizing, wait_until_stored polls, and both return the next step.
 * A refusal read from a receipt travels as a Fail or Restart step, while a failed call travels as
 * an Error, which ends the run at once. The create, finalize and polling calls all name the id,
 * and the callback hears it so that a later run can continue.
 */
#include "kestro/sync/large_upload.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "kestro/api.hpp"
#include "kestro/config.hpp"
#include "kestro/errors.hpp"
#include "kestro/sync/media.hpp"

namespace pixmora::kestro::large_upload {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace key {
// cmd_ks_upload answers a missing file with the same text, so the two have to change together.
inline constexpr std::string_view kFileMissing = "err.fileMissing";
inline constexpr std::string_view kTooLarge = "upload_too_large";
inline constexpr std::string_view kUnsupportedFormat = "unsupported_upload_format";
inline constexpr std::string_view kReceiptUnavailable = "upload_receipt_unavailable";
inline constexpr std::string_view kFailed = "upload_failed";
inline constexpr std::string_view kOutcomeUnknown = "upload_outcome_unknown";
inline constexpr std::string_view kFinalizing = "upload_finalizing";
}  // namespace key

std::string new_upload_id() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    // An interrupted call is simply repeated; a short read moves got forward and the loop asks for
    // the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no secure random source: nothing safe to fall back to
    got += static_cast<std::size_t>(n);
  }
  // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10, the
  // variant: 0xA7 turns into 0x47, 0xFF into 0xBF. is_upload_id tests the same two marks at
  // characters 14 and 19.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 land at characters 8, 13, 18 and 23, where is_upload_id
    // expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

bool is_upload_id(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return s[14] == '4' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

Result<std::string> absolute_url(std::string_view text) {
  if (text.starts_with("https://")) return std::string(text);
  if (text.starts_with("/")) return config().media_origin.text() + std::string(text);
  return Error{err::kServer};
}

std::optional<std::int64_t> timestamp(std::optional<std::string_view> text) {
  // 19 characters reach through the seconds, as in 2024-05-01T12:30:00; the test also makes t[0]
  // below a valid read.
  if (!text || text->size() < 19) return std::nullopt;
  std::string_view t = *text;
  auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  std::optional<int> year = digits(0, 4);
  // A sign takes the first of the four year columns, so "-001" reads as year -1 and the later
  // fields keep their positions.
  if (!year && (t[0] == '+' || t[0] == '-')) {
    if (auto y = digits(1, 3)) year = t[0] == '-' ? -*y : *y;
  }
  auto month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // Days since 1970 of a civil date (proleptic Gregorian).
  std::int64_t y = *year - (*month <= 2 ? 1 : 0);
  // The year is counted from March, so a leap day falls at its end and January and February belong
  // to the year before. 1970-01-01 gives y 1969, era 4, yoe 369, mp 10, doy 306 and doe 135080,
  // hence 4 * 146097 + 135080 - 719468 = 0 days. Taking off 399 first rounds negative years down
  // instead of toward zero.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (*month + 9) % 12;
  std::int64_t doy = (153 * mp + 2) / 5 + *day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = era * 146097 + doe - 719468;
  std::int64_t secs = days * 86400 + *hour * 3600 + *minute * 60 + *second;

  std::size_t i = 19;
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) ++i;  // a fraction
  // The offset is how far local time runs ahead of UTC, so it is taken off: +01:30 subtracts 5400
  // seconds, -01:30 adds them. Without a sign, as with Z, the time counts as UTC.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    int sign = t[i] == '-' ? -1 : 1;
    auto oh = digits(i + 1, 2);
    if (!oh) return std::nullopt;
    int om = 0;
    if (i + 3 < t.size() && t[i + 3] == ':')
      if (auto m = digits(i + 4, 2)) om = *m;
    secs -= sign * (*oh * 3600 + om * 60);
  }
  return secs;
}

std::string generic_file_name(std::string_view content_type) {
  if (content_type == "video/mp4") return "reel.mp4";
  if (content_type == "video/quicktime") return "reel.mov";
  if (content_type == "video/webm") return "reel.webm";
  if (content_type == "image/png") return "bild.png";
  if (content_type == "image/gif") return "bild.gif";
  if (content_type == "image/webp") return "bild.webp";
  // JPEG and unlisted types end here, in step with mime_for, which falls back to image/jpeg.
  return "bild.jpg";
}

// --- the receipt ---------------------------------------------------------------------------

Result<ReceiptAnswer> receipt_call(const std::optional<std::string>& workspace, const std::string& path,
                                   const std::optional<json>& body) {
  // The body alone picks the method: an empty object still posts, nullopt reads.
  ApiRequest r{body ? Method::Post : Method::Get, path};
  r.workspace = workspace;
  r.timeout = kReceiptTimeout;
  if (body) r.json(*body);
  auto answer = send_api(r);
  if (!answer) return Error{answer.error()};
  auto value = json::parse(answer->body, nullptr, false);
  // With null in place of an unreadable body, receipt_step finds no code and no state in it and
  // judges by the status.
  if (value.is_discarded()) value = nullptr;
  return ReceiptAnswer{answer->status, std::move(value)};
}

// A missing name, a JSON null and an answer that is not an object look alike to callers: nullptr.
// A pointer that is returned leads into j and lives no longer than it.
static const json* member(const json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

// A later stage runs when the earlier ones settle nothing: an unknown code falls through to the
// status, and a 4xx without a case of its own to the state. So a 409 in state "finalizing" is a
// Wait, while a 409 without a known state ends as upload_failed. The time now is in Unix seconds,
// like the result of timestamp.
Step receipt_step(std::uint16_t status, const json& answer, std::int64_t now) {
  // 1. A known code decides at once.
  std::optional<std::string> code;
  if (const json* c = member(answer, "code"); c && c->is_string()) code = c->get<std::string>();
  else if (const json* e = member(answer, "error"); e && e->is_string() && is_code(e->get_ref<const std::string&>()))
    code = e->get<std::string>();
  if (code) {
    // These codes give up the receipt, not the upload: on Restart signed_upload begins again under
    // a new id.
    if (*code == "upload_expired" || *code == "upload_not_found" || *code == "upload_id_reused" ||
        *code == "invalid_upload_receipt")
      return Restart{};
    if (*code == "upload_too_large") return Fail{std::string(key::kTooLarge)};
    if (*code == "unsupported_upload_format") return Fail{std::string(key::kUnsupportedFormat)};
    if (*code == "upload_ingest_unavailable" || *code == "upload_receipt_unavailable")
      return Fail{std::string(key::kReceiptUnavailable)};
  }
  // 2. The status.
  switch (status) {
    case 401: return Fail{std::string(err::kAuth)};
    case 403: return Fail{std::string(err::kPermission)};
    case 404:
    case 410: return Restart{};
    case 413: return Fail{std::string(key::kTooLarge)};
    case 415: return Fail{std::string(key::kUnsupportedFormat)};
    case 429: return Fail{std::string(err::kBusy)};
    default:
      if (status >= 500 && status <= 599) return Fail{std::string(err::kServer)};
  }
  // 3. The state.
  const json* state = member(answer, "state");
  std::string s = state && state->is_string() ? state->get<std::string>() : std::string();
  if (s == "failed") return Restart{};
  if (s == "unknown") return Wait{true};
  if (s == "finalizing") return Wait{false};
  if (s == "prepared") {
    const json* url = member(answer, "upload_url");
    if (!url || !url->is_string() || !url->get_ref<const std::string&>().starts_with("https://")) return Restart{};
    if (const json* expires = member(answer, "expires_at"); expires && expires->is_string()) {
      auto at = timestamp(expires->get_ref<const std::string&>());
      // With now at 1000, an expiry of 1059 restarts and one of 1060 passes. A missing or
      // unreadable expiry does not hold the upload back.
      if (at && *at < now + kExpiryMargin) return Restart{};
    }
    Upload up{url->get<std::string>(), {}};
    if (const json* headers = member(answer, "upload_headers"); headers && headers->is_object())
      for (const auto& [name, value] : headers->items())
        if (value.is_string()) up.headers.emplace_back(name, value.get<std::string>());
    return up;
  }
  if (s == "complete") {
    const json* body = nullptr;
    if (const json* result = member(answer, "result")) body = member(*result, "body");
    const json* id = member(answer, "media_id");
    // The top level goes first and result.body fills in for an absent field. A top-level id of the
    // wrong type is not replaced and ends in the server error.
    if (!id && body) id = member(*body, "id");
    const json* url = member(answer, "url");
    if (!url && body) url = member(*body, "url");
    if (!id || !id->is_string() || !url || !url->is_string()) return Fail{std::string(err::kServer)};
    auto absolute = absolute_url(url->get_ref<const std::string&>());
    if (!absolute) return Fail{absolute.error()};
    return Complete{{*absolute, id->get<std::string>()}};
  }
  if (status >= 400 && status <= 499) return Fail{std::string(key::kFailed)};
  return Fail{std::string(err::kServer)};
}

static std::string receipt_path(const std::string& id) { return "/media/uploads/" + id; }

// Wall-clock time goes in because expires_at is a date; the polling measures its duration with the
// monotonic clock instead.
static Result<Step> classify(Result<ReceiptAnswer> answer) {
  if (!answer) return Error{answer.error()};
  return receipt_step(answer->status, answer->value, config().clock->unix_seconds());
}

// --- the transfer and the polling ------------------------------------------------------------

Result<Step> put_file(const fs::path& path, const std::string& upload_id, const Upload& target,
                      const std::optional<std::string>& workspace) {
  struct Fd {
    int fd = -1;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  };
  // Shared because the body's read callback holds it too: the descriptor closes when the last
  // holder lets go, on the early returns as well.
  auto file = std::make_shared<Fd>();
  file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // Type and size come from the open descriptor, so they belong to the file being read even if the
  // path is replaced meanwhile.
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return Error{key::kFileMissing};
  auto c = client();
  if (!c) return Error{c.error()};

  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto progress = std::make_shared<UploadProgress>(size);
  BodyStream body;
  body.size = size;
  body.read = [file, progress](char* into, std::size_t max) -> std::optional<std::size_t> {
    ssize_t got;
    // A count of zero at the end of the file is passed on as it is; nullopt marks a read that
    // failed.
    do got = ::read(file->fd, into, std::min(max, kPutChunk));
    while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    progress->add(static_cast<std::uint64_t>(got));
    return static_cast<std::size_t>(got);
  };
  // No authorization and no workspace: the URL carries its own signature.
  Request request(Method::Put, target.url);
  request.stream(std::move(body), "");
  request.timeout(kPutTimeout);
  // Host and Content-Length follow from the URL and the stream's size, so the receipt's versions
  // of them are left out.
  for (const auto& [name, value] : target.headers)
    if (!iequals_ascii(name, "host") && !iequals_ascii(name, "content-length")) request.header(name, value);
  auto answer = c->send(request);
  if (!answer) return Error{answer.error()};
  // A 4xx from storage gives up this receipt and starts over with a new id. Other failures end the
  // run, with the id already told to the callback.
  if (answer->status >= 400 && answer->status <= 499) return Step{Restart{}};
  if (!answer->success()) return Error{err::kServer};
  // The finalize answer is read like any other receipt, so the next step may be a wait, a finished
  // item or a request for the bytes again.
  return classify(receipt_call(workspace, receipt_path(upload_id) + "/finalize", json::object()));
}

Result<Step> wait_until_stored(const std::string& upload_id, const std::optional<std::string>& workspace) {
  const KestroConfig cfg = config();
  const auto start = cfg.clock->monotonic();
  std::chrono::nanoseconds interval = kFirstPoll;
  int unknown = 0;
  for (;;) {
    cfg.sleeper(interval);
    // The pause grows by half each round: 2, 3, 4.5, 6.75, 10.125 and then 15 seconds from there
    // on. Counting in nanoseconds keeps the fractions that whole seconds would cut off.
    interval = std::min<std::chrono::nanoseconds>(interval * 3 / 2, kLongestPoll);
    auto step = classify(receipt_call(workspace, receipt_path(upload_id), std::nullopt));
    if (!step) return step;
    const auto* wait = std::get_if<Wait>(&*step);
    if (!wait) return step;
    // Counted over the whole phase, not in a row: three unknown outcomes are borne, the fourth
    // ends it.
    if (wait->outcome_unknown && ++unknown > kMaxUnknown) return Error{key::kOutcomeUnknown};
    // Tested after the answer is read, so a result that arrives later than 900 seconds is still
    // returned.
    if (cfg.clock->monotonic() - start > kPollLimit) return Error{key::kFinalizing};
  }
}

// --- the whole upload -------------------------------------------------------------------------

Result<KsUploadResult> signed_upload(const fs::path& path, const std::string& role,
                                     const std::optional<std::string>& workspace,
                                     const std::optional<std::string>& resume_id, const UploadIdCallback& on_id) {
  struct stat st {};
  // An empty file is answered like a missing one, before a receipt is asked for.
  if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return Error{key::kFileMissing};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxBytes) return Error{key::kTooLarge};
  const std::string content_type = mime_for(path);
  // A stored id goes into a path: one that is not exactly our own form is not taken up.
  std::string id = resume_id && is_upload_id(*resume_id) ? *resume_id : new_upload_id();
  auto tell = [&](const std::string& value) {
    if (on_id) on_id(value);
  };
  // Takes id by reference, so after a restart it posts the new one; called again with id
  // unchanged, it asks about the same receipt.
  auto create = [&] {
    json body = {{"upload_id", id},
                 {"filename", generic_file_name(content_type)},
                 {"content_type", content_type},
                 {"size_bytes", size},
                 {"role", role}};
    return classify(receipt_call(workspace, "/media/uploads", body));
  };

  int restarts = 0, repeats = 0;
  auto step = create();
  // Tells a fresh permission to send from a repeated one. An Upload step straight from create
  // leads to the PUT; one that follows a transfer or a poll leads back to create first, at most
  // kMaxRepeats times, so a service that keeps asking for the bytes cannot loop forever.
  bool from_create = true;
  for (;;) {
    if (!step) return Error{step.error()};
    if (auto* up = std::get_if<Upload>(&*step)) {
      if (!from_create) {
        // The bytes are asked for again after a transfer: look the receipt up anew.
        if (++repeats > kMaxRepeats) return Error{key::kFailed};
        step = create();
        from_create = true;
        continue;
      }
      // Told before the bytes go out, so a run cut off during the transfer leaves an id to resume
      // with.
      tell(id);
      // up points into step, which is replaced after put_file has returned and no longer needs the
      // target.
      step = put_file(path, id, *up, workspace);
      from_create = false;
    } else if (std::holds_alternative<Wait>(*step)) {
      tell(id);
      step = wait_until_stored(id, workspace);
      from_create = false;
    } else if (auto* complete = std::get_if<Complete>(&*step)) {
      return complete->result;
    } else if (auto* fail = std::get_if<Fail>(&*step)) {
      return Error{fail->key};
    } else {
      // Restart is reached by elimination, so a new alternative in Step would land here too unless
      // it gets a branch above. Two restarts are allowed, which makes up to three ids in one run.
      if (++restarts > kMaxRestarts) {
        // "none" does not pass is_upload_id, so a later run that hands it back starts with a new
        // id.
        tell("none");
        return Error{key::kFailed};
      }
      id = new_upload_id();
      step = create();
      from_create = true;
    }
  }
}

}  // namespace pixmora::kestro::large_upload
