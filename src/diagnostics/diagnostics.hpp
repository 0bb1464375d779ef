#pragma once
// Opt-in diagnostics: redacted reports (report.hpp), their queue and upload
// (queue.hpp), crash capture (crash.hpp) and the commands the page calls.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "diagnostics/crash.hpp"
#include "diagnostics/queue.hpp"
#include "diagnostics/report.hpp"

namespace pixmora::diagnostics {

inline constexpr std::string_view kErrDiagnostics = "err.diagnostics";

// At start-up: creates the folder "diagnostics" in the data folder, records the
// version and the folder once, installs the crash hooks and settles earlier
// crash records by the consent. Without a data folder it does nothing.
void start(app::App& app);
// The folder set by the first successful `start`; unset before it and for good without a data folder.
std::optional<std::filesystem::path> dir();

// Runs one upload of `dir`'s queue on the runtime's blocking pool, not waited for.
void spawn_flush(app::App& app, const std::filesystem::path& dir);
using FlushSpawner = std::function<void(const std::filesystem::path&)>;

// The page's view of the folder (DiagnosticsStatus); reading changes nothing.
nlohmann::json status_in(const std::filesystem::path& dir, std::int64_t now);
// Records the choice as answered; on: queues the crash records and uploads,
// off: deletes them and the queue. Answers the status after the change.
nlohmann::json set_enabled_in(const std::filesystem::path& dir, bool enabled, const FlushSpawner& spawn);

struct ReportArgs {
  std::optional<std::string> kind, message, stack, code;
  std::string area;
};
// With reports on: builds, accepts and (when accepted) uploads; true when queued.
// The secrets the process holds (the MCP bearer token among them) never enter it.
bool report_in(const std::filesystem::path& dir, const ReportArgs& args, const FlushSpawner& spawn);

app::Outcome cmd_diagnostics_status(const app::Call& call);
app::Outcome cmd_diagnostics_set_enabled(const app::Call& call);
app::Outcome cmd_diagnostics_answer_crash(const app::Call& call);
app::Outcome cmd_diagnostics_report(const app::Call& call);

}  // namespace pixmora::diagnostics
