#pragma once
// What the workspace sync tests share: sparse files of a given size, and the
// sync runner as a child process that a test may kill midway.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace pixmora::test {

// A file of `size` bytes that takes no room: `prefix` and then a hole.
inline std::filesystem::path sparse_file(const std::filesystem::path& path, std::uint64_t size,
                                         std::string_view prefix = {}) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(prefix.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(prefix.size(), size)));
  }
  std::filesystem::resize_file(path, size);
  return path;
}

// The runner in a process of its own, its standard output in a file.
class SyncRunner {
 public:
  SyncRunner(std::vector<std::string> args, const std::map<std::string, std::string>& env,
             const std::filesystem::path& out_file)
      : out_file_(out_file) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), PIXMORA_SYNC_RUNNER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, PIXMORA_SYNC_RUNNER, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SyncRunner() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Its one JSON line, once it has ended (at most `limit`).
  nlohmann::json result(std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the runner did not end";
        kill();
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    std::ifstream in(out_file_);
    std::string line;
    std::getline(in, line);
    return nlohmann::json::parse(line, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_file_;
};

// Waits (at most 10 s) until `done` holds.
inline bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace pixmora::test
