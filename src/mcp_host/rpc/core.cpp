/*
 * Answers MCP's JSON-RPC messages and carries tool calls to the page and back. handle_payload
 * checks the body's shape, parses it and passes each message to handle_message, which dispatches
 * by method. call_tool files a pending entry, sends the call over the bridge and blocks its thread
 * until complete, cancel, fail_all or the timeout settles it. Whoever removes the entry from
 * pending_ owns the answer, which gives each call a single outcome. Token, registry, sessions and
 * pending calls have separate mutexes; pending_mutex_ may be held when a one-shot's mutex is
 * taken, never the reverse.
 */
#include "mcp_host/rpc/core.hpp"

#include <algorithm>
#include <cstdio>

#include "mcp_shared/mcp_shared.hpp"
#include "redaction/redaction.hpp"

namespace pixmora::mcp_host::rpc {

namespace {

constexpr std::string_view kBuiltInInstructions =
    "Pixmora makes Instagram carousels, posts, stories and reels in the open app window. Its tools are loading; "
    "call tools/list again in a few seconds.";
constexpr std::string_view kStoppedText =
    "Pixmora stopped before the tool finished. Read the design state before you retry.";

// Fills each {} in a single pass from left to right. Inserted text is not scanned again, so a tool
// name containing {} stays as it is. Once the values run out, further {} are copied literally.
std::string replace_braces(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The name as a quoted, escaped literal.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

bool valid_tool_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxToolName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

bool has_object_type(const json& schema) {
  if (!schema.is_object()) return false;
  auto t = schema.find("type");
  return t != schema.end() && t->is_string() && t->get_ref<const std::string&>() == "object";
}

// Cuts to at most limit bytes without splitting a UTF-8 character. With limit 5, "abcdé" has 6
// bytes and byte 5 is the second half of é, so the cut moves back to 4 and leaves "abcd".
std::string cut_at_boundary(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// How deep the body nests and how many messages a top-level array holds, read
// from the bytes alone; the scan stops as soon as a limit is passed. A body
// that is not JSON at all is left for the parser to refuse.
enum class Shape { Fits, TooDeep, TooManyMessages };

// Works without building any JSON, so an oversized body is refused before the parser spends memory
// on it. For [1,{"a":2}] the 1 opens the first member, the comma closes it and the brace opens the
// second, so members is 2 and the depth peaks at 2.
Shape shape_of(std::string_view body) {
  std::size_t depth = 0, members = 0;
  bool in_string = false, escaped = false, batch = false, member_open = false;
  for (char c : body) {
    // Brackets and commas inside strings must not count, and an escaped quote must not end the
    // string.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // An object at the top level switches member counting off, so the commas between its keys are
    // not taken for batch separators.
    if (depth == 0 && (c == '[' || c == '{')) batch = c == '[';
    if (batch && depth == 1) {
      // A member is counted at its first character rather than at its comma, so [] counts 0 and
      // [1] counts 1.
      if (c == ',') member_open = false;
      else if (c != ']' && !member_open) {
        member_open = true;
        if (++members > kMaxBatchMessages) return Shape::TooManyMessages;
      }
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Nesting of exactly kMaxNesting still fits; one level more is refused.
      if (++depth > kMaxNesting) return Shape::TooDeep;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth test above keeps a stray closing bracket from wrapping the unsigned counter
      // around.
      --depth;
    }
  }
  return Shape::Fits;
}

bool blank(std::string_view s) {
  // True for empty text as well, since all_of holds on an empty range.
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

}  // namespace

bool supported_version(std::string_view v) {
  return std::find(std::begin(kProtocolVersions), std::end(kProtocolVersions), v) != std::end(kProtocolVersions);
}

json ToolCall::to_json() const { return {{"callId", call_id}, {"name", name}, {"arguments", arguments}}; }

OneShot::Sender::~Sender() {
  // A sender that was moved from or has sent holds no state, and nothing happens. One that goes
  // without sending marks itself dropped and wakes the waiter in call_tool, which would otherwise
  // sit until its timeout.
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->value) {
    state_->sender_dropped = true;
    state_->cv.notify_all();
  }
}

bool OneShot::Sender::send(Outcome outcome) {
  // Taking the state out makes the sender single-use: a second send returns false. The local
  // pointer is declared before the lock, so the mutex is still alive when the lock is released.
  auto state = std::move(state_);
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  // The waiter has given up, so the outcome is discarded and the caller learns that nobody
  // received it.
  if (state->receiver_gone) return false;
  state->value = std::move(outcome);
  state->cv.notify_all();
  return true;
}

std::string random_hex(std::size_t n) { return mcp_shared::random_hex(n); }

std::string new_token() {
  // Encodes 32 random bytes as URL-safe base64 without padding. 256 bits make 42 full groups of 6
  // with 4 bits left over, so a token has 43 characters.
  std::uint8_t bytes[32];
  mcp_shared::random_bytes(bytes, sizeof bytes);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    // Bits already written are shifted out at the top of acc. That loses nothing, because at most
    // 12 bits are still needed at a time.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  // The last 4 bits are moved up by 2 to fill a 6-bit group, with zeros at the low end.
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

bool constant_time_eq(std::string_view candidate, std::string_view stored) {
  if (candidate.empty()) return false;
  return mcp_shared::digest_equal(candidate, stored);
}

json error_result(std::string_view text) {
  // A failed tool is reported inside a normal result with isError set, so the model reads the
  // text; rpc_error is for requests that are themselves at fault.
  return {{"content", json::array({{{"text", text}, {"type", "text"}}})}, {"isError", true}};
}

json rpc_response(const json& id, json result) {
  return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

json rpc_error(const json& id, const RpcError& error) {
  return {{"error", {{"code", error.code}, {"message", error.message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

json normalize_result(json value) {
  // Makes whatever the page returned fit the shape of a tool result. A value that cannot be
  // repaired becomes an error result, so the client still gets an answer to its call.
  if (!value.is_object())
    return error_result("Pixmora returned a malformed tool result (expected an object with content).");
  auto content = value.find("content");
  // An empty content array passes, because all_of is true when there are no blocks.
  bool valid = content != value.end() && content->is_array() &&
               std::all_of(content->begin(), content->end(), [](const json& block) {
                 if (!block.is_object()) return false;
                 auto t = block.find("type");
                 return t != block.end() && t->is_string();
               });
  if (!valid) {
    auto structured = value.find("structuredContent");
    // Only missing content is filled in: {"structuredContent":{"ok":true}} gains one text block
    // holding {"ok":true}. Content that is present but malformed is an error even beside
    // structuredContent.
    if (content == value.end() && structured != value.end()) {
      value["content"] = json::array({{{"text", structured->dump()}, {"type", "text"}}});
    } else {
      return error_result("Pixmora returned a malformed tool result (content must be a list of typed blocks).");
    }
  }
  if (auto e = value.find("isError"); e != value.end() && !e->is_boolean()) value.erase(e);
  return value;
}

std::shared_ptr<Core> Core::with_timeout(std::shared_ptr<ToolBridge> bridge, std::string version,
                                         std::chrono::milliseconds timeout) {
  return std::make_shared<Core>(std::move(bridge), std::move(version), timeout);
}

Core::Core(std::shared_ptr<ToolBridge> bridge, std::string version, std::chrono::milliseconds timeout)
    : version_(std::move(version)), timeout_(timeout), bridge_(std::move(bridge)) {}

std::string Core::token() const {
  std::shared_lock lock(token_mutex_);
  return token_;
}

void Core::set_token(std::string token) {
  // Handed to redaction before it becomes current, so no request can match a token that redaction
  // has not been given.
  redaction::remember("mcp", {token});
  std::unique_lock lock(token_mutex_);
  token_ = std::move(token);
}

bool Core::token_matches(std::string_view candidate) const {
  std::string stored = token();
  // Until set_token has run the stored token is empty, and then no candidate matches, not even an
  // empty one.
  if (stored.empty() || candidate.empty()) return false;
  return constant_time_eq(candidate, stored);
}

void Core::clear_sessions() {
  std::lock_guard lock(sessions_mutex_);
  sessions_.clear();
}

void Core::end_session(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  sessions_.erase(id);
}

std::size_t Core::session_count() const {
  std::lock_guard lock(sessions_mutex_);
  return sessions_.size();
}

Core::ToolCount Core::tool_count() const {
  std::shared_lock lock(registry_mutex_);
  // Tells apart a page that has not registered yet, registered false, from one that registered an
  // empty list, registered true with 0 tools.
  if (!registry_) return {};
  return {true, registry_->tools.size()};
}

std::size_t Core::pending_count() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

// Checks the whole list into a separate Registry and swaps it in at the end. Any failure returns
// early with a text and leaves the earlier registry serving calls.
Core::Registered Core::register_tools(const json& tools, const std::optional<std::string>& instructions) {
  auto fail = [](std::string e) { return Registered{std::nullopt, std::move(e)}; };
  if (!tools.is_array()) return fail("each tool must be an object");
  if (tools.size() > kMaxTools) return fail("at most 512 tools");
  Registry next;
  static constexpr std::string_view kKept[] = {"name",         "title",       "description", "inputSchema",
                                               "outputSchema", "annotations", "icons",       "_meta"};
  for (const json& tool : tools) {
    if (!tool.is_object()) return fail("each tool must be an object");
    auto name_it = tool.find("name");
    if (name_it == tool.end() || !name_it->is_string()) return fail("a tool has no name");
    const std::string& name = name_it->get_ref<const std::string&>();
    // The refused name is quoted and escaped because it can hold any bytes; names that pass are
    // plain ASCII, so the messages below join them as they are.
    if (!valid_tool_name(name))
      return fail("tool name " + debug_quoted(name) + " must be 1\u2013128 of A\u2013Z a\u2013z 0\u20139 _ - .");
    auto desc = tool.find("description");
    if (desc == tool.end() || !desc->is_string()) return fail("tool " + name + " needs a description");
    auto input = tool.find("inputSchema");
    if (input == tool.end() || !has_object_type(*input))
      return fail("tool " + name + " needs an inputSchema with \"type\": \"object\"");
    if (auto output = tool.find("outputSchema"); output != tool.end() && !has_object_type(*output))
      return fail("tool " + name + ": outputSchema must have \"type\": \"object\"");
    json reduced = json::object();
    // Copies the known keys and drops the rest. A null title or icons counts as absent, whereas a
    // null outputSchema has already failed the check above.
    for (auto key : kKept)
      if (auto it = tool.find(key); it != tool.end() && !it->is_null()) reduced[std::string(key)] = *it;
    if (!next.names.insert(name).second) return fail("tool " + name + " is registered twice");
    next.tools.push_back(std::move(reduced));
  }
  next.instructions = cut_at_boundary(instructions.value_or(""), kMaxInstructions);
  std::size_t count = next.tools.size();
  {
    // The exclusive lock covers just the swap, so tools/list and tools/call see either the old
    // registry or the new one, never a mixture.
    std::unique_lock lock(registry_mutex_);
    registry_ = std::move(next);
  }
  return {count, {}};
}

void Core::forget_registry(std::string_view text) {
  {
    // The registry goes first, so calls arriving from now on get the starting text; then the calls
    // already waiting are failed.
    std::unique_lock lock(registry_mutex_);
    registry_.reset();
  }
  fail_all(text);
}

void Core::fail_all(std::string_view text) {
  std::map<std::string, Pending> taken;
  {
    std::lock_guard lock(pending_mutex_);
    // Emptying the map under the lock makes this thread the owner of these calls. The sends and
    // bridge calls run without pending_mutex_, so a late complete finds no entry and returns false
    // instead of waiting.
    taken.swap(pending_);
  }
  for (auto& [call_id, pending] : taken) {
    pending.sender.send({Outcome::Kind::Result, error_result(text)});
    bridge_->send_cancel(call_id);
  }
}

bool Core::complete(const std::string& call_id, json result) {
  std::optional<Pending> entry;
  {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(call_id);
    // False means the call is unknown or already settled by an earlier answer, a cancel, a timeout
    // or fail_all.
    if (it == pending_.end()) return false;
    entry.emplace(std::move(it->second));
    pending_.erase(it);
  }
  // Can still be false after the entry was found, if the waiter is gone by then.
  return entry->sender.send({Outcome::Kind::Result, std::move(result)});
}

void Core::cancel(const std::optional<std::string>& session, const std::string& request_key) {
  std::optional<std::pair<std::string, Pending>> entry;
  {
    std::lock_guard lock(pending_mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      // Both parts are needed, since two clients may each use request id 1. The key is the id's
      // JSON text, which keeps the number 1 apart from the string "1". Calls without a session
      // match a cancel without one.
      if (it->second.request_key == request_key && it->second.session == session) {
        entry.emplace(it->first, std::move(it->second));
        pending_.erase(it);
        break;
      }
    }
  }
  if (!entry) return;
  // The waiting request is released first, then the page is told to stop working on it.
  entry->second.sender.send({Outcome::Kind::Cancelled, nullptr});
  bridge_->send_cancel(entry->first);
}

std::string Core::next_call_id() {
  auto n = counter_.fetch_add(1) + 1;
  return "call-" + std::to_string(n) + "-" + random_hex(6);
}

std::pair<json, std::string> Core::initialize(const json& params) {
  // The first listed version is the answer when the client names none or one that is not
  // supported; otherwise the client's own choice is confirmed.
  std::string version(kProtocolVersions[0]);
  if (params.is_object()) {
    auto v = params.find("protocolVersion");
    if (v != params.end() && v->is_string() && supported_version(v->get_ref<const std::string&>()))
      version = v->get<std::string>();
  }
  std::string instructions(kBuiltInInstructions);
  {
    std::shared_lock lock(registry_mutex_);
    // Before registration, or when the page registered blank instructions, the client gets the
    // built-in text that asks it to list the tools again.
    if (registry_ && !blank(registry_->instructions)) instructions = registry_->instructions;
  }
  std::string id = random_hex(16);
  {
    std::lock_guard lock(sessions_mutex_);
    // At the limit the session created longest ago makes room, however recently it was used.
    // Insertion follows under the same lock, so the count cannot pass kMaxSessions here.
    if (sessions_.size() >= kMaxSessions) {
      auto oldest = sessions_.end();
      for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
        if (oldest == sessions_.end() || it->second.created < oldest->second.created) oldest = it;
      if (oldest != sessions_.end()) sessions_.erase(oldest);
    }
    sessions_[id] = Session{version, std::chrono::steady_clock::now()};
  }
  json result = {{"capabilities", {{"tools", {{"listChanged", false}}}}},
                 {"instructions", instructions},
                 {"protocolVersion", version},
                 {"serverInfo", {{"name", "pixmora"}, {"title", "Pixmora"}, {"version", version_}}}};
  return {std::move(result), std::move(id)};
}

std::optional<json> Core::list_tools(RpcError* error) const {
  std::shared_lock lock(registry_mutex_);
  // error must point to a value, as it is written through on this path.
  if (!registry_) {
    *error = RpcError::make(-32000, std::string(kStartingText));
    return std::nullopt;
  }
  return json{{"tools", registry_->tools}};
}

json Core::call_tool(const json& id, const json& params, const std::optional<std::string>& session) {
  auto name_it = params.is_object() ? params.find("name") : params.end();
  if (!params.is_object() || name_it == params.end() || !name_it->is_string())
    return rpc_error(id, RpcError::make(-32602, "tools/call needs params.name (the tool's name)."));
  std::string name = name_it->get<std::string>();
  json arguments = json::object();
  // Missing and null arguments both reach the page as an empty object; any other non-object is
  // refused.
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
    if (!a->is_object()) return rpc_error(id, RpcError::make(-32602, "tools/call params.arguments must be a JSON object."));
    arguments = *a;
  }
  {
    std::shared_lock lock(registry_mutex_);
    // No registry yet is a passing state, so it comes back as a tool result the model can read and
    // retry on. An unknown name is a mistake in the request and becomes error -32602.
    if (!registry_) return rpc_response(id, error_result(kStartingText));
    if (!registry_->names.count(name))
      return rpc_error(id, RpcError::make(-32602, replace_braces("Unknown tool: {}. Call tools/list to see the tools "
                                                                 "Pixmora offers.",
                                                                 {name})));
  }

  std::string call_id = next_call_id();
  auto state = std::make_shared<OneShot::State>();
  {
    // The entry must exist before the call is sent. The page may answer on another thread straight
    // away, and complete would find nothing, leaving this call to run into its timeout.
    std::lock_guard lock(pending_mutex_);
    pending_.emplace(call_id, Pending{session, id.dump(), OneShot::Sender(state)});
  }
  if (auto failure = bridge_->send_call(ToolCall{call_id, name, std::move(arguments)})) {
    // No page will answer, so the entry is taken out again; otherwise it would stay in pending_
    // after this request has returned.
    std::lock_guard lock(pending_mutex_);
    pending_.erase(call_id);
    return rpc_response(id, error_result(replace_braces(
                                "Pixmora could not reach its window ({}). Make sure Pixmora is open, then retry.",
                                {*failure})));
  }

  std::unique_lock wait(state->mutex);
  // The predicate is tested before sleeping, so an answer that came in before this wait is not
  // missed.
  bool arrived = state->cv.wait_for(wait, timeout_, [&] { return state->value || state->sender_dropped; });
  if (!arrived) {
    // Must be released before pending_mutex_ is taken. Erasing the entry destroys its Sender,
    // whose destructor locks state->mutex, so holding it here would block this thread on itself.
    wait.unlock();
    bool owned = false;
    {
      std::lock_guard lock(pending_mutex_);
      // Settles the race between the timeout and a late answer. Erasing 1 entry means this thread
      // gives the answer; 0 means another thread has taken the entry and its outcome is on the
      // way.
      owned = pending_.erase(call_id) > 0;
    }
    wait.lock();
    if (owned) {
      // Nobody else can answer now; a sender left in our hands is gone with the entry.
      state->receiver_gone = true;
      wait.unlock();
      bridge_->send_cancel(call_id);
      // Whole seconds, rounded down: 180000 ms reads as 180, 1500 ms as 1.
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout_).count();
      return rpc_response(id, error_result(replace_braces("Pixmora did not finish {} within {} seconds. It may still be "
                                                          "working: read the design state before you retry.",
                                                          {name, std::to_string(seconds)})));
    }
    // Whoever took the entry is about to send: take that outcome.
    state->cv.wait(wait, [&] { return state->value || state->sender_dropped; });
  }
  state->receiver_gone = true;
  // Woken by a dropped sender without an outcome. The tool may have done part of its work, so the
  // text asks for the design state to be read first.
  if (!state->value) return rpc_response(id, error_result(kStoppedText));
  Outcome outcome = std::move(*state->value);
  wait.unlock();
  if (outcome.kind == Outcome::Kind::Cancelled) return rpc_error(id, RpcError::make(-32800, "Request cancelled."));
  return rpc_response(id, normalize_result(std::move(outcome.result)));
}

MessageReply Core::handle_message(const json& message, const std::optional<std::string>& session) {
  if (!message.is_object()) return {rpc_error(nullptr, RpcError::make(-32600, "Invalid request")), std::nullopt};
  auto id_it = message.find("id");
  bool has_id = id_it != message.end();
  json id_or_null = has_id ? *id_it : json(nullptr);
  auto method_it = message.find("method");
  if (method_it == message.end() || !method_it->is_string()) {
    // A message with result or error and no method is a response from the client. Nothing here
    // waits for one, so it gets no answer.
    if (message.contains("result") || message.contains("error")) return {};
    return {rpc_error(id_or_null, RpcError::make(-32600, "Invalid request: no method")), std::nullopt};
  }
  auto rpc = message.find("jsonrpc");
  if (rpc == message.end() || !rpc->is_string() || rpc->get_ref<const std::string&>() != "2.0")
    return {rpc_error(id_or_null, RpcError::make(-32600, "Invalid request: jsonrpc must be \"2.0\"")), std::nullopt};
  json params = nullptr;
  if (auto p = message.find("params"); p != message.end()) params = *p;
  // Missing and null params are treated alike. These checks run before the test for an id, so a
  // malformed notification is answered too, with a null id.
  if (!params.is_null() && !params.is_object()) return {rpc_error(id_or_null, RpcError::invalid_params()), std::nullopt};
  const std::string& method = method_it->get_ref<const std::string&>();
  if (!has_id) {
    if (method == "notifications/cancelled" && params.is_object()) {
      auto r = params.find("requestId");
      // dump() gives the same text that call_tool stored as request_key, which is how cancel finds
      // the call. A request that has already finished matches nothing.
      if (r != params.end() && (r->is_number() || r->is_string())) cancel(session, r->dump());
    }
    return {};
  }
  // An explicit "id": null counts as an id and is refused here; it does not turn the message into
  // a notification.
  if (!id_it->is_number() && !id_it->is_string())
    return {rpc_error(nullptr, RpcError::make(-32600, "Invalid request: id must be a string or a number")), std::nullopt};
  const json& id = *id_it;
  if (method == "ping") return {rpc_response(id, json::object()), std::nullopt};
  if (method == "initialize") {
    auto [result, new_session] = initialize(params);
    return {rpc_response(id, std::move(result)), std::move(new_session)};
  }
  if (method == "tools/list") {
    RpcError error;
    if (auto result = list_tools(&error)) return {rpc_response(id, std::move(*result)), std::nullopt};
    return {rpc_error(id, error), std::nullopt};
  }
  if (method == "tools/call") return {call_tool(id, params, session), std::nullopt};
  return {rpc_error(id, RpcError::make(-32601, "Method not found: " + method)), std::nullopt};
}

PayloadOutcome Core::handle_payload(std::string_view body, const std::optional<std::string>& session) {
  auto invalid = [](std::int64_t code, std::string message) {
    return PayloadOutcome{PayloadOutcome::Kind::Invalid, rpc_error(nullptr, RpcError::make(code, std::move(message))),
                          std::nullopt};
  };
  // The shape is judged before parsing and before any message runs, so an oversized batch is
  // refused as a whole with no tool called.
  switch (shape_of(body)) {
    case Shape::TooDeep:
      return invalid(-32600, "Invalid request: nested deeper than " + std::to_string(kMaxNesting) + " levels");
    case Shape::TooManyMessages:
      return invalid(-32600, "Invalid request: a batch holds at most " + std::to_string(kMaxBatchMessages) +
                                 " messages");
    case Shape::Fits:
      break;
  }
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded())
    return {PayloadOutcome::Kind::Invalid, rpc_error(nullptr, RpcError::make(-32700, "Parse error")), std::nullopt};
  if (parsed.is_array()) {
    if (parsed.empty())
      return {PayloadOutcome::Kind::Invalid, rpc_error(nullptr, RpcError::make(-32600, "Invalid request: empty batch")),
              std::nullopt};
    json responses = json::array();
    std::optional<std::string> first_session;
    std::size_t answer_bytes = 0;
    // Messages run one after another on this thread. A tools/call holds up those behind it, so a
    // cancel later in the same batch cannot reach it.
    for (const json& element : parsed) {
      auto reply = handle_message(element, session);
      if (reply.new_session && !first_session) first_session = std::move(reply.new_session);
      if (!reply.response) continue;
      // Adds the answer's serialized length plus 1 for its comma. The replace handler substitutes
      // invalid UTF-8, where the default one would throw.
      answer_bytes += reply.response->dump(-1, ' ', false, json::error_handler_t::replace).size() + 1;
      // Checked after each answer, so the collected responses stay bounded. Passing the limit
      // replaces the whole reply with one error, though the messages handled so far have already
      // taken effect.
      if (answer_bytes > kMaxBatchAnswerBytes)
        return invalid(-32600, "Invalid request: the batch's answer would pass " +
                                   std::to_string(kMaxBatchAnswerBytes >> 20) + " MiB; send fewer messages at once");
      responses.push_back(std::move(*reply.response));
    }
    // A batch of nothing but notifications and client responses has no answer, not an empty array.
    if (responses.empty()) return {PayloadOutcome::Kind::Nothing, nullptr, std::nullopt};
    return {PayloadOutcome::Kind::Reply, std::move(responses), std::move(first_session)};
  }
  if (parsed.is_object()) {
    auto reply = handle_message(parsed, session);
    if (!reply.response) return {PayloadOutcome::Kind::Nothing, nullptr, std::nullopt};
    return {PayloadOutcome::Kind::Reply, std::move(*reply.response), std::move(reply.new_session)};
  }
  // Valid JSON that is neither an object nor an array, such as 42, ends here as an invalid request
  // rather than a parse error.
  return {PayloadOutcome::Kind::Invalid, rpc_error(nullptr, RpcError::make(-32600, "Invalid request")), std::nullopt};
}

}  // namespace pixmora::mcp_host::rpc
