#include "kestro/commands.hpp"

#include "kestro/account.hpp"
#include "kestro/sign_in.hpp"

namespace pixmora::kestro {

using app::Outcome;

// Keyring, network and the browser wait all block: they run on the blocking pool.
template <class F>
static Outcome status_answer(const app::Call& call, F&& work) {
  AccountStatus status = call.app().runtime().blocking(std::forward<F>(work));
  return Outcome::ok(to_json(status));
}

Outcome cmd_ks_login(const app::Call& call) {
  // The run is ending: nobody would be left to finish a sign-in.
  if (call.app().runtime().stopping()) return Outcome::err(std::string(err::kCancelled));
  auto locale = call.opt_str("locale");
  auto result = call.app().runtime().blocking([locale] { return login(locale); });
  if (!result) return Outcome::err(result.error());
  return Outcome::ok(to_json(*result));
}

// Sign-ins complete only through the loopback listener.
Outcome cmd_ks_login_complete(const app::Call&) { return Outcome::err(std::string(err::kIgnored)); }

Outcome cmd_ks_cancel_login(const app::Call&) {
  cancel_login();
  return Outcome::ok(nullptr);
}

Outcome cmd_ks_logout(const app::Call& call) { return status_answer(call, [] { return logout(); }); }

Outcome cmd_ks_account(const app::Call& call) {
  bool refresh = call.boolean("refresh");
  return status_answer(call, [refresh] { return ks_account(refresh); });
}

Outcome cmd_ks_recheck(const app::Call& call) { return status_answer(call, [] { return refresh_account(); }); }

Outcome cmd_ks_forget_old_sign_in(const app::Call& call) {
  return status_answer(call, [] { return forget_old_sign_in(); });
}

}  // namespace pixmora::kestro
