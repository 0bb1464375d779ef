/*
 * Connects the page's workspace commands to the functions that do the work. Each handler first
 * copies its arguments out of the call into locals, then gives blocking_answer a lambda that runs
 * the request or file work and returns its result. Checks on the values themselves, such as ids,
 * faces and consent, are left to the called functions.
 */
#include "workspace_sync/commands.hpp"

#include "app/app.hpp"
#include "kestro/blocking_answer.hpp"
#include "workspace_sync/brand_kits.hpp"
#include "workspace_sync/font_upload.hpp"
#include "workspace_sync/fonts.hpp"
#include "workspace_sync/templates.hpp"

namespace pixmora::workspace_sync {

using app::Outcome;
using json = nlohmann::json;

using kestro::blocking_answer;

Outcome cmd_ks_templates(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  // The lambda refers to the locals and not to the call's arguments, so these must be read before
  // this line.
  return blocking_answer(call, [&] { return list_templates(workspace); });
}

Outcome cmd_ks_template_get(const app::Call& call) {
  auto id = call.str("id");
  auto workspace = call.opt_str("workspace");
  return blocking_answer(call, [&] { return get_template(id, workspace); });
}

Outcome cmd_ks_template_push(const app::Call& call) {
  auto local_id = call.str("localId"), document = call.str("document"), device = call.str("deviceId");
  // Read with `str`, unlike the optional workspace of the two template reads above: a push names
  // its target.
  auto workspace = call.str("workspace");
  bool is_private = call.boolean("private");
  return blocking_answer(call, [&] { return push_template(local_id, document, device, workspace, is_private); });
}

Outcome cmd_ks_brand_kits(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  return blocking_answer(call, [&] { return brand_kits(workspace); });
}

Outcome cmd_ks_brand_kit_create(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  // The kit is passed on as raw JSON; brand_kit_create cleans it and refuses one without a name.
  json kit = call.value("kit");
  return blocking_answer(call, [&] { return brand_kit_create(workspace, kit); });
}

Outcome cmd_ks_brand_kit_update(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  auto id = call.str("id");
  json kit = call.value("kit");
  // An update has to state the revision it was based on, while the delete below may leave it out.
  auto expected = call.integer("expectedRevision");
  return blocking_answer(call, [&] { return brand_kit_update(workspace, id, kit, expected); });
}

Outcome cmd_ks_brand_kit_delete(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  auto id = call.str("id");
  auto expected = call.opt_integer("expectedRevision");
  return blocking_answer(call, [&] { return brand_kit_delete(workspace, id, expected); });
}

// Reads and encodes every stored font: off the main loop.
Outcome cmd_workspace_fonts(const app::Call& call) {
  return blocking_answer(call, [] { return workspace_fonts(); });
}

Outcome cmd_ks_font_download(const app::Call& call) {
  auto id = call.str("id"), family = call.str("family"), weight = call.str("weight"), style = call.str("style");
  auto workspace = call.opt_str("workspace");
  return blocking_answer(call, [&] { return font_download(id, family, weight, style, workspace); });
}

Outcome cmd_ks_font_upload(const app::Call& call) {
  auto family = call.str("family"), weight = call.str("weight"), style = call.str("style");
  auto workspace = call.str("workspace");
  // Passed on as given; font_upload refuses a false value before it reads the font or asks for a
  // token.
  bool consent = call.boolean("consent");
  return blocking_answer(call, [&] { return font_upload(family, weight, style, workspace, consent); });
}

}  // namespace pixmora::workspace_sync
