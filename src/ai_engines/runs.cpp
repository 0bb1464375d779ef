/*
 * Checks a run request, builds the engine's command line and input, and supervises the process
 * until one final event is sent. start_run claims the single slot g_active, prepares the folder
 * and configuration, and hands the work to a detached thread running drive. There three helper
 * threads feed the input and read both outputs while the main loop watches for cancel, deadline
 * and end. Results found in the output wait in TerminalSlot; the final event is chosen after the
 * process is reaped and the helpers are joined. On shutdown RunHost cancels its runs and waits for
 * them.
 */
#include "ai_engines/runs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ai_engines/discovery.hpp"
#include "ai_engines/redact.hpp"
#include "app/cache_root.hpp"
#include "app/dispatcher.hpp"
#include "diagnostics/text.hpp"
#include "kestro/http.hpp"
#include "mcp_host/mcp_host.hpp"
#include "mcp_shared/mcp_shared.hpp"

namespace pixmora::ai_engines {

using namespace std::chrono;
using app::Error;

// --- the request ---------------------------------------------------------------

namespace {

// Like the two readers below, answers none on success and the error text otherwise, and writes
// `out` only on success.
std::optional<std::string> read_engine(const json& v, Engine& out) {
  if (!v.is_string()) return "invalid type: " + app::describe_value(v) + ", expected `claude` or `codex`";
  auto engine = parse_engine(v.get_ref<const std::string&>());
  if (!engine) return "unknown variant `" + v.get<std::string>() + "`, expected `claude` or `codex`";
  out = *engine;
  return std::nullopt;
}

std::optional<std::string> read_string(const json& v, std::string& out) {
  if (!v.is_string()) return "invalid type: " + app::describe_value(v) + ", expected a string";
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return "invalid type: " + app::describe_value(v) + ", expected a boolean";
  out = v.get<bool>();
  return std::nullopt;
}

}  // namespace

std::variant<RunRequest, std::string> read_run_request(const json& value) {
  RunRequest r;
  std::optional<std::string> why;
  // A request may also be an array holding engine, prompt, system and optionally kestro, in that
  // order. Without the fourth element `kestro` keeps its default.
  if (value.is_array()) {
    if (value.size() < 3 || value.size() > 4)
      return "invalid length " + std::to_string(value.size()) + ", expected struct RunRequest with 4 elements";
    // The chain stops at the first reader that reports an error, so `why` names the first bad
    // element.
    if ((why = read_engine(value[0], r.engine)) || (why = read_string(value[1], r.prompt)) ||
        (why = read_string(value[2], r.system)) || (value.size() == 4 && (why = read_bool(value[3], r.kestro))))
      return *why;
    return r;
  }
  if (!value.is_object()) return "invalid type: " + app::describe_value(value) + ", expected struct RunRequest";
  auto field = [&](const char* key) -> const json* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  // Presence is checked for all three before any type, so a missing "system" is reported ahead of
  // an "engine" of the wrong type.
  for (const char* key : {"engine", "prompt", "system"})
    if (!field(key)) return std::string("missing field `") + key + "`";
  if ((why = read_engine(*field("engine"), r.engine)) || (why = read_string(*field("prompt"), r.prompt)) ||
      (why = read_string(*field("system"), r.system)))
    return *why;
  if (const json* k = field("kestro"); k && (why = read_bool(*k, r.kestro))) return *why;
  return r;
}

std::optional<std::string> validate_request(const RunRequest& r) {
  // Trimming serves this test only; the prompt goes to the engine as it was given.
  if (diagnostics::trim(r.prompt).empty()) return "aiErr.emptyIdea";
  // Both limits count bytes, so text outside ASCII reaches them with fewer characters.
  if (r.prompt.size() > kMaxPromptBytes || r.system.size() > kMaxSystemBytes) return "aiErr.tooLong";
  // For Claude the system text becomes a command-line argument, and a C string ends at its first
  // zero byte. Both texts are held to the same rule, whichever engine runs.
  if (r.prompt.find('\0') != std::string::npos || r.system.find('\0') != std::string::npos) return "aiErr.tooLong";
  return std::nullopt;
}

// --- the command line ----------------------------------------------------------

std::string kestro_mcp_url() { return kestro::api_origin() + "/mcp"; }

// The result goes into JSON, whose dump throws on invalid UTF-8 by default, so the bytes of a path
// are made valid here first.
static std::string path_text(const fs::path& p) { return mcp_shared::lossy_utf8(p.native()); }

json claude_mcp_config(const fs::path& helper, bool kestro) {
  // The object's members sort by name, as the file wants them.
  json servers = json::object();
  if (kestro) servers["kestro"] = {{"type", "http"}, {"url", kestro_mcp_url()}};
  servers["pixmora"] = {{"args", json::array({"mcp"})}, {"command", path_text(helper)}, {"type", "stdio"}};
  return {{"mcpServers", servers}};
}

std::string toml_string(std::string_view text) {
  // Borrows JSON's quoting, whose escapes for quotes and backslashes TOML basic strings share: a"b
  // becomes "a\"b". Invalid UTF-8 is replaced instead of raising an exception.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> command_args(Engine engine, const RunContext& c) {
  // The engines are set up differently: Claude gets its servers from a file and the system text as
  // an argument, while Codex gets its servers as "-c" overrides and the system text through
  // stdin_text.
  if (engine == Engine::Claude) {
    std::vector<std::string> args = {"-p",
                                     "--output-format",
                                     "stream-json",
                                     "--verbose",
                                     "--no-session-persistence",
                                     "--disable-slash-commands",
                                     "--strict-mcp-config",
                                     "--permission-mode",
                                     "default",
                                     "--setting-sources",
                                     "",
                                     "--tools",
                                     "",
                                     "--allowedTools",
                                     c.kestro ? "mcp__pixmora__*,mcp__kestro__*" : "mcp__pixmora__*"};
    if (c.mcp_config) {
      args.emplace_back("--mcp-config");
      args.push_back(path_text(*c.mcp_config));
    }
    args.emplace_back("--system-prompt");
    args.push_back(c.system);
    return args;
  }
  const std::string server = "mcp_servers.pixmora.";
  // Each override is a key and a TOML value in one argument, so string values carry their own
  // quotes and paths go through toml_string.
  std::vector<std::string> overrides = {
      server + "command=" + toml_string(path_text(c.helper)),
      server + "args=[\"mcp\"]",
      server + "startup_timeout_sec=30",
      server + "tool_timeout_sec=200",
      server + "default_tools_approval_mode=\"approve\"",
  };
  if (c.kestro) overrides.push_back("mcp_servers.kestro.url=" + toml_string(kestro_mcp_url()));
  std::vector<std::string> args;
  for (auto& o : overrides) {
    args.emplace_back("-c");
    args.push_back(std::move(o));
  }
  // The closing "-" tells codex to read the prompt from standard input, where drive writes it.
  for (const char* a : {"exec", "--json", "--skip-git-repo-check", "--sandbox", "read-only", "-"}) args.emplace_back(a);
  return args;
}

std::string stdin_text(Engine engine, const std::string& prompt, const std::string& system) {
  // Claude already has the system text from its arguments. Codex has it nowhere in command_args,
  // so it is put in front of the prompt between tags.
  if (engine == Engine::Claude) return prompt;
  return "<instructions>\n" + system + "\n</instructions>\n\n" + prompt;
}

// --- the supervisor ------------------------------------------------------------

namespace {

// The run's result until the process has ended: a failure stays, a done is
// replaced by whatever result comes after it.
class TerminalSlot {
 public:
  void offer(RunEvent event) {
    std::lock_guard lock(mutex_);
    if (slot_ && slot_->kind == RunEvent::Kind::Failed) return;
    slot_ = std::move(event);
  }
  // Moving out of an optional does not empty it, so this is for one call, made once the reader
  // threads have been joined.
  std::optional<RunEvent> take() {
    std::lock_guard lock(mutex_);
    return std::move(slot_);
  }

 private:
  std::mutex mutex_;
  std::optional<RunEvent> slot_;
};

// The last lines of the error stream.
class ErrorLines {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    // The new line goes in before the oldest drops out, so at most kErrorLines remain and they are
    // the latest.
    if (lines_.size() > kErrorLines) lines_.pop_front();
  }
  std::string joined() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) {
      if (!out.empty()) out += " \u00b7 ";
      out += l;
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
};

// Counts the readers still reading, so the supervisor can wait for them with a bound.
class Readers {
 public:
  explicit Readers(int n) : open_(n) {}
  void finished() {
    std::lock_guard lock(mutex_);
    --open_;
    cv_.notify_all();
  }
  void wait(milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate also covers readers that finished before the wait began. Returning does not
    // prove they are done, since the limit may have passed; drive raises `stop` afterwards for
    // that case.
    cv_.wait_for(lock, limit, [&] { return open_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int open_;
};

void write_all(int fd, std::string_view text, int stop) {
  // A closed pipe is a failed write here, never a signal to the whole application.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // The mask belongs to the calling thread and is not restored, so this function needs a thread of
  // its own. With the signal blocked, writing to a closed pipe returns an error and the loop ends.
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (!text.empty()) {
    // The descriptor is non-blocking, so the waiting happens here rather than in write, where
    // `stop` could not interrupt it.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    // A pipe may take only part of the text; the rest goes out in the next round.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// Blocks until the run is over. The helper threads hold references to the arguments and locals,
// and are all joined before the final event, so the arguments need to live only as long as this
// call.
void drive(const ProcessSpec& spec, Engine engine, const std::string& run_id, const std::string& input,
           CancelFlag& cancel, milliseconds limit, EventSink& sink, const std::function<void()>& before_final) {
  auto child = Child::spawn(spec, Child::Input::Pipe);
  if (!child) {
    // Also called when nothing could be started, so the caller's slot is released on this path
    // too.
    if (before_final) before_final();
    sink.emit(run_id, RunEvent::failed("aiErr.start"));
    return;
  }
  sink.emit(run_id, RunEvent::started(engine));

  Wake stop;
  TerminalSlot terminal;
  ErrorLines errors;
  Readers readers(2);
  // The writer takes over the parent's only write end. Closing it after the text gives the engine
  // its end of file; left open, an engine that reads all its input first would keep waiting.
  Fd in = std::move(child->in());
  std::thread writer([&] {
    write_all(in.get(), input, stop.fd());
    in.reset();
  });
  // Just the descriptor number is copied; `child` keeps ownership and outlives the join, so the
  // number stays valid while the thread reads.
  std::thread out_reader([&, fd = child->out().get()] {
    // Used by this thread alone, so its map of open calls needs no lock.
    StreamParser parser;
    read_lines(fd, stop.fd(), kMaxLine, [&](std::string_view line) {
      if (!mcp_shared::valid_utf8(line)) return false;
      for (auto& event : parser.feed(engine, line)) {
        // A result in the output is not final yet: the process still runs, and a cancel or the
        // deadline can override it. Other events go to the sink at once.
        if (event.is_result()) terminal.offer(std::move(event));
        else sink.emit(run_id, event);
      }
      return true;
    });
    readers.finished();
  });
  std::thread err_reader([&, fd = child->err().get()] {
    read_lines(fd, stop.fd(), kMaxLine, [&](std::string_view line) {
      if (!mcp_shared::valid_utf8(line)) return false;
      std::string text = clip(line);
      // clip has already replaced credentials and bounded the line; this second cut keeps the
      // joined failure text short.
      if (!text.empty()) errors.add(std::string(diagnostics::prefix_code_points(text, kErrorLineChars)));
      return true;
    });
    readers.finished();
  });

  enum class Outcome { Ended, Unknown, Cancelled, TimedOut } outcome = Outcome::Unknown;
  const auto poll = limits().poll;
  auto deadline = steady_clock::now() + limit;
  for (;;) {
    // Checked ahead of the deadline, so a run that is both cancelled and out of time is reported
    // as cancelled.
    if (cancel.raised()) {
      outcome = Outcome::Cancelled;
      break;
    }
    auto now = steady_clock::now();
    if (now >= deadline) {
      outcome = Outcome::TimedOut;
      break;
    }
    auto step = duration_cast<milliseconds>(std::min<steady_clock::duration>(poll, deadline - now));
    // A remainder under one millisecond is cut to 0 by the cast above; waiting at least 1 ms keeps
    // the loop from spinning until the deadline. The cancel descriptor ends the wait early, and
    // the next round sees the flag.
    auto state = child->wait_end(std::max(step, milliseconds(1)), cancel.wake_fd());
    if (state == Child::State::Ended) {
      outcome = Outcome::Ended;
      break;
    }
    // The outcome stays Unknown, and the final event is then chosen the same way as after a normal
    // end.
    if (state == Child::State::Failed) break;
  }
  // The leader is not reaped yet, so the group id still names this run's group.
  child->kill_group();
  // A leader that had already ended is a zombie, which SIGKILL does not change, so its real exit
  // code is still read here.
  auto code = child->reap();

  // A descendant that left the group may still hold the pipes open.
  readers.wait(limits().reader_grace);
  // Raised only after the grace period, because read_lines puts `stop` ahead of waiting data and
  // an earlier raise would lose the last lines. It also frees a writer still blocked on a full
  // pipe, so the joins can finish.
  stop.raise();
  writer.join();
  out_reader.join();
  err_reader.join();

  RunEvent final_event;
  // Cancel and timeout outrank everything the engine said. Next comes a result from its output,
  // even when the exit code is not 0. Without one, exit code 0 means done with no summary, and
  // anything else fails with the collected error lines, or "failed" when those are blank.
  if (outcome == Outcome::Cancelled) final_event = RunEvent::cancelled();
  else if (outcome == Outcome::TimedOut) final_event = RunEvent::timed_out();
  else if (auto result = terminal.take()) final_event = std::move(*result);
  else if (code && *code == 0) final_event = RunEvent::done(std::nullopt);
  else {
    std::string lines = errors.joined();
    final_event = RunEvent::failed(diagnostics::trim(lines).empty() ? std::string("failed") : lines);
  }
  if (before_final) before_final();
  sink.emit(run_id, final_event);
}

// --- one run at a time ---------------------------------------------------------

namespace {

// The flag is shared with the run's thread, so it stays alive for either side after the slot is
// cleared.
struct ActiveRun {
  std::string id;
  std::shared_ptr<CancelFlag> cancel;
};

// Guards g_active. The run counter is atomic instead, because an id is made before this lock is
// taken.
std::mutex g_active_mutex;
std::optional<ActiveRun> g_active;
std::atomic<std::uint64_t> g_next_run{1};

void release(const std::string& id) {
  std::lock_guard lock(g_active_mutex);
  // The id is compared so that a late release of one run cannot clear the slot of the run that
  // followed it.
  if (g_active && g_active->id == id) g_active.reset();
}

// The application's side of its runs: the window sink, and on shutdown the
// runs it started are cancelled and awaited, so no engine outlives it.
class RunHost {
 public:
  // Held by shared pointer in every run's thread, so the sink, mutex and list stay valid even when
  // the destructor's wait runs out first.
  struct Inner {
    explicit Inner(app::App& app) : sink(app) {}
    WindowSink sink;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::shared_ptr<CancelFlag>> running;
  };

  explicit RunHost(app::App& app) : inner_(std::make_shared<Inner>(app)) {}
  ~RunHost() {
    // Detached first, so the runs being cancelled below no longer send anything to the application
    // while it goes away.
    inner_->sink.detach();
    std::unique_lock lock(inner_->mutex);
    for (auto& flag : inner_->running) flag->raise();
    // Waiting releases the mutex, which lets each run's thread remove its flag and notify. The
    // bound lies three seconds above the reader grace, since drive may spend that grace before it
    // returns.
    inner_->cv.wait_for(lock, limits().reader_grace + seconds(3), [&] { return inner_->running.empty(); });
  }
  RunHost(const RunHost&) = delete;
  RunHost& operator=(const RunHost&) = delete;

  std::shared_ptr<Inner> inner() { return inner_; }

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace

std::optional<std::string> active_run_id() {
  std::lock_guard lock(g_active_mutex);
  if (!g_active) return std::nullopt;
  return g_active->id;
}

bool cancel_run(std::string_view run_id) {
  std::lock_guard lock(g_active_mutex);
  // The id must match, so a cancel that arrives late for a finished run does not stop the next
  // one.
  if (!g_active || g_active->id != run_id) return false;
  // Only raises the flag; the run's own thread notices it, kills the group and sends the final
  // event.
  g_active->cancel->raise();
  return true;
}

// Returns the run id once the thread has been started; how the run goes is told through events
// alone. Checks that need no slot come first, and after the slot is claimed each failure path has
// to release it.
app::Result<std::string> start_run(app::App& app, const RunRequest& request) {
  if (auto why = validate_request(request)) return Error{*why};
  auto* host = app.try_state<mcp_host::McpHost>();
  if (!host || !host->enabled()) return Error{"aiErr.mcpOff"};
  auto helper = mcp_host::helper_path();
  if (!helper) return Error{"aiErr.noHelper"};
  std::optional<Found> found;
  // The search runs on the application's runtime while this call waits. An exception from it is
  // treated like an engine that was not found.
  try {
    found = app.runtime().blocking([engine = request.engine] { return find_executable(engine); });
  } catch (...) {
    found.reset();
  }
  if (!found) return Error{"aiErr.notInstalled"};

  // The process id and a growing counter make ids such as "run-4242-1", distinct within this
  // process.
  std::string run_id = "run-" + std::to_string(::getpid()) + "-" + std::to_string(g_next_run.fetch_add(1));
  auto cancel = std::make_shared<CancelFlag>();
  {
    // Testing and claiming happen under one lock, so two starts at the same moment cannot both
    // pass.
    std::lock_guard lock(g_active_mutex);
    if (g_active) return Error{"aiErr.busy"};
    g_active = ActiveRun{run_id, cancel};
  }
  auto fail = [&](const char* key) {
    release(run_id);
    return Error{key};
  };

  auto cache = app::cache_root(app);
  if (!std::holds_alternative<fs::path>(cache)) return fail("aiErr.start");
  fs::path dir = std::get<fs::path>(cache) / "ai-run";
  std::error_code ec;
  // A folder that already exists is no error here, so later runs use the same one.
  fs::create_directories(dir, ec);
  if (ec) return fail("aiErr.start");

  RunContext context{*helper, request.system, std::nullopt, request.kestro};
  if (request.engine == Engine::Claude) {
    fs::path config = dir / "mcp-config.json";
    // A true answer means the file could not be written. The file has one fixed name and is
    // rewritten for each Claude run, which works because the slot allows one run at a time.
    if (mcp_shared::write_private_file(config, claude_mcp_config(*helper, request.kestro).dump(2)))
      return fail("aiErr.start");
    context.mcp_config = config;
  }

  ProcessSpec spec = engine_command(found->path);
  spec.cwd = dir;
  // The arguments are replaced, while the variables below are appended, so any that engine_command
  // has set remain.
  spec.args = command_args(request.engine, context);
  if (request.engine == Engine::Claude) {
    spec.env.emplace_back("ENABLE_CLAUDEAI_MCP_SERVERS", "false");
    spec.env.emplace_back("CLAUDE_CODE_DISABLE_AUTO_MEMORY", "1");
    // Given in milliseconds: the same 200 seconds that command_args sets for Codex as
    // tool_timeout_sec.
    spec.env.emplace_back("MCP_TOOL_TIMEOUT", "200000");
  }
  std::string input = stdin_text(request.engine, request.prompt, request.system);

  auto inner = app.manage<RunHost>(app).inner();
  {
    std::lock_guard lock(inner->mutex);
    // Registered before the thread exists. Added later, a very short run could try to remove its
    // flag first and leave it in the list for good, and shutdown would wait for it in vain.
    inner->running.push_back(cancel);
  }
  try {
    // Everything is captured by value, because the thread is detached and outlives this call and
    // its request. It holds `inner` rather than the host, which may be destroyed earlier.
    std::thread([inner, spec = std::move(spec), engine = request.engine, run_id, input = std::move(input), cancel] {
      // The slot is free by the time the page sees the final event.
      drive(spec, engine, run_id, input, *cancel, limits().run, inner->sink, [&] { release(run_id); });
      // Reached after drive has reaped the process, so an empty list tells the destructor that the
      // listed runs have ended.
      std::lock_guard lock(inner->mutex);
      std::erase(inner->running, cancel);
      inner->cv.notify_all();
    }).detach();
  } catch (...) {
    // No thread took over the run, so its flag is taken off the list here and fail releases the
    // slot.
    std::lock_guard lock(inner->mutex);
    std::erase(inner->running, cancel);
    return fail("aiErr.start");
  }
  return run_id;
}

}  // namespace pixmora::ai_engines
