/*
 * Turns JSON text into a stream of events, with a state machine and an explicit stack in place of
 * recursion. next() skips white space and acts on the state, which says what may come now; value()
 * starts a value and close() ends a container. Strings are checked in full while they are scanned,
 * so the unescape functions can run over raw text without checking again and must be given only
 * text the reader accepted. parse_json drives the same events to build a tree. Keys and raw
 * strings are views into the input, which must outlive the reader.
 */
#include "library/templates/json_reader.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pixmora::templates {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits at `p` (which has at least four bytes), or -1.
int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The first byte at or after `p` that a plain run cannot hold: a quote, a
// backslash, a control character or a byte outside ASCII (the signed compare
// catches both of the last two).
const char* plain_run_end(const char* p, const char* end) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  auto stops = [&](const char* at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_cmplt_epi8(v, space));
    // Bit i of the mask stands for byte i, so counting trailing zeros gives the first stop: a mask
    // of 0x20 means byte 5.
    return _mm_movemask_epi8(m);
  };
  // Four blocks are tested with one branch; only when something stops the run are they looked at
  // in order, so that the earliest hit wins.
  while (end - p >= 64) {
    int a = stops(p), b = stops(p + 16), c = stops(p + 32), d = stops(p + 48);
    if (a | b | c | d) {
      if (a) return p + __builtin_ctz(static_cast<unsigned>(a));
      if (b) return p + 16 + __builtin_ctz(static_cast<unsigned>(b));
      if (c) return p + 32 + __builtin_ctz(static_cast<unsigned>(c));
      return p + 48 + __builtin_ctz(static_cast<unsigned>(d));
    }
    p += 64;
  }
  while (end - p >= 16) {
    if (int m = stops(p)) return p + __builtin_ctz(static_cast<unsigned>(m));
    p += 16;
  }
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return p;
}

// Length of the well-formed UTF-8 sequence at `p` (lead byte at least 0x80), or 0.
std::size_t utf8_sequence(const char* p, const char* end) {
  auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
  unsigned char c = b(0);
  std::size_t len;
  // The narrowed bounds keep out overlong forms (after E0 and F0) and code points above U+10FFFF
  // (after F4). Lead bytes C0 and C1 could only start overlong forms and are refused with the
  // rest.
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else
    return 0;
  if (end - p < static_cast<std::ptrdiff_t>(len)) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i)
    if ((b(static_cast<std::ptrdiff_t>(i)) & 0xC0) != 0x80) return 0;
  return len;
}

// Splits the code point into groups of six bits from the right: U+20AC gives E2 82 AC. Surrogates
// must have been combined before this is called.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Unescapes `raw` (accepted by the reader) into `out` until `out` holds at
// least `limit` bytes or the text ends.
void unescape_until(std::string& out, std::string_view raw, std::size_t limit) {
  const char* p = raw.data();
  const char* end = p + raw.size();
  // The limit is looked at only between runs, and a run is appended whole, so `out` may end up
  // longer than `limit`; unescape_prefix trims it afterwards.
  while (p < end && out.size() < limit) {
    const void* hit = std::memchr(p, '\\', static_cast<std::size_t>(end - p));
    const char* stop = hit ? static_cast<const char*>(hit) : end;
    out.append(p, static_cast<std::size_t>(stop - p));
    p = stop;
    if (p == end) break;
    // Reads past the backslash without a bounds check, because scan_string has made sure that each
    // escape is complete.
    char e = p[1];
    p += 2;
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto cp = static_cast<std::uint32_t>(hex4(p));
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {  // the reader checked the pair
          auto low = static_cast<std::uint32_t>(hex4(p + 2));
          p += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: out.push_back(e); break;  // '"', '\\' and '/'
    }
  }
}

}  // namespace

void unescape_append(std::string& out, std::string_view raw) {
  out.reserve(out.size() + raw.size());
  unescape_until(out, raw, static_cast<std::size_t>(-1));
}

JsonReader::JsonReader(std::string_view text, Options options)
    : p_(text.data()), end_(text.data() + text.size()), options_(options) {}

JsonReader::Event JsonReader::fail(Failure why) {
  // failure_ is what makes the error sticky: next() looks at it before anything else.
  failure_ = why;
  state_ = State::Done;
  return Event::Error;
}

void JsonReader::skip_space() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

// `p_` is just past the opening quote; leaves it just past the closing one.
bool JsonReader::scan_string() {
  const char* start = p_;
  bool escaped = false;
  for (;;) {
    p_ = plain_run_end(p_, end_);
    if (p_ == end_) return false;
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') break;
    if (c == '\\') {
      if (end_ - p_ < 2) return false;
      char e = p_[1];
      escaped = true;
      if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        p_ += 2;
        continue;
      }
      if (e != 'u' || end_ - p_ < 6) return false;
      int cp = hex4(p_ + 2);
      // A low half with no high half before it is refused here, as is a bad hex digit, which hex4
      // reports as -1.
      if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
      p_ += 6;
      if (cp >= 0xD800 && cp <= 0xDBFF) {  // a high surrogate needs its low half
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
        int low = hex4(p_ + 2);
        // The -1 of hex4 is below 0xDC00, so this range test also covers bad digits.
        if (low < 0xDC00 || low > 0xDFFF) return false;
        p_ += 6;
      }
      continue;
    }
    // Quote and backslash are dealt with above, so only a control character or a byte of 0x80 and
    // up can be left.
    if (c < 0x20) return false;
    std::size_t len = utf8_sequence(p_, end_);
    if (!len) return false;
    p_ += len;
  }
  raw_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
  escaped_ = escaped;
  ++p_;
  return true;
}

JsonReader::Event JsonReader::string_token(Event as) {
  // The state is left to the caller, because a key must be followed by a colon and a value by a
  // comma or an end.
  ++p_;
  if (!scan_string()) return fail(Failure::Syntax);
  return as;
}

JsonReader::Event JsonReader::number_token() {
  const char* start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  if (p_ == end_) return fail(Failure::Syntax);
  // A leading zero ends the integer part: for 01 the token is 0, and the 1 is then refused as
  // something that cannot follow a value.
  if (*p_ == '0') ++p_;
  else if (*p_ >= '1' && *p_ <= '9')
    while (p_ < end_ && is_digit(*p_)) ++p_;
  else
    return fail(Failure::Syntax);
  bool integral = true;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail(Failure::Syntax);
    while (p_ < end_ && is_digit(*p_)) ++p_;
    integral = false;
  }
  bool negative_exponent = false;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative_exponent = *p_++ == '-';
    if (p_ == end_ || !is_digit(*p_)) return fail(Failure::Syntax);
    while (p_ < end_ && is_digit(*p_)) ++p_;
    integral = false;
  }
  state_ = State::AfterValue;
  if (integral) {
    std::uint64_t v = 0;
    bool fits = true;
    for (const char* d = start + negative; d < p_; ++d) {
      auto digit = static_cast<std::uint64_t>(*d - '0');
      // Tested before multiplying so that v * 10 + digit cannot wrap. With v at
      // 1844674407370955161 a last digit of 5 still fits and gives UINT64_MAX, while 6 does not,
      // and the number is then read as a double.
      if (v > (UINT64_MAX - digit) / 10) {
        fits = false;
        break;
      }
      v = v * 10 + digit;
    }
    if (fits && !negative) {
      number_ = Number::Unsigned;
      unsigned_ = v;
      return Event::Number;
    }
    if (fits && v <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      number_ = Number::Negative;
      // The magnitude 2^63 has no positive int64_t to negate, so INT64_MIN is written out. -0 also
      // comes through here, as Negative with value 0.
      negative_ = v == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
      return Event::Number;
    }
  }
  number_ = Number::Float;
  auto [end, ec] = std::from_chars(start, p_, float_);
  // from_chars leaves its target unset when out of range, so the zero is stored by hand: 1e-400 is
  // read as 0, while 1e400 is refused.
  if (ec == std::errc::result_out_of_range && negative_exponent) {
    float_ = negative ? -0.0 : 0.0;  // too small to tell from zero
  } else if (ec != std::errc() || end != p_) {
    return fail(Failure::Syntax);  // too large for a double
  }
  return Event::Number;
}

JsonReader::Event JsonReader::literal(std::string_view word, Event as) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
    return fail(Failure::Syntax);
  p_ += word.size();
  state_ = State::AfterValue;
  return as;
}

JsonReader::Event JsonReader::value() {
  if (p_ == end_) return fail(Failure::Syntax);
  switch (*p_) {
    case '{':
    case '[': {
      // Checked before the push, so exactly max_depth containers may be open and the next one
      // fails.
      if (stack_.size() >= options_.max_depth) return fail(Failure::TooDeep);
      bool object = *p_++ == '{';
      stack_.push_back(object ? 'o' : 'a');
      // Marks where this object's keys start in the shared keys_ list. It is pushed whether or not
      // duplicates are refused, because close() pops it in both cases.
      if (object) key_base_.push_back(keys_.size());
      state_ = object ? State::FirstKey : State::FirstElement;
      return object ? Event::BeginObject : Event::BeginArray;
    }
    case '"': {
      Event e = string_token(Event::String);
      if (e != Event::Error) state_ = State::AfterValue;
      return e;
    }
    case 't': return literal("true", Event::True);
    case 'f': return literal("false", Event::False);
    case 'n': return literal("null", Event::Null);
    default:
      if (*p_ == '-' || is_digit(*p_)) return number_token();
      return fail(Failure::Syntax);
  }
}

bool JsonReader::keys_unique() {
  // Keys of nested objects were dropped when those closed, so everything from the base up belongs
  // to the object closing now.
  std::size_t base = key_base_.back();
  std::size_t n = keys_.size() - base;
  if (n < 2) return true;
  // Up to eight keys are compared pairwise, at most 28 comparisons, without copying. Larger
  // objects are sorted in scratch_, where equal keys end up side by side.
  if (n <= 8) {
    for (std::size_t i = base; i < keys_.size(); ++i)
      for (std::size_t j = i + 1; j < keys_.size(); ++j)
        if (keys_[i] == keys_[j]) return false;
    return true;
  }
  scratch_.assign(keys_.begin() + static_cast<std::ptrdiff_t>(base), keys_.end());
  std::sort(scratch_.begin(), scratch_.end());
  return std::adjacent_find(scratch_.begin(), scratch_.end()) == scratch_.end();
}

JsonReader::Event JsonReader::close(char kind) {
  if (kind == 'o') {
    // Duplicates are found only when the object closes, so a caller has already been given both
    // members and must discard what it collected if Error follows.
    if (options_.refuse_duplicate_keys && !keys_unique()) return fail(Failure::DuplicateKey);
    keys_.resize(key_base_.back());
    key_base_.pop_back();
  }
  stack_.pop_back();
  state_ = State::AfterValue;
  return kind == 'o' ? Event::EndObject : Event::EndArray;
}

JsonReader::Event JsonReader::next() {
  if (failure_ != Failure::None) return Event::Error;
  for (;;) {
    skip_space();
    switch (state_) {
      case State::Start:
      case State::Value: return value();
      // Only the state right after the opening bracket accepts an immediate end. After a comma the
      // state is Value or Key, so [1,] and {"a":1,} are refused.
      case State::FirstElement:
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          return close('a');
        }
        return value();
      case State::FirstKey:
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          return close('o');
        }
        [[fallthrough]];
      case State::Key: {
        if (p_ == end_ || *p_ != '"') return fail(Failure::Syntax);
        if (string_token(Event::Key) == Event::Error) return Event::Error;
        skip_space();
        if (p_ == end_ || *p_ != ':') return fail(Failure::Syntax);
        ++p_;
        if (options_.refuse_duplicate_keys) {
          if (escaped_) keys_.push_back(unescaped_keys_.emplace_back(text()));
          else keys_.push_back(raw_);
        }
        state_ = State::Value;
        return Event::Key;
      }
      case State::AfterValue: {
        if (stack_.empty()) {
          if (p_ != end_) return fail(Failure::Syntax);  // trailing data
          state_ = State::Done;
          return Event::End;
        }
        if (p_ == end_) return fail(Failure::Syntax);
        char c = *p_++;
        bool object = stack_.back() == 'o';
        if (c == ',') {
          state_ = object ? State::Key : State::Value;
          continue;
        }
        // The end must match the innermost container, so [1} fails.
        if (c == (object ? '}' : ']')) return close(object ? 'o' : 'a');
        return fail(Failure::Syntax);
      }
      case State::Done: return Event::End;
    }
  }
}

bool JsonReader::skip() {
  // Needs an open container, or the subtraction wraps around. Called at depth 3, it reads until
  // the depth is 2, which happens when close() pops the container just begun.
  std::size_t outer = stack_.size() - 1;
  while (stack_.size() > outer)
    if (next() == Event::Error) return false;
  return true;
}

std::string JsonReader::text() const {
  if (!escaped_) return std::string(raw_);
  std::string out;
  unescape_append(out, raw_);
  return out;
}

bool JsonReader::text_is(std::string_view s) const {
  if (!escaped_) return raw_ == s;
  std::string out;
  // Decodes one byte more than `s` has, enough to tell a longer string that merely starts with `s`
  // without unescaping all of it.
  unescape_until(out, raw_, s.size() + 1);
  return out == s;
}

std::string unescape_prefix(std::string_view raw, std::size_t n) {
  std::string out;
  unescape_until(out, raw, n);
  // The cut counts bytes and may fall inside a multibyte character, so the result suits comparing
  // prefixes better than showing text.
  if (out.size() > n) out.resize(n);
  return out;
}

std::string JsonReader::text_prefix(std::size_t n) const {
  if (!escaped_) return std::string(raw_.substr(0, n));
  return unescape_prefix(raw_, n);
}

std::optional<json> parse_json(std::string_view text, JsonReader::Options options, JsonReader::Failure* why) {
  JsonReader r(text, options);
  json root;
  // Pointers to the containers being filled, innermost last. They stay valid because only the
  // innermost one receives children: a parent array cannot grow, and so move its elements, until
  // the child is closed and its pointer popped.
  std::vector<json*> open;
  std::string key;
  auto place = [&](json v) -> json* {
    if (open.empty()) {
      root = std::move(v);
      return &root;
    }
    json& top = *open.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    json& slot = top[key];  // the last of repeated keys wins where they are allowed
    slot = std::move(v);
    return &slot;
  };
  for (;;) {
    switch (r.next()) {
      case JsonReader::Event::BeginObject: open.push_back(place(json::object())); break;
      case JsonReader::Event::BeginArray: open.push_back(place(json::array())); break;
      case JsonReader::Event::EndObject:
      case JsonReader::Event::EndArray: open.pop_back(); break;
      // One key variable is enough for all levels: place() uses it for the value that follows at
      // once, before a nested object can replace it.
      case JsonReader::Event::Key: key = r.text(); break;
      case JsonReader::Event::String: place(r.text()); break;
      case JsonReader::Event::Number:
        switch (r.number()) {
          case JsonReader::Number::Unsigned: place(r.unsigned_value()); break;
          case JsonReader::Number::Negative: place(r.negative_value()); break;
          case JsonReader::Number::Float: place(r.float_value()); break;
        }
        break;
      case JsonReader::Event::True: place(true); break;
      case JsonReader::Event::False: place(false); break;
      case JsonReader::Event::Null: place(nullptr); break;
      case JsonReader::Event::End: return root;
      case JsonReader::Event::Error:
        // The partly built tree is dropped; `why` is written only in this case and keeps its old
        // value on success.
        if (why) *why = r.failure();
        return std::nullopt;
    }
  }
}

}  // namespace pixmora::templates
