#pragma once
// The run events: what the engines' JSON lines mean, and how each event
// reaches the window as "ai-engine://event".
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_engines/engine.hpp"
#include "app/app.hpp"

namespace pixmora::ai_engines {

inline constexpr std::string_view kEventName = "ai-engine://event";

struct RunEvent {
  enum class Kind { Started, ToolStarted, ToolFinished, Text, Done, Failed, Cancelled, TimedOut };
  Kind kind = Kind::Failed;
  Engine engine = Engine::Claude;     // started
  std::string id, server, tool;      // toolStarted, toolFinished
  bool ok = false;                   // toolFinished
  std::string text;                  // text
  std::optional<std::string> summary;  // done
  std::string message;               // failed

  static RunEvent started(Engine engine);
  static RunEvent tool_started(std::string id, std::string server, std::string tool);
  static RunEvent tool_finished(std::string id, std::string server, std::string tool, bool ok);
  static RunEvent text_of(std::string text);
  static RunEvent done(std::optional<std::string> summary);
  static RunEvent failed(std::string message);
  static RunEvent cancelled();
  static RunEvent timed_out();

  bool is_result() const { return kind == Kind::Done || kind == Kind::Failed; }
  friend bool operator==(const RunEvent&, const RunEvent&) = default;
};

std::string_view kind_name(RunEvent::Kind kind);

// "runId", "kind", then the event's own fields in their fixed order.
nlohmann::ordered_json event_payload(std::string_view run_id, const RunEvent& event);

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& run_id, const RunEvent& event) = 0;
};

// Sends every event to the main window; after `detach` events go nowhere.
class WindowSink final : public EventSink {
 public:
  explicit WindowSink(app::App& app) : app_(&app) {}
  void emit(const std::string& run_id, const RunEvent& event) override;
  void detach();

 private:
  std::shared_mutex mutex_;
  app::App* app_;
};

// (server, tool) of a claude tool name "mcp__server__tool".
std::pair<std::string, std::string> split_claude_tool(std::string_view name);

// One per run: turns each output line into events and remembers the tool
// calls that started and have not finished.
class StreamParser {
 public:
  std::vector<RunEvent> feed(Engine engine, std::string_view line);

 private:
  std::vector<RunEvent> feed_codex(const nlohmann::json& value);
  std::vector<RunEvent> feed_claude(const nlohmann::json& value);
  std::map<std::string, std::pair<std::string, std::string>> open_calls_;
};

}  // namespace pixmora::ai_engines
