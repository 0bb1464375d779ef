/*
 * Stores templates as projects on the remote service and reads them back through kestro's API
 * calls. A push derives a fixed remote id from the local one, rewrites the document around that id
 * and tries to create the project, then overwrites it if the id is already taken. Listing and
 * fetching run the other way: the answer is parsed strictly and filtered by kind and by the owner
 * tag inside the id. No state is kept between calls, and failures come back as error codes in the
 * Result.
 */
#include "workspace_sync/templates.hpp"

#include "diagnostics/text.hpp"
#include "kestro/api.hpp"
#include "kestro/errors.hpp"
#include "kestro/strict_json.hpp"
#include "kestro/tokens.hpp"
#include "workspace_sync/common.hpp"

namespace pixmora::workspace_sync {

using json = nlohmann::json;
using kestro::Error;
using kestro::Result;

static constexpr std::chrono::seconds kListTimeout{30};
// The longer limit is for calls that carry a whole document, in either direction.
static constexpr std::chrono::seconds kTemplateTimeout{120};
static constexpr std::size_t kMaxPages = 100;

// The same local id and tag give the same result each time, which is what lets a repeated push
// find its earlier project. Changing the hash prefix, the digit count or the layout would orphan
// the projects already stored.
std::string remote_template_id(std::string_view local_id, const std::optional<std::string>& owner_tag) {
  static const char* hex = "0123456789abcdef";
  std::string digest = kestro::sha256("pixmora-template:" + std::string(local_id));
  std::string h;
  for (std::size_t i = 0; i < 11; ++i) {
    // The cast keeps bytes of 0x80 and above from turning negative and indexing before the hex
    // table. A byte 0xAF becomes "af", so 11 bytes give 22 digits.
    auto b = static_cast<unsigned char>(digest[i]);
    h += hex[b >> 4];
    h += hex[b & 15];
  }
  if (owner_tag) return std::string(kPrivatePrefix) + *owner_tag + "-" + h;
  return "tpl-" + h;
}

// The kind is tested first, so a missing kind hides the project whatever its id is.
bool visible_template(const std::optional<std::string>& project_kind, std::string_view id,
                      const std::optional<std::string>& owner_tag) {
  if (project_kind != "template") return false;
  if (!id.starts_with(kPrivatePrefix)) return true;
  if (!owner_tag) return false;
  std::string_view rest = id.substr(kPrivatePrefix.size());
  // For "tplp-ab12-9f30" the rest is "ab12-9f30" and the part before the dash, "ab12", must equal
  // the tag. A tag that itself held a dash could not match. Without a dash the whole rest is
  // compared.
  return rest.substr(0, rest.find('-')) == *owner_tag;
}

json to_json(const KsTemplateSummary& s) {
  json out = kestro::to_json(s.project);
  out["private"] = s.is_private;
  return out;
}

json to_json(const TemplatePush& p) { return {{"remoteId", p.remote_id}, {"project", kestro::to_json(p.project)}}; }

// A body that is not strict JSON, or has no list in either accepted shape, fails the whole call. A
// single unreadable or foreign item is only skipped, so one bad project does not hide the others.
Result<std::vector<KsTemplateSummary>> templates_from(std::string_view body, const std::optional<std::string>& owner_tag) {
  // The strict reader refuses repeated members ("projects" twice) and trailing text.
  auto value = kestro::parse_strict(body);
  if (!value) return Error{kestro::err::kServer};
  const json* items = nullptr;
  if (value->is_array()) items = &*value;
  else if (value->is_object()) {
    auto it = value->find("projects");
    if (it != value->end() && it->is_array()) items = &*it;
  }
  if (!items) return Error{kestro::err::kServer};
  std::vector<KsTemplateSummary> out;
  for (const auto& item : *items) {
    auto summary = kestro::read_summary(item);
    if (!summary || !visible_template(summary->project_kind, summary->id, owner_tag)) continue;
    // Read before the summary is moved into the list on the next line, because the id goes with
    // it.
    bool is_private = summary->id.starts_with(kPrivatePrefix);
    out.push_back({std::move(*summary), is_private});
  }
  return out;
}

Result<std::string> workspace_template_document(std::string_view document, const std::string& remote_id,
                                                bool is_private) {
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // next test catches both cases.
  json doc = json::parse(document, nullptr, false);
  if (!doc.is_object()) return Error{kTemplateInvalid};
  auto pages = doc.find("pages");
  auto title = doc.find("title");
  auto v = doc.find("v");
  if (pages == doc.end() || !pages->is_array() || pages->empty() || pages->size() > kMaxPages) return Error{kTemplateInvalid};
  if (title == doc.end() || !title->is_string() || diagnostics::trim(title->get_ref<const std::string&>()).empty())
    return Error{kTemplateInvalid};
  // Only a plain unsigned 2 passes: the string "2", the fraction 2.0 and negative numbers are
  // refused.
  if (v == doc.end() || !v->is_number_unsigned() || v->get<std::uint64_t>() != 2) return Error{kTemplateInvalid};

  // Worked out before "kind" is overwritten below. A "document" gives "document", a "template"
  // whose "templateOf" is "image" gives "image", and a missing or unknown kind falls back to
  // "social".
  std::string template_of = "social";
  if (auto kind = doc.find("kind"); kind != doc.end() && kind->is_string()) {
    const auto& k = kind->get_ref<const std::string&>();
    if (k == "image" || k == "social" || k == "document" || k == "presentation") template_of = k;
    else if (k == "template") {
      auto of = doc.find("templateOf");
      if (of != doc.end() && of->is_string()) template_of = of->get<std::string>();
    }
  }
  // Members already under "template" survive; only "private" is replaced. A "template" that is not
  // an object is dropped for a fresh one.
  json meta = json::object();
  if (auto t = doc.find("template"); t != doc.end() && t->is_object()) meta = *t;
  meta["private"] = is_private;
  doc["id"] = remote_id;
  doc["kind"] = "template";
  doc["templateOf"] = template_of;
  doc["template"] = std::move(meta);
  doc.erase("social");
  // nlohmann's objects keep their members sorted by name, at every level.
  try {
    // dump throws on a string that is not valid UTF-8, and that must end as an error code like the
    // other refusals.
    return doc.dump();
  } catch (const json::exception&) {
    return Error{kTemplateInvalid};
  }
}

static kestro::ApiRequest request_for(kestro::Method method, std::string path,
                                      const std::optional<std::string>& workspace, std::chrono::seconds timeout) {
  kestro::ApiRequest r{method, std::move(path)};
  r.workspace = workspace;
  r.timeout = timeout;
  return r;
}

Result<std::vector<KsTemplateSummary>> list_templates(const std::optional<std::string>& workspace) {
  auto owner = kestro::owner_tag();
  auto answer = kestro::send_api(request_for(kestro::Method::Get, "/projects?kind=template", workspace, kListTimeout));
  if (!answer) return Error{answer.error()};
  auto [status, body] = read_answer(*answer);
  if (status < 200 || status >= 300) return Error{kestro::error_code(status, body)};
  return templates_from(body, owner);
}

// Returns the summary's members with the document added as a string. The owner is checked twice:
// by id before the request, and again on the answer, where the kind is known too. A project of
// another kind is therefore reported as missing.
Result<json> get_template(std::string_view raw_id, const std::optional<std::string>& workspace) {
  auto owner = kestro::owner_tag();
  auto id = safe_remote_id(raw_id);
  if (!id) return Error{kTemplateInvalid};
  // Another person's private template is not asked for at all.
  if (id->starts_with(kPrivatePrefix) && !visible_template("template", *id, owner)) return Error{kTemplateMissing};
  auto answer = kestro::send_api(request_for(kestro::Method::Get, "/projects/" + *id, workspace, kTemplateTimeout));
  if (!answer) return Error{answer.error()};
  auto [status, body] = read_answer(*answer);
  if (status == 404) return Error{kTemplateMissing};
  if (status < 200 || status >= 300) return Error{kestro::error_code(status, body)};
  auto value = kestro::parse_strict(body);
  if (!value) return Error{kestro::err::kServer};
  auto summary = kestro::read_summary(*value);
  // For a value that is not an object the iterator is set to end, so the test below refuses it
  // without a lookup.
  auto document = value->is_object() ? value->find("document") : value->end();
  if (!summary || document == value->end() || !document->is_string()) return Error{kestro::err::kServer};
  if (!visible_template(summary->project_kind, summary->id, owner)) return Error{kTemplateMissing};
  json out = kestro::to_json(*summary);
  out["document"] = *document;
  return out;
}

// Creates first and updates only on a conflict, so no earlier request is needed to learn whether
// the template exists.
Result<TemplatePush> push_template(const std::string& local_id, std::string_view document, const std::string& device_id,
                                   const std::string& workspace, bool is_private) {
  if (diagnostics::trim(workspace).empty() || diagnostics::trim(local_id).empty()) return Error{kTemplateInvalid};
  std::optional<std::string> owner;
  if (is_private) {
    if (kestro::workspace_role(workspace) != "owner") return Error{kTemplatePrivateWorkspace};
    owner = kestro::owner_tag();
    if (!owner) return Error{kestro::err::kSignedOut};
  }
  // The tag is empty for a shared push, so sharing a template and pushing it privately reach two
  // separate projects.
  std::string remote_id = remote_template_id(local_id, owner);
  auto doc = workspace_template_document(document, remote_id, is_private);
  if (!doc) return Error{doc.error()};
  const std::optional<std::string> ws = workspace;

  auto push = [&](kestro::ApiRequest r) -> Result<kestro::KsProjectSyncResult> {
    auto answer = kestro::send_api(r);
    if (!answer) return Error{answer.error()};
    return kestro::project_sync_response(*answer);
  };
  auto create = request_for(kestro::Method::Post, "/projects", ws, kTemplateTimeout);
  create.json({{"deviceId", device_id}, {"document", *doc}, {"id", remote_id}});
  auto result = push(std::move(create));
  if (!result) return Error{result.error()};
  if (result->status == "conflict") {
    // The id exists: overwrite it from the revision the service just reported.
    auto update = request_for(kestro::Method::Put, "/projects/" + remote_id, ws, kTemplateTimeout);
    update.json({{"baseRevision", result->project.revision}, {"deviceId", device_id}, {"document", *doc}});
    result = push(std::move(update));
    if (!result) return Error{result.error()};
    // The overwrite is tried once. A second conflict means the revision moved in between, and the
    // caller gets the error instead of a loop.
    if (result->status == "conflict") return Error{kestro::kProjectConflict};
  }
  return TemplatePush{remote_id, std::move(result->project)};
}

}  // namespace pixmora::workspace_sync
