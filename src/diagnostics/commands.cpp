/*
 * Builds the diagnostics status as JSON and carries out the commands that read it, change consent
 * or submit a report. The commands resolve the diagnostics folder first and fail with
 * kErrDiagnostics when there is none. The work itself sits in functions that take the folder and a
 * flush callback as parameters, so they need no app object. A change of consent ends by building
 * the status afresh, so the caller sees the state after it.
 */
#include "diagnostics/diagnostics.hpp"

namespace pixmora::diagnostics {

namespace {

// Null stands both for a file that cannot be read and for one that does not parse, so pendingCrash
// can be true while pendingReport is null.
nlohmann::json report_file_text(const fs::path& file) {
  auto bytes = read_small_file(file);
  if (!bytes) return nullptr;
  auto report = parse_report(*bytes);
  if (!report) return nullptr;
  return report_text(*report);
}

}  // namespace

nlohmann::json status_in(const fs::path& d, std::int64_t now) {
  Settings consent = settings(d);
  auto crash = json_files(d / "crash");
  DayState day = read_day(d);
  // Days are counted from the epoch in UTC: second 86399 is day 0, second 86400 is day 1. A count
  // stored for another day is shown as 0 without rewriting the file.
  const std::int64_t today = now / 86400;
  Report example = build_report(environment(), "error", "export", std::string("err.write"), "", "", now);
  nlohmann::json status;
  status["enabled"] = consent.enabled;
  status["asked"] = consent.asked;
  status["pendingCrash"] = !crash.empty();
  status["pendingReport"] = crash.empty() ? nlohmann::json(nullptr) : report_file_text(crash.front());
  status["lastReport"] = report_file_text(d / "last.json");
  status["exampleReport"] = report_text(example);
  status["queued"] = json_files(d / "queue").size();
  status["sentToday"] = day.day == today ? day.count : 0u;
  status["dailyCap"] = kDailyCap;
  return status;
}

nlohmann::json set_enabled_in(const fs::path& d, bool enabled, const FlushSpawner& spawn) {
  {
    // The lock ends with this block; settling the crashes and starting the flush happen without
    // it.
    std::lock_guard lock(FILES);
    (void)write_settings(d, Settings{enabled, true});
  }
  if (enabled) {
    // Crashes recorded before consent was given are offered to accept now, ahead of the flush, so
    // the flush starts after they are settled.
    settle_crashes(d, true, false);
    if (spawn) spawn(d);
  } else {
    // Refusing consent deletes the waiting crash records unsent, and the queued reports after
    // them.
    settle_crashes(d, false, false);
    std::error_code ec;
    for (const auto& file : json_files(d / "queue")) fs::remove(file, ec);
  }
  return status_in(d, now_seconds());
}

bool report_in(const fs::path& d, const ReportArgs& args, const FlushSpawner& spawn) {
  if (!settings(d).enabled) return false;
  const std::int64_t now = now_seconds();
  // The environment carries the secrets the process holds (the MCP token among them).
  Report report = build_report(environment(), args.kind.value_or("error"), args.area, args.code,
                               args.message.value_or(""), args.stack.value_or(""), now);
  bool accepted = accept(d, report, now);
  if (accepted && spawn) spawn(d);
  return accepted;
}

// --- the commands ---------------------------------------------------------------------

namespace {

// The callback holds a reference to the app, so it must not outlive it.
FlushSpawner spawner(app::App& app) {
  return [&app](const fs::path& d) { spawn_flush(app, d); };
}

app::Outcome set_enabled(const app::Call& call, bool enabled) {
  auto d = dir();
  if (!d) return app::Outcome::err(std::string(kErrDiagnostics));
  return app::Outcome::ok(set_enabled_in(*d, enabled, spawner(call.app())));
}

}  // namespace

app::Outcome cmd_diagnostics_status(const app::Call&) {
  auto d = dir();
  if (!d) return app::Outcome::err(std::string(kErrDiagnostics));
  return app::Outcome::ok(status_in(*d, now_seconds()));
}

app::Outcome cmd_diagnostics_set_enabled(const app::Call& call) { return set_enabled(call, call.boolean("enabled")); }

// The answer to a crash is also the general consent: "send" false switches reporting off and
// empties the queue.
app::Outcome cmd_diagnostics_answer_crash(const app::Call& call) { return set_enabled(call, call.boolean("send")); }

app::Outcome cmd_diagnostics_report(const app::Call& call) {
  auto d = dir();
  if (!d) return app::Outcome::err(std::string(kErrDiagnostics));
  ReportArgs args;
  args.kind = call.opt_str("kind");
  args.area = call.str("area");
  args.message = call.opt_str("message");
  args.stack = call.opt_str("stack");
  args.code = call.opt_str("code");
  return app::Outcome::ok(report_in(*d, args, spawner(call.app())));
}

}  // namespace pixmora::diagnostics
