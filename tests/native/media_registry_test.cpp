// The media registry is written before the page starts its media: GStreamer's
// plugin registry lands where the web process looks for it.
#include <gtest/gtest.h>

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

}  // namespace
