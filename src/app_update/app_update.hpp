#pragma once
// The update service: a background check 20 s after start and every 6 hours,
// checks on request, one at a time, each step sent to the page as an
// UpdateState on "pixmora://app-update" and kept for the overview.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "context/config.hpp"
#include "language/language.hpp"

namespace pixmora::app_update {

inline constexpr std::string_view kEvent = "pixmora://app-update";
inline constexpr std::string_view kProduct = "pixmora-linux";
inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";
inline constexpr std::string_view kProgram = "pixmora";

struct UpdateState {
  std::string status;  // "checking", "downloading", "ready", "up_to_date", "failed"
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> error;
  bool requested = false;
};
nlohmann::json to_json(const UpdateState& state);

struct Settings {
  // The feed's minisign public key (base64 of the two-line key file).
  std::string public_key = std::string(context::kUpdaterPublicKey);
  std::filesystem::path installed;  // empty: the folder of the running program
  std::string ca_file;              // empty: the system's trust roots
  std::chrono::milliseconds first_check{20'000};
  std::chrono::milliseconds interval{21'600'000};
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds feed_timeout{120'000};
  std::chrono::milliseconds download_timeout{1'800'000};
};

class UpdateStatus {
 public:
  explicit UpdateStatus(Settings settings = {});
  // Stops the background checks and waits for one under way, which the stop aborts.
  ~UpdateStatus();
  // Stops the background checks and aborts a check under way; returns at once.
  void stop();
  UpdateStatus(const UpdateStatus&) = delete;
  UpdateStatus& operator=(const UpdateStatus&) = delete;

  std::optional<std::string> ready_version() const;
  std::optional<UpdateState> last_state() const;
  std::optional<std::int64_t> last_check() const;
  bool busy() const { return busy_.load(); }
  const Settings& settings() const { return settings_; }

  // The service's own steps.
  bool try_begin() { return !busy_.exchange(true); }
  void finish() { busy_.store(false); }
  void set_ready(std::string version);
  void record(const UpdateState& state);
  const std::atomic<bool>& stopping() const;

  struct Loop;
  std::shared_ptr<Loop> loop() const { return loop_; }

 private:
  Settings settings_;
  std::atomic<bool> busy_{false};
  mutable std::mutex ready_mutex_, last_mutex_, checked_mutex_;
  std::optional<std::string> ready_;
  std::optional<UpdateState> last_;
  std::optional<std::int64_t> checked_at_;
  std::shared_ptr<Loop> loop_;
};

// Registers a fresh UpdateStatus and starts the background checks.
void start(app::App& app);
void start(app::App& app, Settings settings);

// One check to completion on the calling thread; dropped while another runs.
void run_check(app::App& app, bool requested);

// The check the person asked for (menu, settings): on the runtime, returning at once.
void check_now(app::App& app);

// Records `state` (when the service is registered), then sends it.
void emit(app::App& app, const UpdateState& state);

// The user's sentence for an updater failure, by the words its text contains.
std::string human_error(std::string_view failure, language::Lang lang);
std::string human_error(std::string_view failure);

// The feed URL: the origin, the endpoint template and "?lang=sv" or "?lang=en".
std::string endpoint_url(std::string_view origin, language::Lang lang);

app::Outcome cmd_app_update_check(const app::Call& call);
app::Outcome cmd_app_update_overview(const app::Call& call);

}  // namespace pixmora::app_update
