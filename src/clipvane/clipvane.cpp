/*
 * Makes hand-off folders and fills them with finished files. A prepare call claims a new folder
 * and registers it under a random token. The write and copy commands trade that token for the
 * folder, put one checked file there and then record its name. The token map in ClipvaneHandoffs
 * is shared by these calls and read or changed under its mutex, which is released before file
 * contents are written. Both kinds of file are built under a temporary name and renamed into
 * place, so a partly written file never bears its final name.
 */
#include "clipvane/clipvane.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/language.hpp"
#include "library/media_library.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "reel_files/reel_files.hpp"
#include "project/file_io.hpp"

namespace pixmora::clipvane {

namespace io = project::io;
using app::Error;
using app::Outcome;

namespace {

// --- text as code points ---

std::optional<std::u32string> decode(std::string_view s) {
  // Strict UTF-8 decoding: one bad sequence refuses the whole text, while an empty text decodes to
  // an empty string. Callers must therefore tell nullopt from empty.
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length. 0xE2 shifted right by four is 0xE, so
    // three bytes; a stray continuation byte such as 0x85 matches no pattern and gets 0, which is
    // refused below.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont >> 6) != 0x2) return std::nullopt;
      c = (c << 6) | (cont & 0x3F);
    }
    // Indexed by sequence length, the smallest code point that needs that many bytes. It refuses
    // overlong forms: C0 AF decodes to 0x2F, below 0x80, so a slash can't slip past as two bytes.
    // Surrogates and values above 0x10FFFF are refused too.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += len;
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) language::append_utf8(out, c);
  return out;
}

// Unicode White_Space.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

// The result is a view into the caller's text, so that text must outlive it.
std::u32string_view trim_spaces(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 sequences stay whole and the locale
// plays no part.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Expects the form extension_of returns: lower case and without the dot.
bool is_film_extension(std::string_view ext) { return ext == "mp4" || ext == "mov" || ext == "m4v"; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string new_token() {
  std::array<std::uint8_t, 16> raw{};
  mcp_shared::random_bytes(raw.data(), raw.size());
  return mcp_shared::hex(raw.data(), raw.size());
}

// A hidden temporary sibling of `target` no other writer uses.
fs::path temporary_for(const fs::path& target) {
  // Staying in the target's folder keeps the later rename within one directory. The leading dot
  // also keeps the name apart from package files, since valid_name refuses names that start with
  // one.
  return target.parent_path() / ("." + target.filename().native() + "." + mcp_shared::random_hex(8) + ".partial");
}

// Whether `inner` lies in `root` (both canonical), compared component by component.
bool lies_in(const fs::path& root, const fs::path& inner) {
  // Comparing whole components keeps /a/media2/x out of /a/media, which a plain prefix test would
  // let in. The root itself doesn't count as lying inside: something must remain of the inner path
  // at the end.
  auto r = root.begin(), i = inner.begin();
  for (; r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator
    if (i == inner.end() || *r != *i) return false;
  }
  return i != inner.end();
}

// Copies every byte, handing what was written to the disk as it goes, so
// the closing sync of a large clip has little left to wait for.
bool copy_flushing(const io::File& from, io::File& to) {
  constexpr std::size_t kChunk = 4 << 20;
  constexpr std::uint64_t kFlushEvery = 32 << 20;
  std::vector<char> buffer(kChunk);
  std::uint64_t offset = 0, flushed = 0;
  for (;;) {
    long long n = from.pread_some(buffer.data(), buffer.size(), offset);
    if (n < 0) return false;
    // The end is where reading stops giving bytes, not a size taken beforehand.
    if (n == 0) return true;
    if (!to.write_all(buffer.data(), static_cast<std::size_t>(n))) return false;
    offset += static_cast<std::uint64_t>(n);
    // With full 4 MiB reads this happens on every eighth pass. A last stretch under 32 MiB is left
    // to the caller's sync.
    if (offset - flushed >= kFlushEvery) {
      to.start_writeback(flushed, offset - flushed);
      flushed = offset;
    }
  }
}

}  // namespace

// --- names ---

std::optional<std::string> extension_of(std::string_view name) {
  // Looks at the last path component alone, so "a.b/clip" has no extension. "clip." has none
  // either, while ".mp4" gives "mp4"; valid_name turns that one away by its leading dot.
  auto slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = last.substr(dot + 1);
  if (ext.empty() || !decode(ext)) return std::nullopt;
  return lower_ascii(ext);
}

// Length is counted in code points, not bytes. Refusing a slash and a leading dot means an
// accepted name joined to a package folder names an entry directly in it, never ".." or a
// subfolder.
bool valid_name(std::string_view name) {
  auto chars = decode(name);
  if (!chars || chars->empty() || chars->size() > kNameMaxChars) return false;
  if (chars->front() == U'.') return false;
  if (trim_spaces(*chars).size() != chars->size()) return false;
  for (char32_t c : *chars)
    if (c == U'/' || c == U':' || c == U'\\' || is_control(c)) return false;
  auto ext = extension_of(name);
  // These are the kinds validate_bytes can check; a type added here without a branch there would
  // be refused on writing.
  static constexpr std::array<std::string_view, 6> kTypes = {"png", "mp4", "mov", "m4v", "jpg", "json"};
  return ext && std::find(kTypes.begin(), kTypes.end(), *ext) != kTypes.end();
}

// Turns any title into a folder name: forbidden and control characters become spaces, runs of
// white space shrink to one, and the ends are trimmed. "Reel: part  1?" becomes "Reel part 1".
std::string safe_stem(std::string_view title) {
  std::u32string chars = decode(title).value_or(std::u32string());
  // decode gives nothing for malformed UTF-8, so such a title is repaired first instead of being
  // lost. Dereferencing the second decode relies on lossy_utf8 returning valid UTF-8.
  if (chars.empty() && !title.empty()) chars = *decode(mcp_shared::lossy_utf8(title));
  for (char32_t& c : chars) {
    if (std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos || is_control(c)) c = U' ';
  }
  std::u32string joined;
  for (std::size_t i = 0; i < chars.size();) {
    while (i < chars.size() && is_space(chars[i])) ++i;
    std::size_t start = i;
    while (i < chars.size() && !is_space(chars[i])) ++i;
    if (i > start) {
      if (!joined.empty()) joined += U' ';
      joined.append(chars, start, i - start);
    }
  }
  // Dots and spaces are trimmed until neither is left at an end: ". . .." must
  // not leave the folder name ".".
  std::u32string_view s = joined;
  // Starting one above the size forces a first pass; the loop ends when a pass removes nothing.
  // For ". . .." the first pass leaves ".", the second leaves nothing, and the fallback name is
  // used.
  for (std::size_t before = s.size() + 1; s.size() != before;) {
    before = s.size();
    while (!s.empty() && s.front() == U'.') s.remove_prefix(1);
    while (!s.empty() && s.back() == U'.') s.remove_suffix(1);
    s = trim_spaces(s);
  }
  if (s.empty()) return std::string(kFallbackStem);
  // The cut is made on code points before encoding, so it can't split a multi-byte character.
  return encode(s.substr(0, kStemMaxChars));
}

// Decodes one form-encoded value: "Min+film%21.mp4" becomes "Min film!.mp4". The cut at the first
// raw ampersand comes before decoding, so an escaped %26 survives as part of the value. A percent
// sign without two hex digits after it is kept as it stands.
std::string form_value(std::string_view text) {
  text = text.substr(0, text.find('&'));
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Repair waits until all bytes are gathered, because one character may span several escapes, as
  // %C3%A5 does.
  return mcp_shared::lossy_utf8(bytes);
}

// An empty value passes. The cast matters where char is signed: bytes from 128 up would otherwise
// compare as negative numbers.
bool plain_header(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c <= 126);
  });
}

// Checks content against the extension, with a size limit for each kind. Except for JSON, which is
// parsed whole, only the opening bytes are looked at.
bool validate_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto ext = extension_of(name);
  if (!ext) return false;
  if (*ext == "json") {
    if (bytes.size() > kJsonMax) return false;
    // The last argument turns off exceptions, so malformed text comes back as a discarded value.
    // The limit above is tested first, so oversized input is never parsed.
    auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return !parsed.is_discarded() && parsed.is_object();
  }
  if (*ext == "png") {
    static constexpr std::array<std::uint8_t, 8> kSig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes.size() <= kPngMax && bytes.size() >= 8 && std::equal(kSig.begin(), kSig.end(), bytes.begin());
  }
  if (is_film_extension(*ext)) {
    // The first four bytes of an MP4 or QuickTime box hold its size and the next four its type,
    // which must be "ftyp" here.
    return bytes.size() <= kFilmMax && bytes.size() >= 13 && bytes[4] == 'f' && bytes[5] == 't' && bytes[6] == 'y' &&
           bytes[7] == 'p';
  }
  if (*ext == "jpg") {
    return bytes.size() <= kJpegMax && bytes.size() >= 5 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  }
  return false;
}

// --- packages ---

Result<fs::path> handoff_base() {
  // The folder name follows the language at the time of the call. Packages already registered keep
  // their stored path when the language changes.
  auto reels = reel_files::default_dir();
  if (!reels) return Error(kErrFolder);
  return *reels / (language::current() == language::Lang::Sv ? kBaseSv : kBaseEn);
}

Result<PreparedHandoff> prepare(ClipvaneHandoffs& state, const fs::path& base, std::string_view title,
                                SteadyClock::time_point now) {
  if (!io::make_dirs(base)) return Error(kErrFolder);
  std::lock_guard lock(state.mutex);
  // Old packages are dropped here, when a new one is prepared; the lookups below don't check age.
  // Only the map entry goes, and the folder stays on disk.
  std::erase_if(state.packages, [&](const auto& entry) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry.second.created) >= kPackageLife;
  });

  const std::string stem = safe_stem(title);
  // Each name is claimed by making it: a taken name (a folder, a file, a
  // dangling link) refuses the mkdir and the next one is tried.
  std::optional<fs::path> dir;
  // After a false return errno still has to hold the mkdir failure, so last_error_is_taken must be
  // asked before anything else can change it.
  auto claim = [&](const std::string& name) -> bool {
    fs::path candidate = base / name;
    if (io::make_dir(candidate, 0755)) {
      dir = candidate;
      return true;
    }
    return false;
  };
  auto last_error_is_taken = [] { return errno == EEXIST; };
  bool stop = false;
  if (!claim(stem)) {
    // Only a taken name is worth another try. Other failures, such as missing write permission,
    // would meet the next name as well.
    stop = !last_error_is_taken();
    // Numbering starts at 2, giving "Film", "Film 2", "Film 3" and so on.
    for (int n = 2; !stop && n <= kLastNumber; ++n) {
      if (claim(stem + " " + std::to_string(n))) break;
      stop = !last_error_is_taken();
    }
    // Every numbered name taken: random suffixes, each claimed the same way.
    for (int tries = 0; !dir && !stop && tries < 64; ++tries) {
      if (claim(stem + " " + mcp_shared::random_hex(4))) break;
      stop = !last_error_is_taken();
    }
  }
  if (!dir) return Error(kErrFolder);

  std::string token = new_token();
  state.packages[token] = Package{*dir, now, {}};
  return PreparedHandoff{token, *dir};
}

Result<fs::path> package_dir(ClipvaneHandoffs& state, std::string_view token) {
  std::lock_guard lock(state.mutex);
  auto it = state.packages.find(std::string(token));
  if (it == state.packages.end()) return Error(kErrExpired);
  return it->second.dir;
}

Result<PackageView> package_view(ClipvaneHandoffs& state, std::string_view token) {
  std::lock_guard lock(state.mutex);
  auto it = state.packages.find(std::string(token));
  if (it == state.packages.end()) return Error(kErrExpired);
  return PackageView{it->second.dir, it->second.files};
}

// A token that is no longer registered is passed over silently: another prepare may have dropped
// the package while its file was being written.
void remember_file(ClipvaneHandoffs& state, std::string_view token, std::string_view name) {
  std::lock_guard lock(state.mutex);
  auto it = state.packages.find(std::string(token));
  if (it != state.packages.end()) it->second.files.emplace(name);
}

// Writes, syncs and closes a temporary sibling, then renames it over the target. A reader sees
// either the previous file or the complete new one, and a failure removes the temporary.
Status write_atomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
  if (!mcp_shared::valid_utf8(target.filename().native())) return Error(kErrWrite);
  fs::path temp = temporary_for(target);
  auto file = io::create_new(temp, 0644);
  if (!file) return Error(kErrWrite);
  bool ok = file->write_all(bytes.data(), bytes.size()) && file->sync();
  // close stands first so that it runs even when writing failed, and its own error counts as well.
  ok = file->close() && ok;
  if (!ok || !io::rename(temp, target)) {
    io::unlink(temp);
    return Error(kErrWrite);
  }
  // Asks for the renamed directory entry to reach the disk too. The file is already in place, so
  // the result doesn't change the answer.
  io::sync_dir(target.parent_path());
  return app::done();
}

// Both paths are resolved before comparing, so a link inside the media bank that points outside is
// refused. The extension is also judged on the resolved file, not on the link's name.
Result<fs::path> media_bank_clip(const fs::path& root, const fs::path& source) {
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return Error(kErrSource);
  fs::path real_source = fs::canonical(source, ec);
  if (ec) return Error(kErrSource);
  if (!lies_in(real_root, real_source)) return Error(kErrSource);
  if (!fs::is_regular_file(real_source, ec)) return Error(kErrSource);
  auto ext = extension_of(real_source.native());
  if (!ext || !is_film_extension(*ext)) return Error(kErrSource);
  return real_source;
}

Status copy_clip(const fs::path& root, const fs::path& canonical, const fs::path& target) {
  if (!mcp_shared::valid_utf8(target.filename().native())) return Error(kErrWrite);
  // Opened once, without following a link put at the name since the check;
  // what is copied is what this descriptor holds.
  auto source = io::open_untrusted(canonical);
  if (!source) return Error(kErrSource);
  // Asks the open descriptor, not the path, so the answer is about the very file that will be
  // read.
  auto st = io::stat_open(*source);
  if (!st || !S_ISREG(st->st_mode)) return Error(kErrSource);
  // A folder on the way swapped for a link is caught by where the descriptor really is.
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(source->fd()), ec);
  // The second call overwrites ec, so a failed canonical shows only as an empty real_root; both
  // tests are needed.
  if (ec || real_root.empty() || !lies_in(real_root, opened)) return Error(kErrSource);
  // Reading on shows the other end a plain file (the open did not block).
  int flags = ::fcntl(source->fd(), F_GETFL);
  if (flags >= 0) ::fcntl(source->fd(), F_SETFL, flags & ~O_NONBLOCK);

  fs::path temp = temporary_for(target);
  auto out = io::create_new(temp, 0644);
  if (!out) return Error(kErrWrite);
  ::posix_fadvise(source->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  bool ok = copy_flushing(*source, *out) && out->sync();
  ok = out->close() && ok;
  if (!ok || !io::rename(temp, target)) {
    io::unlink(temp);
    return Error(kErrWrite);
  }
  io::sync_dir(target.parent_path());
  return app::done();
}

// --- commands ---

namespace {

// Hands file work to the runtime's blocking pool and returns its outcome. Anything thrown on the
// way becomes the internal error instead of leaving the command.
template <class F>
Outcome on_blocking_pool(const app::Call& call, F&& work) {
  try {
    return call.app().runtime().blocking(std::forward<F>(work));
  } catch (...) {
    return Outcome::err(std::string(kErrInternal));
  }
}

std::string path_text(const fs::path& p) { return mcp_shared::lossy_utf8(p.native()); }

}  // namespace

Outcome cmd_clipvane_prepare(const app::Call& call) {
  auto base = handoff_base();
  if (!base) return Outcome::err(base.error());
  auto prepared = prepare(call.app().state<ClipvaneHandoffs>(), *base, call.str("title"), SteadyClock::now());
  if (!prepared) return Outcome::err(prepared.error());
  return Outcome::ok({{"token", prepared->token}, {"dir", path_text(prepared->dir)}});
}

// The body carries the file's bytes, so token and name arrive as headers. Name and content are
// checked before the token is looked up, so invalid input gets the same answer whether or not the
// package exists.
Outcome cmd_clipvane_write(const app::Call& call) {
  const std::string invalid(kErrInvalid);
  auto token = call.header(kTokenHeader);
  if (!token || !plain_header(*token)) return Outcome::err(invalid);
  auto raw_name = call.header(kNameHeader);
  if (!raw_name || !plain_header(*raw_name)) return Outcome::err(invalid);
  // Headers are limited to printable ASCII and tabs, so other characters in a name must come
  // percent-encoded. valid_name has to run after this decoding, or an escaped slash would go
  // unnoticed.
  std::string name = form_value(*raw_name);
  if (!valid_name(name)) return Outcome::err(invalid);
  const app::Bytes* body = call.body();
  if (!body) return Outcome::err(invalid);
  if (!validate_bytes(name, *body)) return Outcome::err(invalid);
  auto& state = call.app().state<ClipvaneHandoffs>();
  auto dir = package_dir(state, *token);
  if (!dir) return Outcome::err(dir.error());
  fs::path target = *dir / name;
  Outcome out = on_blocking_pool(call, [&]() -> Outcome {
    auto written = write_atomically(target, *body);
    return written ? Outcome::ok() : Outcome::err(written.error());
  });
  if (!out.is_ok()) return out;
  // Recorded only after a successful write, so package_view doesn't list a name whose write
  // failed.
  remember_file(state, *token, name);
  return Outcome::ok(path_text(target));
}

Outcome cmd_clipvane_copy_media(const app::Call& call) {
  const std::string name = call.str("name");
  auto ext = extension_of(name);
  // Narrower than the write command: "cover.png" is a valid name but is refused here, since only
  // film clips are copied.
  if (!valid_name(name) || !ext || !is_film_extension(*ext)) return Outcome::err(std::string(kErrInvalid));
  auto root = media_library::managed_media_dir();
  if (!root) return Outcome::err(root.error());
  auto clip = media_bank_clip(*root, call.str("source"));
  if (!clip) return Outcome::err(clip.error());
  const std::string token = call.str("token");
  auto& state = call.app().state<ClipvaneHandoffs>();
  auto dir = package_dir(state, token);
  if (!dir) return Outcome::err(dir.error());
  fs::path target = *dir / name;
  Outcome out = on_blocking_pool(call, [&]() -> Outcome {
    // The root goes along with the resolved clip so copy_clip can check the location again on the
    // file it actually opened.
    auto copied = copy_clip(*root, *clip, target);
    return copied ? Outcome::ok() : Outcome::err(copied.error());
  });
  if (!out.is_ok()) return out;
  remember_file(state, token, name);
  return Outcome::ok(path_text(target));
}

}  // namespace pixmora::clipvane
