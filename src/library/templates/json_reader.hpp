#pragma once
// A strict JSON reader for template files and packs, which come from outside:
// one value and nothing after it, duplicate keys refused, nesting bounded, and
// no recursion anywhere, so a file cannot choose how deep the stack goes.
// Long strings (base64 images) are skipped sixteen bytes at a time; string
// values are handed out as their raw text and unescaped only on request.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::templates {

using json = nlohmann::json;

// Deeper than any canvas the editor makes; a file nested deeper is refused.
inline constexpr std::size_t kMaxJsonDepth = 512;

class JsonReader {
 public:
  enum class Event : std::uint8_t {
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Key,
    String,
    Number,
    True,
    False,
    Null,
    End,    // the one value was read and nothing but white space follows
    Error,  // sticky
  };
  enum class Failure : std::uint8_t { None, Syntax, TooDeep, DuplicateKey };
  // Integers without fraction or exponent that fit are kept exactly.
  enum class Number : std::uint8_t { Unsigned, Negative, Float };

  struct Options {
    std::size_t max_depth = kMaxJsonDepth;
    bool refuse_duplicate_keys = true;
  };

  explicit JsonReader(std::string_view text) : JsonReader(text, Options{}) {}
  JsonReader(std::string_view text, Options options);

  Event next();
  // After BeginObject or BeginArray: reads to the matching end. False on an error.
  bool skip();

  Failure failure() const { return failure_; }
  std::size_t depth() const { return stack_.size(); }

  // After Key or String: the text between the quotes, still escaped.
  std::string_view raw() const { return raw_; }
  bool escaped() const { return escaped_; }
  std::string text() const;
  bool text_is(std::string_view s) const;
  // The first `n` unescaped bytes (fewer when the string is shorter).
  std::string text_prefix(std::size_t n) const;

  // After Number.
  Number number() const { return number_; }
  std::uint64_t unsigned_value() const { return unsigned_; }
  std::int64_t negative_value() const { return negative_; }
  double float_value() const { return float_; }

 private:
  enum class State : std::uint8_t { Start, FirstKey, Key, Value, FirstElement, AfterValue, Done };

  Event fail(Failure why);
  Event value();
  Event string_token(Event as);
  Event number_token();
  Event literal(std::string_view word, Event as);
  Event close(char kind);
  void skip_space();
  bool scan_string();
  bool keys_unique();

  const char* p_;
  const char* end_;
  Options options_;
  State state_ = State::Start;
  Failure failure_ = Failure::None;
  std::vector<char> stack_;  // 'o' or 'a' per open container
  std::string_view raw_;
  bool escaped_ = false;
  Number number_ = Number::Unsigned;
  std::uint64_t unsigned_ = 0;
  std::int64_t negative_ = 0;
  double float_ = 0;
  // Keys of the open objects, for the duplicate check when each one closes.
  std::vector<std::string_view> keys_;
  std::vector<std::size_t> key_base_;
  std::deque<std::string> unescaped_keys_;
  std::vector<std::string_view> scratch_;
};

// Appends the unescaped form of a raw string the reader accepted.
void unescape_append(std::string& out, std::string_view raw);
// The first `n` unescaped bytes of such a string (fewer when it is shorter).
std::string unescape_prefix(std::string_view raw, std::size_t n);

// The whole text as a JSON value, or nothing when the reader refuses it.
std::optional<json> parse_json(std::string_view text, JsonReader::Options options = {},
                               JsonReader::Failure* why = nullptr);

}  // namespace pixmora::templates
