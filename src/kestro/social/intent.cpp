/*
 * Keeps a JSON record on disk of the finished uploads of a draft and of the one under way. The
 * caller builds the path with `intent_file_name`, reads the bytes itself and passes them to
 * `read_intent_uploads`, which yields a whole record or none. `write_intent_uploads` replaces the
 * file in one step, so a reader finds the old record or the new one. Fingerprints tie an upload to
 * the content that was sent, and the sweep removes records that have grown old.
 */
#include "kestro/social/intent.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <memory>

#include "kestro/errors.hpp"
#include "kestro/strict_json.hpp"

namespace pixmora::kestro {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

static std::string hex(std::string_view raw) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Unsigned char keeps the shifted index within 0 to 15: byte 0xAF gives "af".
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads in pieces of 256 KiB, so a large video is not held in memory. The size is summed from the
// bytes hashed rather than asked of the file system, so size and digest describe the same read.
std::optional<FileFingerprint> fingerprint_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 18);
  FileFingerprint out;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    out.size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  out.sha256 = hex(std::string_view(reinterpret_cast<const char*>(digest), length));
  return out;
}

// Hashing gives a name of fixed length without path characters, whatever the ids hold. Workspace
// "w1" and client id "c7" hash "pixmora-mac:w1:c7". Changing this form would leave existing
// records unfound.
std::string intent_file_name(std::string_view workspace, std::string_view client_id) {
  std::string key = "pixmora-mac:" + std::string(workspace) + ":" + std::string(client_id);
  return hex(sha256(key)) + ".json";
}

// Upper case is refused because fingerprints are compared as text and `hex` writes lower case.
static bool is_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Our own members; a value of another type only means the file is not known.
static std::optional<FileFingerprint> fingerprint_of(const json& upload) {
  auto size = upload.find("size");
  auto digest = upload.find("sha256");
  if (size == upload.end() || digest == upload.end() || !size->is_number_unsigned() || !digest->is_string() ||
      !is_hex64(digest->get_ref<const std::string&>()))
    return std::nullopt;
  return FileFingerprint{size->get<std::uint64_t>(), digest->get<std::string>()};
}

// Accepts ["u1","m1"], which carries no fingerprint, or an object with "url" and an optional
// "mediaId". A wrong type in either of these rejects the entry, whereas a bad size or digest only
// leaves `file` empty.
static std::optional<RecordedUpload> read_upload(const json& u) {
  RecordedUpload out;
  if (u.is_array()) {
    if (u.size() != 2 || !u[0].is_string() || !(u[1].is_string() || u[1].is_null())) return std::nullopt;
    out.result.url = u[0].get<std::string>();
    if (u[1].is_string()) out.result.media_id = u[1].get<std::string>();
    return out;
  }
  if (!u.is_object()) return std::nullopt;
  auto url = u.find("url");
  if (url == u.end() || !url->is_string()) return std::nullopt;
  out.result.url = url->get<std::string>();
  if (auto id = u.find("mediaId"); id != u.end()) {
    if (id->is_string()) out.result.media_id = id->get<std::string>();
    else if (!id->is_null()) return std::nullopt;
  }
  out.file = fingerprint_of(u);
  return out;
}

// The array form holds the uploads and, optionally, the pending id: [[["u1",null]],"p1"] gives one
// upload without a media id and "p1" pending.
std::optional<IntentUploads> read_intent_uploads(std::string_view bytes) {
  auto value = parse_strict(bytes);
  if (!value) return std::nullopt;
  const json* uploads = nullptr;
  json pending;
  if (value->is_object()) {
    auto it = value->find("uploads");
    if (it == value->end()) return std::nullopt;
    uploads = &*it;
    if (auto p = value->find("pending"); p != value->end()) pending = *p;
  } else if (value->is_array()) {
    if (value->empty() || value->size() > 2) return std::nullopt;
    uploads = &(*value)[0];
    if (value->size() == 2) pending = (*value)[1];
  } else {
    return std::nullopt;
  }
  if (!uploads->is_array() || !(pending.is_null() || pending.is_string())) return std::nullopt;
  IntentUploads out;
  for (const auto& u : *uploads) {
    auto upload = read_upload(u);
    // Entries match the draft's files by position, so skipping a bad one would shift the later
    // uploads onto the wrong files. The whole record is given up instead.
    if (!upload) return std::nullopt;
    out.uploads.push_back(std::move(*upload));
  }
  if (pending.is_string()) out.pending = pending.get<std::string>();
  return out;
}

// Writes the object form, so a record read from the array form changes form when it is next saved.
// The ordered type keeps the members in the order given here.
static std::string intent_text(const IntentUploads& record) {
  ordered uploads = ordered::array();
  for (const auto& u : record.uploads) {
    ordered entry = {{"url", u.result.url}, {"mediaId", u.result.media_id ? ordered(*u.result.media_id) : ordered()}};
    if (u.file) {
      entry["size"] = u.file->size;
      entry["sha256"] = u.file->sha256;
    }
    uploads.push_back(std::move(entry));
  }
  ordered out = {{"uploads", std::move(uploads)}, {"pending", record.pending ? ordered(*record.pending) : ordered()}};
  return out.dump();
}

static bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // `write` may take fewer bytes than offered, so the loop continues with the rest. An
    // interrupted call is repeated.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The new name is an entry of the folder, so syncing the file alone does not secure the rename.
// Failure is ignored, as the record is already in place by then.
static void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status write_intent_uploads(const fs::path& path, const IntentUploads& record) {
  fs::path temp = path;
  // "ab.json" is written as "ab.tmp" in the same folder, which keeps the rename within one file
  // system.
  temp.replace_extension(".tmp");
  // Truncation clears what a broken attempt left behind, a symbolic link under this name is
  // refused, and a newly created file is open to its owner alone.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"err.cache"};
  // Synced before and after the rename: a power cut must not leave an empty
  // record that sends every file again.
  bool ok = write_all(fd, intent_text(record)) && ::fsync(fd) == 0;
  // `close` stands first so that the descriptor is released even when writing failed. Its own
  // error counts too, and the old record then stays untouched.
  ok = ::close(fd) == 0 && ok;
  if (!ok) return Error{"err.cache"};
  if (::rename(temp.c_str(), path.c_str()) != 0) return Error{"err.cache"};
  sync_folder(path.parent_path());
  return done();
}

std::size_t sweep_intent_files(const fs::path& folder, const fs::path& keep, fs::file_time_type now) {
  std::size_t removed = 0;
  std::error_code ec;
  // A missing folder or a failed step sets `ec` and ends the scan with the count so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    auto ext = p.extension();
    // The whole file name is compared, so a left-over ".tmp" beside the kept ".json" can still be
    // removed.
    if ((ext != ".json" && ext != ".tmp") || p.filename() == keep.filename()) continue;
    std::error_code stat_ec;
    if (!it->is_regular_file(stat_ec)) continue;
    auto changed = fs::last_write_time(p, stat_ec);
    // A file exactly 504 hours old is removed. One dated after `now` gives a negative age and
    // stays.
    if (stat_ec || now - changed < kIntentAge) continue;
    if (fs::remove(p, stat_ec)) ++removed;
  }
  return removed;
}

}  // namespace pixmora::kestro
