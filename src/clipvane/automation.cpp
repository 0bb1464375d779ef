/*
 * Finds Clipvane on the machine and builds a project in it by running its helper program once per
 * operation. The open command checks a plan in two stages, first its shape and then its values and
 * file names against the handoff package, before open_in_clipvane drives the build through a
 * HelperRunner. The runner's deadline is set when it is created, so all calls of one build share
 * it. A build that fails before a project exists falls back to a plain system open; one that fails
 * later is reported as partial.
 */
#include "clipvane/automation.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "language/language.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"

// Passed to posix_spawn, so the helper inherits this process's environment.
extern char** environ;

namespace pixmora::clipvane {

using app::Error;
using app::Outcome;

namespace {

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Unset, empty and relative values all count as absent; a relative one would depend on the working
// directory.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || *v != '/') return std::nullopt;
  return fs::path(v);
}

// Whether the folder's Info.plist (read up to its limit) names Clipvane.
bool is_clipvane_folder(const fs::path& folder) {
  std::ifstream in(folder / kInfoPlist, std::ios::binary);
  if (!in) return false;
  // Asks for one byte more than the limit, which tells a file that is too long from one exactly at
  // the limit.
  std::string bytes(kInfoPlistMax + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  auto got = static_cast<std::size_t>(in.gcount());
  if (got > kInfoPlistMax) return false;
  bytes.resize(got);
  return bytes.find(kBundleId) != std::string::npos;
}

// Rounds to three decimals, milliseconds for a time in seconds: 1.23456 becomes 1.235.
double r3(double x) { return std::round(x * 1000.0) / 1000.0; }

// Counts characters, not bytes, by the length each UTF-8 lead byte announces: "héllo" cut to 2
// keeps the three bytes of "hé". A stray byte counts as one character, and a sequence broken off
// at the end is held to the string's size.
std::string cut_chars(std::string_view s, std::size_t max) {
  std::size_t i = 0, n = 0;
  while (i < s.size() && n < max) {
    auto b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    ++n;
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

// One output pipe read to its end on a thread of its own; stopped early
// through a wake pipe, so joining it is bounded.
class PipeReader {
 public:
  // Takes over fd and closes it on destruction. The thread starts in the body, when the members it
  // uses are initialised.
  explicit PipeReader(int fd) : fd_(fd) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }
  ~PipeReader() {
    // The thread must be joined before the descriptors are closed, or it could poll a number
    // already reused for something else.
    stop();
    for (int fd : {fd_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Waits until the pipe's end or `until`.
  void wait_until(SteadyClock::time_point until) {
    // May return at the time limit with the thread still reading, so text() needs a stop() first.
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, until, [&] { return ended_; });
  }
  void stop() {
    // After the first join the thread is no longer joinable, which makes a second call, such as
    // the destructor's, do nothing.
    if (!thread_.joinable()) return;
    if (wake_[1] >= 0) {
      char c = 0;
      [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
    }
    thread_.join();
  }
  // The text read (after stop); a failed read leaves what came before it.
  std::string text() const { return mcp_shared::lossy_utf8(out_); }

 private:
  void run() {
    char buffer[8192];
    for (;;) {
      // Without a wake pipe only the first entry is polled, and the second keeps its initial
      // revents of 0.
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
      if (n < 0 && errno == EINTR) continue;
      // The wake byte is looked at before the output, so anything still unread when stop() is
      // called is dropped.
      if (n < 0 || (fds[1].revents & POLLIN)) break;
      // A hang-up can come with data still in the pipe; reading goes on until read returns 0.
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out_.append(buffer, static_cast<std::size_t>(got));
      }
    }
    // Set under the mutex, so a waiter that has just checked the flag cannot miss the
    // notification.
    std::lock_guard lock(mutex_);
    ended_ = true;
    cv_.notify_all();
  }

  int fd_;
  int wake_[2] = {-1, -1};
  // Has no lock: the thread alone writes it, and others read it after the join.
  std::string out_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace

// --- finding Clipvane ---

std::optional<fs::path> automation_marker() {
  // Builds the path only; whether the marker exists is for automation_helper to check.
  auto data = platform::user_data_dir();
  if (!data || !data->is_absolute()) return std::nullopt;
  return *data / kMarkerFolder / (std::string(kBundleId) + ".json");
}

std::optional<Companion> find_clipvane() {
  // A valid folder from the environment wins, and only it makes automation possible. With just the
  // desktop entry, Clipvane can be opened but not driven.
  if (auto folder = absolute_env(kAppSetting.data()); folder && is_clipvane_folder(*folder)) return Companion{*folder};
  if (platform::find_desktop_entry(kDesktopId)) return Companion{std::nullopt};
  return std::nullopt;
}

std::optional<fs::path> automation_helper(const std::optional<Companion>& app) {
  // Needs the helper and the marker, both as regular files. Without either, open_in_clipvane falls
  // back to a plain open.
  if (!app || !app->folder) return std::nullopt;
  fs::path helper = *app->folder / kHelperPath;
  auto marker = automation_marker();
  if (!marker || !regular_file(helper) || !regular_file(*marker)) return std::nullopt;
  return helper;
}

bool open_with_clipvane(const std::optional<fs::path>& film) { return platform::launch_desktop_entry(kDesktopId, film); }

// --- the helper ---

json answer_value(std::string_view out) {
  // Takes everything from the first '{' to the last '}', so text around the object does no harm:
  // `ok {"a":1} done` yields {"a":1}. Two separate objects do not parse as one, and that gives
  // null, just as no object does. Null is an answer here, not an error.
  auto open = out.find('{');
  if (open == std::string_view::npos) return nullptr;
  auto close = out.rfind('}');
  if (close == std::string_view::npos || close < open) return nullptr;
  json v = json::parse(out.substr(open, close - open + 1), nullptr, false);
  return v.is_discarded() ? json(nullptr) : v;
}

// Standard output goes before standard error, and a fixed phrase stands in when both are blank.
// Repeated prefixes are all removed before the text is cut to its limit.
std::string failure_message(std::string_view out, std::string_view err) {
  std::string_view text = language::trim_white_space(out);
  if (text.empty()) text = language::trim_white_space(err);
  if (text.empty()) text = kSaidNo;
  while (text.starts_with(kHelperPrefix)) text.remove_prefix(kHelperPrefix.size());
  return cut_chars(text, kMessageMaxChars);
}

// Runs one helper process with the operation and, unless null, its JSON arguments on the command
// line. Exit code 0 returns the JSON found in the output. Another code, or death by a signal,
// returns the helper's message as the error, and passing the deadline returns kTooSlow.
app::Result<json> HelperRunner::call(std::string_view operation, const json& arguments) {
  std::vector<std::string> argv_text = {helper_.native(), std::string(operation)};
  // Compact, with object keys in ascending order (the JSON object's own order).
  if (!arguments.is_null()) argv_text.push_back(arguments.dump(-1, ' ', false, json::error_handler_t::replace));
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change from here until the spawn.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of programs started by other threads; a stray copy of a
  // write end would hold back the end of the output. The duplicates made for descriptors 1 and 2
  // do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Error(kUnreachable);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return Error(kUnreachable);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A helper that reads its input meets the end at once instead of waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so a time-out ends whatever the helper started too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // 0 makes the helper's own pid the group id, which is what kill_group relies on when it signals
  // -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // helper; the blocked-signal mask is emptied for the same reason.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, helper_.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawn returns its error code directly. The write ends are closed by now in either case;
  // held open here, they would keep the readers from seeing the end.
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return Error(kUnreachable);
  }

  // Reading starts before the wait: a helper that fills a pipe would otherwise block and never
  // exit.
  PipeReader out(out_pipe[0]), err(err_pipe[0]);
  auto kill_group = [&] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };
  // Between looks the wait ends early when the helper exits (its pidfd turns
  // readable), so a quick operation is not held to the poll interval.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Closes the pidfd on each way out of the function.
  struct PidFd {
    int fd;
    ~PidFd() {
      if (fd >= 0) ::close(fd);
    }
  } pidfd_guard{pidfd};
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      kill_group();
      return Error(kUnreachable);
    }
    if (r == pid) break;
    auto now = SteadyClock::now();
    // Checked after waitpid, so a helper that has already finished still counts when the deadline
    // has just passed.
    if (now >= deadline_) {
      kill_group();
      // Reaps the killed helper, which would otherwise stay behind as a zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return Error(kTooSlow);
    }
    // Never sleeps past the deadline: with a poll interval of, say, 100 ms and 30 ms left, it
    // waits 30.
    auto nap = std::min<SteadyClock::duration>(timeouts_.poll, deadline_ - now);
    if (pidfd >= 0) {
      pollfd exited{pidfd, POLLIN, 0};
      // Rounded up and at least 1, since a remainder of 0.4 ms cut to 0 would make the loop spin.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(nap).count();
      ::poll(&exited, 1, static_cast<int>(std::max<long long>(1, ms)));
    } else {
      std::this_thread::sleep_for(nap);
    }
  }
  // The helper has ended; its output may still be on the way, but a child it
  // left holding the pipes is not waited for past the bound or the deadline.
  auto bound = std::min(SteadyClock::now() + timeouts_.readers_after_exit, std::max(deadline_, SteadyClock::now()));
  // Both waits share one absolute bound, so a slow first pipe gives the second no extra time. The
  // stops must come before text() is read.
  out.wait_until(bound);
  err.wait_until(bound);
  out.stop();
  err.stop();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return answer_value(out.text());
  return Error(failure_message(out.text(), err.text()));
}

// --- the plan ---

app::Result<OpenPlan> read_open_plan(const json& plan) {
  // Checks only types and required fields, and the first mismatch ends it; ranges and file names
  // are left to resolve_plan. A null film or filmKeep counts as absent, while title and overlays
  // must be there. Unknown keys are ignored.
  auto bad = [](std::string why) { return Error(app::invalid_arg_text("clipvane_open", "plan", why)); };
  auto expect = [](const json& v, std::string_view what) {
    return "invalid type: " + app::describe_value(v) + ", expected " + std::string(what);
  };
  if (!plan.is_object()) return bad(expect(plan, "a map"));
  OpenPlan out;
  auto title = plan.find("title");
  if (title == plan.end()) return bad("missing field `title`");
  if (!title->is_string()) return bad(expect(*title, "a string"));
  out.title = title->get<std::string>();
  if (auto film = plan.find("film"); film != plan.end() && !film->is_null()) {
    if (!film->is_string()) return bad(expect(*film, "a string"));
    out.film = film->get<std::string>();
  }
  if (auto keep = plan.find("filmKeep"); keep != plan.end() && !keep->is_null()) {
    if (!keep->is_object()) return bad(expect(*keep, "a map"));
    Keep k;
    // Each pair carries the address of the field it fills, so one loop checks both. A range with
    // only one end is refused.
    for (auto [key, slot] : {std::pair{"start", &k.start}, std::pair{"end", &k.end}}) {
      auto v = keep->find(key);
      if (v == keep->end()) return bad(std::string("missing field `") + key + "`");
      if (!v->is_number()) return bad(expect(*v, "a number"));
      *slot = v->get<double>();
    }
    out.keep = k;
  }
  auto overlays = plan.find("overlays");
  if (overlays == plan.end()) return bad("missing field `overlays`");
  if (!overlays->is_array()) return bad(expect(*overlays, "a sequence"));
  for (const json& o : *overlays) {
    if (!o.is_object()) return bad(expect(o, "a map"));
    Overlay placed;
    auto name = o.find("name");
    if (name == o.end()) return bad("missing field `name`");
    if (!name->is_string()) return bad(expect(*name, "a string"));
    placed.name = name->get<std::string>();
    for (auto [key, slot] : {std::pair{"start", &placed.start}, std::pair{"duration", &placed.duration}}) {
      auto v = o.find(key);
      if (v == o.end()) return bad(std::string("missing field `") + key + "`");
      if (!v->is_number()) return bad(expect(*v, "a number"));
      *slot = v->get<double>();
    }
    out.overlays.push_back(std::move(placed));
  }
  return out;
}

app::Result<ResolvedPlan> resolve_plan(const fs::path& folder, const std::set<std::string>& names, const OpenPlan& plan) {
  const Error invalid(kErrInvalid);
  // Every violation gives the same error, without saying which entry caused it.
  if (plan.overlays.size() > kMaxOverlays) return invalid;
  ResolvedPlan out;
  if (plan.film) {
    // A name has to be well formed and also listed among the package's files before it is joined
    // to the folder.
    if (!valid_name(*plan.film) || !names.contains(*plan.film)) return invalid;
    out.film = folder / *plan.film;
    // Looked at only together with a film; without one the range is dropped unchecked.
    if (plan.keep) {
      const Keep& k = *plan.keep;
      // The finite tests are needed because NaN compares false with everything and would pass the
      // range tests. An empty range, such as 2 to 2, is refused.
      if (!std::isfinite(k.start) || !std::isfinite(k.end) || k.start < 0 || k.start >= k.end || k.end > kMaxFilmSeconds)
        return invalid;
      out.keep = k;
    }
  }
  for (const Overlay& o : plan.overlays) {
    if (!valid_name(o.name) || !names.contains(o.name) || extension_of(o.name) != "png") return invalid;
    // Both limits are allowed. A duration of 0 passes too; build_in_clipvane raises it to
    // kShortestOverlay.
    auto in_range = [](double v) { return std::isfinite(v) && v >= 0 && v <= kMaxOverlaySeconds; };
    if (!in_range(o.start) || !in_range(o.duration)) return invalid;
    out.overlays.push_back({folder / o.name, o.start, o.duration});
  }
  return out;
}

// Makes the project first, then film, cut, library and overlays. Only a failed new_project reports
// progressed as false, because nothing exists yet and the caller may still open the film plainly.
// A failed set_format is ignored; other failed calls end the build with progressed true.
BuildResult build_in_clipvane(Runner& runner, const std::string& name, const std::optional<fs::path>& film,
                              const std::optional<Keep>& keep, const std::vector<PlacedOverlay>& overlays) {
  auto failed = [](bool progressed, std::string message) { return BuildResult{false, {}, 0, progressed, std::move(message)}; };
  auto path_text = [](const fs::path& p) { return mcp_shared::lossy_utf8(p.native()); };

  if (auto made = runner.call("new_project", {{"name", name}}); !made) return failed(false, made.error());
  (void)runner.call("set_format", {{"format", "9:16"}});
  if (film) {
    if (auto r = runner.call("import_media", {{"path", path_text(*film)}, {"to", "film"}}); !r) return failed(true, r.error());
    // A range no longer than kShortestCut is not applied, and the whole film stays.
    if (keep && keep->end - keep->start > kShortestCut) {
      json range = {{"start", r3(keep->start)}, {"end", r3(keep->end)}};
      if (auto r = runner.call("cut_range", {{"keep", range}}); !r) return failed(true, r.error());
    }
  }
  if (overlays.empty()) return {true, film ? "placed" : "library", 0, false, {}};

  json paths = json::array();
  for (const auto& o : overlays) paths.push_back(path_text(o.path));
  auto imported = runner.call("import_media", {{"paths", paths}, {"to", "library"}});
  if (!imported) return failed(true, imported.error());
  // Without a film nothing goes on the timeline; the images stay in the library.
  if (!film) return {true, "library", 0, false, {}};

  // An answer without a usable list counts as empty: the build still succeeds, with 0 overlays
  // placed.
  const json items = imported->is_object() && (*imported)["imported"].is_array() ? (*imported)["imported"] : json::array();
  unsigned placed = 0;
  for (const auto& o : overlays) {
    const std::string file = o.path.filename().native();
    const json* item = nullptr;
    for (const json& candidate : items) {
      // Matched by file name alone, so the folder the helper reports may differ; the first match
      // wins.
      if (candidate.is_object() && candidate.contains("path") && candidate["path"].is_string() &&
          fs::path(candidate["path"].get<std::string>()).filename().native() == file) {
        item = &candidate;
        break;
      }
    }
    // An overlay without a media id is skipped, not treated as a failure, so the placed count can
    // be below the number of overlays.
    if (!item || !item->contains("media_id") || !(*item)["media_id"].is_string()) continue;
    const std::string id = (*item)["media_id"].get<std::string>();
    double length = kDefaultItemLength;
    // Very short lengths are not used: they would split an overlay into a flood of pieces, and 0
    // would never finish.
    if (item->contains("duration") && (*item)["duration"].is_number() && (*item)["duration"].get<double>() > kShortestItemLength)
      length = (*item)["duration"].get<double>();
    // A still shorter in the library than on the timeline is placed in pieces.
    const double end = o.start + std::max(o.duration, kShortestOverlay);
    // With start 2, duration 12 and a 5 second item, the pieces run 2–7, 7–12 and 12–14. The
    // position advances by the unrounded piece, so rounding errors do not add up, and the 0.01
    // margin drops a sliver left by floating-point arithmetic.
    for (double c = std::max(o.start, 0.0); c < end - 0.01;) {
      double piece = std::min(end - c, length);
      auto r = runner.call("place_overlay", {{"media_id", id}, {"start", r3(c)}, {"duration", r3(piece)}});
      if (!r) return failed(true, r.error());
      c += piece;
    }
    // Counts overlays, not the pieces they were split into.
    ++placed;
  }
  return {true, "placed", placed, false, {}};
}

json to_json(const OpenOutcome& outcome) {
  return {{"method", outcome.method},
          {"placed", outcome.placed},
          {"detail", outcome.detail ? json(*outcome.detail) : json(nullptr)}};
}

// Tries automation first. The plain open passes on just the film, so the kept range and the
// overlays are lost that way. A partial build is not opened again that way; it carries the
// helper's message in detail.
OpenOutcome open_in_clipvane(const ResolvedPlan& plan, const std::string& project_name, const Timeouts& timeouts) {
  auto system_open = [&] { return OpenOutcome{open_with_clipvane(plan.film) ? "opened" : "missing", 0, std::nullopt}; };
  auto helper = automation_helper(find_clipvane());
  if (!helper) return system_open();
  // One deadline for the whole build: time spent importing the film is gone for the overlays.
  HelperRunner runner(*helper, SteadyClock::now() + timeouts.build, timeouts);
  BuildResult built = build_in_clipvane(runner, project_name, plan.film, plan.keep, plan.overlays);
  if (built.ok) {
    open_with_clipvane(std::nullopt);  // brings Clipvane to the front
    return {built.method, built.placed, std::nullopt};
  }
  if (built.progressed) {
    open_with_clipvane(std::nullopt);
    return {"partial", 0, built.message};
  }
  return system_open();
}

// Unlike automation_helper, this does not ask for the marker. A missing folder or helper is an
// error, while a helper that fails or runs too long gives false.
app::Result<bool> connect_clipvane(const Timeouts& timeouts) {
  auto app = find_clipvane();
  if (!app || !app->folder) return Error(kErrMissing);
  fs::path helper = *app->folder / kHelperPath;
  if (!regular_file(helper)) return Error(kErrMissing);
  HelperRunner runner(helper, SteadyClock::now() + timeouts.connect, timeouts);
  return runner.call("status", nullptr).ok();
}

// --- commands ---

Outcome cmd_clipvane_open(const app::Call& call) {
  // The package comes before the plan, since resolve_plan checks names against its file list.
  auto package = package_view(call.app().state<ClipvaneHandoffs>(), call.str("token"));
  if (!package) return Outcome::err(package.error());
  auto plan = read_open_plan(call.value("plan"));
  if (!plan) return Outcome::err(plan.error());
  auto resolved = resolve_plan(package->dir, package->files, *plan);
  if (!resolved) return Outcome::err(resolved.error());
  const std::string name = safe_stem(plan->title);
  // An exception from the build or from blocking ends as one internal error code.
  try {
    return Outcome::ok(to_json(call.app().runtime().blocking([&] { return open_in_clipvane(*resolved, name); })));
  } catch (...) {
    return Outcome::err(std::string(kErrInternal));
  }
}

Outcome cmd_clipvane_status(const app::Call&) {
  // Looks at files only and starts no helper. Installed without automation is possible, for
  // example when only the desktop entry is found.
  auto app = find_clipvane();
  return Outcome::ok({{"installed", app.has_value()}, {"automation", automation_helper(app).has_value()}});
}

Outcome cmd_clipvane_connect(const app::Call& call) {
  try {
    auto connected = call.app().runtime().blocking([] { return connect_clipvane(); });
    // Not finding the helper is an error for the caller; found but not answering is a successful
    // outcome with the value false.
    if (!connected) return Outcome::err(connected.error());
    return Outcome::ok(*connected);
  } catch (...) {
    return Outcome::err(std::string(kErrInternal));
  }
}

}  // namespace pixmora::clipvane
