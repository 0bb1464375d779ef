// The allocator setting reaches the processes this one starts (the web engine's)
// and never the programs launched for the person, who keep their own.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "harness.hpp"
#include "platform/allocator.hpp"
#include "platform/opener.hpp"

namespace {

namespace fs = std::filesystem;
using pixmora::test::EnvGuard;

// GLIBC_TUNABLES in the environment a program wrote to `file`; nothing when absent.
std::optional<std::string> tunables_in(const fs::path& file) {
  for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the shell may still be writing
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("GLIBC_TUNABLES=")) return line.substr(line.find('=') + 1);
  return std::nullopt;
}

TEST(Allocator, WebEngineProcessesGetTheSettingAndThePersonsProgramsTheirOwn) {
  EnvGuard env;
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  // A program that writes its environment next to itself, as a desktop entry and as a plain child.
  const fs::path script = env.root() / "env-probe.sh";
  std::ofstream(script) << "#!/bin/sh\nenv > \"$1\"\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(env.data() / "applications");
  const fs::path launched_env = env.root() / "launched.txt";
  std::ofstream(env.data() / "applications" / "pixmora-env-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=probe\nExec=" << script.string() << " " << launched_env.string()
      << "\n";

  const std::string ours = "glibc.malloc.mmap_threshold=" + std::to_string(pixmora::platform::kOwnMappingFrom);
  const struct {
    const char* person;  // the person's own GLIBC_TUNABLES, or none
    std::optional<std::string> child, launched;
  } cases[] = {
      {nullptr, ours, std::nullopt},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.person ? c.person : "no GLIBC_TUNABLES of the person's");
    if (c.person) setenv("GLIBC_TUNABLES", c.person, 1);
    else unsetenv("GLIBC_TUNABLES");
    fs::remove(launched_env);
    const fs::path child_env = env.root() / "child.txt";
    fs::remove(child_env);

    pixmora::platform::return_freed_blocks();

    // The web engine starts its processes with this process's environment.
    std::string script_arg = script.string(), child_arg = child_env.string();
    char* argv[] = {script_arg.data(), child_arg.data(), nullptr};
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &error))
        << (error ? error->message : "");
    EXPECT_EQ(tunables_in(child_env), c.child);

    ASSERT_TRUE(pixmora::platform::launch_desktop_entry("pixmora-env-probe.desktop", std::nullopt));
    EXPECT_EQ(tunables_in(launched_env), c.launched);
  }
  if (saved) setenv("GLIBC_TUNABLES", saved->c_str(), 1);
  else unsetenv("GLIBC_TUNABLES");
}

}  // namespace
