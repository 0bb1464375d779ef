// The media registry is written before the page starts its media: GStreamer's
// plugin registry lands where the web process looks for it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "harness.hpp"
#include "platform/media_registry.hpp"

namespace {

namespace fs = std::filesystem;

TEST(MediaRegistry, PreparingWritesGStreamersPluginRegistry) {
  pixmora::test::EnvGuard env;
  // GStreamer reads this path as it starts, once per process; the user's cache folder otherwise.
  const fs::path registry = env.root() / "registry.bin";
  setenv("GST_REGISTRY_1_0", registry.c_str(), 1);
  pixmora::platform::prepare_media_registry();
  unsetenv("GST_REGISTRY_1_0");
  ASSERT_TRUE(fs::exists(registry));
  EXPECT_GT(fs::file_size(registry), 0u);
}

TEST(MediaRegistry, TheApplicationsExecutablePreparesItInAChild) {
  pixmora::test::EnvGuard env;
  const fs::path registry = env.root() / "registry.bin";
  // The child takes the environment as it is when it starts.
  setenv("GST_REGISTRY_1_0", registry.c_str(), 1);
  pixmora::platform::prepare_media_registry_apart(PIXMORA_APP_BINARY);
  unsetenv("GST_REGISTRY_1_0");
  // Written by the child, not by this process: its own GStreamer was never started here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(fs::exists(registry) && fs::file_size(registry) > 0) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(20'000);
  }
  EXPECT_TRUE(fs::exists(registry));
}

}  // namespace
