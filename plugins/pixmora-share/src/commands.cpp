/*
 * Answers the share plugin's commands. For sharing and picking, the payload is taken from the
 * arguments, read into a typed request and handed to the managed PixmoraShare, whose result
 * becomes the outcome. A helper that finds a fault sends the error itself, and the command then
 * returns at once, so one request gets one response. Releasing photos reads nothing and simply
 * succeeds.
 */
#include "pixmora-share/src/commands.hpp"

#include "pixmora-share/src/desktop.hpp"
#include "pixmora-share/src/lib.hpp"

namespace pixmora::share {

using app::Outcome;

// The payload is read before anything else; an unreadable one is the shell's argument error.
static const app::json* payload_of(const app::PluginRequest& req, std::string_view command, app::Responder& respond) {
  // For the share command this gives "plugin:pixmora-share|share".
  const std::string wire = "plugin:" + std::string(kPluginName) + "|" + std::string(command);
  auto it = req.args.is_object() ? req.args.find("payload") : req.args.end();
  // Arguments that are not an object are reported like a missing payload.
  if (!req.args.is_object() || it == req.args.end()) {
    respond(Outcome::err(app::invalid_arg_text(wire, "payload", "command " + std::string(command) + " missing required key payload")));
    return nullptr;
  }
  // Points into req.args, so it is valid only as long as the request. A null payload gets through
  // here and is refused by the reader.
  return &*it;
}

// True means the error has been sent and the caller must not respond again.
template <class T>
static bool refused(const Read<T>& read, std::string_view command, app::Responder& respond) {
  if (const auto* why = std::get_if<std::string>(&read)) {
    respond(Outcome::err(app::invalid_arg_text("plugin:" + std::string(kPluginName) + "|" + std::string(command), "payload", *why)));
    return true;
  }
  return false;
}

static Outcome answer(const Result<ShareResponse>& result) {
  if (const auto* error = std::get_if<Error>(&result)) return Outcome::err(std::string(error_text(*error)));
  return Outcome::ok(app::json{{"completed", std::get<ShareResponse>(result).completed}});
}

static Outcome answer(const Result<PickPhotosResponse>& result) {
  if (const auto* error = std::get_if<Error>(&result)) return Outcome::err(std::string(error_text(*error)));
  const auto& picked = std::get<PickPhotosResponse>(result);
  return Outcome::ok(app::json{{"paths", picked.paths}, {"failed", picked.failed}});
}

void cmd_share(const app::PluginRequest& req, app::Responder respond) {
  const app::json* payload = payload_of(req, "share", respond);
  if (!payload) return;
  auto request = read_share_request(*payload);
  if (refused(request, "share", respond)) return;
  // The state is looked up by type and must have been placed by register_plugin.
  respond(answer(req.app.state<PixmoraShare>().share(std::move(std::get<ShareRequest>(request)))));
}

void cmd_pick_photos(const app::PluginRequest& req, app::Responder respond) {
  const app::json* payload = payload_of(req, "pick_photos", respond);
  if (!payload) return;
  auto request = read_pick_photos_request(*payload);
  if (refused(request, "pick_photos", respond)) return;
  respond(answer(req.app.state<PixmoraShare>().pick_photos(std::get<PickPhotosRequest>(request))));
}

void cmd_release_photos(const app::PluginRequest&, app::Responder respond) { respond(Outcome::ok()); }

}  // namespace pixmora::share
