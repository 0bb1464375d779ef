#include "workspace_sync/commands.hpp"

#include "app/app.hpp"
#include "workspace_sync/brand_kits.hpp"
#include "workspace_sync/font_upload.hpp"
#include "workspace_sync/fonts.hpp"
#include "workspace_sync/templates.hpp"

namespace pixmora::workspace_sync {

using app::Outcome;
using json = nlohmann::json;

static json to_json_value(const json& value) { return value; }
static json to_json_value(const KitWrite& write) { return to_json(write); }
static json to_json_value(const WorkspaceFont& font) { return to_json(font); }
static json to_json_value(const FontRef& ref) { return to_json(ref); }
static json to_json_value(const TemplatePush& push) { return to_json(push); }
static json to_json_value(const std::vector<KsTemplateSummary>& list) {
  json out = json::array();
  for (const auto& t : list) out.push_back(to_json(t));
  return out;
}
static json to_json_value(const std::vector<WorkspaceFont>& fonts) {
  json out = json::array();
  for (const auto& f : fonts) out.push_back(to_json(f));
  return out;
}

// Requests and files block: the work runs on the blocking pool.
template <class F>
static Outcome answer(const app::Call& call, F&& work) {
  return call.app().runtime().blocking([&]() -> Outcome {
    auto result = work();
    if (!result) return Outcome::err(result.error());
    return Outcome::ok(to_json_value(*result));
  });
}

Outcome cmd_ks_templates(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  return answer(call, [&] { return list_templates(workspace); });
}

Outcome cmd_ks_template_get(const app::Call& call) {
  auto id = call.str("id");
  auto workspace = call.opt_str("workspace");
  return answer(call, [&] { return get_template(id, workspace); });
}

Outcome cmd_ks_template_push(const app::Call& call) {
  auto local_id = call.str("localId"), document = call.str("document"), device = call.str("deviceId");
  auto workspace = call.str("workspace");
  bool is_private = call.boolean("private");
  return answer(call, [&] { return push_template(local_id, document, device, workspace, is_private); });
}

Outcome cmd_ks_brand_kits(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  return answer(call, [&] { return brand_kits(workspace); });
}

Outcome cmd_ks_brand_kit_create(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  json kit = call.value("kit");
  return answer(call, [&] { return brand_kit_create(workspace, kit); });
}

Outcome cmd_ks_brand_kit_update(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  auto id = call.str("id");
  json kit = call.value("kit");
  auto expected = call.integer("expectedRevision");
  return answer(call, [&] { return brand_kit_update(workspace, id, kit, expected); });
}

Outcome cmd_ks_brand_kit_delete(const app::Call& call) {
  auto workspace = call.opt_str("workspace");
  auto id = call.str("id");
  auto expected = call.opt_integer("expectedRevision");
  return answer(call, [&] { return brand_kit_delete(workspace, id, expected); });
}

// Reads and encodes every stored font: off the main loop.
Outcome cmd_workspace_fonts(const app::Call& call) {
  return answer(call, [] { return workspace_fonts(); });
}

Outcome cmd_ks_font_download(const app::Call& call) {
  auto id = call.str("id"), family = call.str("family"), weight = call.str("weight"), style = call.str("style");
  auto workspace = call.opt_str("workspace");
  return answer(call, [&] { return font_download(id, family, weight, style, workspace); });
}

Outcome cmd_ks_font_upload(const app::Call& call) {
  auto family = call.str("family"), weight = call.str("weight"), style = call.str("style");
  auto workspace = call.str("workspace");
  bool consent = call.boolean("consent");
  return answer(call, [&] { return font_upload(family, weight, style, workspace, consent); });
}

}  // namespace pixmora::workspace_sync
