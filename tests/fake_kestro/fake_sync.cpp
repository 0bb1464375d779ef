// The fake's workspace sync: cloud projects with revisions, the media
// library and its host, the multipart upload, and the upload receipts with
// the signed storage PUT.
#include <cstring>

#include "fake_kestro.hpp"
#include "fake_support.hpp"

namespace pixmora::fake {

using json = nlohmann::json;

// Inclusive limit for the size_bytes of a receipt: exactly this many bytes is accepted, one more
// is answered with 413.
static constexpr std::uint64_t kMaxUpload = 1'073'741'824;
// MultipartReader's default limit and the check in media_upload both use this value. They must
// agree, or a partly held file could be stored as if it were whole.
static constexpr std::size_t kHeldUploadBytes = 1024 * 1024;  // larger uploads keep only their size and digest
// Cap on the text kept in UploadPart::value for each part, the file part included; size and digest
// still cover the whole part.
static constexpr std::size_t kPartValueBytes = 4096;

// Handlers registered with route read the finished req.body, while those with route_stream pull
// the body through a BodyReader or hand back a stream. The text matched by {} reaches the handler
// as req.params.at(0).
void FakeKestro::register_sync_routes() {
  route("POST", api("/projects"), [this](const HttpRequest& r) { return project_create(r); });
  route("PUT", api("/projects/{}"), [this](const HttpRequest& r) { return project_update(r); });
  route("GET", api("/projects/{}"), [this](const HttpRequest& r) { return project_get(r); });
  route("GET", api("/projects"), [this](const HttpRequest& r) { return project_list(r); });
  route("GET", api("/media"), [this](const HttpRequest& r) { return media_list(r); });
  route_stream("POST", api("/media/upload"), [this](const HttpRequest& r, BodyReader& b) { return media_upload(r, b); });
  route("POST", api("/media/uploads"), [this](const HttpRequest& r) { return receipt_create(r); });
  route("POST", api("/media/uploads/{}/finalize"), [this](const HttpRequest& r) { return receipt_finalize(r); });
  route("GET", api("/media/uploads/{}"), [this](const HttpRequest& r) { return receipt_read(r); });
  // The media host and the storage behind the signed URLs, on the TLS listener.
  route_stream("GET", "/media-files/{}", [this](const HttpRequest& r, BodyReader& b) { return media_file(r, b); },
               true);
  route_stream("PUT", "/storage/{}", [this](const HttpRequest& r, BodyReader& b) { return storage_put(r, b); }, true);
  route_stream("POST", api("/fonts"), [this](const HttpRequest& r, BodyReader& b) { return font_upload(r, b); });
  route("GET", api("/fonts/{}"), [this](const HttpRequest& r) { return font_get(r); });
  route_stream("GET", "/font-files/{}", [this](const HttpRequest& r, BodyReader& b) { return font_file(r, b); }, true);
}

// With exceptions off, malformed JSON comes back as a discarded value. It fails is_object(), so
// the handlers' own shape check turns it into a 400.
static json body_json(const HttpRequest& req) { return json::parse(req.body, nullptr, false); }

// --- cloud projects ---------------------------------------------------------------

json FakeKestro::summary_of(const Project& p) const {
  // The document is opaque text to the store and is parsed here just to describe it. Text that is
  // not a JSON object counts as an empty one, so the summary falls back to an empty title, kind
  // "social", no pages and 1080 x 1080.
  json doc = json::parse(p.document, nullptr, false);
  if (!doc.is_object()) doc = json::object();
  json pages = doc.contains("pages") && doc["pages"].is_array() ? doc["pages"] : json::array();
  std::int64_t width = 1080, height = 1080;
  // The size comes from the first page alone; width and height fall back to 1080 separately when
  // missing or not an integer.
  if (!pages.empty() && pages[0].is_object() && pages[0].contains("doc") && pages[0]["doc"].is_object()) {
    const auto& d = pages[0]["doc"];
    if (d.contains("w") && d["w"].is_number_integer()) width = d["w"].get<std::int64_t>();
    if (d.contains("h") && d["h"].is_number_integer()) height = d["h"].get<std::int64_t>();
  }
  json s = {{"id", p.id},
            {"title", doc.contains("title") && doc["title"].is_string() ? doc["title"] : json("")},
            {"kind", doc.contains("kind") && doc["kind"].is_string() ? doc["kind"] : json("social")}};
  // An explicit projectKind wins; otherwise kind "template" implies it. Other documents get no
  // projectKind field, which the template filter in project_list relies on.
  if (doc.contains("projectKind") && doc["projectKind"].is_string()) s["projectKind"] = doc["projectKind"];
  else if (doc.contains("kind") && doc["kind"] == "template") s["projectKind"] = "template";
  s["revision"] = p.revision;
  s["pageCount"] = static_cast<std::int64_t>(pages.size());
  s["width"] = width;
  s["height"] = height;
  // Taken over the stored text as received, not over re-serialized JSON, so a change in whitespace
  // alone changes the checksum.
  s["checksum"] = sha256_hex(p.document);
  s["updatedAt"] = p.updated_at;
  return s;
}

// A private template ("tplp-<owner tag>-…") is its owner's alone.
bool FakeKestro::shown_to(const Caller& caller, const std::string& id) const {
  // Ids without the prefix are open to everyone in the workspace. For "tplp-ab12-x" the rest is
  // "ab12-x" and the tag compared is "ab12", so an owner tag must not contain a dash.
  if (!id.starts_with("tplp-")) return true;
  std::string rest = id.substr(5);
  return rest.substr(0, rest.find('-')) == caller.owner_tag;
}

// Creates a project at revision 1. The checks run in order: caller, body shape (400), private
// template of another owner (403), then an id already in use (409).
HttpResponse FakeKestro::project_create(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  json b = body_json(req);
  if (!b.is_object() || !b.contains("id") || !b["id"].is_string() || !b.contains("document") ||
      !b["document"].is_string() || !b.contains("deviceId") || !b["deviceId"].is_string())
    return HttpResponse::json(400, {{"error", "invalid_request"}});
  if (!shown_to(caller, b["id"])) return HttpResponse::json(403, {{"error", "forbidden"}});
  std::lock_guard lock(mutex_);
  // The workspace is part of the key, so the same id can exist in two workspaces. The lookup and
  // the insert share one lock, so two simultaneous creates cannot both succeed.
  Key key{caller.workspace, b["id"].get<std::string>()};
  if (auto it = projects_.find(key); it != projects_.end())
    return HttpResponse::json(409, {{"error", "project_exists"}, {"current", summary_of(it->second)}});
  Project p{key.second, key.first, b["document"].get<std::string>(), b["deviceId"].get<std::string>(),
            timestamp(now()), 1};
  projects_[key] = p;
  return HttpResponse::json(201, summary_of(p));
}

// Replaces the document under optimistic concurrency: the client names the revision it started
// from, and the write goes through just when that is still the current one.
HttpResponse FakeKestro::project_update(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  json b = body_json(req);
  if (!b.is_object() || !b.contains("baseRevision") || !b["baseRevision"].is_number_integer() ||
      !b.contains("document") || !b["document"].is_string())
    return HttpResponse::json(400, {{"error", "invalid_request"}});
  std::lock_guard lock(mutex_);
  auto it = projects_.find({caller.workspace, req.params.at(0)});
  // Another owner's private template gets the same 404 as an unknown id, so the answer does not
  // reveal that it exists.
  if (it == projects_.end() || !shown_to(caller, it->first.second)) return HttpResponse::json(404, {{"error", "not_found"}});
  Project& p = it->second;
  // With revision 3 stored, a push based on 3 is saved as revision 4. A second push also based on
  // 3 then gets 409 with the current summary, from which the client can learn that 4 is now the
  // base.
  if (b["baseRevision"].get<std::int64_t>() != p.revision)
    return HttpResponse::json(409, {{"error", "revision_conflict"}, {"current", summary_of(p)}});
  p.document = b["document"].get<std::string>();
  p.device_id = b.value("deviceId", "");
  p.revision += 1;
  p.updated_at = timestamp(now());
  return HttpResponse::json(200, summary_of(p));
}

HttpResponse FakeKestro::project_get(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  std::lock_guard lock(mutex_);
  auto it = projects_.find({caller.workspace, req.params.at(0)});
  if (it == projects_.end() || !shown_to(caller, it->first.second)) return HttpResponse::json(404, {{"error", "not_found"}});
  // The same summary as in the list, plus the full document text that the list leaves out.
  json out = summary_of(it->second);
  out["document"] = it->second.document;
  return HttpResponse::json(200, out);
}

HttpResponse FakeKestro::project_list(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  std::lock_guard lock(mutex_);
  // Just kind=template narrows the list; another value is ignored and the full list is returned.
  bool templates_only = req.query_params().count("kind") && req.query_params().at("kind") == "template";
  json list = json::array();
  for (const auto& [key, p] : projects_) {
    if (key.first != caller.workspace || !shown_to(caller, key.second)) continue;
    json s = summary_of(p);
    // Tests the projectKind worked out by summary_of, so a document that merely has kind
    // "template" is matched too.
    if (templates_only && s.value("projectKind", "") != "template") continue;
    list.push_back(std::move(s));
  }
  return HttpResponse::json(200, {{"projects", list}});
}

// Writes a project as if another device had pushed it, with no base revision to check. For an
// existing project the revision rises by one, so a client still holding the old number gets a 409
// on its next update.
json FakeKestro::put_project(const std::string& workspace, const std::string& id, const std::string& document) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing entry untouched and reports whether it was new; the revision
  // below depends on that flag.
  auto [it, created] = projects_.try_emplace({workspace, id});
  Project& p = it->second;
  p.id = id;
  p.workspace = workspace;
  p.document = document;
  p.device_id = "another-device";
  p.revision = created ? 1 : p.revision + 1;
  p.updated_at = timestamp(now());
  return summary_of(p);
}

json FakeKestro::project(const std::string& workspace, const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = projects_.find({workspace, id});
  // An unknown project comes back as JSON null rather than as an error.
  if (it == projects_.end()) return nullptr;
  json out = summary_of(it->second);
  out["document"] = it->second.document;
  return out;
}

// {"workspace", "id", "document"}: another device's push.
HttpResponse FakeKestro::control_project(const HttpRequest& req) {
  json b = body_json(req);
  if (!b.is_object() || !b.contains("id") || !b["id"].is_string() || !b.contains("document") ||
      !b["document"].is_string())
    return HttpResponse::json(400, {{"error", "invalid_request"}});
  return HttpResponse::json(200, put_project(b.value("workspace", "ws-1"), b["id"], b["document"]));
}

// {"workspace", "type", "file_name", "base64", "tags"}: an item in the library, answered {"id", "url"}.
HttpResponse FakeKestro::control_media(const HttpRequest& req) {
  json b = body_json(req);
  if (!b.is_object() || !b.contains("file_name") || !b["file_name"].is_string())
    return HttpResponse::json(400, {{"error", "invalid_request"}});
  MediaSeed seed;
  seed.workspace = b.value("workspace", "ws-1");
  seed.type = b.value("type", "image");
  seed.file_name = b["file_name"];
  gsize len = 0;
  guchar* raw = g_base64_decode(b.value("base64", "").c_str(), &len);
  // Copied with its decoded length because media bytes may contain zeros; the GLib buffer is freed
  // right after.
  seed.bytes.assign(reinterpret_cast<const char*>(raw), len);
  g_free(raw);
  if (b.contains("tags") && b["tags"].is_array())
    for (const auto& t : b["tags"])
      if (t.is_string()) seed.tags.push_back(t);
  auto item = add_media(seed);
  return HttpResponse::json(200, {{"id", item.id}, {"url", item.url}});
}

// Lists the projects of all workspaces without a caller check or the private template filter, and
// adds the workspace, document and device id that the summary lacks.
HttpResponse FakeKestro::control_projects(const HttpRequest&) {
  std::lock_guard lock(mutex_);
  json list = json::array();
  for (const auto& [key, p] : projects_) {
    json s = summary_of(p);
    s["workspace"] = key.first;
    s["document"] = p.document;
    s["deviceId"] = p.device_id;
    list.push_back(s);
  }
  return HttpResponse::json(200, list);
}

// --- the media library --------------------------------------------------------------

std::string FakeKestro::add_media_locked(Media media) {
  // The caller must hold mutex_, since both the id and the insertion depend on the current size of
  // media_. The first item gets "1000", the next "1001"; ids stay unique as long as items are
  // appended and not removed.
  media.id = std::to_string(1000 + media_.size());
  if (media.created_at.empty()) media.created_at = timestamp(now());
  std::string id = media.id;
  media_.push_back(std::move(media));
  return id;
}

MediaItem FakeKestro::add_media(const MediaSeed& seed) {
  Media m;
  m.workspace = seed.workspace;
  m.type = seed.type;
  m.file_name = seed.file_name;
  // The original name is what the list searches and shows; the file name is what the URL and
  // media_file use.
  m.original_name = seed.original_name.empty() ? seed.file_name : seed.original_name;
  m.bytes = seed.bytes;
  m.size = seed.size;
  m.declared_length = seed.declared_length;
  // An endless item has no length to announce, so it is treated as chunked.
  m.chunked = seed.chunked || seed.endless;
  m.endless = seed.endless;
  m.tags = seed.tags;
  m.folder = seed.folder;
  std::lock_guard lock(mutex_);
  std::string id = add_media_locked(std::move(m));
  return {id, media_origin() + "/media-files/" + encode_component(seed.file_name)};
}

int FakeKestro::media_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(media_.size());
}

// Lists the caller's workspace in the order items were added. The type, q, tag and folder filters
// must all match when given, and paging is applied after them.
HttpResponse FakeKestro::media_list(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  auto q = req.query_params();
  // Falls back when the parameter is missing, is not a number or does not fit; stoll stops at the
  // first non-digit, so "12ab" counts as 12.
  auto number = [&](const char* name, std::int64_t fallback) {
    auto it = q.find(name);
    if (it == q.end()) return fallback;
    try {
      return static_cast<std::int64_t>(std::stoll(it->second));
    } catch (...) {
      return fallback;
    }
  };
  std::int64_t page = std::max<std::int64_t>(1, number("page", 1));
  // Out-of-range values are clamped rather than refused: limit=500 becomes 200 and limit=0 becomes
  // 1.
  std::int64_t limit = std::clamp<std::int64_t>(number("limit", 60), 1, 200);
  std::lock_guard lock(mutex_);
  // These pointers refer into media_ and hold just as long as the lock does, so the answer is
  // built before it is released.
  std::vector<const Media*> hits;
  for (const auto& m : media_) {
    if (m.workspace != caller.workspace) continue;
    if (q.count("type") && m.type != q["type"]) continue;
    // A plain substring search that respects case.
    if (q.count("q") && m.original_name.find(q["q"]) == std::string::npos) continue;
    if (q.count("tag") && std::find(m.tags.begin(), m.tags.end(), q["tag"]) == m.tags.end()) continue;
    if (q.count("folder") && m.folder != q["folder"]) continue;
    hits.push_back(&m);
  }
  json items = json::array();
  // Page 2 with limit 60 starts at index 60. A page past the end gives an empty list, while total
  // still counts every hit.
  for (std::size_t i = static_cast<std::size_t>((page - 1) * limit);
       i < hits.size() && items.size() < static_cast<std::size_t>(limit); ++i) {
    const Media& m = *hits[i];
    std::string url = media_origin() + "/media-files/" + encode_component(m.file_name);
    items.push_back({{"id", m.id},
                     {"type", m.type},
                     {"url", url},
                     {"thumb_url", url},
                     {"original_name", m.original_name},
                     {"filename", m.file_name},
                     {"tags", m.tags},
                     {"folder", m.folder},
                     {"created_at", m.created_at}});
  }
  return HttpResponse::json(200, {{"items", items}, {"total", hits.size()}, {"page", page}, {"limit", limit}});
}

// Streams an item by file name without a caller check. The content is either the stored bytes or
// the generated pattern, depending on whether the item was given a size of its own.
HttpResponse FakeKestro::media_file(const HttpRequest& req, BodyReader&) {
  std::string name = req.params.at(0);
  std::lock_guard lock(mutex_);
  const Media* found = nullptr;
  // The loop does not stop at the first match, so of several items with the same name the one
  // added last is served.
  for (const auto& m : media_)
    if (m.file_name == name) found = &m;
  if (!found) return HttpResponse::json(404, {{"error", "not_found"}});
  // The stream runs after this method has returned and released the lock, so it works from copies
  // and not from the entry in media_.
  const Media m = *found;
  HttpResponse res;
  res.headers = {{"Content-Type", m.type == "video" ? "video/mp4" : "application/octet-stream"}};
  std::uint64_t size = m.size ? *m.size : m.bytes.size();
  // Shared so that the read position can advance inside a lambda that captures by value, and so
  // that copies of the lambda continue from the same place.
  auto offset = std::make_shared<std::uint64_t>(0);
  bool endless = m.endless;
  std::string bytes = m.bytes;
  bool generated = m.size.has_value();
  // Points at a member, so this object must outlive the stream.
  std::atomic<bool>* stopping = &stopping_;
  res.stream = [=](char* into, std::size_t max) -> std::size_t {
    // Returning 0 ends the stream, which lets even an endless item stop when the service shuts
    // down.
    if (stopping->load()) return 0;
    // A finite item returns 0 once the offset reaches its size; an endless one fills whatever room
    // it is given.
    std::uint64_t left = endless ? max : size - *offset;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, max));
    if (generated || endless) {
      generated_bytes(into, n, *offset);
    } else {
      std::memcpy(into, bytes.data() + *offset, n);
    }
    *offset += n;
    return n;
  };
  // A declared length overrides the real one, so a test can announce 100 bytes and deliver 40. A
  // chunked item without one leaves the length unset.
  if (m.declared_length) res.length = m.declared_length;
  else if (!m.chunked) res.length = size;
  return res;
}

// --- the single-request upload ---------------------------------------------------------

namespace {

// multipart/form-data read as it arrives.
class MultipartReader {
 public:
  // The "file" part's first `held_limit` bytes are kept whole.
  explicit MultipartReader(std::string boundary, std::size_t held_limit = kHeldUploadBytes)
      : delimiter_("\r\n--" + std::move(boundary)), held_limit_(held_limit) {}

  // False when the body is not well formed.
  bool feed(std::string_view data, std::vector<UploadPart>& parts, std::string& held) {
    // Pieces may be cut anywhere, so unread bytes wait in buf_ and the loop runs until the current
    // state needs more input. The same parts and held must be passed on each call, since the part
    // being read is parts.back(). After a false return the reader must not be fed again.
    buf_.append(data);
    for (;;) {
      switch (state_) {
        case State::Preamble: {
          // The first delimiter may open the body without a line break.
          std::string_view first(delimiter_.data() + 2, delimiter_.size() - 2);
          auto at = buf_.find(first);
          if (at == std::string::npos) {
            // Text before the first delimiter is dropped, except for a tail long enough to hold a
            // delimiter cut between two pieces.
            keep_tail(first.size());
            return true;
          }
          buf_.erase(0, at + first.size());
          state_ = State::AfterDelimiter;
          break;
        }
        case State::AfterDelimiter:
          // Two bytes decide what follows a delimiter: "--" closes the body, a line break starts
          // another part, and anything else is malformed.
          if (buf_.size() < 2) return true;
          if (buf_.compare(0, 2, "--") == 0) {
            state_ = State::Done;
            buf_.clear();
            return true;
          }
          if (buf_.compare(0, 2, "\r\n") != 0) return false;
          buf_.erase(0, 2);
          state_ = State::Headers;
          break;
        case State::Headers: {
          auto end = buf_.find("\r\n\r\n");
          // More input is awaited while the header block is under 16 KiB; at that size without a
          // blank line the body is refused, which bounds the buffer.
          if (end == std::string::npos) return buf_.size() < 16 * 1024;
          // The view points into buf_, so the headers are parsed into their own strings before the
          // erase below.
          parts.push_back(parse_headers(std::string_view(buf_).substr(0, end)));
          // A fresh digest for each part, because its predecessor was closed by hex().
          sum_ = std::make_unique<Sha256>();
          buf_.erase(0, end + 4);
          state_ = State::Data;
          break;
        }
        case State::Data: {
          auto at = buf_.find(delimiter_);
          if (at == std::string::npos) {
            // Without a delimiter in sight, the last delimiter_.size() bytes are held back, as
            // they may be the start of one. With boundary "x" the delimiter has 5 bytes, so a
            // buffer of 12 releases 7.
            if (buf_.size() > delimiter_.size()) {
              std::size_t n = buf_.size() - delimiter_.size();
              take(std::string_view(buf_).substr(0, n), parts.back(), held);
              buf_.erase(0, n);
            }
            return true;
          }
          take(std::string_view(buf_).substr(0, at), parts.back(), held);
          // Set once the closing delimiter is found, so a part cut short keeps its size so far but
          // gets no digest.
          parts.back().sha256 = sum_->hex();
          buf_.erase(0, at + delimiter_.size());
          state_ = State::AfterDelimiter;
          break;
        }
        case State::Done: return true;
      }
    }
  }
  bool done() const { return state_ == State::Done; }

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Data, Done };

  void keep_tail(std::size_t n) {
    if (buf_.size() > n) buf_.erase(0, buf_.size() - n);
  }
  void take(std::string_view data, UploadPart& part, std::string& held) {
    // Digest and size count every byte, whatever is kept below.
    sum_->update(data);
    part.size += data.size();
    if (part.value.size() < kPartValueBytes)
      part.value.append(data.substr(0, std::min(data.size(), kPartValueBytes - part.value.size())));
    // A piece that would pass the limit is skipped whole. So held is the complete file just when
    // the part's size is within held_limit_, and callers must check that size before using it.
    if (part.name == "file" && held.size() + data.size() <= held_limit_) held.append(data);
  }
  static std::string quoted(std::string_view line, std::string_view key) {
    // The key includes the opening quote, and the value runs to the next quote, or to the end of
    // the line if there is none. A missing key gives an empty string.
    auto at = line.find(key);
    if (at == std::string_view::npos) return {};
    auto start = at + key.size();
    auto end = line.find('"', start);
    return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  }
  static UploadPart parse_headers(std::string_view head) {
    UploadPart p;
    while (!head.empty()) {
      auto eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
      // The lowered copy serves to recognise the header name; values are cut from the original
      // line so that they keep their case.
      std::string lower(line);
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.starts_with("content-disposition:")) {
        // The leading space or semicolon keeps this from matching inside filename=", which would
        // return the file's name as the part's name.
        p.name = quoted(line, " name=\"");
        if (p.name.empty()) p.name = quoted(line, ";name=\"");
        p.filename = quoted(line, "filename=\"");
      } else if (lower.starts_with("content-type:")) {
        // 13 is the length of "content-type:".
        std::string_view v = line.substr(13);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        p.content_type = std::string(v);
      }
    }
    return p;
  }

  // Includes the line break before the dashes, so that break is not counted as part content.
  std::string delimiter_;
  std::size_t held_limit_;
  std::string buf_;
  State state_ = State::Preamble;
  std::unique_ptr<Sha256> sum_;
};

std::string boundary_of(const std::string& content_type) {
  // Cuts at the next semicolon and then strips quotes: a parameter boundary="ab"; followed by
  // others gives ab. The result is empty when there is no boundary, which both upload handlers
  // answer with 400.
  auto at = content_type.find("boundary=");
  if (at == std::string::npos) return {};
  std::string b = content_type.substr(at + 9);
  if (auto semi = b.find(';'); semi != std::string::npos) b.resize(semi);
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  return b;
}

const UploadPart* part_named(const std::vector<UploadPart>& parts, std::string_view name) {
  // The first part of that name wins. The pointer refers into the vector, which must not change
  // while it is in use.
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

// Takes a file in one multipart request and adds it to the caller's library. The body is parsed
// while it arrives, so a large file is measured and hashed without being held in memory.
HttpResponse FakeKestro::media_upload(const HttpRequest& req, BodyReader& body) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  std::string boundary = boundary_of(req.header("content-type").value_or(""));
  if (boundary.empty()) return HttpResponse::json(400, {{"error", "file required"}});
  MultipartReader reader(boundary);
  std::vector<UploadPart> parts;
  std::string held;
  bool well_formed = true;
  // Reading goes on to the end of the body even after the parser has refused it, so body.failed()
  // below covers the whole request.
  while (auto piece = body.next())
    if (well_formed && !reader.feed(*piece, parts, held)) well_formed = false;
  if (body.failed()) return HttpResponse::json(400, {{"error", "invalid_request"}});
  {
    std::lock_guard lock(mutex_);
    // Recorded before the form is judged, so tests can also inspect uploads that are then refused.
    // It is a copy, as parts is still needed below.
    multipart_.push_back(parts);
  }
  if (!well_formed || !reader.done()) return HttpResponse::json(400, {{"error", "invalid_request"}});
  const UploadPart* file = part_named(parts, "file");
  if (!file) return HttpResponse::json(400, {{"error", "file required"}});
  const UploadPart* role = part_named(parts, "role");
  // The role is optional, but one that is given must be one of these two.
  if (role && role->value != "source" && role->value != "delivery")
    return HttpResponse::json(400, {{"error", "invalid media role"}});
  Media m;
  m.workspace = caller.workspace;
  m.type = file->content_type.starts_with("video/") ? "video" : "image";
  m.original_name = file->filename;
  m.role = role ? role->value : "";
  m.folder = "Pixmora";
  m.tags = {"pixmora"};
  // A file within the limit is stored byte for byte. For a larger one just the size is kept, and
  // media_file then serves generated bytes of that length instead of the original content.
  if (file->size <= kHeldUploadBytes) m.bytes = held;
  else m.size = file->size;
  std::lock_guard lock(mutex_);
  // The number comes from the size of media_, so the same lock must cover the name and the
  // insertion. With two items present, "a b.png" becomes "upload-3-a%20b.png".
  m.file_name = "upload-" + std::to_string(media_.size() + 1) + "-" + encode_component(file->filename);
  // Copied first, because m is moved from on the next line.
  std::string name = m.file_name;
  std::string id = add_media_locked(std::move(m));
  return HttpResponse::json(200, {{"url", media_origin() + "/media-files/" + name}, {"id", id}});
}

// --- the font library ---------------------------------------------------------------------

static constexpr std::size_t kMaxFontUpload = 16u << 20;

HttpResponse FakeKestro::font_upload(const HttpRequest& req, BodyReader& body) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  std::string boundary = boundary_of(req.header("content-type").value_or(""));
  if (boundary.empty()) return HttpResponse::json(400, {{"error", "file required"}});
  // Holding up to the full font limit means that each accepted font is kept whole, since anything
  // larger is refused below.
  MultipartReader reader(boundary, kMaxFontUpload);
  std::vector<UploadPart> parts;
  std::string held;
  bool well_formed = true;
  while (auto piece = body.next())
    if (well_formed && !reader.feed(*piece, parts, held)) well_formed = false;
  if (body.failed()) return HttpResponse::json(400, {{"error", "invalid_request"}});
  {
    std::lock_guard lock(mutex_);
    // As with media, the parts are recorded before the checks, so refused font uploads show up in
    // font_uploads too.
    font_uploads_.push_back(parts);
  }
  const UploadPart* file = part_named(parts, "file");
  const UploadPart* family = part_named(parts, "family");
  const UploadPart* weight = part_named(parts, "weight");
  const UploadPart* style = part_named(parts, "style");
  // All four parts are required, and the size check also ensures that held contains the complete
  // font.
  if (!well_formed || !reader.done() || !file || !family || !weight || !style || file->size > kMaxFontUpload)
    return HttpResponse::json(400, {{"error", "invalid_request"}});
  FontSeed font;
  font.workspace = caller.workspace;
  font.family = family->value;
  font.weight = weight->value;
  font.style = style->value;
  font.bytes = held;
  // add_font takes mutex_ itself, which is why no lock is held here.
  std::string id = add_font(font);
  return HttpResponse::json(201, {{"id", id}, {"url", media_origin() + "/font-files/" + id}});
}

std::string FakeKestro::add_font(const FontSeed& seed) {
  std::lock_guard lock(mutex_);
  // Each call gets a new id, so adding the same font twice gives two entries.
  std::string id = "font-" + std::to_string(++counter_);
  fonts_[id] = seed;
  return id;
}

std::vector<std::vector<UploadPart>> FakeKestro::font_uploads() const {
  std::lock_guard lock(mutex_);
  return font_uploads_;
}

HttpResponse FakeKestro::serve_font(const FontSeed& font) {
  HttpResponse res;
  res.headers.push_back({"Content-Type", "font/ttf"});
  // An ordinary font goes out as a plain body; one with a set size, an endless one or a chunked
  // one takes the streaming path below.
  if (!font.size && !font.endless && !font.chunked) {
    res.body = font.bytes;
    return res;
  }
  auto sent = std::make_shared<std::uint64_t>(0);
  std::uint64_t size = font.size.value_or(font.bytes.size());
  bool endless = font.endless;
  // A set size means filler content, so the stored bytes are dropped and the stream generates its
  // own.
  std::string bytes = font.size ? std::string() : font.bytes;
  res.stream = [sent, size, endless, bytes](char* into, std::size_t max) -> std::size_t {
    std::uint64_t left = endless ? max : size - *sent;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, max));
    for (std::size_t i = 0; i < n; ++i) {
      // Each byte follows from its absolute position, so the size of the reads does not matter.
      // After four fixed bytes the filler is the position modulo 251: byte 250 is 250 and byte 251
      // is 0.
      std::uint64_t at = *sent + i;
      if (!bytes.empty()) into[i] = bytes[static_cast<std::size_t>(at)];
      else into[i] = at < 4 ? "\x00\x01\x00\x00"[at] : static_cast<char>(at % 251);
    }
    *sent += n;
    return n;
  };
  // Chunked and endless fonts leave the length unset.
  if (!font.chunked && !font.endless) res.length = size;
  return res;
}

HttpResponse FakeKestro::font_get(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  FontSeed font;
  {
    std::lock_guard lock(mutex_);
    auto it = fonts_.find(req.params.at(0));
    // A font of another workspace is answered like an unknown id.
    if (it == fonts_.end() || it->second.workspace != caller.workspace)
      return HttpResponse::json(404, {{"error", "not_found"}});
    // Copied so that the lock is released before the answer is built.
    font = it->second;
  }
  // In this mode the answer is JSON with the address of the font on the media host, and the client
  // needs a second request, served by font_file, to get the bytes.
  if (fonts_as_pointer) {
    auto res = HttpResponse::json(200, {{"url", media_origin() + "/font-files/" + req.params.at(0)}});
    res.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return res;
  }
  return serve_font(font);
}

// The media host serves fonts without authorization, as it does media.
HttpResponse FakeKestro::font_file(const HttpRequest& req, BodyReader&) {
  FontSeed font;
  {
    // The id alone decides here; the font's workspace is not compared.
    std::lock_guard lock(mutex_);
    auto it = fonts_.find(req.params.at(0));
    if (it == fonts_.end()) return HttpResponse::json(404, {{"error", "not_found"}});
    font = it->second;
  }
  return serve_font(font);
}

// --- the receipts -----------------------------------------------------------------------

static bool lower_v4_uuid(const std::string& s) {
  // Accepts the 36-character form with dashes at 8, 13, 18 and 23 and lowercase hex digits
  // elsewhere; uppercase is refused.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Position 14 holds the version and 19 the variant. The loop has already shown that s[19] is a
  // hex digit, which matters because strchr would also match a terminating zero.
  return s[14] == '4' && std::strchr("89ab", s[19]) != nullptr;
}

void FakeKestro::refresh_upload_url(Receipt& r) {
  // Replacing both values ends the previous URL at once, since storage_put compares them with the
  // stored ones. The lifetime starts again from now. Callers hold mutex_.
  r.sig = new_token("sig-");
  r.header_token = new_token("put-");
  r.expires_at = now() + receipt_ttl.load();
}

json FakeKestro::receipt_answer(Receipt& r) {
  // Not a pure read: the first answer in state "complete" also adds the file to the library, so
  // mutex_ must be held.
  json out = {{"upload_id", r.view.upload_id}, {"state", r.view.state}};
  // The signed URL and its headers are given out just while bytes are still expected.
  if (r.view.state == "prepared") {
    out["upload_url"] = media_origin() + "/storage/" + r.view.upload_id + "?sig=" + r.sig;
    out["expires_at"] = timestamp(r.expires_at);
    out["upload_headers"] = {{"x-fake-upload-token", r.header_token}, {"Content-Type", r.view.content_type}};
  }
  if (r.view.state == "complete") {
    // An empty media_id marks a receipt not yet in the library; without this test each further
    // read would add the file again.
    if (r.view.media_id.empty()) {
      Media m;
      m.workspace = r.view.workspace;
      m.type = r.view.content_type.starts_with("video/") ? "video" : "image";
      m.original_name = r.view.filename;
      m.file_name = r.view.upload_id + "-" + r.view.filename;
      m.role = r.view.role;
      // storage_put counts the bytes but does not keep them, so the item has a size and media_file
      // serves generated content.
      m.size = r.view.size;
      r.view.media_id = add_media_locked(std::move(m));
    }
    out["media_id"] = r.view.media_id;
    // Must be built the same way as file_name above, as media_file looks items up by that name.
    out["url"] = media_origin() + "/media-files/" + r.view.upload_id + "-" + r.view.filename;
  }
  return out;
}

// Creates a receipt, or repeats an earlier request for the same upload_id. The first call answers
// 201; a repeat answers 200 and, while nothing is stored yet, carries a fresh URL, so a client can
// safely retry after losing an answer.
HttpResponse FakeKestro::receipt_create(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  json b = body_json(req);
  if (!b.is_object() || !b.contains("upload_id") || !b["upload_id"].is_string() || !b.contains("size_bytes") ||
      !b["size_bytes"].is_number_unsigned() || !b.contains("content_type") || !b["content_type"].is_string() ||
      !b.contains("filename") || !b["filename"].is_string())
    return HttpResponse::json(400, {{"error", "invalid_request"}});
  std::string id = b["upload_id"];
  if (!lower_v4_uuid(id)) return HttpResponse::json(400, {{"code", "invalid_upload_receipt"}});
  std::uint64_t size = b["size_bytes"];
  // An empty upload is refused with the same code as one that is too large.
  if (size == 0 || size > kMaxUpload) return HttpResponse::json(413, {{"code", "upload_too_large"}});
  std::lock_guard lock(mutex_);
  auto it = receipts_.find(id);
  if (it == receipts_.end()) {
    Receipt r;
    r.view = {id, "prepared", b["content_type"], b["filename"], b.value("role", "source"), caller.workspace, size};
    refresh_upload_url(r);
    it = receipts_.emplace(id, std::move(r)).first;
    return HttpResponse::json(201, receipt_answer(it->second));
  }
  Receipt& r = it->second;
  // The id must belong to the same workspace and size. A different filename or content type in a
  // repeat is not compared, and the first values stay in force.
  if (r.view.size != size || r.view.workspace != caller.workspace)
    return HttpResponse::json(409, {{"code", "upload_id_reused"}});
  if (r.view.state == "prepared") {
    // Expiry applies to a receipt still waiting for its bytes; past that state a repeat simply
    // reports where the upload stands.
    if (now() > r.expires_at) return HttpResponse::json(410, {{"code", "upload_expired"}});
    refresh_upload_url(r);
  }
  return HttpResponse::json(200, receipt_answer(r));
}

// The caller's receipt named in the path, changed by `step`, as answered.
HttpResponse FakeKestro::on_receipt(const HttpRequest& req, const std::function<void(Receipt&)>& step) {
  // The step runs with mutex_ held and must not take it again. The answer is built afterwards, so
  // it shows the state the step left behind, and a receipt of another workspace gets the same 404
  // as an unknown one.
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  std::lock_guard lock(mutex_);
  auto it = receipts_.find(req.params.at(0));
  if (it == receipts_.end() || it->second.view.workspace != caller.workspace)
    return HttpResponse::json(404, {{"code", "upload_not_found"}});
  step(it->second);
  return HttpResponse::json(200, receipt_answer(it->second));
}

HttpResponse FakeKestro::receipt_finalize(const HttpRequest& req) {
  return on_receipt(req, [this](Receipt& r) {
    if (r.view.state == "prepared") refresh_upload_url(r);  // nothing stored yet: the bytes are to be sent again
    else if (r.view.state == "finalizing" && finalize_completes) r.view.state = "complete";
  });
}

HttpResponse FakeKestro::receipt_read(const HttpRequest& req) {
  return on_receipt(req, [this](Receipt& r) {
    // Just these two states move on; "prepared" waits for the bytes, and any other scripted state
    // is final for polling.
    if (r.view.state != "finalizing" && r.view.state != "unknown") return;
    // Each read takes the next scripted state, and the upload completes when the script runs out.
    // With the script "finalizing", "unknown", the first two reads return those and the third
    // returns "complete".
    r.view.state = r.polls < poll_script_.size() ? poll_script_[r.polls++] : std::string("complete");
  });
}

// Receives the bytes for a prepared receipt. The signature and token stand in for the caller
// check, and the lock is taken twice, before and after the body, so a slow upload does not hold up
// other requests.
HttpResponse FakeKestro::storage_put(const HttpRequest& req, BodyReader& body) {
  std::string id = req.params.at(0);
  auto sig = req.query_params()["sig"];
  std::uint64_t size = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = receipts_.find(id);
    // An unknown id, a stale signature, an expired URL and a wrong or missing token all get the
    // same 403.
    if (it == receipts_.end() || it->second.sig != sig || now() > it->second.expires_at ||
        req.header("x-fake-upload-token") != it->second.header_token)
      return HttpResponse::json(403, {{"error", "signature_invalid"}});
    size = it->second.view.size;
  }
  // The announced length must equal the size in the receipt; a mismatch is refused before any of
  // the body is read.
  if (body.declared_length() != size) return HttpResponse::json(400, {{"error", "length_mismatch"}});
  std::uint64_t got = 0;
  while (auto piece = body.next()) got += piece->size();
  // Counts what really arrived, so a body that breaks off leaves the receipt in its earlier state
  // and the client can try again.
  if (body.failed() || got != size) return HttpResponse::json(400, {{"error", "incomplete"}});
  std::lock_guard lock(mutex_);
  // Looked up afresh, because the earlier iterator should not be used once the lock has been given
  // up.
  auto it = receipts_.find(id);
  if (it == receipts_.end()) return HttpResponse::json(403, {{"error", "signature_invalid"}});
  // The bytes are in: the service stores them whether or not finalize comes.
  it->second.view.received = true;
  it->second.view.state = "finalizing";
  // Restarts the poll script, so the next read of this receipt takes its first state.
  it->second.polls = 0;
  return HttpResponse::text(200, "");
}

void FakeKestro::set_poll_script(std::vector<std::string> states) {
  std::lock_guard lock(mutex_);
  // The position in the script is kept in each receipt, so a receipt already being polled
  // continues in the new script at its old index.
  poll_script_ = std::move(states);
}

std::optional<ReceiptView> FakeKestro::receipt(const std::string& upload_id) const {
  std::lock_guard lock(mutex_);
  auto it = receipts_.find(upload_id);
  if (it == receipts_.end()) return std::nullopt;
  // Returned as a copy, so the result is a snapshot that later requests do not change.
  return it->second.view;
}

std::vector<ReceiptView> FakeKestro::receipts() const {
  std::lock_guard lock(mutex_);
  std::vector<ReceiptView> out;
  for (const auto& [id, r] : receipts_) out.push_back(r.view);
  return out;
}

std::vector<std::vector<UploadPart>> FakeKestro::multipart_uploads() const {
  std::lock_guard lock(mutex_);
  // One entry for each request whose body was read to its end, including those refused afterwards
  // for their form.
  return multipart_;
}

}  // namespace pixmora::fake
