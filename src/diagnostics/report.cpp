#include "diagnostics/report.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "context/asset_table.hpp"
#include "diagnostics/text.hpp"
#include "platform/paths.hpp"
#include "redaction/redaction.hpp"

namespace pixmora::diagnostics {

namespace fs = std::filesystem;

namespace {

// --- the rules --------------------------------------------------------------------

enum class Replace { Template, HomePath, SecretPair };
// Conditions on the text around a match, for the rules that need to look past
// it (the engine has no look-around, which keeps every rule linear).
enum class Context { None, PathRoot, NotStdlib, MailHost, RandomRun };

struct RuleSpec {
  const char* pattern;
  const char* replacement;  // "$1" and "$2" stand for the groups
  Replace kind = Replace::Template;
  Context context = Context::None;
};

// Unicode White_Space, for "\s" inside classes.
#define WS "\\t\\n\\v\\f\\r\\x{85}\\pZ"
#define SCHEME "[A-Za-z][A-Za-z0-9+.-]*://"
#define PATH_NAME "[^/" WS ":\"'<>()]+"

// The redaction, in the order it runs.
const std::array<RuleSpec, 19> kRedaction = {{
    // User info in a URL of any scheme.
    {"\\b(" SCHEME ")[^" WS "/?#\"'<>()]*@", "$1"},
    // URL query and fragment, any scheme.
    {"\\b(" SCHEME "[^" WS "?#\"'<>()]+)[?#][^" WS "\"'<>()]*", "$1"},
    // Bearer credentials.
    {"(?i)\\bbearer[" WS "]+[A-Za-z0-9._~+/=-]+", "Bearer <token>"},
    // Secret-named keys: the key and separator stay, the value (a quoted one
    // whole, after an authorization scheme word) becomes "<token>".
    {"(?i)\\b((?:[A-Za-z0-9]+[-_])*(?:access[-_]?token|refresh[-_]?token|id[-_]?token|token|client[-_]?secret|"
     "secret|password|passwd|api[-_]?key|apikey|private[-_]?key|access[-_]?key|secret[-_]?key|credentials?)|"
     "code_verifier|code|state|authorization|proxy-authorization|licence|license)"
     "([\"']?[" WS "]*[:=][" WS "]*)"
     "(?:\"((?:[^\"\\\\]|\\\\.)*)\"|'([^']*)'|((?:basic|token|digest|negotiate|ntlm|bearer)[" WS "]+)?"
     "[^" WS "\"'&,;}]+)",
     "", Replace::SecretPair},
    // JSON web tokens.
    {"\\beyJ[A-Za-z0-9_-]{5,}\\.[A-Za-z0-9_-]{5,}(?:\\.[A-Za-z0-9_-]+)?", "<token>"},
    // Keys of known shapes: Kestro live and test keys; a payment service's
    // secret, restricted, publishable and webhook keys; a code host's and a
    // chat service's tokens; a cloud's API keys and access key ids.
    {"\\b(?:(?:ks_live|ks_test|sk_live|sk_test|rk_live|rk_test|pk_live|whsec|ghp|gho|ghu|ghs|ghr|github_pat|xoxb|"
     "xoxp)_[A-Za-z0-9_+/=-]{8,}|xox[abposre]-[A-Za-z0-9-]{4,}|AIza[0-9A-Za-z_-]{35}|"
     "(?:AKIA|ASIA|ABIA|ACCA|AGPA|AIDA|AIPA|ANPA|ANVA|APKA|AROA|ASCA)[A-Z0-9]{16})",
     "<token>"},
    // E-mail addresses in any script; a host without a dot only where it is
    // not a stack frame's URL or a package version.
    {"[\\p{L}\\p{N}._%+-]+@(?:(?:[\\p{L}\\p{N}-]+\\.)+\\p{L}{2,}|[\\p{L}\\p{N}-]+)", "<email>", Replace::Template,
     Context::MailHost},
    // Per-user runtime folders.
    {"/run/user/\\p{Nd}+", "<tmp>"},
    // Other users' home folders.
    {"(?:/var)?/home/" PATH_NAME, "~"},
    // The administrator's home, where it begins a path.
    {"/root", "~", Replace::Template, Context::PathRoot},
    // Removable media and mounts, with the owner's name.
    {"(?:(?:/run)?/media/" PATH_NAME "|/mnt)", "<media>", Replace::Template, Context::PathRoot},
    // A home folder by its owner's name ("~anna/…").
    {"~[A-Za-z_][A-Za-z0-9._-]*", "~", Replace::Template, Context::PathRoot},
    // The shared temporary folders, where they begin a path.
    {"(?:/var)?/tmp", "<tmp>", Replace::Template, Context::PathRoot},
    // Headers of libraries compiled in (Debian's development packages).
    {"/usr/include/", "include:", Replace::Template, Context::NotStdlib},
    // The C++ standard library's headers.
    {"/usr/include/c\\+\\+/[^/" WS "]+/", "c++:"},
    // UUIDs.
    {"\\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\b", "<id>"},
    // Paths in the home folder, the temporary folders and on removable media;
    // where such a path ends is decided by path_extent.
    {"(~|<tmp>|<media>)(/[^\"'<>\\n\\t]*)", "", Replace::HomePath},
    // Long token-like words.
    {"\\b[A-Za-z0-9_+=-]{40,}", "<token>"},
    // Long base64 runs with "/" or "+" (secret keys), told from paths by their mix.
    {"[A-Za-z0-9+/=]{40,}", "<token>", Replace::Template, Context::RandomRun},
}};

// The signature's normaliser: hexadecimal runs, then digit runs.
const RuleSpec kHexRun = {"\\b[0-9a-f]{6,}\\b", "x"};
const RuleSpec kDigitRun = {"\\p{Nd}+", "0"};

#undef PATH_NAME
#undef SCHEME
#undef WS

struct Rules {
  std::array<std::unique_ptr<RE2>, kRedaction.size()> redaction;
  std::unique_ptr<RE2> hex, digits;
};

const Rules& rules() {
  static const Rules compiled = [] {
    Rules r;
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(32 << 20);
    auto compile = [&](const RuleSpec& spec, std::size_t number) {
      auto re = std::make_unique<RE2>(spec.pattern, options);
      if (!re->ok()) {
        std::fprintf(stderr, "[diagnostics] rule %zu does not compile: %s\n", number, re->error().c_str());
        std::abort();
      }
      return re;
    };
    for (std::size_t i = 0; i < kRedaction.size(); ++i) r.redaction[i] = compile(kRedaction[i], i + 1);
    r.hex = compile(kHexRun, 0);
    r.digits = compile(kDigitRun, 0);
    return r;
  }();
  return compiled;
}

// --- the home-path rule -----------------------------------------------------------

// Folder names that stay readable: generic folders of a Linux home (also their
// Swedish names), the application's own folders and its identifier.
constexpr std::array<std::string_view, 48> kKnownFolders = {
    ".local",    ".cache",       ".config",   "share",       "state",      "Desktop",      "Documents",
    "Downloads", "Music",        "Pictures",  "Public",      "Templates",  "Videos",       "Skrivbord",
    "Dokument",  "Hämtningar",   "Musik",     "Bilder",      "Publikt",    "Mallar",       "Videoklipp",
    "tmp",       "Temp",         "se.quarn.pixmora", "pixmora", "Pixmora", "WebKit",       "webkitgtk",
    "projects",  "recovery",     "templates", "packs",       "exports",    "social-deliveries", "diagnostics",
    "delivery",  "finish",       "reels",     "drafts",      "backups",    "work",         "media",
    "mcp",       "mcp-delivery", "agent-bridge", "covers",   "queue",      "crash",
};

bool known_folder(std::string_view part) {
  for (auto k : kKnownFolders)
    if (k == part) return true;
  return false;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string hashed_name(std::string_view name) {
  std::string trimmed(trim_end(name));
  std::string out = hex8(fnv1a(trimmed));
  auto dot = trimmed.rfind('.');
  if (dot != std::string::npos) {
    std::string_view ext = std::string_view(trimmed).substr(dot + 1);
    bool plain = !ext.empty() && ext.size() <= 10;
    for (char c : ext) plain = plain && ascii_alnum(c);
    if (plain) out += "." + std::string(ext);
  }
  return out;
}

std::string home_path(std::string_view prefix, std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    auto slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) parts.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  std::vector<std::string> out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (known_folder(parts[k])) out.emplace_back(parts[k]);
    else if (k + 1 == parts.size()) out.push_back(hashed_name(parts[k]));
    else if (out.empty() || out.back() != "…") out.emplace_back("…");
  }
  std::string text(prefix);
  text += "/";
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k) text += "/";
    text += out[k];
  }
  if (!parts.empty() && path.ends_with('/')) text += "/";
  return text;
}

// --- applying one rule ------------------------------------------------------------

bool ascii_path_char(unsigned char c) { return ascii_alnum(static_cast<char>(c)) || c == '_' || c == '.' || c == '~' || c == '-'; }

// The code point starting at `i` is Unicode white space.
bool space_at(std::string_view s, std::size_t i) {
  std::string_view rest = s.substr(i);
  std::size_t len = 1;
  auto c = static_cast<unsigned char>(rest[0]);
  if (c >= 0x80) len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  std::string_view one = rest.substr(0, len);
  return trim(one).empty();
}

bool context_holds(Context context, std::string_view subject, std::size_t start, std::size_t end) {
  switch (context) {
    case Context::None:
      return true;
    case Context::PathRoot: {
      // Not inside another path or word, and followed by the end of the path component.
      if (start > 0 && ascii_path_char(static_cast<unsigned char>(subject[start - 1]))) return false;
      if (end == subject.size()) return true;
      char next = subject[end];
      return next == '/' || next == ':' || next == '"' || next == '\'' || next == '<' || next == '>' || next == '(' ||
             next == ')' || next == ',' || next == ';' || space_at(subject, end);
    }
    case Context::NotStdlib:
      return !subject.substr(end).starts_with("c++/");
    case Context::MailHost: {
      std::string_view match = subject.substr(start, end - start);
      std::string_view host = match.substr(match.rfind('@') + 1);
      if (host.find('.') != std::string_view::npos) return true;
      // "render@app://…" is a stack frame, "react@19.0" a version, "lodash@4" too.
      bool letter = false;
      for (char c : host) letter = letter || !((c >= '0' && c <= '9') || c == '-');
      if (!letter) return false;
      std::string_view rest = subject.substr(end);
      return !(rest.starts_with(":/") || rest.starts_with(".") || rest.starts_with("@"));
    }
    case Context::RandomRun: {
      if (start > 0) {
        char prev = subject[start - 1];
        if (ascii_path_char(static_cast<unsigned char>(prev)) || prev == '/' || prev == '+' || prev == '=') return false;
      }
      std::string_view run = subject.substr(start, end - start);
      if (run.front() == '/' || run.find_first_of("/+") == std::string_view::npos) return false;
      // A path is words between slashes; a key mixes cases and digits all through.
      std::size_t digits = 0, lower = 0, inner_upper = 0;
      for (std::size_t i = 0; i < run.size(); ++i) {
        char c = run[i];
        if (c >= '0' && c <= '9') ++digits;
        else if (c >= 'a' && c <= 'z') ++lower;
        else if (c >= 'A' && c <= 'Z' && i > 0 && ascii_alnum(run[i - 1])) ++inner_upper;
      }
      return digits >= 1 && lower >= 3 && inner_upper >= 3;
    }
  }
  return true;
}

// A refused match of these rules cannot start inside it and be taken either,
// so the search goes on after it (which keeps a long run linear).
bool skip_refused(Context context) { return context == Context::MailHost || context == Context::RandomRun; }

// Where a path after "~", "<tmp>" or "<media>" ends: at a ":" before a line
// number, white space or the end; at a ")" that closes no "(" of the path.
std::size_t path_extent(std::string_view path) {
  int depth = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return i;
      --depth;
    } else if (c == ':') {
      if (i + 1 == path.size()) return i;
      char next = path[i + 1];
      if ((next >= '0' && next <= '9') || next == ' ' || next == ')' || next == '\r') return i;
    }
  }
  return path.size();
}

std::size_t next_code_point(std::string_view s, std::size_t i) {
  do ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80);
  return i;
}

// Every match left to right, without overlaps.
std::optional<std::string> apply_rule(const RuleSpec& spec, const RE2& re, std::string_view subject) {
  const int ngroups = 1 + re.NumberOfCapturingGroups();
  std::array<re2::StringPiece, 8> groups;
  if (ngroups > static_cast<int>(groups.size())) return std::nullopt;
  const re2::StringPiece input(subject.data(), subject.size());
  auto present = [&](int n) { return n < ngroups && groups[n].data() != nullptr; };
  auto group = [&](int n) -> std::string_view {
    if (!present(n)) return {};
    return {groups[n].data(), groups[n].size()};
  };
  std::string out;
  out.reserve(subject.size());
  std::size_t pos = 0, copied = 0;
  while (pos <= subject.size() && re.Match(input, pos, subject.size(), RE2::UNANCHORED, groups.data(), ngroups)) {
    std::size_t start = static_cast<std::size_t>(groups[0].data() - subject.data());
    std::size_t end = start + groups[0].size();
    if (end == start || !context_holds(spec.context, subject, start, end)) {
      if (start >= subject.size()) break;
      pos = end > start && skip_refused(spec.context) ? end : next_code_point(subject, start);
      continue;
    }
    out.append(subject.substr(copied, start - copied));
    switch (spec.kind) {
      case Replace::HomePath: {
        std::string_view path = group(2);
        path = path.substr(0, path_extent(path));
        out += home_path(group(1), path);
        end = start + group(1).size() + path.size();
        break;
      }
      case Replace::SecretPair:
        out.append(group(1)).append(group(2));
        if (present(3)) out += "\"<token>\"";
        else if (present(4)) out += "'<token>'";
        else out.append(group(5)).append("<token>");
        break;
      case Replace::Template:
        for (const char* r = spec.replacement; *r; ++r) {
          if (r[0] == '$' && r[1] >= '1' && r[1] <= '9') {
            out.append(group(r[1] - '0'));
            ++r;
          } else {
            out += *r;
          }
        }
        break;
    }
    copied = pos = end;
  }
  out.append(subject.substr(copied));
  return out;
}

// Scrubbing reads at most this much of a raw text; what follows cannot reach
// the 300 or 4,000 characters a report keeps in any realistic case.
constexpr std::size_t kScrubInputLimit = 64 * 1024;
constexpr std::string_view kUnscrubbable = "<redacted>";

bool path_name_char(unsigned char c) {
  if (c >= 0x80) return true;
  return !(c == '/' || c == ':' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '(' || c == ')' ||
           c == ' ' || (c >= 0x09 && c <= 0x0D));
}

// `folder` wherever it stands as a whole path component (so "/home/ann"
// leaves "/home/anna" for the other-users rule instead of leaving "~a"); with
// `at_root` only where it also begins a path.
std::string replace_folder(std::string_view text, std::string_view folder, std::string_view by, bool at_root) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    auto at = text.find(folder, i);
    if (at == std::string_view::npos) break;
    std::size_t end = at + folder.size();
    bool whole = end == text.size() || !path_name_char(static_cast<unsigned char>(text[end]));
    if (at_root && at > 0 && path_name_char(static_cast<unsigned char>(text[at - 1]))) whole = false;
    out.append(text.substr(i, at - i));
    out += whole ? by : folder;
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

std::string_view without_trailing_slashes(std::string_view p) {
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return p;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::mutex g_version_mutex;
std::optional<std::string> g_version;

}  // namespace

// --- text helpers ---------------------------------------------------------------

std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

void format_hex8(std::uint32_t value, char* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = "0123456789abcdef"[value & 15];
    value >>= 4;
  }
}

std::string hex8(std::uint32_t value) {
  char buf[8];
  format_hex8(value, buf);
  return std::string(buf, 8);
}

std::string cut(std::string_view text, std::size_t limit) {
  if (code_points(text) <= limit) return std::string(text);
  if (limit == 0) return {};
  std::string out(prefix_code_points(text, limit - 1));
  out += "…";
  return out;
}

std::string scrub(std::string_view raw, const std::optional<std::string>& home) {
  return scrub(raw, ScrubContext{home, {}, {}});
}

std::string scrub(std::string_view raw, const ScrubContext& context) {
  std::string text = context::to_valid_utf8(raw);
  bool capped = false;
  if (text.size() > kScrubInputLimit) {
    std::size_t end = kScrubInputLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    capped = true;
  }
  // NUL characters, then the disguises (escapes, invisible and look-alike characters).
  std::erase(text, '\0');
  text = undisguise(text);
  // The person's own folders outside the home folder, longest first, then the home folder.
  for (const auto& [folder, by] : context.folders) {
    std::string_view f = without_trailing_slashes(folder);
    if (f.size() >= 2 && f.front() == '/') text = replace_folder(text, f, by, true);
  }
  if (context.home && context.home->size() >= 2 && context.home->front() == '/') {
    std::string_view h = without_trailing_slashes(*context.home);
    if (!h.empty()) text = replace_folder(text, h, "~", false);
  }
  // The secrets the process holds, whole or in part, then the rules.
  text = redaction::mask_secrets(text, context.secrets);
  for (std::size_t i = 0; i < kRedaction.size(); ++i) {
    auto next = apply_rule(kRedaction[i], *rules().redaction[i], text);
    if (!next) return std::string(kUnscrubbable);
    text = std::move(*next);
  }
  // A word cut off by the read limit may be a secret too short for its rule.
  if (capped) {
    std::size_t end = text.size();
    while (end > 0 && !std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    text.resize(end);
  }
  return text;
}

std::string normalise(std::string_view text) {
  std::string_view line;
  std::size_t i = 0;
  while (i <= text.size()) {
    auto nl = text.find('\n', i);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view l = text.substr(i, nl - i);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    l = trim(l);
    if (!l.empty()) {
      line = l;
      break;
    }
    i = nl + 1;
  }
  std::string valid = context::to_valid_utf8(line);
  auto hex = apply_rule(kHexRun, *rules().hex, valid);
  if (!hex) return {};
  auto digits = apply_rule(kDigitRun, *rules().digits, *hex);
  return digits ? *digits : std::string();
}

std::string signature(std::string_view kind, std::string_view area, const std::optional<std::string>& code,
                      std::string_view message, std::string_view stack) {
  std::string source;
  source.append(kind).append("|").append(area).append("|");
  if (code) source.append(*code);
  source.append("|").append(normalise(message)).append("|").append(normalise(stack));
  return hex8(fnv1a(source));
}

std::size_t format_hour_stamp(std::int64_t time, char* out) {
  std::int64_t days = floor_div(time, 86400);
  std::int64_t hour = (time - days * 86400) / 3600;
  // Days to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  std::size_t n = 0;
  auto number = [&](std::int64_t v, int width) {
    char digits[24];
    int k = 0;
    bool negative = v < 0;
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (negative) out[n++] = '-';
    for (int pad = k + (negative ? 1 : 0); pad < width; ++pad) out[n++] = '0';
    while (k) out[n++] = digits[--k];
  };
  number(y, 4);
  out[n++] = '-';
  number(m, 2);
  out[n++] = '-';
  number(d, 2);
  out[n++] = 'T';
  number(hour, 2);
  for (char c : std::string_view(":00Z")) out[n++] = c;
  return n;
}

std::string hour_stamp(std::int64_t time) {
  char buf[kHourStampBuffer];
  return std::string(buf, format_hour_stamp(time, buf));
}

std::int64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

// --- environment ------------------------------------------------------------------

void store_version(std::string_view version) {
  std::lock_guard lock(g_version_mutex);
  if (!g_version) g_version = std::string(version);
}

std::string running_version() {
  std::lock_guard lock(g_version_mutex);
  return g_version.value_or(std::string(kDefaultVersion));
}

std::string os_version_from(std::string_view os_release) {
  std::size_t i = 0;
  while (i < os_release.size()) {
    auto nl = os_release.find('\n', i);
    if (nl == std::string_view::npos) nl = os_release.size();
    std::string_view line = os_release.substr(i, nl - i);
    i = nl + 1;
    if (!line.starts_with("VERSION_ID=")) continue;
    std::string_view v = line.substr(11);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    std::string value = context::to_valid_utf8(v);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    std::string_view t = trim(value);
    if (t.size() >= 1 && t.size() <= 20) return std::string(t);
    return "unknown";
  }
  return "unknown";
}

// The person's folders that may lie outside the home folder (XDG settings),
// each shown as the usual place it stands for; longest first, so a folder
// inside another one is replaced before it.
std::vector<std::pair<std::string, std::string>> person_folders(const std::optional<std::string>& home) {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](const std::optional<fs::path>& folder, const char* by) {
    if (!folder || folder->empty()) return;
    std::string f = folder->lexically_normal().string();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f.size() < 2 || f.front() != '/') return;
    if (home) {
      std::string h = *home;
      while (h.size() > 1 && h.back() == '/') h.pop_back();
      if (f == h || f.starts_with(h + "/")) return;  // the home folder step covers it
    }
    out.emplace_back(f, by);
  };
  add(platform::user_data_dir(), "~/.local/share");
  add(platform::user_config_dir(), "~/.config");
  add(platform::user_cache_dir(), "~/.cache");
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) add(fs::path(state), "~/.local/state");
  add(platform::user_dir(platform::UserDir::Pictures), "~/Pictures");
  add(platform::user_dir(platform::UserDir::Download), "~/Downloads");
  add(platform::user_dir(platform::UserDir::Videos), "~/Videos");
  add(platform::user_dir(platform::UserDir::Documents), "~/Documents");
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) add(fs::path(run), "<tmp>");
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) add(fs::path(tmp), "<tmp>");
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return out;
}

Environment environment() {
  Environment env;
  env.version = running_version();
  env.build = std::string(kBuild);
  env.platform = std::string(kPlatform);
  env.arch = std::string(kArch);
  env.os = "unknown";
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    env.os = os_version_from(text);
    break;
  }
  if (const char* h = std::getenv("HOME")) {
    std::string_view home(h);
    if (context::to_valid_utf8(home) == home) env.home = std::string(home);
  }
  env.folders = person_folders(env.home);
  env.secrets = redaction::known_secrets();
  return env;
}

// --- building ---------------------------------------------------------------------

Report build_report(const Environment& env, std::string_view kind, std::string_view area,
                    const std::optional<std::string>& code, std::string_view message, std::string_view stack,
                    std::int64_t time) {
  Report r;
  r.app = std::string(kApp);
  r.version = env.version;
  r.build = env.build;
  r.platform = env.platform;
  r.kind = kind == "crash" ? "crash" : "error";
  static constexpr std::string_view kAreas[] = {"app", "panic", "export", "render", "webview", "delivery"};
  r.context.area = "app";
  for (auto a : kAreas)
    if (a == area) r.context.area = std::string(a);
  if (code) {
    std::string_view c = trim(*code);
    bool ok = !c.empty() && c.size() <= 80;
    for (char ch : c) ok = ok && (ascii_alnum(ch) || ch == '_' || ch == '.' || ch == ':' || ch == '-');
    r.context.code = ok ? std::string(c) : std::string("unknown");
  }
  const std::string& a = r.context.area;
  if (a == "export" || a == "render" || a == "delivery") {
    r.message = r.context.code.value_or("unknown");
  } else {
    const ScrubContext context{env.home, env.folders, env.secrets};
    r.message = cut(trim(scrub(message, context)), kMessageLimit);
    r.stack = cut(trim(scrub(stack, context)), kStackLimit);
  }
  r.context.os = env.os;
  r.context.arch = env.arch;
  r.context.signature = signature(r.kind, r.context.area, r.context.code, r.message, r.stack);
  r.context.at = hour_stamp(time);
  return r;
}

// --- the record ---------------------------------------------------------------------

nlohmann::ordered_json to_json(const Report& r) {
  nlohmann::ordered_json context;
  context["area"] = r.context.area;
  context["code"] = r.context.code ? nlohmann::ordered_json(*r.context.code) : nlohmann::ordered_json(nullptr);
  context["os"] = r.context.os;
  context["arch"] = r.context.arch;
  context["signature"] = r.context.signature;
  context["at"] = r.context.at;
  nlohmann::ordered_json j;
  j["app"] = r.app;
  j["version"] = r.version;
  j["build"] = r.build;
  j["platform"] = r.platform;
  j["kind"] = r.kind;
  j["message"] = r.message;
  j["stack"] = r.stack;
  j["context"] = std::move(context);
  return j;
}

std::string report_text(const Report& report) {
  return to_json(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Report> parse_report(std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto text_of = [](const nlohmann::json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  Report r;
  if (!text_of(j, "app", r.app) || !text_of(j, "version", r.version) || !text_of(j, "build", r.build) ||
      !text_of(j, "platform", r.platform) || !text_of(j, "kind", r.kind) || !text_of(j, "message", r.message) ||
      !text_of(j, "stack", r.stack))
    return std::nullopt;
  auto c = j.find("context");
  if (c == j.end() || !c->is_object()) return std::nullopt;
  if (!text_of(*c, "area", r.context.area) || !text_of(*c, "os", r.context.os) || !text_of(*c, "arch", r.context.arch) ||
      !text_of(*c, "signature", r.context.signature) || !text_of(*c, "at", r.context.at))
    return std::nullopt;
  if (auto code = c->find("code"); code != c->end() && !code->is_null()) {
    if (!code->is_string()) return std::nullopt;
    r.context.code = code->get<std::string>();
  }
  return r;
}

}  // namespace pixmora::diagnostics
