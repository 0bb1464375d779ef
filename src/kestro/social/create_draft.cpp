/*
 * Uploads the files of a post and then posts one request for the draft, so that an interrupted
 * attempt can be taken up again. create_social_draft lists the files with the cover last, takes
 * the lock of the intent and calls create_locked. That function looks for an existing draft, loads
 * the intent record, uploads what the record does not cover and saves the record after each
 * upload. Without both a hand-off id and a workspace there is no lookup, lock or record, and each
 * call starts from nothing.
 */
#include "kestro/social/create_draft.hpp"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include "kestro/api.hpp"
#include "kestro/social/frame.hpp"
#include "kestro/social/intent.hpp"
#include "kestro/sync/uploads.hpp"
#include "language/language.hpp"
#include "platform/paths.hpp"

namespace pixmora::kestro {

namespace fs = std::filesystem;
using json = nlohmann::json;

Result<DraftExtras> read_draft_extras(const json& value) {
  DraftExtras out;
  if (value.is_null()) return out;
  if (!value.is_object()) return Error{"invalid_request"};
  // Returns false just for a value of the wrong type; an absent or null member leaves the field
  // empty and passes.
  auto text = [&](const char* key, std::optional<std::string>& into) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  if (!text("altText", out.alt_text) || !text("firstComment", out.first_comment) ||
      !text("coverPath", out.cover_path))
    return Error{"invalid_request"};
  if (auto it = value.find("shareToFeed"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return Error{"invalid_request"};
    out.share_to_feed = it->get<bool>();
  }
  if (auto it = value.find("collaborators"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return Error{"invalid_request"};
    std::vector<std::string> names;
    for (const auto& n : *it) {
      if (!n.is_string()) return Error{"invalid_request"};
      names.push_back(n.get<std::string>());
    }
    // An empty array still counts as given here; create_locked sends null for it, since no name is
    // left.
    out.collaborators = std::move(names);
  }
  return out;
}

// Keeps order and duplicates: " @@anna " becomes "anna", and a lone "@" disappears.
std::vector<std::string> normalised_collaborators(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    std::string_view n = language::trim_white_space(name);
    while (n.starts_with('@')) n.remove_prefix(1);
    if (!n.empty()) out.emplace_back(n);
  }
  return out;
}

namespace {

// One creation per intent key at a time in the process: a second attempt
// waits, then its lookup finds what the first one made.
class KeyLocks {
 public:
  // Owns one key until it is destroyed. It cannot be copied, because a second copy would release
  // the key again while another thread may already hold it.
  class Held {
   public:
    Held(KeyLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { owner_.release(key_); }

   private:
    KeyLocks& owner_;
    std::string key_;
  };

  std::unique_ptr<Held> acquire(const std::string& key) {
    std::unique_lock lock(mutex_);
    // Waits only for its own key, so attempts for other intents go on side by side. The predicate
    // also covers spurious wake-ups.
    changed_.wait(lock, [&] { return !held_.contains(key); });
    held_.insert(key);
    // The mutex is released on return; the entry in held_ is what keeps others out during the long
    // uploads.
    return std::make_unique<Held>(*this, key);
  }

 private:
  void release(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(key);
    }
    // Wakes every waiter because they may want different keys. Waking just one could pick a thread
    // whose key is still held and leave the right one asleep.
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_;
};

KeyLocks& creation_locks() {
  // A function-local static gives the whole process one set of keys, and its first use is
  // thread-safe.
  static KeyLocks locks;
  return locks;
}

struct RunFile {
  std::string path;
  bool cover = false;
};

}  // namespace

// Intent files are a few hundred bytes; a larger one is not ours.
static std::optional<std::string> read_intent_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // Room for 1048576 bytes. A read that fills it completely means the file is at least that large,
  // and it is refused; a shorter read is cut to the count actually read.
  bytes.resize(1 << 20);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() == static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Blankness is judged on the trimmed text, but the text itself is returned with its outer spaces
// kept.
static json text_unless_blank(const std::optional<std::string>& text) {
  if (!text || language::trim_white_space(*text).empty()) return nullptr;
  return *text;
}

static json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

static Result<KsUploadResult> upload_one(const RunFile& file, const std::optional<std::string>& workspace,
                                         const std::optional<std::string>& resume, const UploadIdCallback& on_id) {
  std::error_code ec;
  // Asked before the type, so a missing file is reported as missing whatever its name.
  if (!fs::exists(file.path, ec)) return Error{"err.fileMissing"};
  // Only image and video files leave the machine.
  if (!looks_like_media(file.path)) return Error{"unsupported_media"};
  return upload_resumable(file.path, "delivery", workspace, resume, on_id);
}

// With a hand-off id and a workspace, the caller must hold the creation lock for that pair: the
// lookup, the record file and the final request are not atomic by themselves.
static Result<KsDraftResult> create_locked(const DraftRequest& r, const std::vector<RunFile>& files) {
  bool has_intent = r.client_handoff_id && r.workspace;
  if (has_intent) {
    auto existing = social_handoff(*r.client_handoff_id, *r.workspace);
    if (!existing) return Error{existing.error()};
    // The draft was already made by an earlier attempt, so it is returned before any file is
    // touched.
    if (*existing) return **existing;
  }

  std::optional<fs::path> intent_path;
  IntentUploads record;
  if (has_intent) {
    // Failing to get the folder ends the attempt before any upload, since a repeat could not know
    // what had been sent. A record that is missing or cannot be read just counts as empty.
    auto data = platform::app_data_dir();
    if (!data) return Error{"err.cache"};
    fs::path folder = *data / kIntentFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return Error{"err.cache"};
    intent_path = folder / intent_file_name(*r.workspace, *r.client_handoff_id);
    sweep_intent_files(folder, *intent_path, fs::file_time_type::clock::now());
    if (auto bytes = read_intent_file(*intent_path))
      if (auto read = read_intent_uploads(*bytes)) record = std::move(*read);
  }
  // Entries are matched to files by position, so four recorded uploads cannot belong to a post of
  // three files.
  if (record.uploads.size() > files.size()) return Error{"ksErr.invalidProject"};

  // The pending upload id belongs to the first file without a record.
  const std::size_t recorded = record.uploads.size();
  std::optional<std::string> resume = record.pending;
  std::vector<KsUploadResult> results;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Taken before the upload, so a file edited while it is being sent no longer matches its entry
    // on the next attempt.
    auto file = fingerprint_file(files[i].path);
    // A file changed since its upload, or recorded without what it held, goes again.
    if (i < recorded && file && record.uploads[i].file == file) {
      results.push_back(record.uploads[i].result);
      continue;
    }
    // Saves the upload id while the file is still being sent. It writes only for the next file
    // without an entry: a repeated upload of a recorded file must not overwrite the pending id of
    // a later one. The word "none" clears the id.
    UploadIdCallback on_id = [&, i](const std::string& id) {
      if (!intent_path || i != record.uploads.size()) return;
      IntentUploads partial{record.uploads, id == "none" ? std::nullopt : std::optional(id)};
      (void)write_intent_uploads(*intent_path, partial);  // an unrecorded upload id only costs a new upload
    };
    auto uploaded = upload_one(files[i], r.workspace, i == recorded ? resume : std::nullopt, on_id);
    if (!uploaded) return Error{uploaded.error()};
    RecordedUpload entry{*uploaded, file};
    // A replaced entry keeps its position and leaves the pending id alone, as that belongs to a
    // later file. A new entry uses the pending id up.
    if (i < record.uploads.size()) {
      record.uploads[i] = entry;
    } else {
      record.uploads.push_back(entry);
      record.pending.reset();
    }
    // Saved before the next file starts. A failed write stops the attempt, because a repeat would
    // not know of this upload.
    if (intent_path)
      if (auto written = write_intent_uploads(*intent_path, record); !written) return Error{written.error()};
    results.push_back(*uploaded);
  }

  // Each file has added exactly one result, so results[i] belongs to files[i]. The cover stays out
  // of both lists, and a result without a media id adds only its URL.
  json media_ids = json::array(), media_urls = json::array(), cover_media_id;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].cover) {
      cover_media_id = optional_json(results[i].media_id);
      continue;
    }
    media_urls.push_back(results[i].url);
    if (results[i].media_id) media_ids.push_back(*results[i].media_id);
  }
  json collaborators;
  if (r.extras.collaborators)
    if (auto names = normalised_collaborators(*r.extras.collaborators); !names.empty()) collaborators = names;
  json body = {{"title", r.title},
               {"caption", r.caption},
               {"format", optional_json(r.format)},
               {"media_ids", media_ids},
               {"media_urls", media_urls},
               {"project_id", optional_json(r.project_id)},
               {"project_revision", optional_json(r.project_revision)},
               {"client_handoff_id", optional_json(r.client_handoff_id)},
               {"account_id", optional_json(r.account_id)},
               {"cover_media_id", cover_media_id},
               {"share_to_feed", optional_json(r.extras.share_to_feed)},
               {"alt_text", text_unless_blank(r.extras.alt_text)},
               {"first_comment", text_unless_blank(r.extras.first_comment)},
               {"collaborators", collaborators}};

  ApiRequest request{Method::Post, "/social-drafts"};
  request.workspace = r.workspace;
  request.timeout = kDraftCreateTimeout;
  request.json(without_null_options(std::move(body)));
  auto answer = call_api(request);
  if (!answer) return Error{answer.error()};
  // Parsing without exceptions yields a discarded value for bad JSON, which fails the same object
  // test.
  auto value = json::parse(answer->body, nullptr, false);
  if (!value.is_object() || !value.contains("id") || !value["id"].is_string()) return Error{err::kServer};
  KsDraftResult out{value["id"].get<std::string>(), {}};
  // The service's list is used whole or not at all. For ["a", 5] the "a" already added is replaced
  // by the URLs of the uploads; an empty array counts as read.
  bool urls_read = false;
  if (auto urls = value.find("urls"); urls != value.end() && urls->is_array()) {
    urls_read = true;
    for (const auto& u : *urls) {
      if (!u.is_string()) {
        urls_read = false;
        break;
      }
      out.urls.push_back(u.get<std::string>());
    }
  }
  if (!urls_read) out.urls = media_urls.get<std::vector<std::string>>();
  return out;
}

Result<KsDraftResult> create_social_draft(const DraftRequest& r) {
  // Counts the post's own files; a cover comes on top, so ten files and a cover make eleven
  // uploads.
  if (r.paths.empty() || r.paths.size() > kDraftFilesMax) return Error{"ksErr.carouselCount"};
  std::vector<RunFile> files;
  for (const auto& p : r.paths) files.push_back({p, false});
  // Placed last so that adding a cover on a repeat does not shift the positions of files already
  // recorded.
  if (r.extras.cover_path && !r.extras.cover_path->empty()) files.push_back({*r.extras.cover_path, true});
  if (!r.client_handoff_id || !r.workspace) return create_locked(r, files);
  // Must stay a named local: it holds the key until create_locked has returned.
  auto held = creation_locks().acquire(*r.workspace + ":" + *r.client_handoff_id);
  return create_locked(r, files);
}

}  // namespace pixmora::kestro
