#pragma once
// Shared test plumbing: a fake desktop host, an App wired to the real
// dispatcher, and an environment sandbox so no test touches real user data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"

namespace pixmora::test {

namespace fs = std::filesystem;
using app::json;

struct EmittedEvent {
  std::string name;
  json payload;
  std::string ordered_text;  // the payload as sent, for events whose member order counts
};

class FakeHost : public app::Host {
 public:
  void emit(std::string_view event, const json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::string text = payload.dump();
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), json::parse(text), text});
  }
  void run_on_main(std::function<void()> task) override { task(); }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
  std::vector<int> exit_codes_;
};

// Collects the answers of one invocation; shared with the responder so a late
// (second) answer from a worker never touches freed memory.
struct AnswerBox {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<app::Outcome> first;
  int responses = 0;
  std::thread::id thread;

  // Bounded so a command that never answers fails the test instead of hanging it.
  bool wait() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return responses > 0; });
  }
};

inline app::Responder responder_for(std::shared_ptr<AnswerBox> box) {
  return [box](app::Outcome out) {
    std::lock_guard lock(box->mutex);
    if (++box->responses == 1) {
      box->first.emplace(std::move(out));
      box->thread = std::this_thread::get_id();
    }
    box->cv.notify_all();
  };
}

class TestApp {
 public:
  explicit TestApp(std::span<const app::Command> table = app::command_table(), bool with_app_state = true)
      : runtime(2), app(host, runtime), dispatcher(table) {
    if (with_app_state) app.manage<app::AppState>();
  }
  ~TestApp() { runtime.shutdown(); }

  // Dispatches and returns the one answer; the test fails when the name is
  // unknown, nothing answers, or more than one answer arrived meanwhile.
  app::Outcome invoke(std::string_view name, app::Payload payload = json::object(), app::Headers headers = {}) {
    auto box = std::make_shared<AnswerBox>();
    {
      // Tests invoke from several threads at once; an unguarded shared pointer could hand one the other's freed box.
      std::lock_guard lock(last_box_mutex);
      last_box = box;
    }
    app::Invocation inv{std::string(name), std::move(payload), std::move(headers), responder_for(box)};
    if (!dispatcher.dispatch(app, std::move(inv))) {
      ADD_FAILURE() << "command not found: " << name;
      return app::Outcome::err(app::not_found_text(name));
    }
    if (!box->wait()) {
      ADD_FAILURE() << "no answer within the bound for " << name;
      return app::Outcome::err("<no answer>");
    }
    std::lock_guard lock(box->mutex);
    EXPECT_EQ(box->responses, 1) << name << " answered more than once";
    return *box->first;
  }

  FakeHost host;
  app::Runtime runtime;
  app::App app;
  app::Dispatcher dispatcher;
  std::mutex last_box_mutex;
  std::shared_ptr<AnswerBox> last_box;
};

// Points every per-user folder variable at a fresh temporary tree and puts the
// previous values back afterwards.
class EnvGuard {
 public:
  EnvGuard() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pixmora-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    set("HOME", "home");
    set("XDG_CACHE_HOME", "cache");
    set("XDG_DATA_HOME", "data");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_RUNTIME_DIR", "runtime");
    set("TMPDIR", "tmp");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  const fs::path& root() const { return root_; }
  fs::path home() const { return root_ / "home"; }
  fs::path data() const { return root_ / "data"; }
  fs::path config() const { return root_ / "config"; }

 private:
  static constexpr const char* kVars[] = {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                          "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
  void set(const char* name, const char* sub) {
    fs::create_directories(root_ / sub);
    setenv(name, (root_ / sub).c_str(), 1);
  }
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

}  // namespace pixmora::test
