// The keyring layer: the private-file fallback and, when the test runs under
// its own session bus with gnome-keyring (tests/native/with_keyring.sh), the
// real Secret Service.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness.hpp"
#include "platform/keyring.hpp"
#include "platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora::platform;
using pixmora::test::EnvGuard;

// Uses lstat, so a link would report its own mode and not its target's. The 07777 mask keeps the
// set-id and sticky bits, so a stray one also fails the comparison. If lstat fails, the zeroed
// struct gives 0, which matches neither 0700 nor 0600.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The same behaviour from every backend.
void exercise(Keyring& k, const std::string& service) {
  // The service must not hold "item" yet. The last step removes it again, so a caller gets the
  // store back without it.
  EXPECT_EQ(k.read(service, "item").state, KeyringRead::State::Missing);
  EXPECT_FALSE(k.exists(service, "item"));
  EXPECT_TRUE(k.remove(service, "item"));  // absent counts as removed

  // A failing ASSERT returns from this helper only; the calling test carries on after it.
  ASSERT_TRUE(k.write(service, "item", R"({"a":"första"})"));
  auto got = k.read(service, "item");
  ASSERT_TRUE(got.found());
  EXPECT_EQ(got.secret, R"({"a":"första"})");
  EXPECT_TRUE(k.exists(service, "item"));
  EXPECT_FALSE(k.exists(service, "other"));
  EXPECT_FALSE(k.exists(service + ".else", "item"));

  // Writing the same key again must replace the secret. The single remove below then has to leave
  // Missing, which would not hold if the older secret had stayed beside the new one.
  ASSERT_TRUE(k.write(service, "item", "replaced"));
  EXPECT_EQ(k.read(service, "item").secret, "replaced");

  EXPECT_TRUE(k.remove(service, "item"));
  EXPECT_EQ(k.read(service, "item").state, KeyringRead::State::Missing);
}

TEST(FileKeyring, KeepsEachItemInAPrivateFileInAPrivateFolder) {
  EnvGuard env;
  FileKeyring k(*secrets_dir());
  exercise(k, "se.quarn.pixmora");

  // exercise has removed its own item, so this write accounts for the one file counted at the end.
  ASSERT_TRUE(k.write("se.quarn.pixmora", "kestro-account-v1", "secret"));
  EXPECT_EQ(mode_of(*secrets_dir()), 0700u);
  const fs::path item = k.item_path("se.quarn.pixmora", "kestro-account-v1");
  EXPECT_EQ(item.parent_path(), *secrets_dir());
  EXPECT_EQ(mode_of(item), 0600u);
  // Nothing but the items is left behind (no temporary files).
  int files = 0;
  for (auto& e : fs::directory_iterator(*secrets_dir())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST(FileKeyring, TightensAnOpenFolderAndRefusesLinks) {
  EnvGuard env;
  const fs::path dir = *secrets_dir();
  fs::create_directories(dir);
  // This makes the mode 0744, and the write below has to bring it to 0700.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  FileKeyring k(dir);
  ASSERT_TRUE(k.write("s", "a", "x"));
  EXPECT_EQ(mode_of(dir), 0700u);

  // An item planted as a link to another file is not followed.
  pixmora::test::write_file(env.root() / "elsewhere", "not yours");
  fs::remove(k.item_path("s", "b"));
  fs::create_symlink(env.root() / "elsewhere", k.item_path("s", "b"));
  // Failed, not Missing: something does exist under that name, but it is not a readable item.
  EXPECT_EQ(k.read("s", "b").state, KeyringRead::State::Failed);
}

TEST(FileKeyring, ServiceAndAccountCannotLeaveTheFolder) {
  EnvGuard env;
  FileKeyring k(*secrets_dir());
  ASSERT_TRUE(k.write("../..", "../../escape", "x"));
  EXPECT_EQ(k.item_path("../..", "../../escape").parent_path(), *secrets_dir());
  EXPECT_EQ(k.read("../..", "../../escape").secret, "x");
}

TEST(SystemKeyring, NoSecretServiceWithoutABus) {
  EnvGuard env;
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because the setenv below may invalidate the pointer from getenv. The pointer itself
  // still tells an unset variable from an empty one when restoring.
  std::string kept = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (env.root() / "no-bus").string()).c_str(), 1);
  EXPECT_FALSE(SecretServiceKeyring::available());
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Runs only inside with_keyring.sh: a private bus and an unlocked gnome-keyring.
TEST(SecretServiceKeyring, StoresReadsAndDeletesGenericPasswords) {
  // The skip returns before any call reaches a Secret Service.
  if (!std::getenv("PIXMORA_TEST_SECRET_SERVICE")) GTEST_SKIP() << "needs a private Secret Service";
  ASSERT_TRUE(SecretServiceKeyring::available());
  SecretServiceKeyring k;
  exercise(k, "se.quarn.pixmora.test");
}

}  // namespace
