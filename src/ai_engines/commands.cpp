/*
 * Turns the page's engine calls into status, run and cancel operations and their results into
 * outcomes; a run request is parsed first, so a malformed one is answered as an invalid argument
 * before start_run is reached.
 */
#include "ai_engines/commands.hpp"

#include "ai_engines/discovery.hpp"
#include "ai_engines/runs.hpp"

namespace pixmora::ai_engines {

using app::Outcome;

Outcome cmd_ai_engines_status(const app::Call& call) { return Outcome::ok(engines_status(call.app()).to_json()); }

Outcome cmd_ai_engine_run(const app::Call& call) {
  auto request = read_run_request(call.value("request"));
  if (auto* why = std::get_if<std::string>(&request))
    return Outcome::err(app::invalid_arg_text(call.name(), "request", *why));
  auto run = start_run(call.app(), std::get<RunRequest>(request));
  if (!run) return Outcome::err(run.error());
  return Outcome::ok(*run);
}

Outcome cmd_ai_engine_cancel(const app::Call& call) { return Outcome::ok(cancel_run(call.str("runId"))); }

}  // namespace pixmora::ai_engines
