/*
 * Declares the handlers for the account commands: each takes the dispatcher's Call and returns an
 * Outcome, from starting a sign-in to signing out and rechecking the account.
 */
#pragma once
// The account commands of the page.
#include "app/dispatcher.hpp"

namespace pixmora::kestro {

app::Outcome cmd_ks_login(const app::Call& call);
app::Outcome cmd_ks_login_complete(const app::Call& call);
app::Outcome cmd_ks_cancel_login(const app::Call& call);
app::Outcome cmd_ks_logout(const app::Call& call);
app::Outcome cmd_ks_account(const app::Call& call);
app::Outcome cmd_ks_recheck(const app::Call& call);
app::Outcome cmd_ks_forget_old_sign_in(const app::Call& call);

}  // namespace pixmora::kestro
