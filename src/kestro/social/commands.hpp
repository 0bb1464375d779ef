#pragma once
// The publishing commands of the page: channel accounts, drafts, approval,
// captions, draft creation and update, delivery and post results.
#include "app/dispatcher.hpp"

namespace pixmora::kestro {

app::Outcome cmd_ks_social_accounts(const app::Call& call);
app::Outcome cmd_ks_social_capabilities(const app::Call& call);
app::Outcome cmd_ks_best_times(const app::Call& call);
app::Outcome cmd_ks_social_drafts(const app::Call& call);
app::Outcome cmd_ks_social_handoff(const app::Call& call);
app::Outcome cmd_ks_create_social_draft(const app::Call& call);
app::Outcome cmd_ks_update_social_draft(const app::Call& call);
app::Outcome cmd_ks_approve_social_draft(const app::Call& call);
app::Outcome cmd_ks_return_social_draft(const app::Call& call);
app::Outcome cmd_ks_social_delivery(const app::Call& call);
app::Outcome cmd_ks_social_delivery_change(const app::Call& call);
app::Outcome cmd_ks_caption_suggestion(const app::Call& call);
app::Outcome cmd_ks_post_insights(const app::Call& call);
app::Outcome cmd_ks_recent_media(const app::Call& call);

}  // namespace pixmora::kestro
