#pragma once
// Engine runs: one prompt handed to a local engine with the application's
// MCP server attached, one run at a time, supervised until it ends, is
// cancelled or runs out of time; its progress goes out as run events.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_engines/engine.hpp"
#include "ai_engines/events.hpp"
#include "ai_engines/process.hpp"
#include "app/app.hpp"
#include "app/result.hpp"

namespace pixmora::ai_engines {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline constexpr std::size_t kMaxPromptBytes = 24000;
inline constexpr std::size_t kMaxSystemBytes = 8000;
inline constexpr std::size_t kErrorLines = 6;
inline constexpr std::size_t kErrorLineChars = 300;

struct RunRequest {
  Engine engine = Engine::Claude;
  std::string prompt;
  std::string system;
  bool kestro = false;
};

// The command's `request`: an object, or the array [engine, prompt, system,
// kestro?]; the reason it is refused otherwise.
std::variant<RunRequest, std::string> read_run_request(const json& value);

// Nothing, or "aiErr.emptyIdea" / "aiErr.tooLong".
std::optional<std::string> validate_request(const RunRequest& request);

// What the argument builder needs besides the engine.
struct RunContext {
  fs::path helper;
  std::string system;
  std::optional<fs::path> mcp_config;
  bool kestro = false;
};

// The Kestro MCP endpoint: the API origin joined with "/mcp".
std::string kestro_mcp_url();
json claude_mcp_config(const fs::path& helper, bool kestro);
// A TOML basic string written as a JSON string literal.
std::string toml_string(std::string_view text);
std::vector<std::string> command_args(Engine engine, const RunContext& context);
std::string stdin_text(Engine engine, const std::string& prompt, const std::string& system);

// A run's cancel flag; raising it also wakes the supervisor.
class CancelFlag {
 public:
  void raise() {
    set_.store(true);
    wake_.raise();
  }
  bool raised() const { return set_.load(); }
  int wake_fd() const { return wake_.fd(); }

 private:
  std::atomic<bool> set_{false};
  Wake wake_;
};

// Runs the process to its end on the calling thread and emits started (once
// it runs), the other events as they come, and exactly one final event last;
// `before_final` runs right before that event goes out.
void drive(const ProcessSpec& spec, Engine engine, const std::string& run_id, const std::string& input,
           CancelFlag& cancel, std::chrono::milliseconds limit, EventSink& sink,
           const std::function<void()>& before_final = {});

// The id of the run in the active slot.
std::optional<std::string> active_run_id();
// Raises the active run's cancel flag when it has this id.
bool cancel_run(std::string_view run_id);

// Claims the slot, prepares the run and starts its supervisor: the run id,
// or the error key of the first check that failed.
app::Result<std::string> start_run(app::App& app, const RunRequest& request);

}  // namespace pixmora::ai_engines
