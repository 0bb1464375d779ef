/*
 * Takes an invocation from its name to its answer. Dispatcher::dispatch looks the name up in an
 * index built from the command table, then the kind and lane decide where the work runs: a lane
 * queue, the runtime, or the calling thread. All three routes meet in run_command, which unpacks a
 * parts body if there is one, has bind_arguments check the arguments, and hands the handler a
 * Call. The Call holds references to data owned by run_command or its caller, so it must not
 * outlive the handler. Lanes are the state shared between threads, each guarded by its own mutex.
 */
#include "app/dispatcher.hpp"

#include <deque>
#include <limits>
#include <mutex>

#include "redaction/redaction.hpp"

namespace pixmora::app {

std::string not_found_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string describe_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // dump() adds the quotes and escapes, so a line break inside the value stays on one line of
    // the message.
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

static std::optional<std::string> check_type(const json& v, ArgType type) {
  auto mismatch = [&](std::string_view expected) {
    return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
  };
  // A wrong kind of number gives "invalid type", a whole number out of range "invalid value". For
  // U16, 70000 and -1 are out of range, while 3.0 is a float and so the wrong type.
  auto check_range = [&](std::int64_t lo, std::int64_t hi, std::string_view expected) -> std::optional<std::string> {
    if (!v.is_number_integer()) return mismatch(expected);
    // Compared as unsigned, because a value above the signed 64-bit maximum would turn negative if
    // read as int64. The lower bound needs no check here: no range used below starts above zero.
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
        return "invalid value: " + describe_value(v) + ", expected " + std::string(expected);
      return std::nullopt;
    }
    auto n = v.get<std::int64_t>();
    if (n < lo || n > hi) return "invalid value: " + describe_value(v) + ", expected " + std::string(expected);
    return std::nullopt;
  };
  switch (type) {
    case ArgType::String:
      if (!v.is_string()) return mismatch("a string");
      return std::nullopt;
    case ArgType::Bool:
      if (!v.is_boolean()) return mismatch("a boolean");
      return std::nullopt;
    case ArgType::Int:
      return check_range(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "i64");
    case ArgType::U16: return check_range(0, 65535, "u16");
    case ArgType::U32: return check_range(0, 4294967295LL, "u32");
    case ArgType::List:
      if (!v.is_array()) return mismatch("a sequence");
      return std::nullopt;
    case ArgType::StringList:
      if (!v.is_array()) return mismatch("a sequence");
      for (const auto& e : v)
        if (!e.is_string()) return "invalid type: " + describe_value(e) + ", expected a string";
      return std::nullopt;
    case ArgType::Record:
      if (!v.is_object()) return mismatch("a map");
      return std::nullopt;
    case ArgType::Json: return std::nullopt;
  }
  return std::nullopt;
}

// Walks the declared parameters, so extra keys in the payload pass unnoticed. A JSON payload that
// is not an object counts as having no keys, and raw bytes are refused once a parameter is
// declared.
std::optional<std::string> bind_arguments(const Command& command, const Payload& payload) {
  if (command.body == Body::Raw) return std::nullopt;  // the command reads the request itself
  const json* args = std::get_if<json>(&payload);
  for (const Param& p : command.params) {
    if (!args)
      return invalid_arg_text(command.name, p.key, "expected a JSON object of arguments, found raw bytes");
    const json* v = nullptr;
    if (args->is_object()) {
      auto it = args->find(p.key);
      if (it != args->end()) v = &*it;
    }
    // An optional key may be absent or null. A required null goes on to check_type, which reports
    // the wrong type, except for ArgType::Json, where null is a valid value.
    if (!v || v->is_null()) {
      if (p.optional) continue;
      if (!v) return invalid_arg_text(command.name, p.key, "command " + std::string(command.name) +
                                                               " missing required key " + std::string(p.key));
    }
    if (auto why = check_type(*v, p.type)) return invalid_arg_text(command.name, p.key, *why);
  }
  return std::nullopt;
}

// Example: "11\n{"args":{}}abc" has its line break at index 2, the header in bytes 3 to 13, and
// "abc" as the rest.
std::optional<PartsBody> split_parts_body(const Bytes& body) {
  std::string_view all(reinterpret_cast<const char*>(body.data()), body.size());
  // The size line must end within the first 24 bytes, which keeps the search short on a large
  // body.
  std::size_t line = all.substr(0, 24).find('\n');
  if (line == all.npos || line == 0) return std::nullopt;
  std::size_t size = 0;
  for (char c : all.substr(0, line)) {
    // Stopping once size exceeds the body length keeps the next multiplication from overflowing,
    // however many digits follow.
    if (c < '0' || c > '9' || size > all.size()) return std::nullopt;
    size = size * 10 + static_cast<std::size_t>(c - '0');
  }
  if (size > all.size() - line - 1) return std::nullopt;
  // With exceptions off, bad JSON yields a discarded value, which the object test then rejects.
  json header = json::parse(all.substr(line + 1, size), nullptr, false);
  if (!header.is_object()) return std::nullopt;
  // The rest is a view into the body, so the caller must keep those bytes alive.
  return PartsBody{std::move(header), all.substr(line + 1 + size)};
}

Outcome run_command(App& app, const Command& command, const Invocation& inv) {
  // Static because Call keeps a reference to its arguments; used when the payload is raw bytes or
  // not an object.
  static const json kEmpty = json::object();
  const json* args = std::get_if<json>(&inv.payload);
  const Bytes* body = std::get_if<Bytes>(&inv.payload);
  json parts_args;
  auto how = inv.headers.find(std::string(kBodyHeader));
  if (body && !command.parts.empty() && how != inv.headers.end() && how->second == kBodyInParts) {
    auto parts = split_parts_body(*body);
    if (!parts || !parts->header.contains("args") || !parts->header["args"].is_object())
      return Outcome::err(invalid_arg_text(command.name, command.parts, "the parts body has no readable header"));
    parts_args = std::move(parts->header["args"]);
    // The empty string lets a required text parameter pass bind_arguments, and replaces any value
    // the header gave for that key.
    parts_args[std::string(command.parts)] = "";  // its text is in the parts
    if (auto why = bind_arguments(command, parts_args)) return Outcome::err(*why);
    args = &parts_args;
  } else if (auto why = bind_arguments(command, inv.payload)) {
    return Outcome::err(*why);
  }
  // The handler gets the whole body, size line and header included, even after a parts split.
  Call call(app, command.name, args && args->is_object() ? *args : kEmpty, body, inv.headers);
  try {
    return command.handler(call);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[dispatch] %s failed: %s\n", std::string(command.name).c_str(),
                 redaction::for_log(e.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "[dispatch] %s failed\n", std::string(command.name).c_str());
  }
  return Outcome::err("err.internal");
}

struct Dispatcher::Lane {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool draining = false;

  // Queues `job`; the first job of an idle lane starts one drain on the blocking pool.
  static void submit(const std::shared_ptr<Lane>& lane, Runtime& runtime, std::function<void()> job) {
    {
      std::lock_guard lock(lane->mutex);
      lane->jobs.push_back(std::move(job));
      // A running drain will reach the new job, so starting a second one would let two jobs of the
      // lane overlap.
      if (lane->draining) return;
      lane->draining = true;
    }
    runtime.spawn_blocking([lane] {
      for (;;) {
        std::function<void()> next;
        {
          std::lock_guard lock(lane->mutex);
          if (lane->jobs.empty()) {
            // Cleared under the same lock as the empty check: a job queued just before is seen by
            // this drain, and one queued just after starts a new drain.
            lane->draining = false;
            return;
          }
          next = std::move(lane->jobs.front());
          lane->jobs.pop_front();
        }
        // Runs unlocked, so other threads can queue jobs during long work.
        next();
      }
    });
  }
};

// The index and lanes hold views and pointers into the table, which must outlive the dispatcher.
// If a name occurs twice, the first entry wins.
Dispatcher::Dispatcher(std::span<const Command> table) : table_(table) {
  index_.reserve(table.size());
  for (const auto& c : table_) {
    index_.emplace(c.name, &c);
    if (!c.lane.empty() && !lanes_.contains(c.lane)) lanes_.emplace(c.lane, std::make_shared<Lane>());
  }
}

const Command* Dispatcher::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

bool Dispatcher::dispatch(App& app, Invocation inv) const {
  const Command* command = find(inv.name);
  if (!command) return false;
  if (command->kind == Kind::Async && !command->lane.empty()) {
    // Queued here, on the invoking thread, so the lane keeps the invocation order.
    Lane::submit(lanes_.at(command->lane), app.runtime(), [&app, command, inv = std::move(inv)]() mutable {
      Outcome out = run_command(app, *command, inv);
      inv.respond(std::move(out));
    });
  } else if (command->kind == Kind::Async) {
    // The task takes over the invocation but refers to the app, which must outlive it. Without a
    // lane there is no promised order between tasks.
    app.runtime().spawn([&app, command, inv = std::move(inv)]() mutable {
      Outcome out = run_command(app, *command, inv);
      inv.respond(std::move(out));
    });
  } else {
    // Sync and Inline both run here, so the answer is given before dispatch returns.
    Outcome out = run_command(app, *command, inv);
    inv.respond(std::move(out));
  }
  return true;
}

// --- Call accessors: arguments were checked by bind_arguments ---

static const json& null_json() {
  static const json n = nullptr;
  return n;
}

const json& Call::value(std::string_view key) const {
  auto it = args_.find(key);
  return it == args_.end() ? null_json() : *it;
}

// A null or absent key makes get throw, which run_command turns into "err.internal". This can
// happen in Raw commands, whose arguments are not checked.
std::string Call::str(std::string_view key) const { return value(key).get<std::string>(); }

std::optional<std::string> Call::opt_str(std::string_view key) const {
  const json& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

bool Call::boolean(std::string_view key) const { return value(key).get<bool>(); }

std::optional<bool> Call::opt_bool(std::string_view key) const {
  const json& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<bool>();
}

std::int64_t Call::integer(std::string_view key) const { return value(key).get<std::int64_t>(); }

std::optional<std::int64_t> Call::opt_integer(std::string_view key) const {
  const json& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::int64_t>();
}

// An absent key and an empty list give the same result; use value() to tell them apart.
std::vector<std::string> Call::strings(std::string_view key) const {
  const json& v = value(key);
  if (v.is_null()) return {};
  return v.get<std::vector<std::string>>();
}

// The lookup is exact, so the name must be passed in lower case, as the keys are stored.
std::optional<std::string> Call::header(std::string_view lower_name) const {
  auto it = headers_.find(std::string(lower_name));
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

}  // namespace pixmora::app
