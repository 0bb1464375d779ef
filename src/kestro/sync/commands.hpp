#pragma once
// The workspace sync commands of the page: cloud projects, the media library, uploads.
#include "app/dispatcher.hpp"

namespace pixmora::kestro {

app::Outcome cmd_ks_project_list(const app::Call& call);
app::Outcome cmd_ks_project_get(const app::Call& call);
app::Outcome cmd_ks_project_create(const app::Call& call);
app::Outcome cmd_ks_project_update(const app::Call& call);
app::Outcome cmd_ks_media_list(const app::Call& call);
app::Outcome cmd_ks_media_download(const app::Call& call);
app::Outcome cmd_ks_upload(const app::Call& call);

}  // namespace pixmora::kestro
