#pragma once
// The native end of the page's commands: exact name match, one of three
// kinds, typed argument binding, and exactly one answer per invocation.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"

namespace pixmora::app {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::map<std::string, std::string>;  // lower-case names

// A command's answer: JSON, raw bytes, or one error string.
class Outcome {
 public:
  static Outcome ok(json value = nullptr) { return Outcome(std::move(value)); }
  static Outcome raw(Bytes bytes) { return Outcome(std::move(bytes)); }
  static Outcome err(std::string error) {
    Outcome o;
    o.value_ = Error{std::move(error)};
    return o;
  }

  bool is_ok() const { return !std::holds_alternative<Error>(value_); }
  bool is_raw() const { return std::holds_alternative<Bytes>(value_); }
  const json& value() const { return std::get<json>(value_); }
  const Bytes& bytes() const { return std::get<Bytes>(value_); }
  const std::string& error() const { return std::get<Error>(value_).text; }

 private:
  struct Error {
    std::string text;
  };
  Outcome() = default;
  explicit Outcome(json v) : value_(std::move(v)) {}
  explicit Outcome(Bytes b) : value_(std::move(b)) {}
  std::variant<json, Bytes, Error> value_;
};

using Payload = std::variant<json, Bytes>;
using Responder = std::function<void(Outcome)>;

struct Invocation {
  std::string name;
  Payload payload = json::object();
  Headers headers;
  Responder respond;
};

enum class Kind { Sync, Async, Inline };
enum class Body { Json, Raw };

enum class ArgType {
  String,
  Bool,
  Int,   // a whole number (64-bit)
  U16,
  U32,
  List,        // any JSON array
  StringList,  // an array of strings
  Record,      // a JSON object, shaped by the owning subsystem
  Json,        // any value, passed on unchanged
};

struct Param {
  std::string_view key;
  ArgType type = ArgType::String;
  bool optional = false;
};

inline Param arg(std::string_view key, ArgType type = ArgType::String) { return {key, type, false}; }
inline Param opt(std::string_view key, ArgType type = ArgType::String) { return {key, type, true}; }

// One bound call: the application, the validated arguments and the raw request.
class Call {
 public:
  Call(App& app, std::string_view name, const json& args, const Bytes* body, const Headers& headers)
      : app_(app), name_(name), args_(args), body_(body), headers_(headers) {}

  App& app() const { return app_; }
  std::string_view name() const { return name_; }

  std::string str(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> opt_integer(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  // Lists, records and free JSON; null when an optional key is absent.
  const json& value(std::string_view key) const;

  // Raw-body commands: the bytes (null when the page sent JSON) and headers.
  const Bytes* body() const { return body_; }
  std::optional<std::string> header(std::string_view lower_name) const;

 private:
  App& app_;
  std::string_view name_;
  const json& args_;
  const Bytes* body_;
  const Headers& headers_;
};

using Handler = Outcome (*)(const Call&);

struct Command {
  std::string_view name;
  Kind kind;
  Body body;
  std::vector<Param> params;
  Handler handler;
  // Async commands of one lane run one at a time on the blocking pool, in the
  // order they were invoked: long file work that must not overlap.
  std::string_view lane = {};
  // A text argument that may come as a parts body instead (see PartsBody);
  // the handler then finds the text's pieces in `Call::body()`.
  std::string_view parts = {};
};

// A parts body, sent with the header "x-pixmora-body: parts": "<n>\n", then
// an n-byte JSON object whose "args" are the command's other arguments, then
// bytes laid out as that object says (a design's text and its images).
inline constexpr std::string_view kBodyHeader = "x-pixmora-body";
inline constexpr std::string_view kBodyInParts = "parts";
struct PartsBody {
  json header;
  std::string_view rest;
};
std::optional<PartsBody> split_parts_body(const Bytes& body);

// The shell's own texts for refused invocations; shown to the person as they come.
std::string not_found_text(std::string_view name);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view reason);
// How those texts name a value: "string \"x\"", "integer `3`", "map" …
std::string describe_value(const json& v);

// Checks `payload` against the declared parameters; the error text on failure.
std::optional<std::string> bind_arguments(const Command& command, const Payload& payload);

class Dispatcher {
 public:
  explicit Dispatcher(std::span<const Command> table);

  // Answers through `inv.respond` exactly once; false when the name is unknown
  // (nothing has been answered then: the caller answers `not_found_text`).
  bool dispatch(App& app, Invocation inv) const;

  const Command* find(std::string_view name) const;
  std::span<const Command> commands() const { return table_; }

 private:
  struct Lane;
  std::span<const Command> table_;
  std::unordered_map<std::string_view, const Command*> index_;
  std::unordered_map<std::string_view, std::shared_ptr<Lane>> lanes_;
};

// Runs a bound command, turning a stray exception into "err.internal".
Outcome run_command(App& app, const Command& command, const Invocation& inv);

}  // namespace pixmora::app
