/*
 * Declares the handlers with one shared signature, a call in and an outcome out, so that they can
 * be registered alike with the dispatcher.
 */
#pragma once
// The page's commands for workspace templates, brand kits and fonts.
#include "app/dispatcher.hpp"

namespace pixmora::workspace_sync {

app::Outcome cmd_ks_templates(const app::Call& call);
app::Outcome cmd_ks_template_get(const app::Call& call);
app::Outcome cmd_ks_template_push(const app::Call& call);
app::Outcome cmd_ks_brand_kits(const app::Call& call);
app::Outcome cmd_ks_brand_kit_create(const app::Call& call);
app::Outcome cmd_ks_brand_kit_update(const app::Call& call);
app::Outcome cmd_ks_brand_kit_delete(const app::Call& call);
// Reads no arguments; a stored font that cannot be read is left out and does not fail the answer.
app::Outcome cmd_workspace_fonts(const app::Call& call);
app::Outcome cmd_ks_font_download(const app::Call& call);
app::Outcome cmd_ks_font_upload(const app::Call& call);

}  // namespace pixmora::workspace_sync
