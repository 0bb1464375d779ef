// The share plugin on the desktop: the payload is read first, then sharing and
// picking fail with "shareErr.unavailable" and releasing answers null.
#include <gtest/gtest.h>

#include "app/plugins.hpp"
#include "harness.hpp"
#include "pixmora-share/src/desktop.hpp"
#include "pixmora-share/src/lib.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using app::json;
using pixmora::test::AnswerBox;
using pixmora::test::EnvGuard;
using pixmora::test::responder_for;
using pixmora::test::TestApp;

// Sends requests to the share plugin the way the app would, through the registry and an
// asynchronous answer. Each request looks up a handler by its full wire name, runs it with json
// arguments and waits for the answer box to be filled. The tests then tell apart three endings: an
// argument error, the unavailable error, and null. Some also compare the folder tree before and
// after, or check which names the registry knows.
constexpr std::string_view kPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Members are built from the top down and destroyed in reverse, so the registry goes before the
// app its plugin was registered with, and the environment guard goes last.
struct SharePlugin : ::testing::Test {
  EnvGuard env;
  TestApp t;
  app::PluginRegistry registry;

  void SetUp() override { share::register_plugin(registry, t.app); }

  // Turns the callback style of a handler into a plain return value, and checks on the way that
  // the handler answered exactly once.
  app::Outcome call(std::string_view wire, json args) {
    const app::PluginHandler* handler = registry.find(wire);
    if (!handler) {
      // ASSERT macros return without a value and cannot be used in a function that returns one, so
      // the failure is recorded and a recognizable error is returned instead.
      ADD_FAILURE() << "not registered: " << wire;
      return app::Outcome::err("<none>");
    }
    auto box = std::make_shared<AnswerBox>();
    app::Headers headers;
    (*handler)(app::PluginRequest{t.app, args, nullptr, headers}, responder_for(box));
    EXPECT_TRUE(box->wait()) << wire;
    // The answer may arrive on another thread, so the box is read under its mutex.
    std::lock_guard lock(box->mutex);
    EXPECT_EQ(box->responses, 1) << wire;
    return *box->first;
  }
};

// Every file under the test's own folders, so a command that wrote anything shows.
std::vector<fs::path> files_below(const fs::path& root) {
  // Lists folders as well as files, by path only, and sorts them because iteration order is not
  // fixed. A file changed in place would not show.
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(SharePlugin, SharingTwoPngsWithACaptionIsUnavailableAndWritesNothing) {
  auto before = files_below(env.root());
  // One image is bare base64 and the other carries a data URL prefix; both forms must get past the
  // reading of the payload.
  json payload = {{"items", {{{"name", "01.png"}, {"pngBase64", kPng}}, {{"name", "02.png"}, {"pngBase64", std::string("data:image/png;base64,") + std::string(kPng)}}}},
                  {"caption", "Hej"}};
  auto out = call("plugin:pixmora-share|share", {{"payload", payload}});
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "shareErr.unavailable");
  EXPECT_EQ(files_below(env.root()), before);

  // A video by path, the other form the UI sends.
  json video = {{"items", json::array()}, {"filePaths", {"/home/a/film.mp4"}}, {"caption", ""}};
  // Getting the unavailable error, not an argument error, shows that an empty item list with a
  // file path is a readable payload.
  out = call("plugin:pixmora-share|share", {{"payload", video}});
  EXPECT_EQ(out.error(), "shareErr.unavailable");
}

TEST_F(SharePlugin, PickingIsUnavailableAndReleasingAnswersNull) {
  // Both values lead to the same error, so the flag is read but does not affect the outcome.
  for (bool multiple : {false, true}) {
    auto out = call("plugin:pixmora-share|pick_photos", {{"payload", {{"multiple", multiple}}}});
    ASSERT_FALSE(out.is_ok());
    EXPECT_EQ(out.error(), "shareErr.unavailable");
  }
  // Releasing needs no payload key, unlike the other two commands.
  auto released = call("plugin:pixmora-share|release_photos", json::object());
  ASSERT_TRUE(released.is_ok());
  EXPECT_TRUE(released.value().is_null());
}

TEST_F(SharePlugin, AnUnreadablePayloadIsTheArgumentErrorBeforeThePluginRuns) {
  struct Case {
    std::string_view wire;
    json args;
    std::string_view reason;
  };
  // The braces decide the json shape: a single name pair directly under items makes an object,
  // which is the wrong type, while one more pair of braces makes a list holding an object, which
  // then lacks pngBase64.
  const Case cases[] = {
      {"plugin:pixmora-share|share", json::object(), "missing required key payload"},
      {"plugin:pixmora-share|share", {{"payload", "text"}}, "invalid type for `payload`: a string, expected a map"},
      {"plugin:pixmora-share|share", {{"payload", {{"items", {{"name", "a.png"}}}}}}, "invalid type for `items`"},
      {"plugin:pixmora-share|share", {{"payload", {{"items", {{{"name", "a.png"}}}}}}}, "missing field `pngBase64`"},
      {"plugin:pixmora-share|share", {{"payload", {{"filePaths", {1}}}}}, "invalid type for `filePaths`: a number"},
      {"plugin:pixmora-share|share", {{"payload", {{"caption", 3}}}}, "invalid type for `caption`"},
      {"plugin:pixmora-share|pick_photos", {{"payload", json::object()}}, "missing field `multiple`"},
      {"plugin:pixmora-share|pick_photos", {{"payload", {{"multiple", "yes"}}}}, "invalid type for `multiple`: a string, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto out = call(c.wire, c.args);
    ASSERT_FALSE(out.is_ok()) << c.args.dump();
    // The start of the message names the argument and the command and has to match exactly; the
    // reason is only searched for, since more text may surround it.
    EXPECT_TRUE(out.error().starts_with("invalid args `payload` for command `" + std::string(c.wire) + "`")) << out.error();
    EXPECT_NE(out.error().find(c.reason), std::string::npos) << out.error();
  }
  // An empty payload is a share request without anything in it.
  EXPECT_EQ(call("plugin:pixmora-share|share", {{"payload", json::object()}}).error(), "shareErr.unavailable");
}

// Names match in full: a shortened one, one with an extra character and one without the plugin
// prefix all find nothing. Registering also places the plugin's state in the app.
TEST_F(SharePlugin, KnowsOnlyItsThreeCommandsAndKeepsItsState) {
  EXPECT_NE(t.app.try_state<share::PixmoraShare>(), nullptr);
  EXPECT_EQ(registry.find("plugin:pixmora-share|nope"), nullptr);
  EXPECT_EQ(registry.find("plugin:pixmora-share|shar"), nullptr);
  EXPECT_EQ(registry.find("plugin:pixmora-share|share_"), nullptr);
  EXPECT_EQ(registry.find("pixmora-share|share"), nullptr);
}

}  // namespace
