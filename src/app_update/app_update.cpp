/*
 * Runs the self-update. The background thread, run_check() and check_now() all end up in
 * check_with(), which takes one pass from the feed through download to install and reports each
 * step through send(). UpdateStatus holds the shared results behind separate mutexes, and its busy
 * flag lets one check run at a time. Loop carries the stop signal to the waiting thread and to
 * transfers. start() has to come first: until an UpdateStatus is registered, run_check() does
 * nothing and emit() sends without recording.
 */
#include "app_update/app_update.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app_update/package.hpp"
#include "app_update/updater.hpp"
#include "context/config.hpp"
#include "kestro/http.hpp"
#include "redaction/redaction.hpp"

namespace pixmora::app_update {

namespace fs = std::filesystem;
using language::Lang;

// Shared with the background thread and the runtime's stop hook, so either
// may outlive the status it serves.
struct UpdateStatus::Loop {
  std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;
  // Set by background() around a check it makes without the mutex; the destructor waits for it to
  // clear.
  bool checking = false;
  std::atomic<bool> abort{false};  // read by the transfers of a check under way

  // The abort flag goes up before the mutex is taken, so a running transfer can see it at once.
  // Setting stopping under the mutex means background() cannot test it, find it false and then
  // sleep through the notify.
  void stop() {
    abort.store(true);
    std::lock_guard lock(mutex);
    stopping = true;
    cv.notify_all();
  }
};

nlohmann::json to_json(const UpdateState& s) {
  // A missing value becomes JSON null, so the page finds the same five keys in each state.
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  return {{"status", s.status}, {"version", opt(s.version)}, {"notes", opt(s.notes)}, {"error", opt(s.error)},
          {"requested", s.requested}};
}

// --- UpdateStatus --------------------------------------------------------------------

UpdateStatus::UpdateStatus(Settings settings) : settings_(std::move(settings)), loop_(std::make_shared<Loop>()) {}

// background() uses a plain pointer to this object during a check, so the members must stay until
// checking clears. After that the thread touches just the Loop, which its own shared_ptr keeps
// alive.
UpdateStatus::~UpdateStatus() {
  stop();
  std::unique_lock lock(loop_->mutex);
  loop_->cv.wait(lock, [&] { return !loop_->checking; });
}

void UpdateStatus::stop() { loop_->stop(); }

const std::atomic<bool>& UpdateStatus::stopping() const { return loop_->abort; }

std::optional<std::string> UpdateStatus::ready_version() const {
  std::lock_guard lock(ready_mutex_);
  return ready_;
}

std::optional<UpdateState> UpdateStatus::last_state() const {
  std::lock_guard lock(last_mutex_);
  return last_;
}

std::optional<std::int64_t> UpdateStatus::last_check() const {
  std::lock_guard lock(checked_mutex_);
  return checked_at_;
}

void UpdateStatus::set_ready(std::string version) {
  std::lock_guard lock(ready_mutex_);
  ready_ = std::move(version);
}

void UpdateStatus::record(const UpdateState& state) {
  // States that end a check stamp the time; "checking" and "downloading" leave the earlier stamp
  // alone.
  if (state.status == "ready" || state.status == "failed" || state.status == "up_to_date") {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    std::lock_guard lock(checked_mutex_);
    // A system clock set before 1970 gives a negative count, which is stored as 0.
    checked_at_ = secs < 0 ? 0 : secs;
  }
  // The time's lock is already released here, so the two mutexes are not held together and no lock
  // order is needed.
  std::lock_guard lock(last_mutex_);
  last_ = state;
}

// --- texts and addresses ---------------------------------------------------------------

std::string human_error(std::string_view failure, Lang lang) {
  std::string text(failure);
  // Lower-cases ASCII letters only, leaving the bytes of other UTF-8 characters as they are, so
  // the word search ignores case.
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto has = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words)
      if (text.find(w) != std::string::npos) return true;
    return false;
  };
  const bool sv = lang == Lang::Sv;
  // Lower-cased like the text, or the search for it could miss.
  std::string not_ours(kNotPixmorasFolder);
  for (auto& c : not_ours)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Tested first because this failure carries a folder path: a folder named "network-tools" would
  // otherwise produce the advice about the internet connection.
  if (has({not_ours}))
    return sv ? "Den här kopian av Pixmora kan inte uppdatera sig själv eftersom den inte är installerad från ett "
                "Pixmora-paket. Uppdatera den på samma sätt som du installerade den."
              : "This copy of Pixmora can't update itself because it isn't installed from a Pixmora package. "
                "Update it the way you installed it.";
  if (has({"signature", "verify"}))
    return sv ? "Uppdateringen kunde inte verifieras och installerades inte."
              : "The update could not be verified and was not installed.";
  if (has({"network", "timed out", "timeout", "dns", "connect"}))
    return sv ? "Uppdateringen kunde inte hämtas. Kontrollera internetanslutningen."
              : "The update could not be downloaded. Check your internet connection.";
  // Reached by texts with none of the words, such as "the update check was stopped".
  return sv ? "Uppdateringen kunde inte slutföras." : "The update could not be completed.";
}

std::string human_error(std::string_view failure) { return human_error(failure, language::current()); }

// Appends the first query parameter, so the configured endpoint must not contain a "?" of its own.
std::string endpoint_url(std::string_view origin, Lang lang) {
  return context::updater_endpoint(origin) + "?lang=" + std::string(language::code(lang));
}

// --- the check ---------------------------------------------------------------------------

namespace {

void send(app::App& app, UpdateStatus* status, const UpdateState& state) {
  if (status) status->record(state);  // stored first: a listener may ask for the overview at once
  app.emit(kEvent, to_json(state));
}

// Follows the link to the real executable, so a start through a symlink still gives the folder the
// program lies in. An error gives an empty path.
fs::path running_program_folder() {
  std::error_code ec;
  auto exe = fs::canonical("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

UpdaterConfig config_for(const UpdateStatus& status, Lang lang) {
  const Settings& s = status.settings();
  UpdaterConfig c;
  c.endpoint = endpoint_url(kestro::api_origin(), lang);
  c.public_key = s.public_key;
  c.current_version = std::string(context::kVersion);
  c.product = std::string(kProduct);
  c.target = std::string(kTarget);
  c.arch = std::string(kArch);
  c.installed = s.installed.empty() ? running_program_folder() : s.installed;
  c.program = std::string(kProgram);
  c.ca_file = s.ca_file;
  c.connect_timeout = s.connect_timeout;
  c.feed_timeout = s.feed_timeout;
  c.download_timeout = s.download_timeout;
  // Points into the Loop held by the status, so the status must outlive each updater built from
  // this config.
  c.stop = &status.stopping();
  return c;
}

// Blocks until the check has ended. Each early return has already sent its final state, except
// when another check holds the busy flag: then nothing is sent.
void check_with(app::App& app, UpdateStatus& status, bool requested) {
  if (!status.try_begin()) return;  // dropped, not queued
  // Clears the busy flag on each way out, exceptions included; a flag left set would block later
  // checks for the rest of the run.
  struct Clear {
    UpdateStatus& s;
    ~Clear() { s.finish(); }
  } clear{status};

  auto say = [&](UpdateState state) {
    state.requested = requested;
    send(app, &status, state);
  };
  // After an install the running process still has its old kVersion, so the stored version is
  // announced again instead of asking the feed.
  if (auto ready = status.ready_version()) return say({"ready", *ready, std::nullopt, std::nullopt});
  say({"checking", std::nullopt, std::nullopt, std::nullopt});

  // Read once, so the feed request and a later error sentence use the same language even if the
  // setting changes meanwhile.
  const Lang lang = language::current();
  auto fail = [&](const Failure& f) {
    // The redacted technical text goes to stderr; the page gets just the sentence from
    // human_error().
    std::fprintf(stderr, "pixmora: update check failed: %s\n", redaction::for_log(f.text).c_str());
    say({"failed", std::nullopt, std::nullopt, human_error(f.text, lang)});
  };
  UpdaterConfig config = config_for(status, lang);
  // A folder that is not Pixmora's own is never touched: no feed, no download.
  if (!is_pixmora_folder(config.installed))
    return fail(Failure{std::string(kNotPixmorasFolder) + ": " + config.installed.string()});
  auto updater = Updater::create(std::move(config));
  if (!updater) return fail(updater.failure());
  auto found = updater->check();
  if (!found) return fail(found.failure());
  // Two layers: the result says whether the check worked, the optional inside it whether there is
  // an offer.
  if (!*found) return say({"up_to_date", std::string(context::kVersion), std::nullopt, std::nullopt});
  const Offer offer = **found;
  say({"downloading", offer.version, offer.notes, std::nullopt});

  auto package = updater->download(offer);
  if (!package) return fail(package.failure());
  if (auto installed = updater->install(*package); !installed) return fail(installed.failure());
  // Set only once the install has succeeded, because it makes later checks stop at the
  // ready_version() test.
  status.set_ready(offer.version);
  say({"ready", offer.version, offer.notes, std::nullopt});
}

// Waits, checks, then waits again until stopped. With the default settings the first check comes
// after 20 s; if a check takes 10 minutes, the next starts 6 h 10 min after that one began. A turn
// that meets a check already running is dropped and waits the full interval again.
void background(app::App& app, UpdateStatus* status, std::shared_ptr<UpdateStatus::Loop> loop,
                std::chrono::milliseconds first, std::chrono::milliseconds every) {
  auto delay = first;
  std::unique_lock lock(loop->mutex);
  for (;;) {
    // Returns true when stopping is set and false when the delay runs out. The flag is tested
    // before sleeping, so a stop made during a check ends the loop here.
    if (loop->cv.wait_for(lock, delay, [&] { return loop->stopping; })) return;
    // Set while the lock is still held, so the destructor cannot slip in between the wake-up and
    // the check.
    loop->checking = true;
    // The check runs unlocked; otherwise stop() would wait for the mutex until the whole download
    // was over.
    lock.unlock();
    check_with(app, *status, false);
    lock.lock();
    loop->checking = false;
    loop->cv.notify_all();
    delay = every;  // counted from the end of the check
  }
}

}  // namespace

void start(app::App& app) { start(app, Settings{}); }

void start(app::App& app, Settings settings) {
  auto& status = app.manage<UpdateStatus>(std::move(settings));
  // The end of the run aborts a check under way and ends the loop; the runtime joins it.
  app.runtime().on_stop([loop = status.loop()] { loop->stop(); });
  try {
    // The delays are copied and the loop is shared, so a thread still waiting needs nothing from
    // the status itself.
    app.runtime().spawn_thread("pixmora-update", [&app, status = &status, loop = status.loop(),
                                                  first = status.settings().first_check,
                                                  every = status.settings().interval] {
      background(app, status, loop, first, every);
    });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

void run_check(app::App& app, bool requested) {
  // Without the service registered (tests of other parts) there is nothing to check with.
  if (auto* status = app.try_state<UpdateStatus>()) check_with(app, *status, requested);
}

void check_now(app::App& app) {
  // The check blocks on the network, so it goes to the blocking pool.
  app.runtime().spawn_blocking([&app] { run_check(app, true); });
}

void emit(app::App& app, const UpdateState& state) { send(app, app.try_state<UpdateStatus>(), state); }

// --- commands ---------------------------------------------------------------------------

app::Outcome cmd_app_update_check(const app::Call& call) {
  // The command answers null at once; progress and result arrive as events.
  check_now(call.app());
  return app::Outcome::ok(nullptr);
}

app::Outcome cmd_app_update_overview(const app::Call& call) {
  // Both stay null when no service is registered or nothing has been recorded yet.
  nlohmann::json last = nullptr, checked = nullptr;
  if (auto* status = call.app().try_state<UpdateStatus>()) {
    if (auto s = status->last_state()) last = to_json(*s);
    if (auto t = status->last_check()) checked = *t;
  }
  return app::Outcome::ok({{"version", std::string(context::kVersion)}, {"last", last}, {"checkedAt", checked}});
}

}  // namespace pixmora::app_update
