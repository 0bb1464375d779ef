// The fake's workspace library: brand kits with revisions.
#include "fake_kestro.hpp"
#include "fake_support.hpp"

namespace pixmora::fake {

using json = nlohmann::json;

// The handler reads the {} segment as req.params.at(0). The /__fake paths go in without api(), and
// their handlers skip refuse_caller, so a test can reach them without a caller's credentials.
void FakeKestro::register_workspace_routes() {
  route("GET", api("/brand-kits"), [this](const HttpRequest& r) { return kit_list(r); });
  route("POST", api("/brand-kits"), [this](const HttpRequest& r) { return kit_create(r); });
  route("PUT", api("/brand-kits/{}"), [this](const HttpRequest& r) { return kit_update(r); });
  route("DELETE", api("/brand-kits/{}"), [this](const HttpRequest& r) { return kit_delete(r); });
  route("POST", "/__fake/brand-kit", [this](const HttpRequest& r) { return control_brand_kit(r); });
  route("GET", "/__fake/brand-kits", [this](const HttpRequest& r) { return control_brand_kits(r); });
}

// --- brand kits ----------------------------------------------------------------------

static json* find_kit(std::vector<json>& kits, const std::string& id) {
  for (auto& k : kits)
    if (k["id"] == id) return &k;
  return nullptr;
}

// The kit's stored members from a body, keeping what the body does not name.
static void take_members(json& kit, const json& body) {
  // A named member is replaced whole, not merged: a body with a one-colour palette leaves one
  // colour. Since id, revision and is_default are not in this list, a body cannot overwrite them
  // here.
  for (const char* key : {"name", "palette", "fonts", "logos"})
    if (body.contains(key)) kit[key] = body[key];
}

// The caller must hold mutex_. With replace set, a known string id updates that kit; an unknown
// one creates a kit under that id. Without a string id, counter_ supplies one, such as kit-1.
json FakeKestro::store_kit_locked(const std::string& workspace, json body, bool replace) {
  auto& kits = kits_[workspace];
  json* kit = nullptr;
  if (replace && body.contains("id") && body["id"].is_string()) kit = find_kit(kits, body["id"]);
  if (!kit) {
    std::string id = body.contains("id") && body["id"].is_string() ? body["id"].get<std::string>()
                                                                    : "kit-" + std::to_string(++counter_);
    kits.push_back({{"id", id},
                    {"name", ""},
                    {"palette", json::array()},
                    {"fonts", {{"heading", nullptr}, {"body", nullptr}}},
                    {"logos", json::array()},
                    {"revision", 0},
                    {"is_default", kits.empty()}});
    // The push may have moved the vector's storage, so the pointer is taken afterwards.
    kit = &kits.back();
  }
  take_members(*kit, body);
  (*kit)["revision"] = (*kit)["revision"].get<std::int64_t>() + 1;
  (*kit)["updated_at"] = timestamp(now());
  return *kit;
}

json FakeKestro::put_brand_kit(const std::string& workspace, json kit) {
  std::lock_guard lock(mutex_);
  return store_kit_locked(workspace, std::move(kit), true);
}

// Uses find rather than operator[], which would insert and cannot be called in a const method. An
// unknown workspace gives an empty array.
json FakeKestro::brand_kits(const std::string& workspace) const {
  std::lock_guard lock(mutex_);
  auto it = kits_.find(workspace);
  return it == kits_.end() ? json::array() : json(it->second);
}

HttpResponse FakeKestro::kit_list(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  return HttpResponse::json(200, {{"kits", brand_kits(caller.workspace)}});
}

static bool valid_kit_body(const json& b) {
  return b.is_object() && b.contains("name") && b["name"].is_string() && !b["name"].get<std::string>().empty();
}

HttpResponse FakeKestro::kit_create(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  // With exceptions off, malformed JSON yields a discarded value, which fails is_object and ends
  // in the 422.
  json b = json::parse(req.body, nullptr, false);
  if (!valid_kit_body(b)) return HttpResponse::json(422, {{"error", "invalid_kit"}});
  // Dropping the client's id makes the store generate one.
  b.erase("id");
  std::lock_guard lock(mutex_);
  return HttpResponse::json(201, {{"kit", store_kit_locked(caller.workspace, std::move(b), false)}});
}

HttpResponse FakeKestro::kit_update(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  json b = json::parse(req.body, nullptr, false);
  if (!valid_kit_body(b) || !b.contains("expected_revision") || !b["expected_revision"].is_number_integer())
    return HttpResponse::json(422, {{"error", "invalid_kit"}});
  // Held from the revision check through the store, so no other write can slip between them.
  std::lock_guard lock(mutex_);
  json* kit = find_kit(kits_[caller.workspace], req.params.at(0));
  if (!kit) return HttpResponse::json(404, {{"error", "not_found"}});
  // If the stored revision is 3 and the client sends 2, it gets 409 with the current kit and
  // nothing changes.
  if ((*kit)["revision"] != b["expected_revision"])
    return HttpResponse::json(409, {{"error", "revision_conflict"}, {"current", *kit}});
  // The path decides the id, so a different one in the body cannot redirect the update.
  b["id"] = req.params.at(0);
  b.erase("expected_revision");
  return HttpResponse::json(200, {{"kit", store_kit_locked(caller.workspace, std::move(b), true)}});
}

HttpResponse FakeKestro::kit_delete(const HttpRequest& req) {
  Caller caller;
  if (auto refused = refuse_caller(req, caller)) return *refused;
  auto query = req.query_params();
  std::lock_guard lock(mutex_);
  auto& kits = kits_[caller.workspace];
  json* kit = find_kit(kits, req.params.at(0));
  if (!kit) return HttpResponse::json(404, {{"error", "not_found"}});
  // The query value is text, so the revision is compared in its printed form: 3 matches "3" but
  // not "03". Without the parameter the delete is unconditional.
  if (auto it = query.find("expected_revision"); it != query.end() && (*kit)["revision"].dump() != it->second)
    return HttpResponse::json(409, {{"error", "revision_conflict"}, {"current", *kit}});
  // Matching by address removes just the kit found above.
  std::erase_if(kits, [&](const json& k) { return &k == kit; });
  return HttpResponse::text(204, "");
}

// {"workspace", "kit"}: a kit stored as another device would; answers the kit.
HttpResponse FakeKestro::control_brand_kit(const HttpRequest& req) {
  json b = json::parse(req.body, nullptr, false);
  if (!b.is_object() || !b.contains("kit") || !b["kit"].is_object())
    return HttpResponse::json(400, {{"error", "invalid_request"}});
  // No revision is expected here, so storing over a kit at revision 1 makes it 2, and a client
  // still sending 1 then gets the 409.
  return HttpResponse::json(200, put_brand_kit(b.value("workspace", "ws-1"), b["kit"]));
}

HttpResponse FakeKestro::control_brand_kits(const HttpRequest& req) {
  auto query = req.query_params();
  auto it = query.find("workspace");
  return HttpResponse::json(200, brand_kits(it == query.end() ? "ws-1" : it->second));
}

}  // namespace pixmora::fake
