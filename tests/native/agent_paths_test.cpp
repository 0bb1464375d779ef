// Where agent-named files may come from, judged on the canonical path.
#include <gtest/gtest.h>

#include <fstream>

#include "agent_paths/agent_paths.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using pixmora::agent_paths::place_of;
using pixmora::app::json;
using pixmora::test::EnvGuard;
using pixmora::test::TestApp;

// Makes the parent folders first, because ofstream does not create them and would fail without a
// word.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Builds one tree with a home folder, a media folder and a place outside both, then checks each
// path against either its canonical form or an error key. The expected paths are not
// canonicalised, so the table relies on the guard's root having no link in it.
TEST(AgentPaths, OnlyTheHomeFolderWithoutHiddenPartsAndRemovableMediaAreAccepted) {
  EnvGuard env;
  const fs::path home = env.home();
  const fs::path media = env.root() / "media";
  touch(home / "Pictures" / "photo.jpg");
  touch(home / ".cache" / "thumb.png");
  touch(home / "Pictures" / ".hidden.png");
  touch(home / "a b" / "Film.MOV");
  touch(media / "usb" / "DCIM" / "IMG_1.jpg");
  touch(media / "usb" / ".Trash" / "gone.jpg");
  touch(env.root() / "etc" / "shadow.png");
  fs::create_directories(home / "Pictures");
  fs::create_symlink(env.root() / "etc" / "shadow.png", home / "Pictures" / "link-out.png");
  // Both ends lie in the home folder, but the target has a hidden part, so the refusal must come
  // from the resolved path and not from the link's own name.
  fs::create_symlink(home / ".cache" / "thumb.png", home / "Pictures" / "link-hidden.png");
  fs::create_symlink(home / "Pictures" / "photo.jpg", env.root() / "etc" / "link-in.jpg");
  // The target does not exist, so there is no place to judge and the answer is the missing key,
  // although the link points outside.
  fs::create_symlink(env.root() / "etc" / "nowhere.png", home / "Pictures" / "dangling.png");

  struct Case {
    std::string path;
    std::string answer;  // the canonical path, or the error key
  } cases[] = {
      {(home / "Pictures" / "photo.jpg").string(), (home / "Pictures" / "photo.jpg").string()},
      {"  " + (home / "Pictures" / "photo.jpg").string() + "\n", (home / "Pictures" / "photo.jpg").string()},
      {(home / "Pictures" / ".." / "Pictures" / "photo.jpg").string(), (home / "Pictures" / "photo.jpg").string()},
      {(home / "a b" / "Film.MOV").string(), (home / "a b" / "Film.MOV").string()},
      {(env.root() / "etc" / "link-in.jpg").string(), (home / "Pictures" / "photo.jpg").string()},
      {(media / "usb" / "DCIM" / "IMG_1.jpg").string(), (media / "usb" / "DCIM" / "IMG_1.jpg").string()},
      {(home / ".cache" / "thumb.png").string(), "agentPathErr.place"},
      {(home / "Pictures" / ".hidden.png").string(), "agentPathErr.place"},
      {(home / "Pictures" / "link-out.png").string(), "agentPathErr.place"},
      {(home / "Pictures" / "link-hidden.png").string(), "agentPathErr.place"},
      {(media / "usb" / ".Trash" / "gone.jpg").string(), "agentPathErr.place"},
      {(env.root() / "etc" / "shadow.png").string(), "agentPathErr.place"},
      {home.string(), "agentPathErr.place"},
      {media.string(), "agentPathErr.place"},
      {"Pictures/photo.jpg", "agentPathErr.place"},
      {"", "agentPathErr.place"},
      {(home / "Pictures" / "missing.jpg").string(), "agentPathErr.missing"},
      {(home / "Pictures" / "dangling.png").string(), "agentPathErr.missing"},
      {(home / "Pictures" / "photo.jpg" / "x.jpg").string(), "agentPathErr.missing"},
  };
  // The media folder is passed as the only removable root. Files below it are accepted, yet the
  // root itself is refused, just as the home folder is.
  for (const auto& c : cases) {
    auto place = place_of(c.path, home, {media});
    EXPECT_EQ(place ? place->string() : place.error(), c.answer) << c.path;
  }
}

// Both the path and the home folder are given through the link. The home folder has to be resolved
// too, or the canonical file would seem to lie outside it.
TEST(AgentPaths, AHomeReachedThroughALinkIsTheCanonicalHome) {
  EnvGuard env;
  touch(env.home() / "Pictures" / "photo.jpg");
  fs::create_symlink(env.home(), env.root() / "home-link");
  auto place = place_of((env.root() / "home-link" / "Pictures" / "photo.jpg").string(), env.root() / "home-link", {});
  ASSERT_TRUE(place) << place.error();
  EXPECT_EQ(*place, fs::canonical(env.home() / "Pictures" / "photo.jpg"));
  // A relative home folder cannot serve as a base for the comparison, so the answer is the place
  // key.
  EXPECT_EQ(place_of("/", "relative/home", {}).error(), "agentPathErr.place");
}

TEST(AgentPaths, TheCommandAnswersTheCanonicalPathOrTheKey) {
  EnvGuard env;
  TestApp t;
  touch(env.home() / "Pictures" / "photo.jpg");
  auto ok = t.invoke("agent_path_check", json{{"path", (env.home() / "Pictures" / "photo.jpg").string()}});
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  EXPECT_EQ(ok.value(), fs::canonical(env.home() / "Pictures" / "photo.jpg").string());
  // The root folder exists but lies outside the home folder, so the command passes on the place
  // key as its error.
  EXPECT_EQ(t.invoke("agent_path_check", json{{"path", "/"}}).error(), "agentPathErr.place");
}

}  // namespace
