// Start-up state, page loads and the exit steps.
#include <gtest/gtest.h>

#include "app/lifecycle.hpp"
#include "clipvane/clipvane.hpp"
#include "harness.hpp"
#include "reel_files/reel_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using app::json;
using pixmora::test::EnvGuard;
using pixmora::test::TestApp;
using pixmora::test::write_file;

// Drives the lifecycle functions directly on a TestApp and checks what they leave behind:
// registered state, host events, exit codes and files on disk. This first test asks for a TestApp
// without app state, so that registration itself can be seen; the others take the default. Where
// an EnvGuard is used it is built before the TestApp, and so is destroyed after it.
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
  // Counted after the open, so that any event from handle_opened_urls is not blamed on the page
  // loads.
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
  // A neighbour that must survive: exit removes certain files, not the whole folder.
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

}  // namespace
