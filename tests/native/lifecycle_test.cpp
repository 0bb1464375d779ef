// Start-up state, page loads and the exit steps, plus the desktop share plugin.
#include <gtest/gtest.h>

#include "app/lifecycle.hpp"
#include "app/plugins.hpp"
#include "clipvane/clipvane.hpp"
#include "harness.hpp"
#include "pixmora-share/src/lib.hpp"
#include "reel_files/reel_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using app::json;
using pixmora::test::AnswerBox;
using pixmora::test::EnvGuard;
using pixmora::test::responder_for;
using pixmora::test::TestApp;
using pixmora::test::write_file;

TEST(Lifecycle, InitialStateIsRegisteredOnce) {
  TestApp t(app::command_table(), /*with_app_state=*/false);
  EXPECT_EQ(t.app.try_state<app::AppState>(), nullptr);
  app::register_initial_state(t.app);
  auto* state = t.app.try_state<app::AppState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(&t.app.state<app::AppState>(), state);
  EXPECT_NE(t.app.try_state<reel_files::ReelFiles>(), nullptr);
  EXPECT_NE(t.app.try_state<clipvane::ClipvaneHandoffs>(), nullptr);

  // A second registration must not replace the queue the page is reading.
  state->pending_open.push_back("/tmp/kept.png");
  app::register_initial_state(t.app);
  EXPECT_EQ(&t.app.state<app::AppState>(), state);
  EXPECT_EQ(state->pending_open, std::vector<std::string>{"/tmp/kept.png"});
}

TEST(Lifecycle, PageLoadsWithoutAnMcpHostChangeNothing) {
  EnvGuard env;
  TestApp t;
  app::handle_opened_urls(t.app, {"file:///tmp/a.png"});
  auto before = t.host.events().size();
  for (auto [label, started] : {std::pair{"other", true}, {"main", false}, {"main", true}, {"", true}})
    app::on_page_load(t.app, label, started);
  EXPECT_EQ(t.host.events().size(), before);
  EXPECT_TRUE(t.host.exit_codes().empty());
  auto pending = t.invoke("take_pending_open");
  ASSERT_TRUE(pending.is_ok());
  EXPECT_EQ(pending.value(), json::array({"/tmp/a.png"}));
}

TEST(Lifecycle, ExitClearsTheAgentBridgeFiles) {
  EnvGuard env;
  const fs::path bridge = env.data() / "se.quarn.pixmora" / "agent-bridge";
  write_file(bridge / "state.json", "{}");
  write_file(bridge / "active-preview.png", "png");
  write_file(bridge / "keep.txt", "other");
  TestApp t;
  app::on_exit(t.app);
  EXPECT_FALSE(fs::exists(bridge / "state.json"));
  EXPECT_FALSE(fs::exists(bridge / "active-preview.png"));
  EXPECT_TRUE(fs::exists(bridge / "keep.txt"));
  EXPECT_TRUE(t.host.exit_codes().empty());

  // Nothing to remove is fine too.
  app::on_exit(t.app);
}

TEST(SharePlugin, IsUnavailableOnTheDesktop) {
  TestApp t;
  app::PluginRegistry registry;
  share::register_plugin(registry, t.app);
  ASSERT_NE(t.app.try_state<share::ShareState>(), nullptr);

  auto call = [&](std::string_view wire) {
    const app::PluginHandler* handler = registry.find(wire);
    EXPECT_NE(handler, nullptr) << wire;
    auto box = std::make_shared<AnswerBox>();
    if (!handler) return box;
    json args = json::object();
    app::Headers headers;
    (*handler)(app::PluginRequest{t.app, args, nullptr, headers}, responder_for(box));
    EXPECT_TRUE(box->wait()) << wire;
    std::lock_guard lock(box->mutex);
    EXPECT_EQ(box->responses, 1) << wire;
    return box;
  };

  for (std::string_view wire : {"plugin:pixmora-share|share", "plugin:pixmora-share|pick_photos"}) {
    auto box = call(wire);
    ASSERT_TRUE(box->first);
    ASSERT_FALSE(box->first->is_ok()) << wire;
    EXPECT_EQ(box->first->error(), "shareErr.unavailable") << wire;
  }

  t.app.state<share::ShareState>().picked = {"a", "b"};
  auto box = call("plugin:pixmora-share|release_photos");
  ASSERT_TRUE(box->first && box->first->is_ok());
  EXPECT_TRUE(t.app.state<share::ShareState>().picked.empty());

  EXPECT_EQ(registry.find("plugin:pixmora-share|nope"), nullptr);
  EXPECT_EQ(registry.find("pixmora-share|share"), nullptr);
}

}  // namespace
