/*
 * Creates, updates, fetches and lists workspace projects, letting a service answer through only
 * once its summary has been checked. Both pushes build a request and hand it to one helper, which
 * sends it and sorts the answer into synced, conflict or error. Fetching and listing go through
 * call_api instead and read the body themselves. Every summary, whichever call brought it, passes
 * the same strict reader, and no state is kept between calls.
 */
#include "kestro/sync/projects.hpp"

#include "kestro/api.hpp"
#include "kestro/errors.hpp"
#include "kestro/strict_json.hpp"

namespace pixmora::kestro {

using json = nlohmann::json;

json to_json(const KsProjectSummary& s) {
  return {{"id", s.id},
          {"title", s.title},
          {"kind", s.kind},
          {"projectKind", s.project_kind ? json(*s.project_kind) : json(nullptr)},
          {"revision", s.revision},
          {"pageCount", s.page_count},
          {"width", s.width},
          {"height", s.height},
          {"checksum", s.checksum},
          {"updatedAt", s.updated_at}};
}

json to_json(const KsProjectSyncResult& r) { return {{"status", r.status}, {"project", to_json(r.project)}}; }

std::optional<KsProjectSummary> read_summary(const json& v) {
  if (!v.is_object()) return std::nullopt;
  // Both readers write straight into the summary and return false for a missing member or a wrong
  // type. A half-filled summary never gets out, because one false makes the whole read return
  // nothing.
  auto text = [&](const char* key, std::string& into) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  auto integer = [&](const char* key, std::int64_t& into) {
    auto it = v.find(key);
    if (it == v.end()) return false;
    auto i = strict_int64(*it);
    if (!i) return false;
    into = *i;
    return true;
  };
  KsProjectSummary s;
  if (!text("id", s.id) || !text("title", s.title) || !text("kind", s.kind) || !integer("revision", s.revision) ||
      !integer("pageCount", s.page_count) || !integer("width", s.width) || !integer("height", s.height) ||
      !text("checksum", s.checksum) || !text("updatedAt", s.updated_at))
    return std::nullopt;
  // An absent member and a JSON null both leave project_kind empty. A value of another type, such
  // as a number, refuses the whole summary instead of being ignored.
  if (auto it = v.find("projectKind"); it != v.end()) {
    if (it->is_string()) s.project_kind = it->get<std::string>();
    else if (!it->is_null()) return std::nullopt;
  }
  return s;
}

Result<KsProjectSyncResult> project_sync_response(const Response& answer) {
  // 409 is handled before the success test because it can carry a usable result. Callers meet a
  // conflict in two forms: a result with status "conflict" and the service's current summary, or
  // the error kProjectConflict when that summary can't be read.
  if (answer.status == 409) {
    auto body = parse_strict(answer.body);
    if (!body || !body->is_object() || !body->contains("current")) return Error{kProjectConflict};
    // The checks above have to come first: operator[] on a mutable object adds a missing member,
    // and on a JSON string or number it throws.
    auto current = read_summary((*body)["current"]);
    if (!current) return Error{kProjectConflict};
    return KsProjectSyncResult{"conflict", std::move(*current)};
  }
  if (answer.success()) {
    auto body = parse_strict(answer.body);
    if (!body) return Error{err::kServer};
    auto summary = read_summary(*body);
    if (!summary) return Error{err::kServer};
    return KsProjectSyncResult{"synced", std::move(*summary)};
  }
  return Error{err_for(answer)};
}

// Works on bytes, not characters: "a/b" becomes "a%2Fb", and a two-byte "é" (C3 A9) becomes
// "%C3%A9". The loop variable is unsigned so that bytes from 0x80 up give a table index of 8 to 15
// and not a negative one. Dots are escaped too, so an id of ".." can't act as a path step.
std::string project_path_segment(std::string_view id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Uses send_api and looks at the status afterwards, since a 409 has to reach project_sync_response
// with its body. An error from sending is passed on unchanged.
static Result<KsProjectSyncResult> push(ApiRequest request) {
  auto answer = send_api(request);
  if (!answer) return Error{answer.error()};
  return project_sync_response(*answer);
}

// The id travels in the body here, so it isn't escaped as a path segment. The document goes in as
// one JSON string, not as nested JSON.
Result<KsProjectSyncResult> project_create(const std::string& id, const std::string& document,
                                           const std::string& device_id, const std::optional<std::string>& workspace) {
  ApiRequest r{Method::Post, "/projects"};
  r.workspace = workspace;
  r.timeout = kProjectPushTimeout;
  // nlohmann's objects keep their members in ascending key order.
  r.json({{"deviceId", device_id}, {"document", document}, {"id", id}});
  return push(std::move(r));
}

Result<KsProjectSyncResult> project_update(const std::string& id, std::int64_t base_revision,
                                           const std::string& document, const std::string& device_id,
                                           const std::optional<std::string>& workspace) {
  ApiRequest r{Method::Put, "/projects/" + project_path_segment(id)};
  r.workspace = workspace;
  r.timeout = kProjectPushTimeout;
  r.json({{"baseRevision", base_revision}, {"deviceId", device_id}, {"document", document}});
  return push(std::move(r));
}

Result<json> project_get(const std::string& id, const std::optional<std::string>& workspace) {
  ApiRequest r{Method::Get, "/projects/" + project_path_segment(id)};
  r.workspace = workspace;
  r.timeout = kProjectGetTimeout;
  auto answer = call_api(r);
  if (!answer) return Error{answer.error()};
  auto body = parse_strict(answer->body);
  if (!body) return Error{err::kServer};
  auto summary = read_summary(*body);
  // The iterator must come from the same body as the end it is compared with. A body that isn't an
  // object yields no summary, so the test below stops before it looks at the document.
  auto document = body->is_object() ? body->find("document") : body->end();
  if (!summary || document == body->end() || !document->is_string()) return Error{err::kServer};
  // Built anew from the checked summary, so other members of the answer are not passed on.
  json out = to_json(*summary);
  out["document"] = *document;
  return out;
}

Result<std::vector<KsProjectSummary>> project_list(const std::optional<std::string>& workspace) {
  ApiRequest r{Method::Get, "/projects"};
  r.workspace = workspace;
  r.timeout = kProjectListTimeout;
  auto answer = call_api(r);
  if (!answer) return Error{answer.error()};
  auto body = parse_strict(answer->body);
  if (!body || !body->is_object()) return Error{err::kServer};
  auto projects = body->find("projects");
  if (projects == body->end() || !projects->is_array()) return Error{err::kServer};
  // An empty "projects" array is a valid answer and gives an empty list; only a missing or
  // non-array member is an error.
  std::vector<KsProjectSummary> out;
  for (const auto& item : *projects) {
    auto summary = read_summary(item);
    if (!summary) return Error{err::kServer};  // one unreadable element spoils the list
    out.push_back(std::move(*summary));
  }
  return out;
}

}  // namespace pixmora::kestro
