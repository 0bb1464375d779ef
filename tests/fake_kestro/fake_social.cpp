// The fake's social part: channel accounts, capabilities, best times and
// recent media; caption suggestions; drafts with their client hand-off ids,
// approval and return; delivery that moves on with the fake's clock; insights.
// Rights are the service's: only an owner or admin approves or delivers.
#include <cstdio>
#include <ctime>

#include "fake_kestro.hpp"
#include "fake_support.hpp"

namespace pixmora::fake {

using json = nlohmann::json;

// Besides guarding approval and delivery, this picks the first status of a new draft in
// draft_create: a caller with another role, or an empty one, starts in "review" instead of
// "draft".
static bool may_publish(const std::string& role) { return role == "owner" || role == "admin"; }

// The answer is {"error": code}. The code matters as much as the status, because several refusals
// share 409 and differ only in it, such as "content_changed" and "draft_locked".
static HttpResponse refusal(int status, std::string_view code) {
  return HttpResponse::json(status, {{"error", std::string(code)}});
}

// "2026-12-19T10:00:00Z", with or without a fraction of a second.
static std::optional<std::int64_t> parse_time(const json& value) {
  // A missing field reaches this function as JSON null from the callers' value(..., json()), so it
  // ends here as "no time" and needs no check of its own.
  if (!value.is_string()) return std::nullopt;
  std::tm tm{};
  int consumed = 0;
  const std::string& s = value.get_ref<const std::string&>();
  // %n stores how many characters were read but does not count as a conversion, so a full match
  // returns 6. For "2026-12-19T10:00:00Z" consumed is 19 and "Z" is left over.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6)
    return std::nullopt;
  std::string_view rest = std::string_view(s).substr(static_cast<std::size_t>(consumed));
  // The fraction is skipped, not rounded: "10:00:00.900Z" gives the same second as "10:00:00Z".
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  }
  // Only UTC written as "Z" is accepted. An offset such as "+01:00", or text after the "Z", makes
  // the whole value invalid.
  if (rest != "Z") return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so 2026-12 becomes tm_year 126 and tm_mon
  // 11. timegm then reads the fields as UTC, whatever time zone the machine is set to.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&tm));
}

// The shape must keep to what knows_account reads: the lists "instagram" and "channels", whose
// entries are objects with an "id". json::array is spelled out so that a list with a single entry
// is an array however the nested braces would otherwise be read.
static json default_accounts() {
  return {{"instagram", json::array({{{"id", std::string(FakeKestro::kAccountId)},
                                      {"is_active", true},
                                      {"publish_engine", "meta-direct"},
                                      {"ig_user_id", "17841400000000001"},
                                      {"ig_username", "studio.lind"},
                                      {"display_name", "Studio Lind"}}})},
          {"channels", json::array({{{"id", "b2c3d4e5-0000-4000-8000-000000000002"},
                                     {"provider", "tiktok"},
                                     {"is_active", true},
                                     {"username", "studiolind"}}})},
          {"providers", {{"tiktok", {{"direct_post_enabled", true}}}}}};
}

// The content a reviewer or an editor saw, as the page describes it.
static json content_of(const json& record) {
  // The record is const, so operator[] cannot add a missing key and all four must exist.
  // add_social_draft_locked fills them for each draft before it is stored.
  return {{"title", record["title"]},
          {"caption", record["caption"]},
          {"format", record["format"]},
          {"media_urls", record["media_urls"]}};
}

// An "expected_content" that is given must still describe the draft.
static bool content_matches(const json& expected, const json& record) {
  // Without an object to compare, everything matches. Handlers that insist on expected_content
  // have to check for it themselves, as draft_patch does.
  if (!expected.is_object()) return true;
  json now = content_of(record);
  // Only keys that content_of also returns are compared, and exactly. {"title": "A"} checks the
  // title alone, and an unknown key such as "note" is ignored rather than treated as a difference.
  for (const auto& [key, value] : expected.items())
    if (now.contains(key) && now[key] != value) return false;
  return true;
}

// Each "{}" in a path becomes one entry of request.params, in order. The handlers index them by
// position: params[0] is the account or draft id, and params[1] is the action of delivery_change.
// Changing a pattern means changing those indexes too.
void FakeKestro::register_social_routes() {
  social_accounts_ = default_accounts();
  route("GET", api("/social/accounts"), [this](const HttpRequest& r) { return social_accounts_read(r); });
  route("GET", api("/social/accounts/{}/capabilities"), [this](const HttpRequest& r) { return social_capabilities(r); });
  route("GET", api("/social/accounts/{}/recent-media"), [this](const HttpRequest& r) { return recent_media(r); });
  route("GET", api("/social/best-times"), [this](const HttpRequest& r) { return best_times(r); });
  route("POST", api("/social/caption-suggestions"), [this](const HttpRequest& r) { return caption_suggestion(r); });
  route("GET", api("/social-drafts"), [this](const HttpRequest& r) { return drafts_list(r); });
  route("POST", api("/social-drafts"), [this](const HttpRequest& r) { return draft_create(r); });
  route("GET", api("/social-drafts/handoffs/{}"), [this](const HttpRequest& r) { return handoff_lookup(r); });
  route("PATCH", api("/social-drafts/{}"), [this](const HttpRequest& r) { return draft_patch(r); });
  // Approve and reject share one handler, because the role, body and content checks are the same
  // and only the allowed statuses and the change differ.
  route("POST", api("/social-drafts/{}/approve"), [this](const HttpRequest& r) { return draft_decision(r, true); });
  route("POST", api("/social-drafts/{}/reject"), [this](const HttpRequest& r) { return draft_decision(r, false); });
  route("GET", api("/social-drafts/{}/delivery"), [this](const HttpRequest& r) { return delivery_read(r); });
  route("POST", api("/social-drafts/{}/delivery"), [this](const HttpRequest& r) { return delivery_request(r); });
  route("POST", api("/social-drafts/{}/delivery/{}"), [this](const HttpRequest& r) { return delivery_change(r); });
  route("GET", api("/social-drafts/{}/insights"), [this](const HttpRequest& r) { return insights_read(r); });
  route("POST", "/__fake/social/delivery", [this](const HttpRequest& r) { return control_social_delivery(r); });
  route("GET", "/__fake/social/drafts", [this](const HttpRequest& r) { return control_social_drafts(r); });
  route("POST", "/__fake/social/instant", [this](const HttpRequest& r) { return control_social_instant(r); });
  route("POST", "/__fake/social/draft", [this](const HttpRequest& r) { return control_social_draft(r); });
  route("POST", "/__fake/role", [this](const HttpRequest& r) { return control_role(r); });
}

// --- switches and views ---

void FakeKestro::set_social_accounts(json answer) {
  std::lock_guard lock(mutex_);
  social_accounts_ = std::move(answer);
}

// An empty optional removes the header from later answers, while a value makes with_ai_access add
// it.
void FakeKestro::set_social_ai_access(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  social_ai_access_ = std::move(value);
}

std::string FakeKestro::add_social_draft(const std::string& workspace, json fields) {
  std::lock_guard lock(mutex_);
  return add_social_draft_locked(workspace, std::move(fields));
}

// The caller must hold mutex_. It is a plain std::mutex, so locking it again here would hang
// draft_create, which already holds it; add_social_draft is the entry for callers without the
// lock.
std::string FakeKestro::add_social_draft_locked(const std::string& workspace, json fields) {
  char id[40];
  // The counter fills the last twelve digits, so the first value gives ...-000000000001. The id
  // has 36 characters plus the terminator and fits the buffer, and the post links are cut from its
  // last six characters.
  std::snprintf(id, sizeof id, "d0c5d0c5-0000-4000-8000-%012llu", static_cast<unsigned long long>(++counter_));
  std::string stamp = timestamp(now());
  SocialDraft d;
  d.workspace = workspace;
  // Each key gets a default here because later code reads several of them without asking whether
  // they exist, such as "targets" in delivery_state and the content fields in content_of.
  d.record = {{"id", id},
              {"client_handoff_id", nullptr},
              {"status", "draft"},
              {"delivery_state", "draft"},
              {"title", ""},
              {"caption", ""},
              {"format", nullptr},
              {"media_ids", json::array()},
              {"media_urls", json::array()},
              {"urls", json::array()},
              {"cover_media_id", nullptr},
              {"alt_text", nullptr},
              {"first_comment", nullptr},
              {"collaborators", json::array()},
              {"share_to_feed", nullptr},
              {"account_id", nullptr},
              {"project_id", nullptr},
              {"project_revision", nullptr},
              {"scheduled_at", nullptr},
              {"published_at", nullptr},
              {"updated_at", stamp},
              {"handed_over_at", stamp},
              {"reject_reason", nullptr},
              {"post_url", nullptr},
              {"error", nullptr},
              {"error_msg", nullptr},
              {"targets", json::array()}};
  // Given fields replace the defaults, and keys without a default are stored as well. This is how
  // draft_create sets the status and the hand-off id.
  for (auto& [key, value] : fields.items()) d.record[key] = value;
  // "urls" mirrors "media_urls", so a "urls" value given in the fields is overwritten whenever
  // media_urls is an array, the empty default included.
  if (d.record["media_urls"].is_array()) d.record["urls"] = d.record["media_urls"];
  d.delivery_since = now();
  social_drafts_[id] = std::move(d);
  // The order of creation is kept apart from the lookup by id. social_drafts walks it backwards to
  // list the newest draft first.
  social_order_.push_back(id);
  return id;
}

// Gives JSON null for an unknown or deleted draft. The delivery is moved on in a copy, so looking
// from a test shows the state as of now without changing what is stored.
json FakeKestro::social_draft(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = social_drafts_.find(id);
  if (it == social_drafts_.end() || it->second.deleted) return nullptr;
  SocialDraft copy = it->second;
  advance_delivery(copy);
  return copy.record;
}

std::vector<json> FakeKestro::social_drafts(const std::string& workspace) const {
  std::lock_guard lock(mutex_);
  std::vector<json> out;
  for (auto it = social_order_.rbegin(); it != social_order_.rend(); ++it) {
    // A copy again, for the same reason as in social_draft. at() relies on each id in
    // social_order_ having an entry in social_drafts_; deleting only sets a mark and keeps both.
    SocialDraft d = social_drafts_.at(*it);
    if (d.deleted || d.workspace != workspace) continue;
    advance_delivery(d);
    out.push_back(d.record);
  }
  return out;
}

// The draft is marked, not erased, so its hand-off id stays known: handoff_lookup can answer 410
// instead of 404, and draft_create can refuse to use the id again.
void FakeKestro::delete_social_draft(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto it = social_drafts_.find(id); it != social_drafts_.end()) it->second.deleted = true;
}

// Forces a delivery state from outside and brings the targets and error fields into line with it.
// An unknown id is silently ignored.
void FakeKestro::set_delivery(const std::string& id, const std::string& status, const std::string& error_msg) {
  std::lock_guard lock(mutex_);
  auto it = social_drafts_.find(id);
  if (it == social_drafts_.end()) return;
  json& r = it->second.record;
  r["status"] = status;
  // The steps count from this moment. A draft forced to "queued" still moves on by itself one step
  // later, while "failed" and "published" stay, since advance_delivery has no step that leaves
  // them.
  it->second.delivery_since = now();
  // Targets know fewer states than the post: whatever is neither published nor failed, for example
  // "queued" or "scheduling", shows as "processing".
  std::string target_status = status == "published" ? "published" : status == "failed" ? "failed" : "processing";
  if (r["targets"].empty())
    r["targets"] = json::array({{{"id", "t-1"}, {"provider", "instagram"}, {"account_id", r["account_id"]}}});
  for (auto& t : r["targets"]) {
    t["status"] = target_status;
    // Wrapping both branches in json gives the conditional one type and yields a real JSON null.
    // Writing null in the other cases also clears the error of an earlier failure.
    t["error"] = status == "failed" ? json("delivery_failed") : json(nullptr);
    t["error_message"] = status == "failed" ? json(error_msg) : json(nullptr);
    t["error_code"] = status == "failed" ? json("delivery_failed") : json(nullptr);
  }
  r["error_msg"] = status == "failed" ? json(error_msg) : json(nullptr);
  if (status == "published") {
    r["published_at"] = timestamp(now());
    r["post_url"] = "https://www.instagram.com/p/" + id.substr(id.size() - 6) + "/";
    for (auto& t : r["targets"]) t["post_url"] = r["post_url"];
  }
}

void FakeKestro::set_insights(const std::string& id, json answer) {
  std::lock_guard lock(mutex_);
  if (auto it = social_drafts_.find(id); it != social_drafts_.end()) it->second.insights = std::move(answer);
}

// Counts creation requests per hand-off id, repeats included, so a test can see that a client sent
// the same draft twice although only one was stored. An id never sent counts as 0.
int FakeKestro::draft_posts(const std::string& client_handoff_id) const {
  std::lock_guard lock(mutex_);
  auto it = draft_posts_.find(client_handoff_id);
  return it == draft_posts_.end() ? 0 : it->second;
}

int FakeKestro::delivery_posts() const {
  std::lock_guard lock(mutex_);
  return delivery_posts_;
}

// --- the delivery's own time ---

// queued → scheduling → published, a step every kDeliveryStepSeconds; a
// scheduled post starts at its time. Called with the lock held.
void FakeKestro::advance_delivery(SocialDraft& d) const {
  json& r = d.record;
  std::int64_t t = now();
  // Takes the moment the step was due, not the moment of reading, so published_at is the same
  // however late somebody looks.
  auto publish = [&](std::int64_t at) {
    r["status"] = "published";
    r["published_at"] = timestamp(at);
    // The id is 36 characters long, so substr(30) leaves its last six. set_delivery builds the
    // same link by counting from the end.
    r["post_url"] = "https://www.instagram.com/p/" + r["id"].get<std::string>().substr(30) + "/";
    for (auto& target : r["targets"]) {
      target["status"] = "published";
      target["post_url"] = r["post_url"];
    }
  };
  std::string status = r.value("status", "");
  if (status == "scheduled") {
    // The time is parsed from the record on each call, which is why rescheduling only has to
    // replace "scheduled_at". A value that cannot be parsed leaves the post scheduled.
    auto at = parse_time(r["scheduled_at"]);
    if (!at || t < *at) return;
    r["status"] = status = "scheduling";
    // Counting from the scheduled time skips "queued": a post due at 1000 is published at 1000
    // plus one step, where an immediate one takes two steps from its request.
    d.delivery_since = *at;
  }
  if (status == "queued" && t >= d.delivery_since + kDeliveryStepSeconds) {
    r["status"] = status = "scheduling";
    // Moves on by exactly one step instead of to the current time, so a late read does not push
    // the publication back.
    d.delivery_since += kDeliveryStepSeconds;
  }
  if (status == "scheduling" && t >= d.delivery_since + kDeliveryStepSeconds)
    publish(d.delivery_since + kDeliveryStepSeconds);
}

// Call it with mutex_ held and use the pointer only while the lock lasts, since it points into
// social_drafts_. Unlike social_draft it moves the stored draft on, so handlers check an
// up-to-date status. A draft of another workspace gives nullptr, just like an unknown one.
FakeKestro::SocialDraft* FakeKestro::live_draft(const std::string& workspace, const std::string& id) {
  auto it = social_drafts_.find(id);
  if (it == social_drafts_.end() || it->second.deleted || it->second.workspace != workspace) return nullptr;
  advance_delivery(it->second);
  return &it->second;
}

// Reads social_ai_access_ without locking, so the caller must hold mutex_. Without a value the
// response passes through unchanged.
HttpResponse FakeKestro::with_ai_access(HttpResponse response) const {
  if (social_ai_access_) response.headers.emplace_back("x-quarn-social-ai-access", *social_ai_access_);
  return response;
}

// --- accounts ---

HttpResponse FakeKestro::social_accounts_read(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  std::lock_guard lock(mutex_);
  return HttpResponse::json(200, social_accounts_);
}

static bool knows_account(const json& accounts, const std::string& id) {
  // set_social_accounts may store an answer of any shape, so lists that are missing or not arrays,
  // and entries that are not objects, are passed over instead of raising an error.
  for (const char* list : {"instagram", "channels"})
    if (accounts.contains(list) && accounts[list].is_array())
      for (const auto& a : accounts[list])
        if (a.is_object() && a.value("id", "") == id) return true;
  return false;
}

HttpResponse FakeKestro::social_capabilities(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  std::lock_guard lock(mutex_);
  if (!knows_account(social_accounts_, request.params[0])) return refusal(404, "unknown_account");
  return HttpResponse::json(200, {{"creator_nickname", "Studio Lind"},
                                  {"creator_username", "studiolind"},
                                  {"privacy_level_options", json::array({"PUBLIC_TO_EVERYONE", "SELF_ONLY"})},
                                  {"max_video_post_duration_sec", 600},
                                  {"comment_disabled", false},
                                  {"duet_disabled", false},
                                  {"stitch_disabled", true}});
}

HttpResponse FakeKestro::best_times(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  // The map is a temporary, and auto copies the string out of it; a reference would dangle after
  // this line. A missing parameter becomes an empty id.
  auto account = request.query_params()["account_id"];
  std::lock_guard lock(mutex_);
  if (!knows_account(social_accounts_, account)) return refusal(404, "unknown_account");
  json suggestions = json::array({{{"dow", 2}, {"hour", 18}, {"score", 0.92}, {"sample", 14}},
                                  {{"dow", 4}, {"hour", 12}, {"score", 0.81}, {"sample", 11}},
                                  {{"dow", 0}, {"hour", 10}, {"score", 0.64}, {"sample", 9}}});
  return with_ai_access(HttpResponse::json(
      200, {{"suggestions", suggestions}, {"timezone", "Europe/Stockholm"}, {"totalPosts", 34}}));
}

HttpResponse FakeKestro::recent_media(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  auto query = request.query_params();
  // atoi gives 0 for a missing or non-numeric limit, so the range check below refuses those as
  // well: the parameter is required.
  int limit = std::atoi(query["limit"].c_str());
  if (limit < 1 || limit > 50) return refusal(400, "invalid_limit");
  std::lock_guard lock(mutex_);
  if (!knows_account(social_accounts_, request.params[0])) return refusal(404, "unknown_account");
  // The items depend only on their index and the clock. With limit 3 the ids end in 100, 101 and
  // 102, the types are VIDEO, IMAGE, IMAGE, and the times lie one, two and three days back.
  json items = json::array();
  for (int i = 0; i < limit; ++i)
    items.push_back({{"id", "1790000000000" + std::to_string(100 + i)},
                     {"media_type", i % 3 == 0 ? "VIDEO" : "IMAGE"},
                     {"permalink", "https://www.instagram.com/p/recent" + std::to_string(i) + "/"},
                     {"timestamp", timestamp(now() - 86400 * (i + 1))},
                     {"like_count", 40 - i},
                     {"comments_count", i % 5}});
  return with_ai_access(HttpResponse::json(200, {{"items", items}}));
}

HttpResponse FakeKestro::caption_suggestion(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  // With exceptions switched off, a broken body becomes a discarded value that is not an object,
  // so the next line answers 400. The other handlers that read a body rely on the same behaviour.
  auto body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return refusal(400, "invalid_request");
  // "topic" wins over "draft", and "the post" stands in when both are missing: {"draft": "Spring"}
  // gives the caption "All about Spring."
  std::string topic = body.value("topic", body.value("draft", "the post"));
  return HttpResponse::json(200, {{"caption", "All about " + topic + "."},
                                  {"hashtags", json::array({"studio", "design"})},
                                  {"first_comment", nullptr}});
}

// --- drafts ---

// The cursor of the next page is "page:" and an offset into the list.
HttpResponse FakeKestro::drafts_list(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  auto query = request.query_params();
  int limit = std::atoi(query["limit"].c_str());
  if (limit < 1 || limit > 100) return refusal(400, "invalid_limit");
  std::size_t offset = 0;
  if (query.count("cursor")) {
    const std::string& cursor = query["cursor"];
    if (!cursor.starts_with("page:")) return refusal(400, "invalid_cursor");
    // Skips the five characters of "page:". A negative number turns into a huge unsigned offset,
    // which the size check below refuses.
    offset = static_cast<std::size_t>(std::atoll(cursor.c_str() + 5));
  }
  // social_drafts takes mutex_ itself, so this handler must not hold it. The list is built anew
  // for each page, newest first, so a draft created between two calls shifts the offsets and the
  // last entry of the previous page appears again.
  auto all = social_drafts(caller.workspace);
  // An offset equal to the size is still valid and gives an empty page with no next cursor.
  if (offset > all.size()) return refusal(400, "invalid_cursor");
  json page = json::array();
  for (std::size_t i = offset; i < all.size() && page.size() < static_cast<std::size_t>(limit); ++i)
    page.push_back(all[i]);
  // With five drafts and limit 2, the cursors are "page:2", then "page:4", and then null, because
  // 5 is no longer below the size.
  std::size_t next = offset + page.size();
  return HttpResponse::json(
      200, {{"drafts", page}, {"next_cursor", next < all.size() ? json("page:" + std::to_string(next)) : json()}});
}

HttpResponse FakeKestro::handoff_lookup(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  // The id comes form-encoded ("+" for a space).
  std::string raw = request.path.substr(request.path.rfind('/') + 1);
  std::string handoff = decode_component(raw, true);
  std::lock_guard lock(mutex_);
  bool deleted = false;
  for (const auto& id : social_order_) {
    auto& d = social_drafts_.at(id);
    if (d.workspace != caller.workspace || d.record["client_handoff_id"] != handoff) continue;
    // The search goes on after a deleted match, because a live draft with the same hand-off id
    // takes precedence. 410 is given only if deleted ones were all that was found.
    if (d.deleted) {
      deleted = true;
      continue;
    }
    return HttpResponse::json(200, {{"id", d.record["id"]}, {"urls", d.record["urls"]}});
  }
  return deleted ? refusal(410, "handoff_deleted") : refusal(404, "handoff_not_found");
}

HttpResponse FakeKestro::draft_create(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  auto body = json::parse(request.body, nullptr, false);
  // operator[] adds a null for a missing key, which then fails is_string. The is_object test has
  // to come first, because indexing a value that is neither object nor null with a key throws.
  if (!body.is_object() || !body["title"].is_string() || !body["caption"].is_string() ||
      !body.value("media_urls", json()).is_array() || body["media_urls"].empty())
    return refusal(400, "invalid_request");
  std::string handoff = body.value("client_handoff_id", "");
  std::lock_guard lock(mutex_);
  // Counted before the search for an existing draft, so a repeated request raises the number to 2
  // even though it creates nothing.
  if (!handoff.empty()) ++draft_posts_[handoff];
  // With handoff_unique on, sending the same hand-off again returns the stored draft with 200
  // instead of a second one with 201. Fields that differ in the repeat are not taken over.
  if (!handoff.empty() && handoff_unique) {
    for (const auto& id : social_order_) {
      auto& d = social_drafts_.at(id);
      if (d.workspace != caller.workspace || d.record["client_handoff_id"] != handoff) continue;
      if (d.deleted) return refusal(409, "handoff_deleted");
      return HttpResponse::json(200, d.record);
    }
  }
  json fields = body;
  if (!fields.contains("media_ids")) fields["media_ids"] = json::array();
  // Set after the body was copied, so the role decides the status and a "status" sent by the
  // client has no effect.
  fields["status"] = may_publish(caller.role) ? "draft" : "review";
  std::string id = add_social_draft_locked(caller.workspace, fields);
  return HttpResponse::json(201, social_drafts_.at(id).record);
}

HttpResponse FakeKestro::draft_patch(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  auto body = json::parse(request.body, nullptr, false);
  // Here expected_content must be an object; approval only asks for the key, and a delivery
  // request may leave it out.
  if (!body.is_object() || !body.value("expected_content", json()).is_object()) return refusal(400, "invalid_request");
  std::lock_guard lock(mutex_);
  SocialDraft* d = live_draft(caller.workspace, request.params[0]);
  if (!d) return refusal(404, "not_found");
  std::string status = d->record.value("status", "");
  // live_draft has just moved the delivery on, so a scheduled post whose time has come counts as
  // locked. One still waiting can be edited and stays scheduled.
  if (status == "published" || status == "queued" || status == "scheduling") return refusal(409, "draft_locked");
  if (!content_matches(body["expected_content"], d->record)) return refusal(409, "content_changed");
  bool changed = false;
  // Only these keys can be changed; others in the body are ignored, and a body with none of them
  // is refused. The checks that depend on the draft come before the first write, so a refused
  // request leaves its content as it was.
  for (const char* key : {"title", "caption", "media_ids", "user_tags", "alt_text", "share_to_feed", "first_comment",
                          "collaborators", "cover_media_id"}) {
    if (!body.contains(key)) continue;
    d->record[key] = body[key];
    changed = true;
  }
  if (!changed) return refusal(400, "nothing_to_change");
  d->record["updated_at"] = timestamp(now());
  return HttpResponse::json(200, d->record);
}

HttpResponse FakeKestro::draft_decision(const HttpRequest& request, bool approve) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  // The role is checked before the body and the draft, so a caller without the right gets 403 even
  // for a draft that does not exist.
  if (!may_publish(caller.role)) return refusal(403, "approval_required");
  auto body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("expected_content")) return refusal(400, "invalid_expected_content");
  std::lock_guard lock(mutex_);
  SocialDraft* d = live_draft(caller.workspace, request.params[0]);
  if (!d) return refusal(404, "not_found");
  if (!content_matches(body["expected_content"], d->record)) return refusal(409, "content_changed");
  std::string status = d->record.value("status", "");
  if (approve) {
    if (status == "approved") return refusal(409, "already_approved");
    // A returned draft can be approved directly, and an approved one can still be returned below.
    // Posts that are scheduled, under way, published or failed accept neither.
    if (status != "draft" && status != "review" && status != "rejected") return refusal(409, "draft_locked");
    d->record["status"] = "approved";
  } else {
    // A return needs a non-empty note, and this is tested before the status: a missing note on a
    // locked draft gives 400, not 409.
    if (!body["reason"].is_string() || body["reason"].get<std::string>().empty())
      return refusal(400, "return_note_missing");
    if (status != "review" && status != "draft" && status != "approved") return refusal(409, "draft_locked");
    d->record["status"] = "rejected";
    d->record["reject_reason"] = body["reason"];
  }
  d->record["updated_at"] = timestamp(now());
  return HttpResponse::json(200, d->record);
}

// --- delivery ---

static json delivery_state(const json& record) {
  // Splits one stored record into the two parts the delivery answers have: "post" with everything
  // except the targets, and "targets" beside it.
  json post = record;
  post.erase("targets");
  return {{"post", post}, {"targets", record["targets"]}};
}

HttpResponse FakeKestro::delivery_read(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  std::lock_guard lock(mutex_);
  SocialDraft* d = live_draft(caller.workspace, request.params[0]);
  if (!d) return refusal(404, "not_found");
  return HttpResponse::json(200, delivery_state(d->record));
}

HttpResponse FakeKestro::delivery_request(const HttpRequest& request) {
  {
    // Counts each request that reaches this handler, including those refused below. The lock has
    // its own block because mutex_ is taken again further down, which would hang if it were still
    // held.
    std::lock_guard lock(mutex_);
    ++delivery_posts_;
  }
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  if (!may_publish(caller.role)) return refusal(403, "approval_required");
  auto body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return refusal(400, "invalid_request");
  std::string action = body.value("action", "");
  // The comparison is with the JSON value true, so a missing "confirmed", the string "true" or the
  // number 1 is refused.
  if ((action != "publish" && action != "schedule") || body.value("confirmed", json()) != true)
    return refusal(400, "invalid_request");
  std::lock_guard lock(mutex_);
  SocialDraft* d = live_draft(caller.workspace, request.params[0]);
  if (!d) return refusal(404, "not_found");
  json& r = d->record;
  std::string status = r.value("status", "");
  if (status == "published") return refusal(409, "already_published");
  if (status == "queued" || status == "scheduling") return refusal(409, "delivery_in_progress");
  // "draft", "approved", "scheduled" and "failed" get past these checks. An owner or admin can
  // therefore publish without a separate approval, move a scheduled post to now, or try a failed
  // one again.
  if (status == "review" || status == "rejected") return refusal(409, "delivery_locked");
  if (!content_matches(body.value("expected_content", json()), r)) return refusal(409, "content_changed");
  if (action == "schedule") {
    auto at = parse_time(body.value("scheduled_at", json()));
    if (!at) return refusal(400, "invalid_request");
    // A time equal to the current second already counts as past. The client's own string is stored
    // unchanged and parsed again by advance_delivery.
    if (*at <= now()) return refusal(400, "past_schedule");
    r["status"] = "scheduled";
    r["scheduled_at"] = body["scheduled_at"];
  } else {
    r["status"] = "queued";
  }
  // Must happen before the targets are built, because the default target below takes its account
  // from the record.
  if (body.contains("account_id")) r["account_id"] = body["account_id"];
  json targets = json::array();
  const json requested = body.value("targets", json::array());
  // Targets are numbered from "t-1" in the order given. An entry that is not an object still
  // yields one, for "instagram" with a null account; without a list there is a single Instagram
  // target.
  if (requested.is_array() && !requested.empty()) {
    int n = 0;
    for (const auto& t : requested)
      targets.push_back({{"id", "t-" + std::to_string(++n)},
                         {"provider", t.is_object() ? t.value("provider", "instagram") : "instagram"},
                         {"account_id", t.is_object() ? t.value("account_id", json()) : json()},
                         {"status", "processing"}});
  } else {
    targets.push_back({{"id", "t-1"}, {"provider", "instagram"}, {"account_id", r["account_id"]}, {"status", "processing"}});
  }
  r["targets"] = targets;
  r["error_msg"] = nullptr;
  // Starts the clock of a queued post. For a scheduled one the value is replaced by the scheduled
  // time once that is reached.
  d->delivery_since = now();
  r["updated_at"] = timestamp(now());
  // Only immediate publishing is cut short; a scheduled post still waits for its time. The status
  // goes straight from "queued" to "published" within this request, so the answer already carries
  // the link.
  if (deliver_at_once && action == "publish") {
    r["status"] = "published";
    r["published_at"] = timestamp(now());
    r["post_url"] = "https://www.instagram.com/p/" + request.params[0] + "/";
    for (auto& t : r["targets"]) {
      t["status"] = "published";
      t["post_url"] = r["post_url"];
    }
  }
  return HttpResponse::json(200, delivery_state(r));
}

HttpResponse FakeKestro::delivery_change(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  const std::string& action = request.params[1];
  if (action != "cancel" && action != "reschedule") return refusal(404, "route_not_found");
  if (!may_publish(caller.role)) return refusal(403, "approval_required");
  auto body = json::parse(request.body, nullptr, false);
  std::lock_guard lock(mutex_);
  SocialDraft* d = live_draft(caller.workspace, request.params[0]);
  if (!d) return refusal(404, "not_found");
  json& r = d->record;
  // Because live_draft moves the post on first, a request that comes after the scheduled time
  // finds it "scheduling" or "published" and is refused.
  if (r.value("status", "") != "scheduled") return refusal(409, "not_scheduled");
  // Cancelling ignores the body, so an empty one will do. The post goes back to "draft" even if it
  // had been approved before it was scheduled.
  if (action == "cancel") {
    r["status"] = "draft";
    r["scheduled_at"] = nullptr;
    r["targets"] = json::array();
  } else {
    if (!body.is_object()) return refusal(400, "invalid_request");
    if (!content_matches(body.value("expected_content", json()), r)) return refusal(409, "content_changed");
    auto at = parse_time(body.value("scheduled_at", json()));
    if (!at) return refusal(400, "invalid_request");
    if (*at <= now()) return refusal(400, "past_schedule");
    // Status and targets stay as they are, and delivery_since needs no update, since
    // advance_delivery derives it from this time.
    r["scheduled_at"] = body["scheduled_at"];
  }
  r["updated_at"] = timestamp(now());
  return HttpResponse::json(200, delivery_state(r));
}

// --- insights ---

HttpResponse FakeKestro::insights_read(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  std::lock_guard lock(mutex_);
  SocialDraft* d = live_draft(caller.workspace, request.params[0]);
  if (!d) return refusal(404, "not_found");
  // The status is current as of this request, so a queued post gets insights as soon as its steps
  // have run out, with no delivery read in between.
  if (d->record.value("status", "") != "published") return refusal(409, "not_published");
  // An answer stored by set_insights replaces the whole body, and storing null brings these
  // numbers back. "plays" is null so that clients also meet a metric without a value.
  json answer = d->insights.is_null() ? json{{"insights",
                                              {{"reach", 1200}, {"likes", 87}, {"comments", 9}, {"saves", 14},
                                               {"shares", 5}, {"plays", nullptr}}},
                                             {"updated_at", timestamp(now())}}
                                      : d->insights;
  return with_ai_access(HttpResponse::json(200, answer));
}

// --- control calls of another process ---

// {"id", "status", "error_msg"}
HttpResponse FakeKestro::control_social_delivery(const HttpRequest& request) {
  auto j = json::parse(request.body, nullptr, false);
  if (!j.is_object() || !j["id"].is_string() || !j["status"].is_string()) return refusal(400, "invalid_request");
  // set_delivery and social_draft each take mutex_, so it must not be held here. For an unknown id
  // the first does nothing and the second gives null, so the answer is 200 with the body null.
  set_delivery(j["id"], j["status"], j.value("error_msg", ""));
  return HttpResponse::json(200, social_draft(j["id"]));
}

// {"on": bool}: publish requests deliver at once, or again step by step.
HttpResponse FakeKestro::control_social_instant(const HttpRequest& request) {
  auto j = json::parse(request.body, nullptr, false);
  if (!j.is_object() || !j["on"].is_boolean()) return refusal(400, "invalid_request");
  // Affects only publish requests that come later; posts already queued keep moving step by step.
  deliver_at_once = j["on"].get<bool>();
  return HttpResponse::text(204, "");
}

// {"workspace", "role"}: the signed-in person's role in one of the profile's workspaces.
HttpResponse FakeKestro::control_role(const HttpRequest& request) {
  auto j = json::parse(request.body, nullptr, false);
  if (!j.is_object() || !j["workspace"].is_string() || !j["role"].is_string()) return refusal(400, "invalid_request");
  std::lock_guard lock(mutex_);
  // The role is stored twice in the profile, in the list and in the active workspace, and both
  // must agree. An id that matches neither changes nothing and still gets 204.
  for (auto& ws : profile_["workspaces"])
    if (ws.value("id", "") == j["workspace"].get<std::string>()) ws["role"] = j["role"];
  if (profile_["active_workspace"].is_object() && profile_["active_workspace"].value("id", "") == j["workspace"].get<std::string>())
    profile_["active_workspace"]["role"] = j["role"];
  return HttpResponse::text(204, "");
}

// ?workspace=…: the live drafts, newest first, and the POST counters.
// {"workspace", "fields"?}: a draft as if the workspace had made it; answers {"id"}.
HttpResponse FakeKestro::control_social_draft(const HttpRequest& request) {
  auto j = json::parse(request.body, nullptr, false);
  if (!j.is_object() || !j["workspace"].is_string()) return refusal(400, "invalid_request");
  // Anything but an object counts as no fields. The status is then "draft" whatever the role,
  // unless the fields name another, because the rule in draft_create is not applied here.
  json fields = j.contains("fields") && j["fields"].is_object() ? j["fields"] : json::object();
  return HttpResponse::json(200, {{"id", add_social_draft(j["workspace"], std::move(fields))}});
}

HttpResponse FakeKestro::control_social_drafts(const HttpRequest& request) {
  // Fetched before locking because social_drafts locks mutex_ itself. The counters are read under
  // a second lock, so they can already include a request that arrived after the list was made.
  auto drafts = social_drafts(request.query_params()["workspace"]);
  std::lock_guard lock(mutex_);
  return HttpResponse::json(200, {{"drafts", drafts}, {"draft_posts", draft_posts_}, {"delivery_posts", delivery_posts_}});
}

}  // namespace pixmora::fake
