/*
 * Answers the page's requests for cloud projects, media and uploads. A command reads its arguments
 * from the call, then gives blocking_answer a closure that does the work and yields JSON or an
 * error key. The closures capture locals by reference, so they depend on being run before
 * blocking_answer returns.
 */
#include "kestro/sync/commands.hpp"

#include "kestro/blocking_answer.hpp"
#include "kestro/sync/media.hpp"
#include "kestro/sync/projects.hpp"
#include "kestro/sync/uploads.hpp"

namespace pixmora::kestro {

using app::Outcome;
using json = nlohmann::json;

Outcome cmd_ks_project_list(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  return blocking_answer(call, [&]() -> Result<json> {
    auto list = project_list(workspace);
    // The error is wrapped anew because the list's Result holds another value type than the
    // closure's.
    if (!list) return Error{list.error()};
    json out = json::array();
    for (const auto& summary : *list) out.push_back(to_json(summary));
    return out;
  });
}

Outcome cmd_ks_project_get(const app::Call& call) {
  auto id = call.str("id");
  auto workspace = call.opt_str("workspace");
  return blocking_answer(call, [&] { return project_get(id, workspace); });
}

// Shared by create and update: the error key passes through unchanged, a result becomes JSON.
static Result<json> sync_answer(Result<KsProjectSyncResult> r) {
  if (!r) return Error{r.error()};
  return to_json(*r);
}

Outcome cmd_ks_project_create(const app::Call& call) {
  auto id = call.str("id"), document = call.str("document"), device = call.str("deviceId");
  auto workspace = call.opt_str("workspace");
  return blocking_answer(call, [&] { return sync_answer(project_create(id, document, device, workspace)); });
}

Outcome cmd_ks_project_update(const app::Call& call) {
  auto id = call.str("id"), document = call.str("document"), device = call.str("deviceId");
  auto base = call.integer("baseRevision");
  auto workspace = call.opt_str("workspace");
  return blocking_answer(call, [&] { return sync_answer(project_update(id, base, document, device, workspace)); });
}

Outcome cmd_ks_media_list(const app::Call& call) {
  // The values go in by position and the first five have the same type, so a swapped pair would
  // still compile.
  MediaQuery q{call.opt_str("workspace"), call.opt_str("kind"), call.opt_str("q"), call.opt_str("tag"),
               call.opt_str("folder"), opt_u32(call, "page"), opt_u32(call, "limit")};
  return blocking_answer(call, [&] { return media_list(q); });
}

Outcome cmd_ks_media_download(const app::Call& call) {
  auto url = call.str("url"), media_id = call.str("mediaId");
  return blocking_answer(call, [&] { return media_download(url, media_id); });
}

Outcome cmd_ks_upload(const app::Call& call) {
  std::string path = call.str("path");
  auto workspace = call.opt_str("workspace");
  std::string role = call.opt_str("role").value_or("source");
  // An absent role has become "source" by now; a word other than these two is refused before the
  // file is looked at.
  if (role != "source" && role != "delivery") return Outcome::err("invalid_request");
  return blocking_answer(call, [&]() -> Result<json> {
    std::error_code ec;
    // With the error_code overload a failed lookup gives false instead of throwing, so a path that
    // cannot be examined is answered as missing too.
    if (!std::filesystem::exists(path, ec)) return Error{"err.fileMissing"};
    // Agents drive the page too: only image and video files leave the machine.
    if (!looks_like_media(path)) return Error{"unsupported_media"};
    // No id to resume and an empty callback go in, so this command neither continues an earlier
    // upload nor learns the id of this one.
    auto r = upload_resumable(path, role, workspace, std::nullopt, {});
    if (!r) return Error{r.error()};
    return to_json(*r);
  });
}

}  // namespace pixmora::kestro
