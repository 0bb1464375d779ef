/*
 * Keeps workspace fonts in a local folder, one file per font beside an index, and hands them to
 * the page as data URLs. A download looks in the index first and otherwise fetches the font,
 * directly or through an address given in a JSON answer. The bytes are held to the size limit,
 * recognised by their leading bytes and stored before the index names them. Stored faces are read
 * back through face_from, for downloads and the full list alike. A mutex guards the index but is
 * not held during network work.
 */
#include "workspace_sync/fonts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "diagnostics/text.hpp"
#include "kestro/errors.hpp"
#include "kestro/http.hpp"
#include "kestro/sync/media.hpp"
#include "kestro/tokens.hpp"
#include "platform/paths.hpp"
#include "project/codec.hpp"
#include "project/file_io.hpp"
#include "workspace_sync/common.hpp"

namespace pixmora::workspace_sync {

using json = nlohmann::json;
using kestro::Error;
using kestro::Result;
namespace io = project::io;

static constexpr std::chrono::seconds kFontTimeout{120};
static constexpr std::string_view kIndexName = "index.json";
// An index is a few hundred bytes per font.
static constexpr std::size_t kMaxIndexBytes = 16u << 20;

// The weight is text but must read as a whole number from 100 to 900, and the style is one of two
// words. Trimming serves only the blank test; the family itself is kept as given.
bool valid_face(std::string_view family, std::string_view weight, std::string_view style) {
  if (diagnostics::trim(family).empty() || diagnostics::code_points(family) > 120) return false;
  // A line break, quote or backslash could end or alter a quoted string that the family is placed
  // in.
  if (family.find_first_of("\n\"\\") != family.npos) return false;
  // One leading plus sign is allowed, so "+400" passes; a lone "+" leaves no digits and fails.
  std::string_view digits = weight.starts_with('+') ? weight.substr(1) : weight;
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Stopping at the first value over 900 also keeps a long row of digits from overflowing:
    // "1000" runs 1, 10, 100, 1000 and fails there.
    if (value > 900) return false;
  }
  if (value < 100) return false;
  return style == "normal" || style == "italic";
}

// Looks at the first four bytes alone, so a match tells the container format and not that the font
// is whole.
std::optional<FontFormat> font_format(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  std::string_view head = bytes.substr(0, 4);
  // The length is given because the literal begins with a zero byte; without it the view would be
  // empty and match nothing here.
  if (head == std::string_view("\x00\x01\x00\x00", 4) || head == "true") return FontFormat{"ttf", "font/ttf"};
  if (head == "OTTO") return FontFormat{"otf", "font/otf"};
  if (head == "wOF2") return FontFormat{"woff2", "font/woff2"};
  if (head == "wOFF") return FontFormat{"woff", "font/woff"};
  return std::nullopt;
}

Result<fs::path> fonts_dir() {
  auto data = platform::app_data_dir();
  if (!data) return Error{kFontStorage};
  return *data / "workspace-fonts";
}

// All or nothing: one entry that is no object or lacks a string member makes the whole index read
// as empty. A file that is missing, too large or no JSON reads the same way, so callers see no
// error.
std::vector<FontIndexEntry> read_index(const fs::path& folder) {
  std::string text;
  if (io::read_whole(folder / kIndexName, kMaxIndexBytes, text) != io::ReadStatus::Ok) return {};
  json value = json::parse(text, nullptr, false);
  if (!value.is_array()) return {};
  std::vector<FontIndexEntry> out;
  for (const auto& e : value) {
    if (!e.is_object()) return {};
    FontIndexEntry entry;
    // Pairs each member's name with the field it fills, so all five get the same test.
    for (auto [key, into] : {std::pair{"id", &entry.id}, {"family", &entry.family}, {"weight", &entry.weight},
                             {"style", &entry.style}, {"file", &entry.file}}) {
      auto it = e.find(key);
      if (it == e.end() || !it->is_string()) return {};
      *into = it->get<std::string>();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Writes `bytes` to a new sibling of `target`, syncs it and renames it over
// the target; the folder is synced after.
static bool replace_file(const fs::path& target, std::string_view bytes) {
  static std::atomic<std::uint64_t> sequence{0};
  fs::path temp = target;
  // The process id separates processes and the counter separates calls within one, so two writers
  // do not share a temporary file. Being a sibling of the target keeps the rename inside one
  // folder.
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence);
  auto file = io::create_new(temp, 0600);
  if (!file) return false;
  // The data is synced before the rename, so that the target's name does not come to stand for
  // bytes not yet on disk.
  bool ok = file->write_all(bytes.data(), bytes.size()) && file->sync();
  // close() stands first so that it runs even after a failed write; its own failure counts too.
  ok = file->close() && ok;
  if (ok) ok = io::rename(temp, target);
  if (!ok) {
    // The target has not been touched at this point, so a failure leaves the former file in place.
    io::unlink(temp);
    return false;
  }
  io::sync_dir(target.parent_path());
  return true;
}

kestro::Status write_index(const fs::path& folder, const std::vector<FontIndexEntry>& entries) {
  // Members in the index's own order: id, family, weight, style, file.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e : entries)
    list.push_back({{"id", e.id}, {"family", e.family}, {"weight", e.weight}, {"style", e.style}, {"file", e.file}});
  // The new index replaces the old one as a whole, so a reader finds either list and no
  // half-written one.
  if (!replace_file(folder / kIndexName, list.dump())) return Error{kFontStorage};
  return kestro::done();
}

json to_json(const WorkspaceFont& f) {
  return {{"family", f.family}, {"weight", f.weight}, {"style", f.style}, {"src", f.src}};
}

// A stored font file: a plain file of the folder, never through a link, at most the size limit.
static std::optional<std::string> read_font_file(const fs::path& path) {
  auto file = io::open_untrusted(path);
  if (!file) return std::nullopt;
  auto st = io::stat_open(*file);
  if (!st || !S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) > kMaxFontBytes) return std::nullopt;
  // One spare byte shows whether the file grew after its size was taken. At exactly the limit, a
  // filled spare byte makes `have` pass the limit and the test below turns the file down.
  std::string bytes(static_cast<std::size_t>(st->st_size) + 1, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    auto n = file->pread_some(bytes.data() + have, bytes.size() - have, have);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > kMaxFontBytes) return std::nullopt;
  bytes.resize(have);
  return bytes;
}

// The name comes from the index on disk, so it is checked before being joined to the folder: a
// slash or ".." could lead out of it, and a zero byte would cut the path short in system calls.
static bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos && name.find('\0') == name.npos;
}

// Family, weight and style come from the index entry, not from the font's own tables; the media
// type comes from the bytes. Nothing is returned when the name, the file or the format is
// unusable.
std::optional<WorkspaceFont> face_from(const fs::path& folder, const FontIndexEntry& entry) {
  if (!plain_file_name(entry.file)) return std::nullopt;
  auto bytes = read_font_file(folder / entry.file);
  if (!bytes) return std::nullopt;
  auto format = font_format(*bytes);
  if (!format) return std::nullopt;
  WorkspaceFont font{entry.family, entry.weight, entry.style, {}};
  font.src.reserve(bytes->size() / 3 * 4 + 40);
  font.src = "data:" + std::string(format->media_type) + ";base64,";
  project::base64_append(font.src, *bytes);
  return font;
}

Result<std::vector<WorkspaceFont>> workspace_fonts() {
  auto folder = fonts_dir();
  if (!folder) return Error{folder.error()};
  std::vector<WorkspaceFont> out;
  // A font that cannot be read is passed over, so one damaged file does not hide the others.
  for (const auto& entry : read_index(*folder))
    if (auto face = face_from(*folder, entry)) out.push_back(std::move(*face));
  return out;
}

namespace {

// Collects an answer's body, giving up as soon as a successful one would pass
// the font limit; a refusal's text is kept to its first 64 KiB.
class CappedBody final : public kestro::BodySink {
 public:
  bool begin(const kestro::Response& head) override {
    // Kept because write() and the callers need the status after this call.
    head_ = head;
    if (head.success()) {
      auto declared = head.content_length();
      // Refuses on the declared length before any of the body is taken in. The length may be
      // absent, so write() counts as well.
      if (declared && *declared > kMaxFontBytes) return refuse();
    }
    return true;
  }
  bool write(std::string_view chunk) override {
    if (!head_.success()) {
      // The inner min keeps the subtraction from going below zero. With 65,000 bytes held, room is
      // 65,536 - 65,000 = 536, so a 1,000-byte chunk adds 536; later chunks add nothing but are
      // still accepted.
      body_.append(chunk.substr(0, std::min(chunk.size(), kRefusalBytes - std::min(kRefusalBytes, body_.size()))));
      return true;
    }
    // Tested before appending, so the body never holds more than the limit.
    if (body_.size() + chunk.size() > kMaxFontBytes) return refuse();
    body_.append(chunk);
    return true;
  }
  const kestro::Response& head() const { return head_; }
  std::string& body() { return body_; }
  bool too_large() const { return too_large_; }

 private:
  static constexpr std::size_t kRefusalBytes = 64 * 1024;
  // Returning false tells the sender to stop, and the flag lets fetch() name the reason
  // afterwards. The partial body is dropped.
  bool refuse() {
    too_large_ = true;
    body_.clear();
    return false;
  }
  kestro::Response head_;
  std::string body_;
  bool too_large_ = false;
};

}  // namespace

// Sends `request` with `sink`; the body ends up in the sink.
static kestro::Status fetch(const kestro::Client& client, const kestro::Request& request, CappedBody& sink) {
  auto sent = client.send(request, sink);
  if (!sent) return Error{sent.error()};
  // Asked before `stopped`, so a body over the limit is reported as too large even if the send
  // also counts as stopped.
  if (sink.too_large()) return Error{kestro::err::kTooLarge};
  if (sent->stopped) return Error{kestro::err::kNetwork};
  return kestro::done();
}

// GET /fonts/<id> with the 401 rule; the last answer is in `sink`.
static kestro::Status fetch_from_api(const kestro::Client& client, const std::string& id,
                                     const std::optional<std::string>& workspace, CappedBody& sink) {
  // Called again for a retry, since the token is part of the request.
  auto build = [&](const kestro::Token& token) {
    kestro::Request request(kestro::Method::Get, endpoint("/fonts/" + id));
    request.bearer(token);
    kestro::with_workspace(request, workspace);
    request.timeout(kFontTimeout);
    return request;
  };
  auto token = kestro::access_token();
  if (!token) return Error{token.error()};
  if (auto s = fetch(client, build(*token), sink); !s) return s;
  // Any other status, refusals included, counts as done here; the caller judges it from the sink.
  if (sink.head().status != 401) return kestro::done();
  auto renewed = kestro::rotate_after_401(*token);
  if (!renewed) return Error{renewed.error()};
  // write() appends, so the refusal's text has to go before the second answer arrives, or it would
  // stand in front of the font's bytes.
  sink = CappedBody();
  return fetch(client, build(*renewed), sink);
}

static bool json_content_type(const kestro::Response& head) {
  auto type = head.header("content-type");
  if (!type) return false;
  // A header with control or non-ASCII characters is not taken as JSON. Parameters may follow the
  // type, as in "application/json; charset=utf-8".
  for (unsigned char c : *type)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return type->starts_with("application/json");
}

// One read-modify-write of the index at a time in this process, so that
// parallel downloads keep each other's entries.
static std::mutex& index_mutex() {
  // A local static is created on first use, and the language makes that happen once even when
  // threads arrive together.
  static std::mutex m;
  return m;
}

// Gives back the stored face when the index has the id, else fetches, checks and stores the font.
// Validation comes first because the id becomes part of both the request path and the file name.
Result<WorkspaceFont> font_download(std::string_view raw_id, const std::string& family, const std::string& weight,
                                    const std::string& style, const std::optional<std::string>& workspace) {
  auto id = safe_remote_id(raw_id);
  if (!id || !valid_face(family, weight, style)) return Error{kFontInvalid};
  auto folder = fonts_dir();
  if (!folder) return Error{folder.error()};
  // Searches by id alone and answers with the family, weight and style saved in the index. An
  // entry whose file is no longer readable gives nothing, which leads to a new download. Callers
  // hold the mutex.
  auto stored_face = [&]() -> std::optional<WorkspaceFont> {
    for (const auto& e : read_index(*folder))
      if (e.id == *id) return face_from(*folder, e);
    return std::nullopt;
  };
  {
    // The block releases the lock before the request, so a slow download does not hold up others.
    // Two calls for the same id may therefore both fetch; the later one replaces the entry.
    std::lock_guard lock(index_mutex());
    if (auto face = stored_face()) return std::move(*face);
  }

  auto client = kestro::client();
  if (!client) return Error{client.error()};
  CappedBody answer;
  if (auto s = fetch_from_api(*client, *id, workspace, answer); !s) return Error{s.error()};
  const auto status = answer.head().status;
  if (status == 404) return Error{kFontMissing};
  if (status < 200 || status >= 300) {
    // The refusal's text passes through read_answer, so text that is not UTF-8 is empty by the
    // time error_code sees it.
    auto [code, text] = read_answer({status, {}, answer.body()});
    return Error{kestro::error_code(code, text)};
  }
  std::string bytes = std::move(answer.body());
  // A JSON answer is not the font but names its address under "url". The address must pass
  // quarn_media_url before it is requested.
  if (json_content_type(answer.head())) {
    json pointer = json::parse(bytes, nullptr, false);
    if (pointer.is_discarded()) return Error{kestro::err::kServer};
    auto url = pointer.is_object() ? pointer.find("url") : pointer.end();
    if (!pointer.is_object() || url == pointer.end() || !url->is_string() ||
        !kestro::quarn_media_url(url->get_ref<const std::string&>()))
      return Error{kFontInvalid};
    // This request is given no bearer token and no workspace, so neither is passed on to the media
    // address.
    kestro::Request request(kestro::Method::Get, url->get<std::string>());
    request.timeout(kFontTimeout);
    // A sink of its own, so the size limit is counted afresh for the file.
    CappedBody file;
    if (auto s = fetch(*client, request, file); !s) return Error{s.error()};
    if (!file.head().success()) return Error{kFontMissing};
    bytes = std::move(file.body());
  }
  if (bytes.size() > kMaxFontBytes) return Error{kestro::err::kTooLarge};
  // Checked before anything is stored, so an error page sent with a success status does not end up
  // in the folder.
  auto format = font_format(bytes);
  if (!format) return Error{kFontInvalid};

  // Held to the end, so that reading, changing and writing the index form one step against other
  // downloads.
  std::lock_guard lock(index_mutex());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return Error{kFontStorage};
  // The id holds no slash and the extension comes from the format, so the name stays inside the
  // folder: id "a1" with a wOF2 font gives "a1.woff2".
  std::string file_name = *id + "." + std::string(format->extension);
  // The font goes in before the index, so a failure here leaves the index without an entry for a
  // file that was not written.
  if (!replace_file(*folder / file_name, bytes)) return Error{kFontStorage};
  // Read again under the lock, because other downloads may have added entries since the first
  // look.
  auto entries = read_index(*folder);
  // Removing the old entry first keeps one entry per id, which stored_face relies on as it stops
  // at the first match.
  std::erase_if(entries, [&](const FontIndexEntry& e) { return e.id == *id; });
  FontIndexEntry entry{*id, family, weight, style, file_name};
  entries.push_back(entry);
  if (auto s = write_index(*folder, entries); !s) return Error{s.error()};
  // Reads the file back instead of encoding `bytes`, so this answer is made the same way as later
  // ones from the store.
  auto face = face_from(*folder, entry);
  if (!face) return Error{kFontInvalid};
  return std::move(*face);
}

}  // namespace pixmora::workspace_sync
