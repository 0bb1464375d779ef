/*
 * Turns the JSON lines an engine prints into RunEvent values, and RunEvent values into the JSON
 * payload the window receives. StreamParser::feed parses one line and hands the object to the
 * reader for that engine's dialect, which builds its events through the static factories so that
 * each carries the fields of its kind. open_calls_ keeps tool names from the start of a call to
 * its finish, so one parser has to see a run's lines in order. WindowSink sends the payload under
 * a shared lock until detach clears the app pointer under the exclusive one.
 */
#include "ai_engines/events.hpp"

#include <mutex>

#include "ai_engines/redact.hpp"
#include "diagnostics/text.hpp"

namespace pixmora::ai_engines {

using json = nlohmann::json;
using Kind = RunEvent::Kind;

RunEvent RunEvent::started(Engine engine) {
  RunEvent e{Kind::Started};
  e.engine = engine;
  return e;
}

RunEvent RunEvent::tool_started(std::string id, std::string server, std::string tool) {
  RunEvent e{Kind::ToolStarted};
  e.id = std::move(id);
  e.server = std::move(server);
  e.tool = std::move(tool);
  return e;
}

RunEvent RunEvent::tool_finished(std::string id, std::string server, std::string tool, bool ok) {
  // Reuses the start factory for the three shared fields, then changes the kind, so a start and
  // its finish carry the same id, server and tool layout.
  RunEvent e = tool_started(std::move(id), std::move(server), std::move(tool));
  e.kind = Kind::ToolFinished;
  e.ok = ok;
  return e;
}

RunEvent RunEvent::text_of(std::string text) {
  RunEvent e{Kind::Text};
  e.text = std::move(text);
  return e;
}

RunEvent RunEvent::done(std::optional<std::string> summary) {
  RunEvent e{Kind::Done};
  e.summary = std::move(summary);
  return e;
}

RunEvent RunEvent::failed(std::string message) {
  RunEvent e{Kind::Failed};
  e.message = std::move(message);
  return e;
}

RunEvent RunEvent::cancelled() { return RunEvent{Kind::Cancelled}; }
RunEvent RunEvent::timed_out() { return RunEvent{Kind::TimedOut}; }

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Started: return "started";
    case Kind::ToolStarted: return "toolStarted";
    case Kind::ToolFinished: return "toolFinished";
    case Kind::Text: return "text";
    case Kind::Done: return "done";
    case Kind::Failed: return "failed";
    case Kind::Cancelled: return "cancelled";
    case Kind::TimedOut: return "timedOut";
  }
  // Reached only when `kind` holds a value outside the enumerators. The switch has no default
  // label, so a compiler can warn when a new kind has no name here.
  return "failed";
}

nlohmann::ordered_json event_payload(std::string_view run_id, const RunEvent& e) {
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // fields in the payload.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["runId"] = run_id;
  j["kind"] = kind_name(e.kind);
  switch (e.kind) {
    case Kind::Started: j["engine"] = engine_name(e.engine); break;
    case Kind::ToolStarted:
    case Kind::ToolFinished:
      j["id"] = e.id;
      j["server"] = e.server;
      j["tool"] = e.tool;
      if (e.kind == Kind::ToolFinished) j["ok"] = e.ok;
      break;
    case Kind::Text: j["text"] = e.text; break;
    // A run without a summary still sends the key, with null as its value.
    case Kind::Done: j["summary"] = e.summary ? nlohmann::ordered_json(*e.summary) : nlohmann::ordered_json(nullptr); break;
    case Kind::Failed: j["message"] = e.message; break;
    case Kind::Cancelled:
    case Kind::TimedOut: break;
  }
  return j;
}

void WindowSink::emit(const std::string& run_id, const RunEvent& event) {
  // Emitters share the lock and may send at the same time. It is held through the send, so detach
  // cannot finish while a send is still using the app.
  std::shared_lock lock(mutex_);
  if (app_) app_->emit_ordered(kEventName, event_payload(run_id, event));
}

void WindowSink::detach() {
  // Waits for sends in progress. Once this returns, later emits see null and do nothing, so the
  // sink no longer touches the app.
  std::unique_lock lock(mutex_);
  app_ = nullptr;
}

// --- reading the lines ---------------------------------------------------------

namespace {

// Answers null both for a value that is no object and for a missing key, so lookups can be chained
// without type checks. The pointer refers into `v` and is good only as long as `v` is.
const json* member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// A string member; missing or not a string counts as missing.
std::optional<std::string> str(const json& v, std::string_view key) {
  const json* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::string str_or_empty(const json& v, std::string_view key) { return str(v, key).value_or(std::string()); }

// Changes the letters A to Z alone, whatever the locale; the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const json& content_of(const json& v) {
  // A static null gives the failure paths something to return by reference. Iterating over a null
  // JSON value visits nothing, so the loops in feed_claude need no check of their own.
  static const json kNone;
  const json* message = member(v, "message");
  if (!message) return kNone;
  const json* content = member(*message, "content");
  return content && content->is_array() ? *content : kNone;
}

std::pair<std::string, std::string> codex_tool(const json& item) {
  std::string server = str_or_empty(item, "server");
  // The presence of "tool" decides, not its type; "name" is consulted only when "tool" is absent.
  std::string tool = member(item, "tool") ? str_or_empty(item, "tool") : str_or_empty(item, "name");
  return {std::move(server), std::move(tool)};
}

}  // namespace

std::pair<std::string, std::string> split_claude_tool(std::string_view name) {
  constexpr std::string_view kPrefix = "mcp__";
  // For "mcp__pixmora__open__file" the rest is "pixmora__open__file" and the first "__" is at 7,
  // giving "pixmora" and "open__file"; later separators stay in the tool name. A name without the
  // prefix or the second separator comes back whole, with an empty server.
  if (name.starts_with(kPrefix)) {
    auto rest = name.substr(kPrefix.size());
    auto sep = rest.find("__");
    if (sep != std::string_view::npos) return {std::string(rest.substr(0, sep)), std::string(rest.substr(sep + 2))};
  }
  return {std::string(), std::string(name)};
}

std::vector<RunEvent> StreamParser::feed(Engine engine, std::string_view line) {
  // The last argument turns parse exceptions off: a malformed or empty line gives a discarded
  // value and is dropped, as is valid JSON that is not an object.
  auto value = json::parse(diagnostics::trim(line), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return {};
  return engine == Engine::Codex ? feed_codex(value) : feed_claude(value);
}

std::vector<RunEvent> StreamParser::feed_codex(const json& value) {
  // Stands in for a missing "item", so the lookups below give empty strings instead of needing a
  // null check.
  static const json kNull;
  std::string type = str_or_empty(value, "type");
  const json* item_p = member(value, "item");
  const json& item = item_p ? *item_p : kNull;
  std::string id = str_or_empty(item, "id");
  std::string item_type = str_or_empty(item, "type");

  if (type == "error" || type == "turn.failed") {
    const json* message = nullptr;
    // A message nested in "error" wins over one at the top level. If the chosen one is missing or
    // not a string, the text is "failed".
    if (const json* error = member(value, "error"); error && member(*error, "message")) message = member(*error, "message");
    else message = member(value, "message");
    return {RunEvent::failed(message && message->is_string() ? clip(message->get<std::string>()) : "failed")};
  }
  if (type == "item.started" && item_type == "mcp_tool_call") {
    auto [server, tool] = codex_tool(item);
    // The names are copied into the map because the next line moves them out of the locals.
    open_calls_[id] = {server, tool};
    return {RunEvent::tool_started(id, std::move(server), std::move(tool))};
  }
  if (type == "turn.completed") return {RunEvent::done(std::nullopt)};
  if (type == "item.completed" && item_type == "mcp_tool_call") {
    std::pair<std::string, std::string> names;
    // Names remembered from the start win over those in the completed item. The entry is erased on
    // use, so a completion without a recorded start falls back to the item's own names.
    if (auto it = open_calls_.find(id); it != open_calls_.end()) {
      names = std::move(it->second);
      open_calls_.erase(it);
    } else {
      names = codex_tool(item);
    }
    std::string status = ascii_lower(str(item, "status").value_or("completed"));
    const json* error = member(item, "error");
    // A missing status counts as "completed", and case is ignored. An "error" member that is
    // present and not null makes the call fail even when the status is "completed".
    bool ok = status != "error" && status != "cancelled" && status != "failed" && (!error || error->is_null());
    return {RunEvent::tool_finished(id, std::move(names.first), std::move(names.second), ok)};
  }
  if (type == "item.completed" && item_type == "agent_message") {
    std::string text = clip(str_or_empty(item, "text"));
    if (!text.empty()) return {RunEvent::text_of(std::move(text))};
  }
  return {};
}

std::vector<RunEvent> StreamParser::feed_claude(const json& value) {
  std::string type = str_or_empty(value, "type");
  std::vector<RunEvent> out;
  if (type == "assistant") {
    // One assistant line can hold several parts; their events keep the order of the parts.
    for (const auto& part : content_of(value)) {
      std::string part_type = str_or_empty(part, "type");
      if (part_type == "tool_use") {
        auto id = str(part, "id");
        auto name = str(part, "name");
        // Without an id the later result could not be matched to this call, so such a part gives
        // no event.
        if (!id || !name) continue;
        auto [server, tool] = split_claude_tool(*name);
        open_calls_[*id] = {server, tool};
        out.push_back(RunEvent::tool_started(*id, std::move(server), std::move(tool)));
      } else if (part_type == "text") {
        std::string text = clip(str_or_empty(part, "text"));
        if (!text.empty()) out.push_back(RunEvent::text_of(std::move(text)));
      }
    }
  } else if (type == "user") {
    for (const auto& part : content_of(value)) {
      if (str_or_empty(part, "type") != "tool_result") continue;
      auto id = str(part, "tool_use_id");
      if (!id) continue;
      std::pair<std::string, std::string> names;
      // A result whose id is not in the map still reports the finish, with empty server and tool
      // names.
      if (auto it = open_calls_.find(*id); it != open_calls_.end()) {
        names = std::move(it->second);
        open_calls_.erase(it);
      }
      const json* is_error = member(part, "is_error");
      // Only a boolean true marks a failed call; a missing member or another type counts as
      // success.
      bool ok = !(is_error && is_error->is_boolean() && is_error->get<bool>());
      out.push_back(RunEvent::tool_finished(*id, std::move(names.first), std::move(names.second), ok));
    }
  } else if (type == "result") {
    std::optional<std::string> result;
    if (std::string text = clip(str_or_empty(value, "result")); !text.empty()) result = std::move(text);
    const json* is_error = member(value, "is_error");
    auto subtype = str(value, "subtype");
    // Either sign is enough: "is_error" being true, or a "subtype" other than "success". A missing
    // subtype is no sign of failure, so a line with only a "result" text is a done.
    bool failure = (is_error && is_error->is_boolean() && is_error->get<bool>()) || (subtype && *subtype != "success");
    if (!failure) return {RunEvent::done(std::move(result))};
    // A failure is described by its own result text first, then by the "errors" list, then by a
    // fixed word.
    if (result) return {RunEvent::failed(std::move(*result))};
    std::string joined;
    int taken = 0;
    if (const json* errors = member(value, "errors"); errors && errors->is_array()) {
      for (const auto& e : *errors) {
        if (!e.is_string()) continue;
        // The count is compared before it grows, so four strings are joined and the fifth ends the
        // loop. Entries that are not strings are passed over without being counted.
        if (taken++ == 4) break;
        if (!joined.empty()) joined += " \u00b7 ";
        joined += e.get<std::string>();
      }
    }
    if (std::string message = clip(joined); !message.empty()) return {RunEvent::failed(std::move(message))};
    return {RunEvent::failed(subtype && *subtype == "error_max_turns" ? "max_turns" : "failed")};
  }
  return out;
}

}  // namespace pixmora::ai_engines
