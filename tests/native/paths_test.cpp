// The per-user folders the application derives from the environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.hpp"
#include "platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora::platform;
using pixmora::test::EnvGuard;

// A relative XDG_DATA_HOME and an empty XDG_CACHE_HOME both count as unset, so each folder falls
// back to its place under the home folder. XDG_CONFIG_HOME is not overridden here, so
// user_config_dir still answers the guard's own config folder.
TEST(Paths, RelativeOrEmptyXdgValuesFallBackToHome) {
  EnvGuard env;
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("XDG_CACHE_HOME", "", 1);
  EXPECT_EQ(user_data_dir(), env.home() / ".local/share");
  EXPECT_EQ(user_cache_dir(), env.home() / ".cache");
  EXPECT_EQ(user_config_dir(), env.config());
  EXPECT_EQ(app_data_dir(), env.home() / ".local/share" / "se.quarn.pixmora");
  EXPECT_EQ(secrets_dir(), *app_data_dir() / "secrets");
  EXPECT_EQ(mcp_dir(), *app_data_dir() / "mcp");
}

TEST(Paths, PrivateTempDirIsOursAndClosed) {
  EnvGuard env;
  const auto owner_only = fs::perms::owner_all;
  auto d = private_temp_dir();
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, env.root() / "runtime" / "pixmora");
  EXPECT_EQ(fs::status(*d).permissions() & fs::perms::all, owner_only);

  // Loose permissions left by someone are tightened.
  fs::permissions(*d, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  // Same path, but the mode goes from 0744 back to 0700; the existing folder is repaired, not
  // refused.
  ASSERT_EQ(private_temp_dir(), d);
  EXPECT_EQ(fs::status(*d).permissions() & fs::perms::all, owner_only);

  // Without a runtime folder the name carries the user id, which keeps users apart inside a shared
  // temporary folder.
  unsetenv("XDG_RUNTIME_DIR");
  const fs::path fallback = env.root() / "tmp" / ("pixmora-" + std::to_string(getuid()));
  EXPECT_EQ(private_temp_dir(), fallback);

  // A link planted at the place is refused, wherever it points.
  fs::remove(fallback);
  // The folder made by the call above has just been removed, because create_symlink fails on a
  // name that exists.
  fs::create_directories(env.root() / "elsewhere");
  fs::create_symlink(env.root() / "elsewhere", fallback);
  EXPECT_FALSE(private_temp_dir());
}

}  // namespace
