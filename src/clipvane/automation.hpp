#pragma once
// Opening a hand-off package in Clipvane: finding the application, driving
// its automation helper through the operations that build a 9:16 project,
// and falling back to the system open when automation is not there.
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "app/result.hpp"
#include "clipvane/clipvane.hpp"

namespace pixmora::clipvane {

using json = nlohmann::json;

// Clipvane's bundle identifier: its identity, the name of its automation
// marker, and (with ".desktop") its desktop entry.
inline constexpr std::string_view kBundleId = "com.clipvane.Clipvane";
inline constexpr std::string_view kDesktopId = "com.clipvane.Clipvane.desktop";
// A setting naming Clipvane's application folder; only a folder gives automation.
inline constexpr std::string_view kAppSetting = "PIXMORA_CLIPVANE_APP";
inline constexpr std::string_view kInfoPlist = "Contents/Info.plist";
inline constexpr std::string_view kHelperPath = "Contents/Helpers/clipvane";
inline constexpr std::string_view kMarkerFolder = "Clipvane AI";
inline constexpr std::size_t kInfoPlistMax = 1048576;  // 1 MiB

inline constexpr std::string_view kUnreachable = "Clipvane could not be reached.";
inline constexpr std::string_view kTooSlow = "Clipvane took too long to answer.";
inline constexpr std::string_view kSaidNo = "Clipvane said no.";
inline constexpr std::string_view kHelperPrefix = "clipvane: ";
inline constexpr std::size_t kMessageMaxChars = 300;

inline constexpr std::size_t kMaxOverlays = 60;
inline constexpr double kMaxFilmSeconds = 36000;
inline constexpr double kMaxOverlaySeconds = 3600;
inline constexpr double kShortestCut = 0.1;        // a kept range this short sends no cut
inline constexpr double kShortestOverlay = 0.1;
inline constexpr double kDefaultItemLength = 5.0;  // a library item with no usable length
inline constexpr double kShortestItemLength = 0.05;

struct Timeouts {
  std::chrono::milliseconds build{300000};    // every operation of one open
  std::chrono::milliseconds connect{200000};  // the permission question
  std::chrono::milliseconds poll{120};
  // How long the output readers may run on once the helper has ended; a child
  // of the helper that holds its output open is not waited for beyond this.
  std::chrono::milliseconds readers_after_exit{2000};
};

// Clipvane as found: by its application folder (which may hold the helper)
// or by its desktop entry alone.
struct Companion {
  std::optional<fs::path> folder;
};

std::optional<Companion> find_clipvane();
// The helper, when Clipvane's folder holds it and the enable marker exists.
std::optional<fs::path> automation_helper(const std::optional<Companion>& app);
// Where the enable marker lies ($XDG_DATA_HOME/Clipvane AI/<bundle id>.json).
std::optional<fs::path> automation_marker();
// The system open of Clipvane's desktop entry, with the film when given.
bool open_with_clipvane(const std::optional<fs::path>& film);

// One helper operation: its JSON answer, or the message of its failure.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual app::Result<json> call(std::string_view operation, const json& arguments) = 0;
};

// The real helper, one process per call; every call shares one deadline.
class HelperRunner : public Runner {
 public:
  HelperRunner(fs::path helper, SteadyClock::time_point deadline, const Timeouts& timeouts = {})
      : helper_(std::move(helper)), deadline_(deadline), timeouts_(timeouts) {}
  app::Result<json> call(std::string_view operation, const json& arguments) override;

 private:
  fs::path helper_;
  SteadyClock::time_point deadline_;
  Timeouts timeouts_;
};

// The helper's failure text as shown: "clipvane: " prefixes gone, 300 characters at most.
std::string failure_message(std::string_view out, std::string_view err);
// The JSON object among an answer's log lines, else null.
json answer_value(std::string_view out);

struct Keep {
  double start = 0;
  double end = 0;
};

struct Overlay {
  std::string name;
  double start = 0;
  double duration = 0;
};

struct OpenPlan {
  std::string title;
  std::optional<std::string> film;
  std::optional<Keep> keep;
  std::vector<Overlay> overlays;
};

struct PlacedOverlay {
  fs::path path;
  double start = 0;
  double duration = 0;
};

struct ResolvedPlan {
  std::optional<fs::path> film;
  std::optional<Keep> keep;
  std::vector<PlacedOverlay> overlays;
};

// The plan's shape (keys and types); the command layer's text on failure.
app::Result<OpenPlan> read_open_plan(const json& plan);
// Names of this package only, within the limits; else "clipvaneErr.invalid".
app::Result<ResolvedPlan> resolve_plan(const fs::path& folder, const std::set<std::string>& names, const OpenPlan& plan);

struct BuildResult {
  bool ok = false;
  std::string method;  // "placed" or "library" when ok
  unsigned placed = 0;
  bool progressed = false;  // on failure: something was already done in Clipvane
  std::string message;
};

BuildResult build_in_clipvane(Runner& runner, const std::string& name, const std::optional<fs::path>& film,
                              const std::optional<Keep>& keep, const std::vector<PlacedOverlay>& overlays);

struct OpenOutcome {
  std::string method;
  unsigned placed = 0;
  std::optional<std::string> detail;
};
json to_json(const OpenOutcome& outcome);

// The whole open: build through the helper when there is one, else (or when
// not even the project could be made) the system open with the film.
OpenOutcome open_in_clipvane(const ResolvedPlan& plan, const std::string& project_name, const Timeouts& timeouts = {});
// Asks the helper's "status" once; nothing when there is no Clipvane or helper.
app::Result<bool> connect_clipvane(const Timeouts& timeouts = {});

app::Outcome cmd_clipvane_open(const app::Call& call);
app::Outcome cmd_clipvane_status(const app::Call& call);
app::Outcome cmd_clipvane_connect(const app::Call& call);

}  // namespace pixmora::clipvane
