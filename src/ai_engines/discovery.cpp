/*
 * Finds the installed engines by running them and reports a version and sign-in state for each. A
 * status call probes both engines at the same time: each probe walks the candidate paths, asks
 * each distinct file for its version, keeps the highest and then asks that same file about the
 * sign-in. The probes share one command builder, which sets their PATH, and take their time limits
 * from a mutex-guarded global. Failures along the way end as "not installed", "unknown" or an
 * empty list rather than as errors.
 */
#include "ai_engines/discovery.hpp"

#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "ai_engines/runs.hpp"
#include "diagnostics/text.hpp"
#include "mcp_host/mcp_host.hpp"
#include "platform/paths.hpp"

namespace pixmora::ai_engines {

// --- engines and limits ----------------------------------------------------------

std::optional<Engine> parse_engine(std::string_view id) {
  if (id == "claude") return Engine::Claude;
  if (id == "codex") return Engine::Codex;
  return std::nullopt;
}

namespace {
// Both probe threads read the limits while a setter may replace them; limits() returns a copy, so
// no caller holds the lock during a run.
std::mutex g_limits_mutex;
Limits g_limits;
}  // namespace

Limits limits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

void testing::set_limits(const Limits& limits) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = limits;
}

void testing::reset_limits() { set_limits(Limits{}); }

// --- candidates ----------------------------------------------------------------

static std::optional<fs::path> env_home() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return fs::path(home);
}

std::vector<fs::path> executable_candidates(Engine engine) {
  const std::string name(engine_name(engine));
  std::vector<fs::path> out;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    for (;;) {
      auto colon = rest.find(':');
      auto folder = rest.substr(0, colon);
      // An empty entry would mean whatever folder the application runs in.
      if (!folder.empty()) out.push_back(fs::path(folder) / name);
      // The last entry has no colon after it and substr took all that was left, so the loop may
      // end only after that entry was added.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  out.push_back(fs::path("/opt/homebrew/bin") / name);
  out.push_back(fs::path("/usr/local/bin") / name);
  if (engine == Engine::Codex) out.emplace_back("/Applications/ChatGPT.app/Contents/Resources/codex");
  if (auto home = env_home()) {
    for (const char* folder : {".local/bin", ".bun/bin", ".npm-global/bin", "node_modules/.bin"})
      out.push_back(*home / folder / name);
    if (engine == Engine::Codex) {
      out.push_back(*home / ".codex/packages/standalone/current/bin/codex");
      out.push_back(*home / "Applications/ChatGPT.app/Contents/Resources/codex");
    } else {
      out.push_back(*home / ".claude/local/claude");
    }
  }
  return out;
}

// --- versions ------------------------------------------------------------------

static bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A whole unsigned 64-bit decimal number; a leading "+" is accepted.
static std::optional<std::uint64_t> whole_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With n =
    // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Takes the first word that starts with a digit and splits it at the dots: "tool 0.46.1-beta"
// gives the parts "0", "46" and "1-beta" and so {0, 46, 1}. "v1.2.3" starts with a letter and
// "1.2" has too few parts, so both give {0, 0, 0}; parts after the third are ignored.
VersionKey version_key(std::string_view text) {
  std::string_view word;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && ascii_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !ascii_space(text[i])) ++i;
    if (i > start && text[start] >= '0' && text[start] <= '9') {
      word = text.substr(start, i - start);
      break;
    }
  }
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    auto dot = word.find('.', at);
    parts.push_back(word.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (word.empty() || parts.size() < 3) return {0, 0, 0};
  auto major = whole_number(parts[0]);
  auto minor = whole_number(parts[1]);
  // Just the leading digits of the third part count, so a pre-release such as "1-beta" ranks equal
  // to "1".
  std::size_t digits = 0;
  while (digits < parts[2].size() && parts[2][digits] >= '0' && parts[2][digits] <= '9') ++digits;
  auto patch = digits ? whole_number(parts[2].substr(0, digits)) : std::nullopt;
  if (!major || !minor || !patch) return {0, 0, 0};
  return {*major, *minor, *patch};
}

static std::string version_text(std::string_view out) {
  return std::string(diagnostics::prefix_code_points(diagnostics::trim(out), 100));
}

static ProcessSpec short_command(const fs::path& executable, std::vector<std::string> args) {
  auto spec = engine_command(executable);
  spec.args = std::move(args);
  // A fixed working folder keeps the probe independent of the folder the application was started
  // in.
  spec.cwd = platform::private_temp_dir().value_or(fs::path("/"));
  return spec;
}

std::optional<Found> find_executable(Engine engine) {
  std::set<fs::path> probed;
  std::optional<Found> best;
  VersionKey best_key{};
  for (const auto& candidate : executable_candidates(engine)) {
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec || !fs::is_regular_file(canonical, ec) || ec) continue;
    // Several candidates may be links to one file. It is recorded before it runs, so a file that
    // failed is not started again through another link.
    if (!probed.insert(canonical).second) continue;
    auto run = run_short(short_command(canonical, {"--version"}), limits().version);
    if (!run || !run->success) continue;
    std::string text = version_text(run->stdout_text);
    if (text.empty()) continue;
    VersionKey key = version_key(text);
    // The first usable answer is taken even with the key 0.0.0, so an engine with an unreadable
    // version still counts as found. Keys compare number by number, so 0.10.0 beats 0.9.9, and the
    // strict comparison keeps the earlier candidate on a tie.
    if (!best || key > best_key) {
      best = Found{canonical, std::move(text)};
      best_key = key;
    }
  }
  return best;
}

// --- the process builder ---------------------------------------------------------

static constexpr std::string_view kFallbackPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

std::string engine_path_variable(const fs::path& executable) {
  std::vector<fs::path> folders{executable.parent_path()};
  if (auto home = env_home()) {
    for (const char* folder : {".local/bin", ".bun/bin", ".npm-global/bin", ".volta/bin", ".yarn/bin"})
      folders.push_back(*home / folder);
    std::error_code ec;
    // A missing folder sets the error code and yields the end iterator, so the loop is simply
    // skipped. The order of the version folders is whatever the file system returns.
    for (fs::directory_iterator it(*home / ".nvm/versions/node", ec), end; !ec && it != end; it.increment(ec))
      folders.push_back(it->path() / "bin");
  }
  for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"})
    folders.emplace_back(folder);
  std::string joined;
  const fs::path* previous = nullptr;
  for (const auto& folder : folders) {
    // Drops a repeat only when it directly follows its twin. An executable in "/usr/bin" puts that
    // folder first and again at its usual place, which does not change what a search finds.
    if (previous && *previous == folder) continue;
    previous = &folder;
    // PATH has no way to escape a colon, so such a folder would be read as two others. The whole
    // list is then given up for the fixed one, the executable's own folder included.
    if (folder.native().find(':') != std::string::npos) return std::string(kFallbackPath);
    if (!joined.empty()) joined += ':';
    joined += folder.native();
  }
  return joined;
}

ProcessSpec engine_command(const fs::path& executable) {
  ProcessSpec spec;
  spec.program = executable;
  spec.env.emplace_back("PATH", engine_path_variable(executable));
  return spec;
}

// --- status ----------------------------------------------------------------------

static std::string_view account_text(Account a) {
  switch (a) {
    case Account::SignedIn: return "signed_in";
    case Account::SignedOut: return "signed_out";
    case Account::Unknown: break;
  }
  return "unknown";
}

json EngineStatus::to_json() const {
  json j = json::object();
  j["engine"] = engine_name(engine);
  j["installed"] = installed;
  // Both branches have to be json for the conditional to compile; a missing version becomes null,
  // so the key is present either way.
  j["version"] = version ? json(*version) : json(nullptr);
  j["account"] = account_text(account);
  return j;
}

json EnginesStatus::to_json() const {
  json list = json::array();
  for (const auto& e : engines) list.push_back(e.to_json());
  json j = json::object();
  j["supported"] = true;
  j["helper"] = helper;
  j["engines"] = std::move(list);
  j["activeRun"] = active_run ? json(*active_run) : json(nullptr);
  return j;
}

static std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Account read_sign_in(Engine engine, const std::optional<ShortRun>& probe) {
  if (!probe) return Account::Unknown;
  // Checked before the output is read, so for either engine a probe without success means signed
  // out, whatever it printed.
  if (!probe->success) return Account::SignedOut;
  if (engine == Engine::Claude) {
    // The last argument turns a syntax error into a discarded value instead of an exception.
    auto value = json::parse(diagnostics::trim(probe->stdout_text), nullptr, false);
    if (value.is_discarded()) return Account::Unknown;
    if (!value.is_object()) return Account::Unknown;
    auto it = value.find("loggedIn");
    if (it == value.end() || !it->is_boolean()) return Account::Unknown;
    return it->get<bool>() ? Account::SignedIn : Account::SignedOut;
  }
  // Both streams are searched; the newline between them keeps the end of one and the start of the
  // other from forming a phrase together.
  std::string text = ascii_lower(probe->stdout_text + "\n" + probe->stderr_text);
  // Has to come first, because "not logged in" also contains "logged in".
  if (text.find("not logged in") != std::string::npos) return Account::SignedOut;
  if (text.find("logged in") != std::string::npos) return Account::SignedIn;
  return Account::Unknown;
}

EngineStatus engine_status(Engine engine) {
  EngineStatus status{engine};
  auto found = find_executable(engine);
  if (!found) return status;
  status.installed = true;
  status.version = found->version;
  std::vector<std::string> args = engine == Engine::Claude ? std::vector<std::string>{"auth", "status", "--json"}
                                                            : std::vector<std::string>{"login", "status"};
  // Asks the very file whose version was reported. Without a probe result the account stays
  // unknown while the engine still counts as installed.
  status.account = read_sign_in(engine, run_short(short_command(found->path, std::move(args)), limits().sign_in));
  return status;
}

EnginesStatus engines_status(app::App& app) {
  EnginesStatus out;
  out.helper = mcp_host::helper_path().has_value();
  out.active_run = active_run_id();
  try {
    out.engines = app.runtime().blocking([] {
      EngineStatus claude{Engine::Claude};
      std::thread other([&claude] {
        try {
          claude = engine_status(Engine::Claude);
        } catch (...) {
          // An exception leaving a thread's function would end the process, so a failed probe
          // falls back to the default, not installed.
          claude = EngineStatus{Engine::Claude};
        }
      });
      EngineStatus codex{Engine::Codex};
      try {
        codex = engine_status(Engine::Codex);
      } catch (...) {
        // The other thread writes to a local of this function, and destroying a thread that was
        // not joined terminates the process, so it is joined before the exception goes on.
        other.join();
        throw;
      }
      other.join();
      // Read only after the join, when nothing writes to claude any more; the order is the same
      // whichever probe ends first.
      return std::vector<EngineStatus>{claude, codex};
    });
  } catch (...) {
    // A failure here empties the engine list, but the helper flag and the active run, set before
    // the probes, are still reported.
    out.engines.clear();
  }
  return out;
}

}  // namespace pixmora::ai_engines
