#pragma once
// Fake engines for the engine tests: small shell scripts on a private PATH or
// in the home-folder places, a settled environment, and waits for run events.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ai_engines/engine.hpp"
#include "harness.hpp"

namespace pixmora::test {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// An executable /bin/sh script.
inline fs::path write_script(const fs::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body));
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
  return path;
}

// A script that answers "--version" with `version` and runs `body` otherwise.
inline fs::path write_engine(const fs::path& path, std::string_view version, std::string_view body) {
  return write_script(path, "if [ \"$1\" = \"--version\" ]; then echo '" + std::string(version) +
                                "'; exit 0; fi\n" + std::string(body));
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits (bounded) until `p` exists and is not empty.
inline bool wait_for_file(const fs::path& p, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::error_code ec;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(p, ec) && fs::file_size(p, ec) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The process is gone (or a zombie nobody but init can reap).
inline bool process_gone(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::kill(pid, 0) != 0) return true;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Lowers the engines' limits for one test and puts the defaults back.
struct ScopedLimits {
  explicit ScopedLimits(const ai_engines::Limits& l) { ai_engines::testing::set_limits(l); }
  ~ScopedLimits() { ai_engines::testing::reset_limits(); }
};

}  // namespace pixmora::test
