/*
 * Reads a JSON document chunk by chunk and picks out a few fields without building a tree, so long
 * strings it has no use for cost no memory. `Reader` supplies the bytes, `read_string` and
 * `read_number` check the tokens, and `Scan` keeps a stack of open containers, each with the
 * `Role` that decides which keys count inside it. Skipped values are checked against the grammar
 * too, and malformed text, a read error or an exceeded limit gives no result at all. `opened`
 * records a value and `closed` settles a page once all its members have been seen.
 */
#include "project/doc_scan.hpp"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace pixmora::project {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxKey = 32;         // longer keys are none of the ones read
constexpr std::size_t kMaxNumber = 4096;    // a longer number token counts as unreadable

class Reader {
 public:
  Reader(const ChunkSource& source, std::size_t limit) : source_(source), limit_(limit), buf_(kChunk) {}

  // -1 means the end of the input or a failure, which `failed` tells apart. The cast in the return
  // keeps bytes from 0x80 up positive, so none of them looks like -1.
  int peek() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }
  int get() {
    int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  // The buffered bytes, for scanning long strings in bulk.
  std::string_view window() {
    // Empty only at the end or after a failure. The view points into `buf_`, which the next refill
    // overwrites, so it must be used before reading on.
    if (pos_ == len_) fill();
    return {buf_.data() + pos_, len_ - pos_};
  }
  // `n` must not exceed the length of the last `window`; nothing checks it here.
  void advance(std::size_t n) { pos_ += n; }
  bool failed() const { return failed_; }

 private:
  bool fill() {
    // Both states are final: the source is not called again after it has ended or failed.
    if (failed_ || ended_) return false;
    long long n = source_(buf_.data(), buf_.size());
    if (n < 0) failed_ = true;
    if (n == 0) ended_ = true;
    // `pos_` and `len_` stay equal on this path, so later calls to `peek` keep answering -1.
    if (n <= 0) return false;
    total_ += static_cast<std::size_t>(n);
    // A document of exactly `limit_` bytes passes. The chunk that crosses the limit is dropped
    // whole, before any of its bytes are handed out.
    if (total_ > limit_) {
      failed_ = true;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return true;
  }

  const ChunkSource& source_;
  std::size_t limit_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0, total_ = 0;
  bool failed_ = false, ended_ = false;
};

// Expects a code point up to U+10FFFF that is no surrogate, as `read_string` ensures. U+20AC takes
// the three-byte branch: 0xE0|0x2, 0x80|0x02, 0x80|0x2C, which is E2 82 AC.
void put_utf8(std::string& out, std::uint32_t cp) {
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

// The -1 that `get` returns at the end of input also gives -1 here, so a truncated escape fails in
// `read_hex4`.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where a string's decoded bytes go: nowhere, or `out` up to `cap` bytes.
struct Capture {
  std::string* out = nullptr;
  std::size_t cap = 0;
  bool overflowed = false;
  void add(std::string_view bytes) {
    // The flag is sticky because a shorter piece could still fit after a refused one and leave a
    // gap in the text. After an overflow `out` holds only the beginning.
    if (!out || overflowed) return;
    if (out->size() + bytes.size() > cap) {
      overflowed = true;
      return;
    }
    out->append(bytes);
  }
};

bool read_hex4(Reader& r, std::uint32_t& cp) {
  cp = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hex_value(r.get());
    if (v < 0) return false;
    cp = (cp << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

// The rest of a string after its opening quote, checked as JSON and UTF-8.
bool read_string(Reader& r, Capture& capture) {
  for (;;) {
    std::string_view w = r.window();
    if (w.empty()) return false;
    std::size_t i = 0;
    while (i < w.size()) {
      auto c = static_cast<unsigned char>(w[i]);
      // Stops at whatever needs a closer look: the closing quote, an escape, a forbidden control
      // character or a multi-byte sequence. Plain ASCII is passed on in one run.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    capture.add(w.substr(0, i));
    r.advance(i);
    // The run reached the end of the buffer, not of the string, so go on with the next chunk.
    if (i == w.size()) continue;
    int c = r.get();
    if (c == '"') return true;
    if (c < 0x20) return false;
    if (c == '\\') {
      int e = r.get();
      char simple = 0;
      switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return false;
      }
      if (e != 'u') {
        capture.add(std::string_view(&simple, 1));
        continue;
      }
      std::uint32_t cp;
      if (!read_hex4(r, cp)) return false;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate without its high one
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        std::uint32_t low;
        if (r.get() != '\\' || r.get() != 'u' || !read_hex4(r, low) || low < 0xDC00 || low > 0xDFFF) return false;
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      std::string bytes;
      put_utf8(bytes, cp);
      capture.add(bytes);
      continue;
    }
    // A multi-byte UTF-8 sequence: shortest form, no surrogates, at most U+10FFFF.
    char seq[4] = {static_cast<char>(c)};
    int more;
    // These bounds apply to the second byte alone, where the special cases show: E0 80 would be an
    // overlong form, ED A0 a surrogate, and F4 90 a value above U+10FFFF. Later bytes use the full
    // 80 to BF range.
    int lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c == 0xE0) more = 2, lo = 0xA0;
    else if (c == 0xED) more = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) more = 2;
    else if (c == 0xF0) more = 3, lo = 0x90;
    else if (c == 0xF4) more = 3, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) more = 3;
    else return false;
    for (int k = 1; k <= more; ++k) {
      int b = r.get();
      // The end of input arrives as -1 and fails the lower bound. Reading through `get` lets a
      // sequence continue across two chunks.
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
      seq[k] = static_cast<char>(b);
    }
    // Added as one piece, so an overflow never leaves half a character in the captured text.
    capture.add(std::string_view(seq, static_cast<std::size_t>(more + 1)));
  }
}

bool read_digits(Reader& r, std::string& token) {
  bool any = false;
  // Returning false for no digits at all is what makes `read_number` refuse "1.", "-" and "1e+".
  while (r.peek() >= '0' && r.peek() <= '9') {
    if (token.size() >= kMaxNumber) return false;
    token.push_back(static_cast<char>(r.get()));
    any = true;
  }
  return any;
}

// One number token by the JSON grammar.
bool read_number(Reader& r, std::string& token) {
  token.clear();
  if (r.peek() == '-') token.push_back(static_cast<char>(r.get()));
  // Nothing but a fraction or exponent may follow a leading zero. For "01" the token ends at "0",
  // and the stray "1" then fails in `run`, which expects a comma or a closing bracket.
  if (r.peek() == '0') {
    token.push_back(static_cast<char>(r.get()));
  } else if (!read_digits(r, token)) {
    return false;
  }
  if (r.peek() == '.') {
    token.push_back(static_cast<char>(r.get()));
    if (!read_digits(r, token)) return false;
  }
  if (r.peek() == 'e' || r.peek() == 'E') {
    token.push_back(static_cast<char>(r.get()));
    if (r.peek() == '+' || r.peek() == '-') token.push_back(static_cast<char>(r.get()));
    if (!read_digits(r, token)) return false;
  }
  return true;
}

// Whether a number beyond the range of a double overflows (a parse error) or
// underflows (zero, accepted), told apart by its decimal magnitude.
bool overflows(std::string_view s) {
  // The magnitude is the power of ten of the first non-zero digit, plus the exponent. "0.001e400"
  // gives -3 + 400 = 397, an overflow; "12e-400" gives 1 - 400 = -399, an underflow.
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  std::size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  long long exponent = 0;
  if (e != s.npos) {
    std::string_view x = s.substr(e + 1);
    bool negative = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
    // Capped so that a very long exponent cannot overflow the integer. The cap is still far larger
    // than any shift the digits of a token of this length can cause.
    for (char c : x) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  std::size_t dot = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, dot);
  std::string_view fraction = dot == mantissa.npos ? std::string_view() : mantissa.substr(dot + 1);
  long long magnitude;
  if (std::size_t nz = whole.find_first_not_of('0'); nz != whole.npos) {
    magnitude = static_cast<long long>(whole.size() - nz) - 1;
  } else if (std::size_t fz = fraction.find_first_not_of('0'); fz != fraction.npos) {
    magnitude = -static_cast<long long>(fz) - 1;
  } else {
    return false;  // zero
  }
  // Comparing with zero is enough because this is called only for numbers a double cannot hold,
  // whose magnitudes lie far to either side of it.
  return magnitude + exponent > 0;
}

// What a full parse makes of a number token: a non-negative integer, another
// number (nothing), or a parse error (an overflowing number).
bool number_value(std::string_view s, std::optional<std::uint64_t>& out) {
  out.reset();
  const bool integer = s.find_first_of(".eE") == s.npos;
  if (integer) {
    // `s[0]` needs a non-empty token, which `read_number` guarantees.
    if (s[0] == '-') {
      std::int64_t v;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec == std::errc() && p == s.data() + s.size()) {
        if (v == 0) out = 0;  // "-0"
        return true;
      }
    } else {
      // 18446744073709551615 still fits and is returned; one more falls through to the double and
      // is accepted without a value.
      std::uint64_t v;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec == std::errc() && p == s.data() + s.size()) {
        out = v;
        return true;
      }
    }
    // Too large for a 64-bit integer: read as a double, like the full parse does.
  }
  // Only the error code matters and `d` is dropped. A number written as 100.0 is therefore valid
  // but gives no integer.
  double d;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec == std::errc::result_out_of_range) return !overflows(s);
  return ec == std::errc();
}

// Where a value sits, as far as the fields read are concerned.
enum class Role : std::uint8_t {
  // Everything below an `Other` value is `Other` as well, so an "id" deep inside some unrelated
  // object is never taken for the document's.
  Other,
  Root,
  Id, Title, Kind, ActivePage, ProjectPath, SavedAt, Pages, Reel, RootDoc,
  Page, PageId, PageDoc, PageW, PageH,
  RootW, RootH,
};

enum class Type { Object, Array, String, Number, Literal };

Role member_role(Role parent, std::string_view key, bool overlong) {
  // Tested first because an overlong key leaves only its beginning in `key`, which could happen to
  // equal a known name.
  if (overlong) return Role::Other;
  switch (parent) {
    case Role::Root:
      if (key == "id") return Role::Id;
      if (key == "title") return Role::Title;
      if (key == "kind") return Role::Kind;
      if (key == "activePageId") return Role::ActivePage;
      if (key == "projectPath") return Role::ProjectPath;
      if (key == "savedAt") return Role::SavedAt;
      if (key == "pages") return Role::Pages;
      if (key == "reel") return Role::Reel;
      if (key == "doc") return Role::RootDoc;
      return Role::Other;
    case Role::Page:
      if (key == "id") return Role::PageId;
      if (key == "doc") return Role::PageDoc;
      return Role::Other;
    case Role::PageDoc:
      if (key == "w") return Role::PageW;
      if (key == "h") return Role::PageH;
      return Role::Other;
    case Role::RootDoc:
      if (key == "w") return Role::RootW;
      if (key == "h") return Role::RootH;
      return Role::Other;
    default: return Role::Other;
  }
}

struct Frame {
  bool object;
  Role role;
};

class Scan {
 public:
  Scan(const ChunkSource& source, std::size_t limit, const std::optional<std::string>& active)
      : r_(source, limit), active_(active) {}

  std::optional<DocumentFields> run() {
    if (r_.peek() == 0xEF) {  // a byte-order mark, as the full parse skips it
      r_.get();
      if (r_.get() != 0xBB || r_.get() != 0xBF) return std::nullopt;
    }
    for (;;) {
      skip_space();
      const Step step = value(next_);
      if (step == Step::Fail) return std::nullopt;
      if (step == Step::Opened) continue;  // `next_` is the role of the container's first value
      // After a value: the next member or element, or the end of containers.
      for (;;) {
        if (stack_.empty()) {
          skip_space();
          // `peek` gives -1 for a failure too, so `failed` must be asked as well; otherwise a read
          // error right after the last bracket would pass for a clean end.
          if (r_.peek() != -1 || r_.failed()) return std::nullopt;
          return std::move(f_);
        }
        skip_space();
        // A copy, since the role is still needed after `pop_back` has removed the frame.
        const Frame top = stack_.back();
        int c = r_.get();
        if (c == ',') {
          if (top.object) {
            // A comma must be followed by another member, so "{"a":1,}" fails here at the brace.
            // For "[1,]" it is `value` that fails, on the bracket.
            if (!key(top.role, next_)) return std::nullopt;
          } else {
            next_ = top.role == Role::Pages ? Role::Page : Role::Other;
          }
          break;
        }
        if (c != (top.object ? '}' : ']')) return std::nullopt;
        stack_.pop_back();
        // A closed container is itself a finished value, so the inner loop goes on and can unwind
        // several levels in a row.
        closed(top.role);
      }
    }
  }

 private:
  void skip_space() {
    for (int c; (c = r_.peek()) == ' ' || c == '\t' || c == '\n' || c == '\r';) r_.get();
  }

  // A member's key and colon; `next` becomes the role of its value.
  bool key(Role parent, Role& next) {
    skip_space();
    if (r_.get() != '"') return false;
    std::string name;
    Capture capture{&name, kMaxKey};
    if (!read_string(r_, capture)) return false;
    skip_space();
    if (r_.get() != ':') return false;
    next = member_role(parent, name, capture.overflowed);
    return true;
  }

  enum class Step { Fail, Done, Opened };

  // One value; a container is only opened, its first member's role left in `next_`.
  Step value(Role role) {
    int c = r_.peek();
    if (c == '{' || c == '[') {
      r_.get();
      const bool object = c == '{';
      // Nesting lives in `stack_` and not in recursive calls. Exactly `kMaxScanDepth` open
      // containers are allowed, and the next one fails the scan.
      if (stack_.size() >= kMaxScanDepth) return Step::Fail;
      opened(role, object ? Type::Object : Type::Array);
      stack_.push_back({object, role});
      skip_space();
      // An empty container is finished on the spot, because `Step::Opened` promises `run` that a
      // value follows.
      if (r_.peek() == (object ? '}' : ']')) {
        r_.get();
        stack_.pop_back();
        closed(role);
        return Step::Done;
      }
      if (object) return key(role, next_) ? Step::Opened : Step::Fail;
      next_ = role == Role::Pages ? Role::Page : Role::Other;
      return Step::Opened;
    }
    if (c == '"') {
      r_.get();
      std::string text;
      const bool keep = wants_text(role);
      Capture capture{keep ? &text : nullptr, kMaxScanString};
      // Without a target the capture never overflows, so an unneeded string may have any length. A
      // wanted one longer than `kMaxScanString` fails the whole scan.
      if (!read_string(r_, capture) || capture.overflowed) return Step::Fail;
      opened(role, Type::String, keep ? &text : nullptr);
      closed(role);
      return Step::Done;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      if (!read_number(r_, number_)) return Step::Fail;
      std::optional<std::uint64_t> v;
      if (!number_value(number_, v)) return Step::Fail;
      opened(role, Type::Number, nullptr, v);
      closed(role);
      return Step::Done;
    }
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      // The three words start with different letters, so a mismatch after the first one can fail
      // at once.
      if (c != word[0]) continue;
      for (char k : word)
        if (r_.get() != static_cast<unsigned char>(k)) return Step::Fail;
      opened(role, Type::Literal);
      closed(role);
      return Step::Done;
    }
    return Step::Fail;
  }

  static bool wants_text(Role role) {
    return role == Role::Id || role == Role::Title || role == Role::Kind || role == Role::ActivePage ||
           role == Role::ProjectPath || role == Role::PageId;
  }

  // A value with `role` starts (containers) or is complete (everything else).
  void opened(Role role, Type type, std::string* text = nullptr, std::optional<std::uint64_t> number = {}) {
    // The last of several equal keys wins, whatever its type: "title":"a" followed by "title":5
    // leaves no title.
    auto as_text = [&](std::optional<std::string>& slot) {
      if (type == Type::String) slot = std::move(*text);
      else slot.reset();
    };
    auto as_side = [&](std::optional<std::uint64_t>& slot) { slot = type == Type::Number ? number : std::nullopt; };
    switch (role) {
      case Role::Root: f_.is_object = type == Type::Object; break;
      case Role::Id: as_text(f_.id); break;
      case Role::Title: as_text(f_.title); break;
      case Role::Kind: as_text(f_.kind); break;
      case Role::ActivePage: as_text(f_.active_page_id); break;
      case Role::ProjectPath: as_text(f_.project_path); break;
      case Role::SavedAt: as_side(f_.saved_at); break;
      case Role::Pages:
        // A repeated "pages" starts over, so pages counted for the earlier one do not add to the
        // later.
        f_.pages_is_array = type == Type::Array;
        f_.page_count = 0;
        f_.first_page = {};
        f_.active_found = false;
        f_.active_page = {};
        break;
      case Role::Reel: f_.reel_is_object = type == Type::Object; break;
      case Role::RootDoc: f_.root_doc = {}; break;
      case Role::Page:
        // Every element counts as a page, even one that is no object. The scratch fields are
        // cleared so nothing carries over from the page before.
        ++f_.page_count;
        page_ = {};
        page_id_.reset();
        page_is_object_ = type == Type::Object;
        break;
      case Role::PageId: as_text(page_id_); break;
      // Also drops the sizes of an earlier "doc" in the same page, so a later "doc": null leaves
      // none.
      case Role::PageDoc: page_ = {}; break;
      case Role::PageW: as_side(page_.w); break;
      case Role::PageH: as_side(page_.h); break;
      case Role::RootW: as_side(f_.root_doc.w); break;
      case Role::RootH: as_side(f_.root_doc.h); break;
      case Role::Other: break;
    }
  }

  void closed(Role role) {
    // Pages wait for their end because "id" may come after "doc"; only then are both known.
    if (role != Role::Page) return;
    const DocSize size = page_is_object_ ? page_ : DocSize{};
    if (f_.page_count == 1) f_.first_page = size;
    // The first page with the wanted id wins, and later ones with the same id are ignored. A page
    // without a text id has an empty `page_id_`, which equals no string.
    if (active_ && !f_.active_found && page_is_object_ && page_id_ == *active_) {
      f_.active_found = true;
      f_.active_page = size;
    }
  }

  Reader r_;
  Role next_ = Role::Root;  // the role of the value read next
  // Held by reference, like the source inside `Reader`, so both must outlive the scan.
  const std::optional<std::string>& active_;
  std::vector<Frame> stack_;
  std::string number_;
  DocumentFields f_;
  // One set of page fields is enough: the `Page` role is given only to direct elements of the
  // root's "pages", so pages never nest.
  DocSize page_;
  std::optional<std::string> page_id_;
  bool page_is_object_ = false;
};

}  // namespace

std::optional<DocumentFields> scan_document(const ChunkSource& source, std::size_t limit,
                                            const std::optional<std::string>& active_id) {
  // A new `Scan` for each document, as `run` moves the fields out and leaves the reader at its
  // end.
  return Scan(source, limit, active_id).run();
}

}  // namespace pixmora::project
