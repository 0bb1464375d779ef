// The update service against a fake feed and file server on loopback, with a
// key pair and a certificate authority made for the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "app_update/app_update.hpp"
#include "app_update/package.hpp"
#include "harness.hpp"
#include "update_fixtures.hpp"
#include "version_gate/version_gate.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::test;
using app_update::human_error;
using app_update::Settings;
using app_update::UpdateStatus;
using language::Lang;

const std::string kFeed = "/api/app/updates/pixmora-linux/linux/x86_64/1.1.0";
const std::string kPackage = "/downloads/pixmora-1.2.0-linux-x86_64.tar.gz";

const std::string kVerifyText = "signature";
const std::string kNetworkText = "network";
const std::string kOtherText = "other";

class UpdateService : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv("PIXMORA_KESTRO_ORIGIN");
    saved_origin_ = v ? std::optional<std::string>(v) : std::nullopt;
    setenv("PIXMORA_KESTRO_ORIGIN", server.origin().c_str(), 1);
    install_fake_app(installed, "1.1.0");
    settings.public_key = key.public_key_setting();
    settings.installed = installed;
    settings.ca_file = ca.pem_file().string();
    settings.connect_timeout = std::chrono::milliseconds(5000);
    settings.feed_timeout = std::chrono::milliseconds(10000);
    settings.download_timeout = std::chrono::milliseconds(10000);
  }
  void TearDown() override {
    t.reset();
    if (saved_origin_) setenv("PIXMORA_KESTRO_ORIGIN", saved_origin_->c_str(), 1);
    else unsetenv("PIXMORA_KESTRO_ORIGIN");
  }

  TestApp& app() {
    if (!t) {
      t = std::make_unique<TestApp>();
      t->app.manage<UpdateStatus>(settings);
    }
    return *t;
  }
  UpdateStatus& status() { return app().app.state<UpdateStatus>(); }
  void check(bool requested = false) { app_update::run_check(app().app, requested); }

  std::vector<json> states() {
    std::vector<json> out;
    for (const auto& e : app().host.events())
      if (e.name == app_update::kEvent) out.push_back(e.payload);
    return out;
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& s : states()) out.push_back(s["status"]);
    return out;
  }

  // The feed offers `version` at `url`, signed as `sign` says.
  void offer(const std::string& version, const std::vector<std::uint8_t>& package, const SignOptions& sign,
             std::string url = "") {
    if (url.empty()) url = server.origin() + kPackage;
    json manifest = {{"version", version},
                     {"notes", "Release " + version},
                     {"pub_date", "2025-06-01T12:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", url}, {"signature", key.manifest_signature(package, sign)}}}}}};
    server.route(kFeed, {200, manifest.dump(), {{"Content-Type", "application/json"}}});
    server.route(kPackage, {200, std::string(package.begin(), package.end()), {}});
  }

  std::string text_for(const std::string& kind) { return human_error(kind, language::current()); }

  EnvGuard env;
  TestKey key;
  TestCa ca{env.root() / "test-ca.pem"};
  FeedServer server{ca.server_context()};
  fs::path apps = env.root() / "apps";
  fs::path installed = apps / "Pixmora";
  Settings settings;
  std::unique_ptr<TestApp> t;

 private:
  std::optional<std::string> saved_origin_;
};

TEST_F(UpdateService, OverviewBeforeAnyCheckAndTheVersionGate) {
  auto overview = app().invoke("app_update_overview");
  ASSERT_TRUE(overview.is_ok()) << overview.error();
  EXPECT_EQ(overview.value(), json::parse(R"({"version":"1.1.0","last":null,"checkedAt":null})"));
  auto gate = app().invoke("version_gate");
  ASSERT_TRUE(gate.is_ok()) << gate.error();
  EXPECT_EQ(gate.value(), json::parse(R"({"supported":true})"));
  EXPECT_EQ(version_gate::to_json({false, "https://pixmora.example/download"}),
            json::parse(R"({"supported":false,"updateUrl":"https://pixmora.example/download"})"));
}

TEST_F(UpdateService, NothingNewerIsUpToDate) {
  const std::vector<std::pair<const char*, FeedReply>> feeds = {
      {"204", {204, "", {}}},
      {"the same version", {200, R"({"version":"1.1.0","url":"https://x/p","signature":"s"})", {}}},
      {"an older version", {200, R"({"version":"1.0.0","url":"https://x/p","signature":"s"})", {}}},
  };
  for (const auto& [name, reply] : feeds) {
    SCOPED_TRACE(name);
    t.reset();
    server.route(kFeed, reply);
    check();
    EXPECT_EQ(states(), (std::vector<json>{
                            json::parse(R"({"status":"checking","version":null,"notes":null,"error":null,"requested":false})"),
                            json::parse(R"({"status":"up_to_date","version":"1.1.0","notes":null,"error":null,"requested":false})"),
                        }));
    auto overview = app().invoke("app_update_overview").value();
    EXPECT_EQ(overview["last"]["status"], "up_to_date");
    EXPECT_TRUE(overview["checkedAt"].is_number_integer());
  }
  auto asked = server.requests().back();
  EXPECT_EQ(asked.method, "GET");
  EXPECT_EQ(asked.query, "lang=" + std::string(language::code(language::current())));
  EXPECT_EQ(asked.headers["accept"], "application/json");
  EXPECT_EQ(server.count(kPackage), 0);
}

TEST_F(UpdateService, ASignedNewerPackageIsInstalledAndLaterChecksRepeatReady) {
  const auto old_tree = snapshot(installed);
  offer("1.2.0", make_package(app_folder("1.2.0"), Compression::Xz), {true, claims("1.2.0")});
  check();
  EXPECT_EQ(states(), (std::vector<json>{
                          json::parse(R"({"status":"checking","version":null,"notes":null,"error":null,"requested":false})"),
                          json::parse(R"({"status":"downloading","version":"1.2.0","notes":"Release 1.2.0","error":null,"requested":false})"),
                          json::parse(R"({"status":"ready","version":"1.2.0","notes":"Release 1.2.0","error":null,"requested":false})"),
                      }));
  EXPECT_EQ(server.requests().back().headers["accept"], "application/octet-stream");
  EXPECT_EQ(snapshot(installed)["VERSION"], std::to_string(0644) + " file 1.2.0");
  EXPECT_EQ(snapshot(app_update::previous_folder(installed)), old_tree);
  EXPECT_EQ(status().ready_version(), "1.2.0");
  const auto first_check = status().last_check();

  // Later in the same run: one "ready", without asking the feed again.
  const auto asked = server.requests().size();
  check(true);
  auto all = states();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3], json::parse(R"({"status":"ready","version":"1.2.0","notes":null,"error":null,"requested":true})"));
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_GE(*status().last_check(), *first_check);
}

TEST_F(UpdateService, RefusedUpdatesFailAndLeaveTheInstalledFolderAsItWas) {
  TestKey stranger({1, 2, 3, 4, 5, 6, 7, 8});
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> sequence;
    std::string kind;
  };
  const auto good = make_package(app_folder("1.2.0"));
  const std::vector<std::string> after_download = {"checking", "downloading", "failed"};
  const std::vector<std::string> at_the_feed = {"checking", "failed"};
  const std::vector<Case> cases = {
      {"bad signature", [&] {
         offer("1.2.0", good, {false, claims("1.2.0")});
         server.route(kPackage, {200, "tampered bytes", {}});
       }, after_download, kVerifyText},
      {"wrong key id", [&] { offer("1.2.0", good, {false, claims("1.2.0"), stranger.id()}); }, after_download,
       kVerifyText},
      {"trusted comment changed", [&] { offer("1.2.0", good, {false, claims("1.2.0"), {}, true}); }, after_download,
       kVerifyText},
      {"an older signed build offered as newer", [&] {
         auto old = make_package(app_folder("1.0.5"));
         offer("1.2.0", old, {false, claims("1.0.5")});
       }, after_download, kVerifyText},
      {"another product", [&] { offer("1.2.0", good, {false, claims("1.2.0", "pixmora-mac")}); }, after_download,
       kVerifyText},
      {"another target", [&] { offer("1.2.0", good, {false, claims("1.2.0", "pixmora-linux", "darwin")}); },
       after_download, kVerifyText},
      {"another arch", [&] { offer("1.2.0", good, {false, claims("1.2.0", "pixmora-linux", "linux", "aarch64")}); },
       after_download, kVerifyText},
      {"an http download", [&] {
         offer("1.2.0", good, {false, claims("1.2.0")}, "http://127.0.0.1:" + std::to_string(server.port()) + kPackage);
       }, after_download, kOtherText},
      {"a hostile package, validly signed", [&] {
         auto entries = app_folder("1.2.0");
         entries.push_back({TarEntry::Symlink, "lib/out", "../../../etc"});
         offer("1.2.0", make_package(entries), {false, claims("1.2.0")});
       }, after_download, kOtherText},
      {"download missing", [&] {
         offer("1.2.0", good, {false, claims("1.2.0")});
         server.route(kPackage, {404, "gone", {}});
       }, after_download, kOtherText},
      {"feed error", [&] { server.route(kFeed, {500, "oops", {}}); }, at_the_feed, kOtherText},
      {"feed not JSON", [&] { server.route(kFeed, {200, "<html>", {}}); }, at_the_feed, kOtherText},
      {"feed redirecting to another host", [&] {
         server.route(kFeed, {302, "", {{"Location", "https://localhost:1/elsewhere"}}});
       }, at_the_feed, kOtherText},
  };
  const auto before = snapshot(apps);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.reset();
    c.arrange();
    const int downloads = server.count(kPackage);
    check(true);
    EXPECT_EQ(statuses(), c.sequence);
    auto last = states().back();
    EXPECT_EQ(last["error"], text_for(c.kind));
    EXPECT_EQ(last["requested"], true);
    EXPECT_EQ(snapshot(apps), before);
    EXPECT_EQ(status().ready_version(), std::nullopt);
    EXPECT_FALSE(status().busy());
    if (std::string(c.name) == "an http download") {
      EXPECT_EQ(server.count(kPackage), downloads);
    }
  }
}

// Regression: the running program's folder was replaced whatever it was.
TEST_F(UpdateService, AFolderThatIsNotPixmorasReportsUpdatesUnavailableWithoutAsking) {
  fs::remove(installed / ".pixmora-folder");
  offer("1.2.0", make_package(app_folder("1.2.0")), {});
  const auto before = snapshot(apps);
  check(true);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"checking", "failed"}));
  EXPECT_EQ(states().back()["error"], human_error(std::string(app_update::kNotPixmorasFolder), language::current()));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(snapshot(apps), before);
  EXPECT_EQ(human_error("this copy is not installed from a Pixmora package: /x", Lang::En),
            "This copy of Pixmora can't update itself because it isn't installed from a Pixmora package. Update it "
            "the way you installed it.");
}

// Regression: a failure's address went to standard error with its user info and query.
TEST_F(UpdateService, AFailureIsLoggedWithoutUserInfoOrQuery) {
  offer("1.2.0", make_package(app_folder("1.2.0")), {}, "http://anna:hunter2@127.0.0.1:1/pkg.tar.gz?sig=s3cr3t");
  ::testing::internal::CaptureStderr();
  check(true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(statuses().back(), "failed");
  EXPECT_NE(log.find("update check failed"), std::string::npos) << log;
  for (const char* leak : {"anna", "hunter2", "s3cr3t", "sig="}) EXPECT_EQ(log.find(leak), std::string::npos) << log;
}

TEST_F(UpdateService, AStalledFeedTimesOutAndTheNextCheckStillRuns) {
  settings.feed_timeout = std::chrono::milliseconds(1500);
  server.route(kFeed, {200, "", {}, true});
  check();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"checking", "failed"}));
  EXPECT_EQ(states().back()["error"], text_for(kNetworkText));
  server.release();

  server.route(kFeed, {204, "", {}});
  check();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"checking", "failed", "checking", "up_to_date"}));
}

TEST_F(UpdateService, ACheckWhileAnotherRunsIsDropped) {
  server.route(kFeed, {200, "", {}, true});
  std::thread background([&] { check(false); });
  ASSERT_TRUE(server.wait_for_requests(kFeed, 1));
  check(true);  // returns at once, sending nothing
  EXPECT_EQ(statuses(), (std::vector<std::string>{"checking"}));

  server.release();  // the held request closes without an answer
  background.join();
  auto all = states();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["status"], "failed");
  for (const auto& s : all) EXPECT_EQ(s["requested"], false);
  EXPECT_EQ(server.count(kFeed), 1);
}

TEST_F(UpdateService, TheCheckCommandAnswersAtOnceAndTheStatesFollow) {
  server.route(kFeed, {204, "", {}});
  auto answer = app().invoke("app_update_check");
  ASSERT_TRUE(answer.is_ok()) << answer.error();
  EXPECT_EQ(answer.value(), nullptr);
  app().runtime.shutdown();  // waits for the check on the pool
  EXPECT_EQ(statuses(), (std::vector<std::string>{"checking", "up_to_date"}));
  for (const auto& s : states()) EXPECT_EQ(s["requested"], true);
}

TEST_F(UpdateService, BackgroundChecksStartAfterTheFirstDelayAndRepeat) {
  server.route(kFeed, {204, "", {}});
  settings.first_check = std::chrono::milliseconds(0);
  settings.interval = std::chrono::milliseconds(20);
  auto local = std::make_unique<TestApp>();
  app_update::start(local->app, settings);
  // Bounded wait for two finished background checks.
  auto finished = [&] {
    int n = 0;
    for (const auto& e : local->host.events()) n += e.payload["status"] == "up_to_date";
    return n;
  };
  for (int i = 0; i < 1000 && finished() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(finished(), 2);
  for (const auto& e : local->host.events()) EXPECT_EQ(e.payload["requested"], false);
  // Going away stops the loop, also in the middle of a check.
  local.reset();
  const int asked = server.count(kFeed);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.count(kFeed), asked);
}

TEST(UpdateTexts, HumanErrorsFollowTheWordsOfTheFailure) {
  struct Case {
    const char* failure;
    const char* sv;
    const char* en;
  };
  const char* verify_sv = "Uppdateringen kunde inte verifieras och installerades inte.";
  const char* verify_en = "The update could not be verified and was not installed.";
  const char* net_sv = "Uppdateringen kunde inte hämtas. Kontrollera internetanslutningen.";
  const char* net_en = "The update could not be downloaded. Check your internet connection.";
  const char* other_sv = "Uppdateringen kunde inte slutföras.";
  const char* other_en = "The update could not be completed.";
  const std::vector<Case> cases = {
      {"the update Signature does not verify", verify_sv, verify_en},
      {"could not VERIFY the network answer", verify_sv, verify_en},  // the first test that matches decides
      {"network error: Timeout was reached", net_sv, net_en},
      {"Operation timed out", net_sv, net_en},
      {"DNS lookup failed", net_sv, net_en},
      {"Could not connect to server", net_sv, net_en},
      {"the update feed answered status 500", other_sv, other_en},
      {"", other_sv, other_en},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(human_error(c.failure, Lang::Sv), c.sv) << c.failure;
    EXPECT_EQ(human_error(c.failure, Lang::En), c.en) << c.failure;
  }
}

TEST(UpdateTexts, TheEndpointCarriesTheUiLanguage) {
  EXPECT_EQ(app_update::endpoint_url("https://kestro.example", Lang::Sv),
            "https://kestro.example/api/app/updates/pixmora-linux/{{target}}/{{arch}}/{{current_version}}?lang=sv");
  EXPECT_TRUE(app_update::endpoint_url("https://kestro.example", Lang::En).ends_with("?lang=en"));
}

}  // namespace
