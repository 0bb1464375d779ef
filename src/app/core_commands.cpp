/*
 * Answers small page queries about language, platform, download folder and pending opens, each a
 * stateless handler that returns an Outcome.
 */
#include "app/core_commands.hpp"

#include "app/app_state.hpp"
#include "context/asset_table.hpp"
#include "language/language.hpp"
#include "platform/paths.hpp"

namespace pixmora::app {

Outcome cmd_app_language(const Call&) { return Outcome::ok(std::string(language::code(language::current()))); }

Outcome cmd_app_platform(const Call&) { return Outcome::ok("linux"); }

Outcome cmd_download_dir(const Call&) {
  auto dir = platform::user_dir(platform::UserDir::Download);
  if (!dir) return Outcome::err("err.internal");
  std::error_code ec;
  // Resolves symbolic links; a folder that does not exist fails here, and the unresolved path is
  // returned instead. JSON text must be valid UTF-8, which a path need not be.
  auto canonical = std::filesystem::canonical(*dir, ec);
  return Outcome::ok(context::to_valid_utf8((ec ? *dir : canonical).string()));
}

Outcome cmd_take_pending_open(const Call& call) { return Outcome::ok(take_pending_open(call.app().state<AppState>())); }

// Access to chosen files needs no bookkeeping outside a sandbox.
Outcome cmd_sandbox_keep_access(const Call&) { return Outcome::ok(); }

}  // namespace pixmora::app
