/*
 * Prepares the files of a post in the cache, clears out old ones and shows the publication notice.
 * The file commands at the end resolve a folder and pass the work to the blocking pool, where
 * write_media, stage_video and the prune functions do it. Both writers fill a uniquely named
 * transient file, sync it and rename it into place, so a final name shows either its former
 * content or the whole new file. What they leave in the delivery root is what prune later sweeps
 * by age. Errors travel as text keys such as "err.cache".
 */
#include "delivery_files/delivery_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "app/app.hpp"
#include "app/inline_commands.hpp"
#include "app/notifications.hpp"
#include "app/runtime.hpp"
#include "imaging/out_path.hpp"
#include "language/language.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "platform/paths.hpp"

namespace pixmora::delivery_files {

using app::Error;
using app::Outcome;

namespace {

constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};
constexpr std::string_view kVideoTypes[] = {"mp4", "mov", "m4v"};

// Leaves out the dot and the slash, so a key or a name stem made of these characters can't step
// out of its folder.
bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::uint64_t random_u64() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  return generator();
}

// A name no other writer in this folder uses: the process id and a fresh random number.
std::string unique_suffix() { return std::to_string(::getpid()) + "-" + std::to_string(random_u64()) + ".tmp"; }

bool write_all(int fd, const std::uint8_t* p, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a return
    // of 0 counts as failure, or the loop could spin without progress.
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A rename is durable only once the folder that holds the new name is synced.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Clock::time_point modified(const struct stat& st) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::string hex(const unsigned char* digest, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 0xF]);
  }
  return out;
}

// Owns one OpenSSL context; copying is off because two owners would free it twice. hex_digest
// finalises the context, so call it once, after the last add.
class Digest {
 public:
  Digest() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Digest() { EVP_MD_CTX_free(ctx_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void add(const std::uint8_t* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
  std::string hex_digest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, md, &len);
    return hex(md, len);
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Size and SHA-256 of the regular file at `path` (a link is not followed).
std::optional<std::pair<std::uint64_t, std::string>> hash_file(const fs::path& path) {
  // A link, a missing file or a read error gives an empty result, which stage_video takes as no
  // usable earlier copy.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Digest digest;
  std::vector<std::uint8_t> buffer(kReadBuffer);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    digest.add(buffer.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return std::make_pair(total, digest.hex_digest());
}

// Runs file work on the blocking pool; a task that throws answers "err.internal".
template <class F>
Outcome on_blocking_pool(const app::Call& call, F&& work) {
  try {
    // blocking hands back the task's own Outcome, so this frame is still alive while the task runs
    // and the commands may capture their locals by reference.
    return call.app().runtime().blocking(std::forward<F>(work));
  } catch (...) {
    return Outcome::err("err.internal");
  }
}

}  // namespace

app::Result<fs::path> root() {
  auto cache = platform::app_cache_dir();
  if (!cache) return Error("err.cache");
  return *cache / "kestro-deliveries";
}

app::Result<fs::path> finish_render_folder() {
  auto temp = platform::private_temp_dir();
  if (!temp) return Error("err.internal");
  return *temp / "Pixmora" / "klar";
}

bool valid_key(std::string_view key) {
  return !key.empty() && key.size() <= kKeyMax && std::all_of(key.begin(), key.end(), key_char);
}

bool valid_media_name(std::string_view name) {
  // kNameMin leaves one stem character before ".jpg" and kNameMax leaves 16. The suffix is
  // case-sensitive: "sida-1.jpg" passes, "sida-1.JPG" does not.
  if (name.size() < kNameMin || name.size() > kNameMax || !name.ends_with(".jpg")) return false;
  std::string_view stem = name.substr(0, name.size() - 4);
  return std::all_of(stem.begin(), stem.end(), key_char);
}

app::Result<std::vector<fs::path>> write_media(const fs::path& folder, const std::vector<DeliveryFile>& files) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return Error("err.cache");
  std::vector<fs::path> written;
  // A failure doesn't undo earlier files: they stay in place under their final names and are
  // synced here, but the caller gets the error and no list of paths.
  auto fail = [&](std::string_view key) -> app::Result<std::vector<fs::path>> {
    if (!written.empty()) sync_folder(folder);
    return Error(key);
  };
  for (const auto& file : files) {
    if (!valid_media_name(file.name)) return fail("err.extension");
    std::string_view data = file.data_base64;
    if (data.starts_with(kJpegPrefix)) data.remove_prefix(kJpegPrefix.size());
    auto bytes = app::decode_base64(data);
    if (!bytes) return fail("err.decode");
    // Exactly 8388608 bytes still pass. In the next condition the length test comes first because
    // std::equal would read three bytes even from a shorter buffer.
    if (bytes->size() > kJpegMax) return fail("ksErr.tooLarge");
    if (bytes->size() < kJpegSignature.size() || !std::equal(kJpegSignature.begin(), kJpegSignature.end(), bytes->begin()))
      return fail("err.decode");

    fs::path target = folder / file.name;
    // Unique per writer: two writes of one key never share a transient file.
    fs::path transient = folder / (file.name.substr(0, file.name.size() - 4) + "." + unique_suffix());
    // The transient file lies in the target's own folder because rename can't cross file systems;
    // O_EXCL turns a name clash into an error instead of an overwrite.
    int fd = ::open(transient.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail("err.cache");
    bool ok = write_all(fd, bytes->data(), bytes->size()) && ::fsync(fd) == 0;
    // close stands first so that it runs even when the write failed; its own error counts too,
    // since some file systems report a failed write there.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(transient.c_str(), target.c_str()) != 0) {
      ::unlink(transient.c_str());
      return fail("err.cache");
    }
    written.push_back(target);
  }
  if (!written.empty()) sync_folder(folder);
  return written;
}

app::Result<StagedVideo> stage_video(const fs::path& delivery_folder, const fs::path& source) {
  std::string file_name = source.filename().native();
  auto dot = file_name.rfind('.');
  if (dot == std::string::npos) return Error("err.extension");
  // The last dot decides: "klipp.v2.MOV" gives "MOV", then "mov", and a copy is later named
  // video.mov.
  std::string_view raw_extension = std::string_view(file_name).substr(dot + 1);
  if (!mcp_shared::valid_utf8(raw_extension)) return Error("err.extension");
  std::string extension = lower_ascii(raw_extension);
  if (std::find(std::begin(kVideoTypes), std::end(kVideoTypes), extension) == std::end(kVideoTypes))
    return Error("err.extension");

  struct stat st {};
  // Tested before open as well, because opening a FIFO for reading would block until a writer
  // came.
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Error("err.fileMissing");
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error("err.fileMissing");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } close_in{in};
  // What was opened is what counts: the name may have changed since the check.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return Error("err.fileMissing");
  // A file of exactly 1 GiB is copied; with one byte more it is read just for its hash, no staging
  // file is made, and the result names the source path itself.
  const bool copy = static_cast<std::uint64_t>(st.st_size) <= kCopyMax;

  std::error_code ec;
  fs::create_directories(delivery_folder, ec);
  if (ec || !fs::is_directory(delivery_folder, ec)) return Error("err.cache");

  fs::path staging = delivery_folder / (".staging-" + unique_suffix());
  int out = -1;
  if (copy) {
    out = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) return Error("err.cache");
  }
  // Shared clean-up for the failures below. out is -1 once closed, so the descriptor isn't closed
  // twice, while the staging name is still removed.
  auto fail = [&](std::string_view key) -> app::Result<StagedVideo> {
    if (out >= 0) ::close(out);
    if (copy) ::unlink(staging.c_str());
    return Error(key);
  };

  Digest digest;
  std::vector<std::uint8_t> buffer(kReadBuffer);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("err.fileMissing");
    if (n == 0) break;
    // Hash and copy take the same buffer in one pass, so the digest describes the bytes written
    // even if the source changes during the read.
    digest.add(buffer.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
    if (copy && !write_all(out, buffer.data(), static_cast<std::size_t>(n))) return fail("err.cache");
  }
  if (copy) {
    if (::fsync(out) != 0) return fail("err.cache");
    int closed = ::close(out);
    out = -1;
    if (closed != 0) return fail("err.cache");
  }
  StagedVideo staged{source, total, digest.hex_digest()};
  if (!copy) return staged;

  // The folder is named by content: the same video staged again lands on the same target and can
  // reuse it. The same bytes with another extension share the folder but get their own file.
  fs::path video_folder = delivery_folder / staged.sha256.substr(0, kVideoFolderDigits);
  fs::create_directories(video_folder, ec);
  if (ec || !fs::is_directory(video_folder, ec)) return fail("err.cache");
  fs::path target = video_folder / ("video." + extension);
  // An earlier copy stands for this one only when it still holds these very bytes:
  // a cut-off or damaged file (a crash, a full disk) is replaced.
  auto existing = hash_file(target);
  if (existing && existing->first == staged.bytes && existing->second == staged.sha256) {
    ::unlink(staging.c_str());
  } else if (::rename(staging.c_str(), target.c_str()) != 0) {
    return fail("err.cache");
  } else {
    // Inner folder first, for the renamed file, then the outer one for the entry of the video
    // folder itself, which may be new.
    sync_folder(video_folder);
    sync_folder(delivery_folder);
  }
  staged.path = target;
  return staged;
}

// Works on top-level entries: a key folder or video folder counts as one, whatever it holds. A
// folder's age is its own modification time, which moves when names inside it change and not when
// files are read, so a delivery needed for longer than the limit must be named in keep. A missing
// folder gives 0.
std::size_t prune(const fs::path& folder, const std::vector<std::string>& keep, Clock::time_point now) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    std::string name = imaging::path_text(entry.filename());
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    auto mtime = modified(st);
    // An entry dated in the future stays, and so does one exactly 1814400 seconds old.
    if (mtime > now) continue;
    if (now - mtime <= kDeliveryAge) continue;
    std::error_code rec;
    // A link is removed itself: what it points at lies outside the delivery folder.
    if (S_ISDIR(st.st_mode)) {
      if (fs::remove_all(entry, rec) != static_cast<std::uintmax_t>(-1) && !rec) ++removed;
    } else if (fs::remove(entry, rec) && !rec) {
      ++removed;
    }
  }
  return removed;
}

std::size_t prune_finish_pages(const fs::path& folder, Clock::time_point now, std::chrono::nanoseconds limit) {
  // The open descriptor pins the folder: the ownership test, the listing and the deletions all
  // refer to it, even if the path later leads to something else.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return 0;
  struct stat ds {};
  // Only our own folder, closed to others: anything else may hold someone else's files.
  if (::fstat(dir, &ds) != 0 || ds.st_uid != ::geteuid() || (ds.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(dir);
    return 0;
  }
  // closedir closes the descriptor it was given, so the listing gets a duplicate and dir stays
  // usable for fstatat and unlinkat.
  DIR* listing = ::fdopendir(::dup(dir));
  if (!listing) {
    ::close(dir);
    return 0;
  }
  std::size_t removed = 0;
  while (struct dirent* e = ::readdir(listing)) {
    std::string_view name = e->d_name;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || lower_ascii(name.substr(dot + 1)) != "png") continue;
    struct stat st {};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    auto mtime = modified(st);
    if (mtime > now || now - mtime <= limit) continue;
    if (::unlinkat(dir, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  ::close(dir);
  return removed;
}

app::Status notify_publication(app::Runtime& runtime, platform::Notifier& notifier, std::string_view title,
                               std::string_view body, std::chrono::milliseconds bound) {
  struct HandOver {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    bool shown = false;
  };
  // Shared ownership, because after a timeout the caller leaves while the task may still write its
  // result. notifier is held by reference and must outlive the task.
  auto state = std::make_shared<HandOver>();
  // The session bus call blocks until the server answers; the caller waits only so long.
  runtime.spawn_blocking([state, &notifier, t = language::cut_code_points(title, kTitleMax), b = language::cut_code_points(body, kBodyMax)] {
    // show runs before the lock is taken: wait_for needs the mutex back to return, so holding it
    // here would stretch the wait beyond bound. A value returned by show means failure.
    bool shown = !notifier.show(t, b).has_value();
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->shown = shown;
    state->cv.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!state->cv.wait_for(lock, bound, [&] { return state->finished; }) || !state->shown)
    return Error("notifyErr.unavailable");
  return app::done();
}

// --- commands -------------------------------------------------------------------

Outcome cmd_delivery_write_media(const app::Call& call) {
  std::string key = call.str("key");
  const auto& list = call.value("files");
  std::vector<DeliveryFile> files;
  files.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& item = list[i];
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("dataBase64") ||
        !item["dataBase64"].is_string())
      return Outcome::err(app::invalid_arg_text(call.name(), "files",
                                                "invalid entry " + std::to_string(i) +
                                                    ": expected a map with the strings `name` and `dataBase64`"));
    files.push_back({item["name"].get<std::string>(), item["dataBase64"].get<std::string>()});
  }
  // The key is checked before it is joined to the root below. 11 files pass and 12 are refused; a
  // malformed entry has already ended the call above, before anything is written.
  if (!valid_key(key) || files.empty() || files.size() > kFilesMax) return Outcome::err("ksErr.invalidProject");
  auto folder = root();
  if (!folder) return Outcome::err(folder.error());
  return on_blocking_pool(call, [&]() -> Outcome {
    auto written = write_media(*folder / key, files);
    if (!written) return Outcome::err(written.error());
    app::json paths = app::json::array();
    for (const auto& p : *written) paths.push_back(imaging::path_text(p));
    return Outcome::ok(std::move(paths));
  });
}

Outcome cmd_delivery_stage_video(const app::Call& call) {
  auto folder = root();
  if (!folder) return Outcome::err(folder.error());
  fs::path source = call.str("path");
  return on_blocking_pool(call, [&]() -> Outcome {
    auto staged = stage_video(*folder, source);
    if (!staged) return Outcome::err(staged.error());
    return Outcome::ok({{"path", imaging::path_text(staged->path)}, {"bytes", staged->bytes}, {"sha256", staged->sha256}});
  });
}

Outcome cmd_delivery_prune(const app::Call& call) {
  auto folder = root();
  if (!folder) return Outcome::err(folder.error());
  auto keep = call.strings("keep");
  return on_blocking_pool(call, [&] { return Outcome::ok(prune(*folder, keep, Clock::now())); });
}

Outcome cmd_finish_cache_prune(const app::Call& call) {
  return on_blocking_pool(call, [] {
    auto folder = finish_render_folder();
    // Without a private temporary folder there is nothing to clear, so the answer is 0 and not an
    // error.
    if (!folder) return Outcome::ok(0);
    return Outcome::ok(prune_finish_pages(*folder, Clock::now(), kFinishRenderAge));
  });
}

Outcome cmd_notify_publication(const app::Call& call) {
  auto* plugin = call.app().try_state<app::Notifications>();
  if (!plugin) return Outcome::err("notifyErr.unavailable");
  auto shown = notify_publication(call.app().runtime(), plugin->notifier(), call.str("title"), call.str("body"));
  if (!shown) return Outcome::err(shown.error());
  return Outcome::ok(nullptr);
}

}  // namespace pixmora::delivery_files
