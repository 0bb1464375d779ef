/*
 * Exchanges files with an agent through a private folder. An open editor publishes its state and
 * preview there; requests are claimed by moving them from "requests" to "processing", and leave it
 * once their answer stands in "responses". Files are written under a temporary name and renamed
 * into place. The take command also arms a watch whose thread emits an event when another request
 * file arrives. A separate check decides which paths an agent may name.
 */
#include "agent_bridge/agent_bridge.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/inline_commands.hpp"
#include "clipvane/incoming.hpp"
#include "platform/paths.hpp"

namespace pixmora::agent_bridge {

namespace {

using ordered = nlohmann::ordered_json;

// The preview check compares all eight bytes without a length test of its own, so kMinPreviewBytes
// must not be below eight.
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
// JSON nesting deeper than this is refused before it is parsed.
constexpr int kMaxJsonDepth = 512;

constexpr const char* kState = "state.json";
constexpr const char* kPreview = "active-preview.png";
constexpr const char* kRequests = "requests";
constexpr const char* kProcessing = "processing";
constexpr const char* kResponses = "responses";

// A private folder: made 0700 when missing, set to 0700 when found. A link or
// anything but a folder in its place is refused.
bool ensure_private_folder(const fs::path& folder) {
  // An existing entry is no error yet; the checks below decide whether it will do. lstat looks at
  // a link itself, so a link to a folder fails S_ISDIR, and the owner must be the effective user.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool ensure_root(const fs::path& root) {
  std::error_code ec;
  // Missing parents get default permissions; only the bridge folder itself is made private.
  if (root.has_parent_path()) {
    fs::create_directories(root.parent_path(), ec);
    if (ec) return false;
  }
  return ensure_private_folder(root);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the bytes; the next round sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A 0600 temporary sibling renamed over the target: an agent reading the file
// sees the old or the new bytes, never a part. The bridge's files live only
// while an editor is open, so they are not synced to the disk.
bool write_atomically(const fs::path& target, std::string_view bytes) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // The temporary file sits in the target's folder because rename is atomic only within one file
  // system.
  fs::path temp = target.parent_path() / (".bridge-" + std::to_string(nanos) + ".tmp");
  // O_EXCL makes a name clash fail instead of writing into a file that is already there.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes);
  // close stands on the left of && so that it runs after a failed write too; its own error also
  // counts as a failure.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

// Reads a regular file (never through a link) of at most `limit` bytes.
enum class Read { Ok, TooLarge, Failed };
Read read_limited(const fs::path& path, std::size_t limit, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Read::Failed;
  struct stat st {};
  // The open descriptor is examined, not the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Read::Failed;
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return Read::TooLarge;
  }
  out.clear();
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> buffer{};
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return Read::Failed;
    }
    if (n == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
    // The file may grow after fstat, so the limit is applied again to the bytes really read.
    if (out.size() > limit) {
      ::close(fd);
      return Read::TooLarge;
    }
  }
  ::close(fd);
  return Read::Ok;
}

// Nesting outside strings, so a deep document is refused before parsing.
bool nesting_within(std::string_view text, int limit) {
  // Brackets inside strings do not count: {"a":"[["} reaches depth 1. A backslash shields the next
  // character, so an escaped quote does not end the string. Whether brackets pair up is left to
  // the parser.
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The depth test comes first because a very deep value could exhaust the stack. The ordered type
// keeps the members in the order they were sent when the state is written back.
std::optional<ordered> parse_json(std::string_view text) {
  if (!nesting_within(text, kMaxJsonDepth)) return std::nullopt;
  ordered value = ordered::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 0xE,
    // so three. A stray 0x80 matches no pattern, gets 0 and is refused.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is refused before its missing bytes would be read.
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += len;
  }
  return true;
}

// Failure is ignored, as is a file that is already gone.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

// An id becomes a file name, so dots and slashes are excluded: it can neither name another folder
// nor bring its own extension.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Result<fs::path> bridge_root() {
  auto data = platform::app_data_dir();
  if (!data) return std::string(kStorage);
  return *data / "agent-bridge";
}

// Accepts the preview as plain base64 or as a PNG data URL, and leaves the checks of state and
// image to publish_state_png.
Result<fs::path> publish_state(const fs::path& root, std::string_view state_json,
                               const std::optional<std::string>& preview_base64) {
  // No preview leaves an earlier preview file in place, and the new state still points to it.
  if (!preview_base64) return publish_state_png(root, state_json, std::nullopt);
  std::string_view text = *preview_base64;
  if (text.size() > kDataUrlPrefix.size() && text.starts_with(kDataUrlPrefix)) text.remove_prefix(kDataUrlPrefix.size());
  auto preview = app::decode_base64(text);
  if (!preview) return std::string(kInvalid);
  return publish_state_png(root, state_json,
                           std::string_view(reinterpret_cast<const char*>(preview->data()), preview->size()));
}

Result<fs::path> publish_state_png(const fs::path& root, std::string_view state_json,
                                   std::optional<std::string_view> preview) {
  if (state_json.size() > kMaxStateBytes) return std::string(kInvalid);
  auto state = parse_json(state_json);
  if (!state || !state->is_object()) return std::string(kInvalid);
  auto v = state->find("v");
  // 1.0 is refused as well, since it parses as a floating-point number.
  if (v == state->end() || !v->is_number_integer() || v->get<std::int64_t>() != 1) return std::string(kInvalid);
  // clear_state compares this id later, so a state without one is not accepted.
  auto session = state->find("sessionId");
  if (session == state->end() || !session->is_string()) return std::string(kInvalid);

  // The preview is checked whole before anything is written.
  if (preview && (preview->size() < kMinPreviewBytes || preview->size() > kMaxPreviewBytes ||
                  !std::equal(kPngSignature.begin(), kPngSignature.end(),
                              reinterpret_cast<const std::uint8_t*>(preview->data()))))
    return std::string(kInvalid);

  if (!ensure_root(root)) return std::string(kStorage);
  fs::path preview_path = root / kPreview;
  // The preview goes first, so an agent that sees the new state finds the image it names already
  // there.
  if (preview && !write_atomically(preview_path, *preview)) return std::string(kStorage);
  struct stat st {};
  // Set whenever a preview file exists, also one from an earlier call, and replaces a previewPath
  // sent by the editor.
  if (::lstat(preview_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (*state)["previewPath"] = preview_path.string();

  fs::path state_path = root / kState;
  if (!write_atomically(state_path, state->dump())) return std::string(kStorage);
  return state_path;
}

// Claims up to kClaimBatch requests and returns their text unparsed. A single file that cannot be
// claimed is skipped or removed without failing the call; only trouble with the folders does that.
Result<std::vector<ClaimedRequest>> take_requests(const fs::path& root) {
  fs::path requests = root / kRequests, processing = root / kProcessing;
  if (!ensure_root(root) || !ensure_private_folder(requests) || !ensure_private_folder(processing))
    return std::string(kStorage);

  std::vector<fs::path> names;
  std::error_code ec;
  for (fs::directory_iterator it(requests, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".json") names.push_back(p);
  }
  if (ec) return std::string(kStorage);
  // Directory order is arbitrary, so names decide who comes first. Those beyond the batch stay for
  // the next call.
  std::sort(names.begin(), names.end());
  if (names.size() > kClaimBatch) names.resize(kClaimBatch);

  std::vector<ClaimedRequest> claimed;
  for (const auto& path : names) {
    std::string stem = path.stem().string();
    // A name that can never be claimed would hold one of the twelve places for
    // good; it goes, so later requests are not blocked.
    if (!valid_utf8(stem) || !valid_id(stem)) {
      remove_quietly(path);
      continue;
    }
    struct stat st {};
    // The file may have gone since the listing, which is no error.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxRequestBytes) {
      remove_quietly(path);
      continue;
    }
    fs::path taken = processing / (stem + ".json");
    // The rename is the claim: if two callers race for one file, the second rename fails and that
    // caller moves on.
    if (::rename(path.c_str(), taken.c_str()) != 0) continue;
    std::string text;
    // Checked again after the move, because the file may have changed since lstat.
    if (read_limited(taken, kMaxRequestBytes, text) != Read::Ok) {
      remove_quietly(taken);
      continue;
    }
    claimed.push_back({stem, std::move(text)});
  }
  return claimed;
}

// Returns nothing on success and the error text otherwise.
std::optional<std::string> complete_request(const fs::path& root, std::string_view id, std::string_view response_json) {
  if (!valid_id(id) || response_json.size() > kMaxResponseBytes || !parse_json(response_json))
    return std::string(kInvalid);
  fs::path responses = root / kResponses;
  if (!ensure_root(root) || !ensure_private_folder(responses)) return std::string(kStorage);
  std::string name = std::string(id) + ".json";
  if (!write_atomically(responses / name, response_json)) return std::string(kStorage);
  // Removed only once the answer is in place; after a failed write the claimed request stays in
  // "processing".
  remove_quietly(root / kProcessing / name);
  return std::nullopt;
}

void clear_state(const fs::path& root, std::string_view session_id) {
  std::string text;
  // The stored file may be larger than the state that was sent, because previewPath is added,
  // hence the extra 4096 bytes.
  if (read_limited(root / kState, kMaxStateBytes + 4096, text) != Read::Ok) return;
  auto state = parse_json(text);
  if (!state || !state->is_object()) return;
  auto session = state->find("sessionId");
  // A newer editor's state is never removed by an older one.
  if (session == state->end() || !session->is_string() || session->get<std::string>() != session_id) return;
  // The state goes last: while it exists an editor is open, so once it is gone nothing is left.
  remove_quietly(root / kPreview);
  remove_quietly(root / kState);
}

// Unlike clear_state it does not ask whose session the state belongs to. Files that cannot be
// removed are not reported.
std::optional<std::string> clear_all_state(app::App&) {
  auto root = bridge_root();
  if (auto* e = std::get_if<std::string>(&root)) return *e;
  const auto& folder = std::get<fs::path>(root);
  remove_quietly(folder / kPreview);
  remove_quietly(folder / kState);
  return std::nullopt;
}

// ------------------------------------------------------------------ request watch

RequestWatch::RequestWatch(std::function<void()> arrived) : arrived_(std::move(arrived)) {}

// A thread still joinable at destruction would end the process, so the destructor joins it through
// stop().
RequestWatch::~RequestWatch() { stop(); }

// Can be called at each claim: the same folder is a no-op, another one moves the watch. The
// descriptors and the thread are made on the first call and kept until stop().
bool RequestWatch::watch(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  if (watched_ >= 0 && folder == folder_) return true;
  if (inotify_ < 0) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_ < 0 || wake_ < 0) {
      // A half-made pair is undone, so a later call can try again from the start.
      if (inotify_ >= 0) ::close(inotify_);
      if (wake_ >= 0) ::close(wake_);
      inotify_ = wake_ = -1;
      return false;
    }
    // Started last, because run() reads both descriptors without the lock.
    thread_ = std::thread([this] { run(); });
  }
  if (watched_ >= 0) ::inotify_rm_watch(inotify_, watched_);
  // IN_MOVED_TO reports files renamed into the folder, IN_CLOSE_WRITE those written in place once
  // their writer closes them. Mere creation is not watched, since the content would not be there
  // yet.
  watched_ = ::inotify_add_watch(inotify_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR | IN_DONT_FOLLOW);
  folder_ = folder;
  return watched_ >= 0;
}

void RequestWatch::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    // Final: watch() refuses from now on, so no new thread can start.
    stopped_ = true;
    if (wake_ >= 0) {
      // An eventfd takes an eight-byte number; a non-zero one makes it readable, which wakes poll.
      std::uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
  }
  // Joined without the lock, because run() takes it for IN_IGNORED and both would wait for ever.
  // For the same reason of waiting on itself, the callback must not call stop().
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  // Closed only after the join, while no poll can still be using the numbers.
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
  inotify_ = wake_ = watched_ = -1;
}

void RequestWatch::run() {
  // Events are read in place from this buffer, so it needs their alignment.
  alignas(inotify_event) std::array<char, 8192> buffer{};
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    bool request = false;
    // Reads until the non-blocking descriptor is empty. However many files arrived in this round,
    // the callback runs once.
    for (;;) {
      ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        // Events vary in length: a 16-byte header and a name field padded with nulls. A field of
        // 16 bytes puts the next event 32 bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_IGNORED) {
          // The folder went; the next claim arms the watch on the new one.
          std::lock_guard lock(mutex_);
          // Moving the watch also produces IN_IGNORED for the old folder; comparing the descriptor
          // keeps that event from clearing the new watch.
          if (event->wd == watched_) watched_ = -1;
          continue;
        }
        // Built from the C string, so the padding nulls are left out and the ending can be
        // compared.
        std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
        if (name.ends_with(".json")) request = true;
      }
    }
    // Runs on the watch thread and outside the lock.
    if (request) arrived_();
  }
}

namespace {

// One watch for the run, armed by the editor's first claim.
struct RequestWatchState {
  std::shared_ptr<RequestWatch> watch;
  std::once_flag started;
};

void watch_requests(app::App& app, const fs::path& requests) {
  auto& state = app.manage<RequestWatchState>();
  std::call_once(state.started, [&] {
    // Holds the application by reference, so the thread must end before the application does; the
    // stop hook sees to that.
    state.watch = std::make_shared<RequestWatch>([&app] { app.emit(kRequestEvent, app::json::object()); });
    // Ended before the shell and the pages it tells go.
    app.runtime().on_stop([watch = state.watch] { watch->stop(); });
  });
  // The result is not used: requests can still be claimed when no watch could be set.
  state.watch->watch(requests);
}

}  // namespace

// ------------------------------------------------------------------ place rule

Result<fs::path> check_agent_path(std::string_view path) {
  const std::string place(clipvane::kImportPlace);
  auto home = clipvane::home_folder();
  if (!home) return place;
  auto requested = clipvane::local_path_of(path);
  if (!requested) return place;

  std::error_code ec;
  // Links and ".." are resolved first, so the place rule judges the real target: a link in the
  // home folder is judged by where it leads.
  fs::path canonical = fs::canonical(*requested, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory
                     ? std::string(clipvane::kImportMissing)
                     : std::string(clipvane::kImportAccess);
  if (!clipvane::acceptable_place(canonical, *home, clipvane::removable_media_roots())) return place;

  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return std::string(clipvane::kImportAccess);
  // A folder or device is reported like a missing file.
  if (!S_ISREG(st.st_mode)) return std::string(clipvane::kImportMissing);
  // Callers get the resolved path, the one that was checked, not the path as it was given.
  return canonical;
}

// ------------------------------------------------------------------ commands

app::Outcome cmd_agent_bridge_publish_state(const app::Call& call) {
  auto root = bridge_root();
  if (auto* e = std::get_if<std::string>(&root)) return app::Outcome::err(*e);
  Result<fs::path> r;
  if (call.body()) {
    // A parts body: the state in its header, then the preview's PNG bytes as they are.
    auto parts = app::split_parts_body(*call.body());
    if (!parts) return app::Outcome::err(std::string(kInvalid));
    r = publish_state_png(std::get<fs::path>(root), call.str("stateJson"), parts->rest);
  } else {
    r = publish_state(std::get<fs::path>(root), call.str("stateJson"), call.opt_str("previewBase64"));
  }
  if (auto* e = std::get_if<std::string>(&r)) return app::Outcome::err(*e);
  return app::Outcome::ok(std::get<fs::path>(r).string());
}

app::Outcome cmd_agent_bridge_take_requests(const app::Call& call) {
  auto root = bridge_root();
  if (auto* e = std::get_if<std::string>(&root)) return app::Outcome::err(*e);
  auto r = take_requests(std::get<fs::path>(root));
  if (auto* e = std::get_if<std::string>(&r)) return app::Outcome::err(*e);
  // Comes after take_requests, which creates the folder; inotify can only watch one that exists.
  watch_requests(call.app(), std::get<fs::path>(root) / kRequests);
  app::json list = app::json::array();
  // Each request's JSON travels as a string, so a malformed one does not spoil the list.
  for (auto& c : std::get<std::vector<ClaimedRequest>>(r)) list.push_back({{"id", c.id}, {"json", std::move(c.json)}});
  return app::Outcome::ok(std::move(list));
}

app::Outcome cmd_agent_bridge_complete_request(const app::Call& call) {
  auto root = bridge_root();
  if (auto* e = std::get_if<std::string>(&root)) return app::Outcome::err(*e);
  if (auto e = complete_request(std::get<fs::path>(root), call.str("id"), call.str("responseJson")))
    return app::Outcome::err(*e);
  return app::Outcome::ok();
}

app::Outcome cmd_agent_bridge_clear_state(const app::Call& call) {
  auto root = bridge_root();
  if (auto* e = std::get_if<std::string>(&root)) return app::Outcome::err(*e);
  // Reports nothing, so the command succeeds also when the state is absent or belongs to another
  // session.
  clear_state(std::get<fs::path>(root), call.str("sessionId"));
  return app::Outcome::ok();
}

app::Outcome cmd_agent_path_check(const app::Call& call) {
  auto r = check_agent_path(call.str("path"));
  if (auto* e = std::get_if<std::string>(&r)) return app::Outcome::err(*e);
  return app::Outcome::ok(std::get<fs::path>(r).string());
}

}  // namespace pixmora::agent_bridge
