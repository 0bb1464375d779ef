/*
 * Answers page requests for local files. The URL path is decoded and resolved through links, and
 * the result is served only if it lies below a permitted root and outside the denied folders. The
 * opened file then yields its kind and size, against which the range header is read. A whole file
 * is handed over as an open descriptor, a range as a filled buffer.
 */
#include "context/asset_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "context/asset_table.hpp"
#include "context/config.hpp"
#include "platform/paths.hpp"

namespace pixmora::context {

using platform::tidy;

// Compares whole components, so "/tmpfiles" is not within "/tmp"; a folder counts as within
// itself.
static bool is_within(const fs::path& p, const fs::path& root) {
  auto pi = p.begin(), pe = p.end();
  for (auto ri = root.begin(); ri != root.end(); ++ri) {
    if (ri->empty()) continue;
    if (pi == pe || *pi != *ri) return false;
    ++pi;
  }
  return true;
}

AssetScope::AssetScope(const std::vector<std::string>& patterns, const std::map<std::string, fs::path>& vars,
                       const std::vector<fs::path>& denied) {
  for (const std::string& pattern : patterns) {
    std::string_view folder = pattern;
    if (folder.ends_with("/**")) folder.remove_suffix(3);
    fs::path root;
    if (folder.starts_with("$")) {
      auto slash = folder.find('/');
      // In "$HOME/Pictures" the slash is at 5, so the name is the 4 characters "HOME".
      auto it = vars.find(std::string(folder.substr(1, slash == folder.npos ? folder.npos : slash - 1)));
      if (it == vars.end() || it->second.empty()) continue;
      root = it->second;
      // The text is taken from behind the slash to keep it relative; appending an absolute path
      // would replace the root.
      if (slash != folder.npos) root /= std::string(folder.substr(slash + 1));
    } else {
      root = std::string(folder);
    }
    if (!root.is_absolute()) continue;
    roots_.push_back(tidy(root));
    std::error_code ec;
    // Requests are matched by canonical path, so a root that is itself a link also needs its
    // resolved form. A root that does not exist yet keeps only the written one.
    fs::path canon = fs::canonical(root, ec);
    if (!ec && tidy(canon) != roots_.back()) roots_.push_back(tidy(canon));
  }
  for (const auto& d : denied) {
    denied_.push_back(tidy(d));
    std::error_code ec;
    // weakly_canonical also accepts a folder that does not exist yet, so a store created later is
    // still denied.
    fs::path canon = fs::weakly_canonical(d, ec);
    if (!ec) denied_.push_back(tidy(canon));
  }
}

bool AssetScope::allows_canonical(const fs::path& canonical) const {
  for (const auto& d : denied_)
    if (is_within(canonical, d)) return false;
  for (const auto& r : roots_)
    if (is_within(canonical, r) && tidy(canonical) != r) return true;
  return false;
}

std::optional<fs::path> AssetScope::resolve(const fs::path& requested) const {
  if (!requested.is_absolute()) return std::nullopt;
  std::error_code ec;
  // Symbolic links are resolved before matching, so a link cannot lead out of the scope.
  fs::path canon = fs::canonical(requested, ec);
  // A path that does not exist fails here as well, so answer_local_file reports it with 403, just
  // like one outside the scope.
  if (ec || !allows_canonical(canon)) return std::nullopt;
  return canon;
}

AssetScope default_asset_scope() {
  std::map<std::string, fs::path> vars;
  if (auto h = platform::home_dir()) vars["HOME"] = *h;
  if (auto c = platform::app_cache_dir()) vars["APPCACHE"] = *c;
  if (auto t = platform::private_temp_dir()) vars["TEMP"] = *t;
  std::vector<fs::path> denied;
  if (auto s = platform::secrets_dir()) denied.push_back(*s);
  if (auto m = platform::mcp_dir()) denied.push_back(*m);
  return AssetScope(build_config().asset_scope, vars, denied);
}

static std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first non-digit, so the end test rejects "12x"; a sign, a space or an
  // overflow fails too.
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

static std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  // A header that cannot be read yields kind None, and the whole file is served instead of an
  // error.
  if (!header.starts_with("bytes=")) return {};
  std::string_view spec = header.substr(6);
  if (auto comma = spec.find(','); comma != spec.npos) spec = spec.substr(0, comma);
  spec = trim(spec);
  auto dash = spec.find('-');
  if (dash == spec.npos) return {};
  std::string_view first = trim(spec.substr(0, dash)), last = trim(spec.substr(dash + 1));
  RangeRequest out{RangeKind::Unsatisfiable, {}};
  if (first.empty()) {
    auto suffix = parse_u64(last);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return out;
    // For 2000 bytes, "bytes=-500" gives 1500 to 1999; a suffix longer than the file gives all of
    // it.
    out.range = {size - std::min(*suffix, size), size - 1};
  } else {
    auto start = parse_u64(first);
    if (!start) return {};
    // An empty file gets end 0 here, because size - 1 would wrap; the start test then refuses it.
    std::optional<std::uint64_t> end = last.empty() ? std::optional<std::uint64_t>(size ? size - 1 : 0) : parse_u64(last);
    if (!end) return {};
    if (*start >= size || *end < *start) return out;
    out.range = {*start, std::min(*end, size - 1)};
  }
  out.kind = RangeKind::Satisfiable;
  return out;
}

std::optional<fs::path> asset_url_path(std::string_view uri_path) {
  std::string decoded = percent_decode(uri_path);
  // "asset://localhost/%2Fhome%2Fx.png" arrives as "/%2Fhome..." → "//home/x.png".
  while (decoded.size() > 1 && decoded[0] == '/' && decoded[1] == '/') decoded.erase(0, 1);
  if (decoded.empty() || decoded.front() != '/') return std::nullopt;
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(decoded);
}

LocalFileAnswer::LocalFileAnswer(LocalFileAnswer&& other) noexcept { *this = std::move(other); }

LocalFileAnswer& LocalFileAnswer::operator=(LocalFileAnswer&& other) noexcept {
  if (this != &other) {
    // The held descriptor is closed before it is replaced, which is why self-assignment must be
    // excluded.
    if (fd >= 0) ::close(fd);
    status = other.status;
    content_type = std::move(other.content_type);
    size = other.size;
    start = other.start;
    length = other.length;
    fd = other.release_fd();
    bytes = std::move(other.bytes);
  }
  return *this;
}

LocalFileAnswer::~LocalFileAnswer() {
  if (fd >= 0) ::close(fd);
}

LocalFileAnswer answer_local_file(const AssetScope& scope, std::string_view uri_path, std::string_view range_header) {
  LocalFileAnswer out;
  auto requested = asset_url_path(uri_path);
  auto path = requested ? scope.resolve(*requested) : std::nullopt;
  if (!path) {
    out.status = 403;
    return out;
  }
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  // Kind and size come from the descriptor, so they describe the file that was opened even if the
  // name changes meanwhile.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    out.status = 404;
    return out;
  }
  out.fd = fd;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.content_type = content_type_for(path->string(), {});
  auto range = parse_range(range_header, out.size);
  if (range.kind == RangeKind::Unsatisfiable) {
    ::close(out.release_fd());
    out.status = 416;
    return out;
  }
  if (range.kind == RangeKind::None) {
    out.status = 200;
    out.length = out.size;
    return out;
  }
  out.start = range.range.start;
  // The end is inclusive, hence the + 1. "bytes=0-" on a 100 MiB file yields 8388608 bytes; the
  // rest takes further requests.
  out.length = std::min(range.range.end - out.start + 1, kMaxRangeChunk);
  out.bytes.resize(static_cast<std::size_t>(out.length));
  std::size_t got = 0;
  while (got < out.bytes.size()) {
    // pread may return fewer bytes than asked, so reading goes on from start + got until the
    // buffer is full.
    ssize_t n = ::pread(fd, out.bytes.data() + got, out.bytes.size() - got, static_cast<off_t>(out.start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(out.release_fd());
  if (got != out.bytes.size()) {  // the file shrank while it was read
    out.bytes.clear();
    out.status = 500;
    return out;
  }
  out.status = 206;
  return out;
}

}  // namespace pixmora::context
