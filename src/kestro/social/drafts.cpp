/*
 * Lists drafts, finds the draft of a hand-off, and approves, returns, patches or delivers a draft.
 * Draft ids are checked with social_id before they enter a path, while a hand-off id is escaped
 * instead. Input is checked before anything is sent, and certain service errors are turned into
 * words the caller can tell apart. Most requests go through the social frame;
 * social_delivery_change builds its own to set a timeout and read the status and body of a
 * refusal.
 */
#include "kestro/social/drafts.hpp"

#include <array>

#include "kestro/api.hpp"
#include "kestro/errors.hpp"
#include "kestro/social/frame.hpp"
#include "kestro/social/insights.hpp"
#include "kestro/sync/uploads.hpp"
#include "language/language.hpp"

namespace pixmora::kestro {

using json = nlohmann::json;

json to_json(const KsDraftResult& draft) { return {{"id", draft.id}, {"urls", draft.urls}}; }

// All or nothing: a single URL that is not a string discards the whole result, while an empty list
// is valid.
std::optional<KsDraftResult> read_draft_result(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = value.find("id");
  auto urls = value.find("urls");
  if (id == value.end() || !id->is_string() || urls == value.end() || !urls->is_array()) return std::nullopt;
  KsDraftResult out{id->get<std::string>(), {}};
  for (const auto& url : *urls) {
    if (!url.is_string()) return std::nullopt;
    out.urls.push_back(url.get<std::string>());
  }
  return out;
}

std::string drafts_page_path(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor) {
  // A missing limit becomes the default, 0 becomes 1, and anything above kDraftPageMax becomes
  // that maximum.
  std::uint32_t n = std::clamp<std::uint32_t>(limit.value_or(kDraftPageDefault), 1, kDraftPageMax);
  std::string path = "social-drafts?limit=" + std::to_string(n);
  // An empty or overlong cursor is left out without an error, so the request then asks for a page
  // without a cursor.
  if (cursor && !cursor->empty() && cursor->size() <= kCursorMax) path += "&cursor=" + form_escape(*cursor);
  return path;
}

Result<json> social_drafts(const std::string& workspace, std::optional<std::uint32_t> limit,
                           const std::optional<std::string>& cursor) {
  return social_request(drafts_page_path(limit, cursor), workspace, std::nullopt);
}

Result<std::optional<KsDraftResult>> social_handoff(const std::string& client_id, const std::string& workspace) {
  // An empty id would ask for the collection itself.
  if (client_id.empty()) return Error{"invalid_request"};
  auto answer = social_request("social-drafts/handoffs/" + form_escape(client_id), workspace, std::nullopt);
  if (!answer) {
    // No draft yet is a success with an empty value, which lets create_locked go on to upload. A
    // deleted draft is an error instead, so that creation stops there and does not make the post a
    // second time.
    if (answer.error() == "handoff_not_found") return std::optional<KsDraftResult>{};
    if (answer.error() == "handoff_deleted") return Error{err::kDeletedDraft};
    return Error{answer.error()};
  }
  auto draft = read_draft_result(*answer);
  if (!draft) return Error{err::kServer};
  return draft;
}

// Shared by approving and returning. A service without the route answers "route_missing", which is
// replaced by the caller's word so that the two cases can be told apart.
static Result<json> decision(const std::string& id, std::string_view action, const std::string& workspace,
                             const json& body, std::string_view unsupported) {
  auto answer = draft_action(id, action, workspace, body);
  if (!answer && answer.error() == "route_missing") return Error{std::string(unsupported)};
  return answer;
}

Result<json> approve_social_draft(const std::string& id, const std::string& workspace, const json& expected_content) {
  if (auto ok = social_id(id); !ok) return Error{ok.error()};
  return decision(id, "approve", workspace, {{"expected_content", expected_content}}, "approval_unsupported");
}

Result<json> return_social_draft(const std::string& id, const std::string& workspace, const std::string& note,
                                 const json& expected_content) {
  if (auto ok = social_id(id); !ok) return Error{ok.error()};
  // Trimmed before it is cut, so a note of nothing but blanks ends up empty and is refused without
  // a request.
  std::string reason = language::cut_code_points(language::trim_white_space(note), kReturnNoteMax);
  if (reason.empty()) return Error{"return_note_missing"};
  return decision(id, "reject", workspace, {{"reason", reason}, {"expected_content", expected_content}},
                  "return_unsupported");
}

// Copies the listed members and ignores others. A member that is present but null is copied as
// null; an absent one stays absent.
Result<json> draft_patch_body(const json& patch) {
  static constexpr std::array<std::string_view, 10> kMembers = {
      "title",         "caption",       "media_ids",      "user_tags",       "alt_text",
      "share_to_feed", "first_comment", "collaborators", "cover_media_id", "expected_content"};
  if (!patch.is_object()) return Error{"invalid_request"};
  auto expected = patch.find("expected_content");
  // The content the caller expects is required as an object, so a patch without it is refused.
  if (expected == patch.end() || !expected->is_object()) return Error{"invalid_request"};
  json body = json::object();
  for (auto name : kMembers)
    if (auto it = patch.find(name); it != patch.end()) body[std::string(name)] = *it;
  return body;
}

Result<json> update_social_draft(const std::string& id, const std::string& workspace, const json& patch,
                                 const std::optional<std::string>& cover_path) {
  if (auto ok = social_id(id); !ok) return Error{ok.error()};
  // Built before the cover is sent, so a malformed patch leaves no upload behind.
  auto body = draft_patch_body(patch);
  if (!body) return Error{body.error()};
  if (cover_path && !cover_path->empty()) {
    // A cover sent before the workspace is known would land in the default workspace's library.
    if (unusable_workspace(workspace)) return Error{err::kPermission};
    if (!looks_like_media(*cover_path)) {
      std::error_code ec;
      // The file's existence is asked only to choose the error word; a check that itself fails
      // counts as missing.
      return Error{std::filesystem::exists(*cover_path, ec) ? "unsupported_media" : "err.fileMissing"};
    }
    // The new cover's media id replaces any "cover_media_id" in the patch. A result without an id
    // is an error, because the draft refers to its cover by id.
    auto cover = upload_authed(*cover_path, "delivery", workspace);
    if (!cover) return Error{cover.error()};
    if (!cover->media_id) return Error{err::kServer};
    (*body)["cover_media_id"] = *cover->media_id;
  }
  auto answer = social_call(Method::Patch, "social-drafts/" + id, workspace, *body);
  if (!answer) return Error{answer.error()};
  return std::move(answer->value);
}

Result<json> social_delivery(const std::string& id, const std::string& workspace, const json& payload) {
  if (auto ok = social_id(id); !ok) return Error{ok.error()};
  std::optional<json> body;
  // A null payload leaves the body out altogether, which differs from sending a JSON null.
  if (!payload.is_null()) body = payload;
  return social_request("social-drafts/" + id + "/delivery", workspace, body);
}

Result<json> social_delivery_change(const std::string& id, const std::string& workspace, const std::string& action,
                                    const json& payload) {
  if (auto ok = social_id(id); !ok) return Error{ok.error()};
  // "ksErr.server" would be retried by publication jobs; a wrong word never gets better.
  if (action != "cancel" && action != "reschedule") return Error{"invalid_request"};
  // This request bypasses social_request and social_call, so the workspace is checked here.
  if (unusable_workspace(workspace)) return Error{err::kPermission};
  ApiRequest request{Method::Post, "/social-drafts/" + id + "/delivery/" + action};
  request.workspace = workspace;
  request.timeout = kDeliveryChangeTimeout;
  request.json(payload);
  // A refusal comes back as an answer, not an error, so its status and body can be examined below.
  auto answer = send_api(request);
  if (!answer) return Error{answer.error()};
  if (answer->success()) {
    auto value = json::parse(answer->body, nullptr, false);
    // Any valid JSON is accepted, not just an object; an empty body does not parse and ends here.
    if (value.is_discarded()) return Error{err::kServer};
    return value;
  }
  // Tested before the general mapping, so that a 403 for a missing approval keeps its own word.
  if (answer->status == 403 && is_approval_required(answer->body)) return Error{"approval_required"};
  return Error{insights::refusal(answer->status, answer->body)};
}

}  // namespace pixmora::kestro
