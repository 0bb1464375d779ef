/*
 * Sends one local image or video to the media library, choosing between a single multipart request
 * and the signed upload by size and type. The single road gets an access token, streams the file
 * from an open descriptor between a prepared head and tail, and repeats the whole request once
 * with a rotated token if the first was refused. While the body is read, its reader reports the
 * file bytes to a progress object that limits how often events go out. A separate check recognises
 * media by its first bytes and takes no part in choosing the road.
 */
#include "kestro/sync/uploads.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "context/asset_table.hpp"
#include "kestro/account.hpp"
#include "kestro/errors.hpp"
#include "kestro/sync/large_upload.hpp"
#include "kestro/sync/media.hpp"
#include "kestro/tokens.hpp"

namespace pixmora::kestro {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline constexpr std::string_view kFileMissing = "err.fileMissing";

json to_json(const KsUploadResult& r) {
  return {{"url", r.url}, {"mediaId", r.media_id ? json(*r.media_id) : json(nullptr)}};
}

// An event is skipped only when the step is under 1 % and under 100 ms have passed. For a
// 1,000,000-byte file read quickly in 4096-byte chunks, the first chunk is sent at 0.0041 because
// last_frac_ starts at -1, the next two are held back, and the fourth goes out at 0.0164. Size 0
// returns early, which also keeps the division from a zero divisor.
void UploadProgress::add(std::uint64_t bytes) {
  if (size_ == 0) return;
  sent_ += bytes;
  double frac = std::min(static_cast<double>(sent_) / static_cast<double>(size_), 1.0);
  auto now = std::chrono::steady_clock::now();
  bool last = sent_ >= size_;
  if (!last && frac - last_frac_ < 0.01 && now - last_ < std::chrono::milliseconds(100)) return;
  last_frac_ = frac;
  last_ = now;
  if (auto* app = app_handle()) app->emit(kProgressEvent, {{"frac", frac}});
}

namespace {

// A file opened for reading, closed when it goes.
struct OpenFile {
  // -1 means nothing was opened, so the destructor has nothing to close. Hold this type by
  // pointer: a copy would close the same descriptor twice.
  int fd = -1;
  std::uint64_t size = 0;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Type and size are taken from the open descriptor, not the path, so they describe the very file
// that will be read. The early returns close it through the destructor.
std::unique_ptr<OpenFile> open_regular(const fs::path& path) {
  auto f = std::make_unique<OpenFile>();
  f->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f->fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  f->size = static_cast<std::uint64_t>(st.st_size);
  return f;
}

}  // namespace

// Twelve bytes become 24 hex digits, which with the 8-character prefix make 32 characters, well
// under the 70 that multipart allows. If getrandom doesn't deliver all twelve, the clock's count
// is written over the first ones.
std::string random_boundary() {
  unsigned char bytes[12] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
    auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(bytes, &t, sizeof t < sizeof bytes ? sizeof t : sizeof bytes);
  }
  static const char* hex = "0123456789abcdef";
  std::string out = "pixmora-";
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A file name inside a quoted header parameter: quotes and line breaks escaped
// as browsers do, so a name cannot end the header or add parts.
std::string quoted_file_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// The name is placed between the quotes as it is, so it must hold no quote or line break. The
// value is sent raw.
std::string text_part(const std::string& boundary, std::string_view name, std::string_view value) {
  return "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
         std::string(value);
}

Result<KsUploadResult> upload_file(const Token& token, const fs::path& path, const std::string& role,
                                   const std::optional<std::string>& workspace) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error{kFileMissing};
  if (static_cast<std::uint64_t>(st.st_size) > kSingleUploadMax) return Error{err::kTooLarge};
  std::string file_name = path.has_filename() ? context::to_valid_utf8(path.filename().string()) : "design.png";
  // Shared because the body reader captures it by value: the descriptor stays open until the last
  // copy of the reader is gone. The size is checked again below, as the file may have changed
  // since the stat by path.
  std::shared_ptr<OpenFile> file = open_regular(path);
  if (!file) return Error{kFileMissing};
  if (file->size > kSingleUploadMax) return Error{err::kTooLarge};

  const std::string boundary = random_boundary();
  const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                           quoted_file_name(file_name) + "\"\r\nContent-Type: " + mime_for(path) + "\r\n\r\n";
  const std::string tail = text_part(boundary, "channel_tags", "instagram") + text_part(boundary, "tags", "pixmora") +
                           text_part(boundary, "role", role) + text_part(boundary, "folder", "Pixmora") + "\r\n--" +
                           boundary + "--\r\n";
  // The length is fixed before sending, so the reader must deliver exactly this many bytes. With a
  // head of 200, a file of 10,000 and a tail of 500, the total is 10,700 and the tail starts at
  // 10,200.
  const std::uint64_t total = head.size() + file->size + tail.size();

  // Preamble, the file in chunks of at most 4096 bytes, the other parts. Each
  // call fills all the room it is offered (chunk after chunk, across the parts'
  // borders): one chunk per call made one TLS record, one send and one turn of
  // the transfer loop per 4 KiB. The bytes sent are the same either way.
  struct Cursor {
    std::uint64_t at = 0;
  };
  // Position and progress live behind shared pointers because the reader's own captures are
  // constant, and so that copies of it continue from one position.
  auto cursor = std::make_shared<Cursor>();
  auto progress = std::make_shared<UploadProgress>(file->size);
  BodyStream body;
  body.size = total;
  // Returns the bytes written, 0 once everything is sent, and nothing on a read failure. Offered
  // 16,384 bytes with the sizes above, one call copies 200, then 4096, 4096 and 1808 from the
  // file, then 500, and returns 10,700.
  body.read = [=](char* into, std::size_t max) -> std::optional<std::size_t> {
    const std::uint64_t file_end = head.size() + file->size;
    std::size_t n = 0;
    while (n < max && cursor->at < total) {
      const std::uint64_t at = cursor->at;
      std::size_t got = 0;
      if (at < head.size()) {
        got = std::min<std::size_t>(max - n, head.size() - at);
        std::memcpy(into + n, head.data() + at, got);
      } else if (at < file_end) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({file_end - at, max - n, kSingleUploadChunk}));
        ssize_t r;
        do r = ::read(file->fd, into + n, want);
        while (r < 0 && errno == EINTR);
        if (r <= 0) return std::nullopt;  // the file shrank or cannot be read
        got = static_cast<std::size_t>(r);
        // Only file bytes count, matching the size the progress was built with, so it reaches 1
        // before the tail is sent.
        progress->add(got);
      } else {
        std::uint64_t off = at - file_end;
        got = std::min<std::size_t>(max - n, static_cast<std::size_t>(tail.size() - off));
        std::memcpy(into + n, tail.data() + off, got);
      }
      n += got;
      cursor->at += got;
    }
    return n;
  };

  auto c = client();
  if (!c) return Error{c.error()};
  Request request(Method::Post, api_origin() + std::string(kApiPrefix) + "/media/upload");
  request.bearer(token);
  with_workspace(request, workspace);
  request.stream(std::move(body), "multipart/form-data; boundary=" + boundary);
  request.timeout(kSingleUploadTimeout);
  auto answer = c->send(request);
  if (!answer) return Error{answer.error()};
  if (!answer->success()) return Error{err_for(*answer, {token})};
  // Parsing without exceptions turns bad JSON into a discarded value, which fails the object test
  // like any other wrong type.
  auto value = json::parse(answer->body, nullptr, false);
  if (!value.is_object()) return Error{err::kServer};
  auto url = value.find("url");
  if (url == value.end() || !url->is_string()) return Error{err::kServer};
  auto absolute = large_upload::absolute_url(url->get_ref<const std::string&>());
  if (!absolute) return Error{absolute.error()};
  KsUploadResult result{*absolute, std::nullopt};
  // The id is optional: if it is missing or not a string, the upload still succeeds without one.
  if (auto id = value.find("id"); id != value.end() && id->is_string()) result.media_id = id->get<std::string>();
  return result;
}

Result<KsUploadResult> upload_authed(const fs::path& path, const std::string& role,
                                     const std::optional<std::string>& workspace) {
  auto token = access_token();
  if (!token) return Error{token.error()};
  auto first = upload_file(*token, path, role, workspace);
  // Only an auth error is tried again; other failures and the second attempt's result are returned
  // as they are. The second call opens the file anew and starts from byte 0, so progress starts
  // over too.
  if (first || first.error() != err::kAuth) return first;
  auto renewed = rotate_after_401(*token);
  if (!renewed) return Error{renewed.error()};
  return upload_file(*renewed, path, role, workspace);
}

Result<KsUploadResult> upload_resumable(const fs::path& path, const std::string& role,
                                        const std::optional<std::string>& workspace,
                                        const std::optional<std::string>& resume_id, const UploadIdCallback& on_id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error{kFileMissing};
  // The type comes from the file's extension, not its content. A 10 MiB PNG takes the single
  // request, while a 10 MiB MP4 or a 41 MiB PNG takes the signed upload.
  bool video = mime_for(path).starts_with("video/");
  if (static_cast<std::uint64_t>(st.st_size) <= kSingleUploadMax && !video) return upload_authed(path, role, workspace);
  return large_upload::signed_upload(path, role, workspace, resume_id, on_id);
}

bool looks_like_media(const fs::path& path) {
  auto file = open_regular(path);
  if (!file) return false;
  unsigned char b[16] = {};
  ssize_t n = ::read(file->fd, b, sizeof b);
  // Twelve bytes cover the furthest test, four bytes at offset 8. A failed read gives -1 and ends
  // here too.
  if (n < 12) return false;
  auto at = [&](std::size_t off, std::string_view magic) { return std::memcmp(b + off, magic.data(), magic.size()) == 0; };
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;                 // JPEG
  if (at(0, "\x89PNG\r\n\x1a\n")) return true;                                     // PNG
  if (at(0, "GIF87a") || at(0, "GIF89a")) return true;                             // GIF
  if (at(0, "RIFF") && at(8, "WEBP")) return true;                                 // WebP
  if (b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3) return true;  // WebM
  // The first four bytes of such a file are the box size, so the name is at 4 and the major brand
  // at 8. Only that brand is looked at, not the compatible ones after it.
  if (at(4, "ftyp")) {
    // ISO media: HEIF/AVIF images and MP4/QuickTime films, not the audio-only brands.
    return !(at(8, "M4A ") || at(8, "M4B ") || at(8, "M4P "));
  }
  // QuickTime files older than the "ftyp" box begin with one of these.
  for (std::string_view box : {"moov", "mdat", "wide", "free", "skip", "pnot"})
    if (at(4, box)) return true;
  return false;
}

}  // namespace pixmora::kestro
