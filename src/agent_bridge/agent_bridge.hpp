#pragma once
// The file-based agent bridge: a private folder "agent-bridge" in the data
// folder where the open editor publishes its state and a preview, an agent
// drops request files, and the editor claims them and writes the answers.
//
// The folder and its subfolders are 0700 and every file the bridge writes is
// 0600: the state and the preview show the person's design.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/dispatcher.hpp"

namespace pixmora::agent_bridge {

namespace fs = std::filesystem;

inline constexpr std::string_view kInvalid = "agentBridgeErr.invalid";
inline constexpr std::string_view kStorage = "agentBridgeErr.storage";

inline constexpr std::size_t kMaxRequestBytes = 2'097'152;
inline constexpr std::size_t kMaxResponseBytes = 2'097'152;
inline constexpr std::size_t kMaxStateBytes = 2'097'152;
inline constexpr std::size_t kMinPreviewBytes = 8;
inline constexpr std::size_t kMaxPreviewBytes = 25'165'824;
inline constexpr std::size_t kMaxIdBytes = 96;
// Entries looked at in one claim, unusable names included.
inline constexpr std::size_t kClaimBatch = 12;

template <typename T>
using Result = std::variant<T, std::string>;  // the value or an error key

struct ClaimedRequest {
  std::string id;
  std::string json;
};

// 1 to 96 bytes of A–Z, a–z, 0–9, "_" and "-".
bool valid_id(std::string_view id);

// The bridge folder below the data folder; "agentBridgeErr.storage" without one.
Result<fs::path> bridge_root();

// The operations on an explicit bridge folder (the commands pass bridge_root()).
Result<fs::path> publish_state(const fs::path& root, std::string_view state_json,
                               const std::optional<std::string>& preview_base64);
// The same with the preview's PNG bytes as they are (the page sends them in a parts body).
Result<fs::path> publish_state_png(const fs::path& root, std::string_view state_json,
                                   std::optional<std::string_view> preview_png);
Result<std::vector<ClaimedRequest>> take_requests(const fs::path& root);
std::optional<std::string> complete_request(const fs::path& root, std::string_view id, std::string_view response_json);
// Removes the state only when it is this session's; nothing fails.
void clear_state(const fs::path& root, std::string_view session_id);

// The event told to the page when a request file arrives in the requests folder.
inline constexpr std::string_view kRequestEvent = "agent-bridge://request";

// Tells `arrived` (on a thread of its own) when a ".json" file is renamed
// into or written in the watched folder, so the editor claims it at once
// rather than at its next poll; the poll stays, so a lost watch only costs
// that wait. `watch` (re)arms it on a folder; `stop` ends the thread.
class RequestWatch {
 public:
  explicit RequestWatch(std::function<void()> arrived);
  ~RequestWatch();
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

  // True while the folder is watched (arms it when it is not, or not any more).
  bool watch(const fs::path& folder);
  void stop();

 private:
  void run();
  std::function<void()> arrived_;
  std::mutex mutex_;
  int inotify_ = -1;
  int wake_ = -1;
  int watched_ = -1;
  fs::path folder_;
  bool stopped_ = false;
  std::thread thread_;
};

// At exit: removes the state and the preview whatever session wrote them.
std::optional<std::string> clear_all_state(app::App& app);

// The place rule for files an agent names, the one incoming films follow: the
// canonical path of `path` when it lies below the home folder (not the home
// folder itself, nor its "Library") or on removable media (/media,
// /run/media/$USER, /mnt), with no hidden component below that folder. Errors "importErr.place", "importErr.missing", "importErr.access".
Result<fs::path> check_agent_path(std::string_view path);

app::Outcome cmd_agent_bridge_publish_state(const app::Call& call);
app::Outcome cmd_agent_bridge_take_requests(const app::Call& call);
app::Outcome cmd_agent_bridge_complete_request(const app::Call& call);
app::Outcome cmd_agent_bridge_clear_state(const app::Call& call);
app::Outcome cmd_agent_path_check(const app::Call& call);

}  // namespace pixmora::agent_bridge
