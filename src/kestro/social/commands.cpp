/*
 * Connects the page's publishing commands to the social functions. A handler copies its arguments
 * out of the Call into locals, then gives blocking_answer a lambda that does the work. The lambdas
 * capture those locals by reference, so they may run only while the handler itself has not
 * returned. Checks on ids, limits and payloads are mostly left to the functions called.
 */
#include "kestro/social/commands.hpp"

#include "kestro/blocking_answer.hpp"
#include "kestro/social/accounts.hpp"
#include "kestro/social/create_draft.hpp"
#include "kestro/social/drafts.hpp"
#include "kestro/social/insights.hpp"

namespace pixmora::kestro {

using app::Outcome;
using json = nlohmann::json;

Outcome cmd_ks_social_accounts(const app::Call& call) {
  auto workspace = call.str("workspace");
  return blocking_answer(call, [&] { return social_accounts(workspace); });
}

Outcome cmd_ks_social_capabilities(const app::Call& call) {
  auto id = call.str("id"), workspace = call.str("workspace");
  // The id comes first here, while best_times takes the workspace first. Both are plain strings,
  // so swapped arguments would still compile.
  return blocking_answer(call, [&] { return social_capabilities(id, workspace); });
}

Outcome cmd_ks_best_times(const app::Call& call) {
  auto workspace = call.str("workspace"), account = call.str("accountId");
  return blocking_answer(call, [&] { return best_times(workspace, account); });
}

Outcome cmd_ks_social_drafts(const app::Call& call) {
  auto workspace = call.str("workspace");
  // Not bounded here; drafts_page_path brings it into the allowed range.
  auto limit = opt_u32(call, "limit");
  auto cursor = call.opt_str("cursor");
  return blocking_answer(call, [&] { return social_drafts(workspace, limit, cursor); });
}

Outcome cmd_ks_social_handoff(const app::Call& call) {
  auto client_id = call.str("clientId"), workspace = call.str("workspace");
  // There are three results: an error, null when the hand-off has no draft yet, and the draft as
  // an object. The return type is spelled out because the branches return different types.
  return blocking_answer(call, [&]() -> Result<json> {
    auto draft = social_handoff(client_id, workspace);
    if (!draft) return Error{draft.error()};
    return *draft ? to_json(**draft) : json(nullptr);
  });
}

Outcome cmd_ks_create_social_draft(const app::Call& call) {
  // Read before anything else, so a wrongly typed extra is reported as a bad argument before a
  // file is uploaded.
  auto extras = read_draft_extras(call.value("extras"));
  if (!extras)
    return Outcome::err(app::invalid_arg_text(call.name(), "extras", "expected a map of optional post details"));
  // Filled by position, so the order must follow the fields of DraftRequest. Several neighbours
  // are optional strings, and a swap between them would compile unnoticed.
  DraftRequest r{call.strings("paths"),
                 call.str("title"),
                 call.str("caption"),
                 call.opt_str("format"),
                 call.opt_str("projectId"),
                 call.opt_integer("projectRevision"),
                 call.opt_str("clientHandoffId"),
                 call.opt_str("workspace"),
                 call.opt_str("accountId"),
                 std::move(*extras)};
  return blocking_answer(call, [&]() -> Result<json> {
    auto draft = create_social_draft(r);
    if (!draft) return Error{draft.error()};
    return to_json(*draft);
  });
}

Outcome cmd_ks_update_social_draft(const app::Call& call) {
  auto id = call.str("id"), workspace = call.str("workspace");
  // Handed on as the page sent it; draft_patch_body picks the members that may be sent.
  json patch = call.value("patch");
  auto cover = call.opt_str("coverPath");
  return blocking_answer(call, [&] { return update_social_draft(id, workspace, patch, cover); });
}

Outcome cmd_ks_approve_social_draft(const app::Call& call) {
  auto id = call.str("id"), workspace = call.str("workspace");
  json expected = call.value("expectedContent");
  return blocking_answer(call, [&] { return approve_social_draft(id, workspace, expected); });
}

Outcome cmd_ks_return_social_draft(const app::Call& call) {
  auto id = call.str("id"), workspace = call.str("workspace"), note = call.str("note");
  json expected = call.value("expectedContent");
  return blocking_answer(call, [&] { return return_social_draft(id, workspace, note, expected); });
}

Outcome cmd_ks_social_delivery(const app::Call& call) {
  auto id = call.str("id"), workspace = call.str("workspace");
  // A null payload is passed through and makes social_delivery send no body.
  json payload = call.value("payload");
  return blocking_answer(call, [&] { return social_delivery(id, workspace, payload); });
}

Outcome cmd_ks_social_delivery_change(const app::Call& call) {
  auto id = call.str("id"), workspace = call.str("workspace"), action = call.str("action");
  // The action word is checked in social_delivery_change, which accepts "cancel" and "reschedule".
  json payload = call.value("payload");
  return blocking_answer(call, [&] { return social_delivery_change(id, workspace, action, payload); });
}

Outcome cmd_ks_caption_suggestion(const app::Call& call) {
  auto workspace = call.str("workspace");
  // Passed on raw, because caption_request does the filtering.
  json request = call.value("request");
  return blocking_answer(call, [&] { return caption_suggestion(workspace, request); });
}

Outcome cmd_ks_post_insights(const app::Call& call) {
  auto workspace = call.str("workspace"), id = call.str("id");
  return blocking_answer(call, [&] {
    // Created inside the lambda, so it exists for exactly as long as the work that uses it.
    insights::Live live;
    return insights::insights_with(live, workspace, id);
  });
}

Outcome cmd_ks_recent_media(const app::Call& call) {
  auto workspace = call.str("workspace"), account = call.str("accountId");
  auto limit = opt_u32(call, "limit");
  return blocking_answer(call, [&] {
    insights::Live live;
    return insights::recent_media_with(live, workspace, account, limit);
  });
}

}  // namespace pixmora::kestro
