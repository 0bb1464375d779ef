// Unpacking an update package and swapping it in for the installed folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_update/package.hpp"
#include "harness.hpp"
#include "update_fixtures.hpp"

namespace {

using namespace pixmora::app_update;
using namespace pixmora::test;

struct UpdatePackage : ::testing::Test {
  EnvGuard env;
  fs::path apps = env.root() / "apps";
  fs::path installed = apps / "Pixmora";
  void SetUp() override { install_fake_app(installed, "1.1.0"); }
};

TEST_F(UpdatePackage, UnpacksFilesFoldersAndLinksThatStayInside) {
  fs::path dir = env.root() / "out";
  fs::create_directories(dir);
  auto pkg = make_package({
      {TarEntry::Dir, "./", "", 0755},
      {TarEntry::File, "./bin/pixmora", "program", 04775},  // set-id and group write are dropped
      {TarEntry::File, "share/readme", "text", 0600},
      {TarEntry::Symlink, "share/program", "../bin/pixmora", 0777},
      {TarEntry::Symlink, "share/here", ".", 0777},
      {TarEntry::Hardlink, "share/copy", "share/readme", 0600},
  });
  auto s = unpack(pkg, dir);
  ASSERT_TRUE(s.ok()) << s.error();
  auto tree = snapshot(dir);
  EXPECT_EQ(tree["bin/pixmora"], std::to_string(0755) + " file program");
  EXPECT_EQ(tree["share/readme"], std::to_string(0600) + " file text");
  EXPECT_EQ(tree["share/program"].substr(tree["share/program"].find(' ') + 1), "link ../bin/pixmora");
  struct stat a, b;
  ASSERT_EQ(::stat((dir / "share/readme").c_str(), &a), 0);
  ASSERT_EQ(::stat((dir / "share/copy").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST_F(UpdatePackage, RefusesEntriesThatReachOutsideTheFolder) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  };
  const std::vector<Case> cases = {
      {"absolute path", {{TarEntry::File, "/tmp/evil", "x"}}},
      {"parent path", {{TarEntry::File, "lib/../../evil", "x"}}},
      {"absolute link", {{TarEntry::Symlink, "lib/etc", "/etc"}}},
      {"link climbing out", {{TarEntry::Symlink, "lib/up", "../../outside"}}},
      {"link climbing after a name", {{TarEntry::Symlink, "root", "."}, {TarEntry::Symlink, "escape", "root/../x"}}},
      {"writing through a link", {{TarEntry::Dir, "real"}, {TarEntry::Symlink, "via", "real"},
                                  {TarEntry::File, "via/file", "x"}}},
      {"hard link leaving", {{TarEntry::Hardlink, "copy", "../apps/Pixmora/pixmora"}}},
      {"hard link to a missing file", {{TarEntry::Hardlink, "copy", "nothing"}}},
      {"a pipe", {{TarEntry::Fifo, "pipe"}}},
  };
  for (const auto& c : cases) {
    fs::path dir = env.root() / "out" / c.name;
    fs::create_directories(dir);
    auto s = unpack(make_package(c.entries), dir);
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_FALSE(fs::exists(env.root() / "evil")) << c.name;
    EXPECT_FALSE(fs::exists(env.root() / "out" / "x")) << c.name;
  }
  EXPECT_FALSE(unpack(bytes_of("not an archive"), env.root()).ok());
}

TEST_F(UpdatePackage, SwapsTheNewFolderInAndKeepsThePreviousOne) {
  const auto old_tree = snapshot(installed);
  fs::create_directories(apps / ".Pixmora.update-cutshort" / "lib");  // an earlier install's remains
  for (auto [compression, top] : {std::pair{Compression::Gzip, ""}, std::pair{Compression::Xz, "Pixmora-1.2.0/"}}) {
    SCOPED_TRACE(top);
    const auto before = snapshot(installed);
    auto s = install_package(make_package(app_folder("1.2.0", top), compression), installed, "pixmora");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(snapshot(installed)["VERSION"], std::to_string(0644) + " file 1.2.0");
    EXPECT_EQ(snapshot(previous_folder(installed)), before);
    // Nothing else is left beside the two folders.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(apps)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Pixmora", "Pixmora.previous"}));
  }
  // The second install replaced the first install's previous folder.
  EXPECT_NE(snapshot(previous_folder(installed)), old_tree);
}

TEST_F(UpdatePackage, AFailedInstallLeavesTheInstalledFolderAsItWas) {
  const auto before = snapshot(apps);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"no program", make_package({{TarEntry::File, "README", "x"}})},
      {"program not executable", make_package({{TarEntry::File, "pixmora", "x", 0644}})},
      {"hostile entry after good ones", [] {
         auto entries = app_folder("1.2.0");
         entries.push_back({TarEntry::File, "../evil", "x"});
         return make_package(entries);
       }()},
      {"truncated archive", [] {
         auto bytes = make_package(app_folder("1.2.0"));
         bytes.resize(bytes.size() / 2);
         return bytes;
       }()},
  };
  for (const auto& [name, pkg] : cases) {
    EXPECT_FALSE(install_package(pkg, installed, "pixmora").ok()) << name;
    EXPECT_EQ(snapshot(apps), before) << name;
  }
}

// Regression: a link one level up from the package's top folder passed, since
// its depth was counted from the unpacking folder; in place it named a file
// beside the application folder.
TEST_F(UpdatePackage, ALinkMayNotLeaveThePackagesTopFolder) {
  const auto before = snapshot(apps);
  for (const char* target : {"../outside", "lib/../../outside", "../../outside"}) {
    auto entries = app_folder("1.2.0", "Pixmora-1.2.0/");
    entries.push_back({TarEntry::Symlink, "Pixmora-1.2.0/escape", target, 0777});
    auto s = install_package(make_package(entries), installed, "pixmora");
    EXPECT_FALSE(s.ok()) << target;
    EXPECT_EQ(snapshot(apps), before) << target;
  }
  auto inside = app_folder("1.2.0", "Pixmora-1.2.0/");
  inside.push_back({TarEntry::Symlink, "Pixmora-1.2.0/lib/up", "../VERSION", 0777});
  EXPECT_TRUE(install_package(make_package(inside), installed, "pixmora").ok());
}

// Regression: with the program copied into ~/.local/bin, an update moved the
// person's other programs into "bin.previous" and the next one deleted them.
TEST_F(UpdatePackage, OnlyAFolderThatIsPixmorasOwnIsReplaced) {
  const fs::path bin = env.root() / "home" / ".local" / "bin";
  fs::create_directories(bin);
  fs::copy_file(installed / "pixmora", bin / "pixmora");
  write_file(bin / "their-tool", "#!/bin/sh\n");
  const auto tree = snapshot(env.root() / "home");
  auto s = install_package(make_package(app_folder("1.2.0")), bin, "pixmora");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find(std::string(kNotPixmorasFolder)), std::string::npos) << s.error();
  EXPECT_EQ(snapshot(env.root() / "home"), tree);

  // A marker that is a link, or names something else, does not make a folder Pixmora's.
  fs::create_symlink(installed / ".pixmora-folder", bin / ".pixmora-folder");
  EXPECT_FALSE(is_pixmora_folder(bin));
  fs::remove(bin / ".pixmora-folder");
  write_file(bin / ".pixmora-folder", "something.else\n");
  EXPECT_FALSE(is_pixmora_folder(bin));
  EXPECT_TRUE(is_pixmora_folder(installed));

  // A package without the marker would leave a folder that no later update may touch.
  auto unmarked = app_folder("1.2.0");
  unmarked.pop_back();
  EXPECT_FALSE(install_package(make_package(unmarked), installed, "pixmora").ok());

  // Someone else's folder where the previous version would be kept stays as it is.
  fs::create_directories(previous_folder(installed));
  write_file(previous_folder(installed) / "notes.txt", "mine");
  EXPECT_FALSE(install_package(make_package(app_folder("1.2.0")), installed, "pixmora").ok());
  EXPECT_TRUE(fs::exists(previous_folder(installed) / "notes.txt"));
}

}  // namespace
