// Host control: settings, the token in the keyring, start and stop with the
// connection file, the busy-port retry, the status and the page's commands;
// and the private files the host writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "harness.hpp"
#include "mcp_host/mcp_host.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "mcp_test_support.hpp"
#include "platform/memory_keyring.hpp"

namespace pixmora::test {
namespace {

using namespace mcp_host;
using namespace std::chrono_literals;

// Drives the MCP host through the page's commands and compares three things with each other: the
// returned status, the emitted status events and the files on disk. Most host tests share a
// fixture with an in-memory keyring and an application that manages the host; it stops the host
// and waits for its connections before its members are destroyed. Two tests build their own host,
// because they need a port that is already taken or a keyring read that blocks. The other tests
// call the settings, token, private file and path functions directly.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The mask drops the file type bits, so the result compares directly with octal values such as
// 0600. The struct starts zeroed, so a stat that fails without filling it gives 0, which matches
// none of the expected modes.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Text that does not parse, is not an object, repeats a key or holds a wrong type reads as both
// settings off. An unknown key such as "other" does not spoil the file, and a missing key leaves
// just its own setting off.
TEST(McpSettings, ReadingTheSettingsFile) {
  EnvGuard env;
  fs::path dir = env.root() / "mcp";
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    bool enabled, allow;
  };
  const std::vector<Case> cases = {
      {"no file: off, chat publishing not allowed", std::nullopt, false, false},
      {"enabled only", R"({"enabled": true})", true, false},
      {"both", R"({"enabled": true, "allowChatApprovedPublish": true, "other": [1]})", true, true},
      {"allow only", R"({"allowChatApprovedPublish": true})", false, true},
      {"repeated key", R"({"enabled": true, "enabled": true})", false, false},
      {"not an object", "[true]", false, false},
      {"not JSON", "enabled=true", false, false},
      {"blank", "  \n", false, false},
      {"a string value", R"({"enabled": "yes"})", false, false},
  };
  for (const auto& c : cases) {
    // The folder goes before each case, so a case without text finds no file wherever it stands in
    // the table. write_file therefore has to create the folder again.
    fs::remove_all(dir);
    if (c.text) write_file(dir / "settings.json", *c.text);
    auto s = read_settings(dir);
    EXPECT_EQ(s.enabled, c.enabled) << c.name;
    EXPECT_EQ(s.allow_chat_approved_publish, c.allow) << c.name;
  }
  fs::remove_all(dir);
  // Unlike the missing file in the table, this path exists, so a check for existence alone would
  // not catch it.
  fs::create_directories(dir / "settings.json");  // unreadable as a file
  auto s = read_settings(dir);
  EXPECT_FALSE(s.enabled || s.allow_chat_approved_publish);
  // The exact text fixes the key order, the two-space indent and the lack of a final newline. The
  // fixture tests expect the same form on disk.
  EXPECT_EQ(settings_text({true, false}), "{\n  \"enabled\": true,\n  \"allowChatApprovedPublish\": false\n}");
}

// The limit is 32 bytes: a stored value of 31 is replaced, one of 32 comes back unchanged. A
// replacement is also written to the keyring, so the next load finds the same token.
TEST(McpToken, TheKeyringValueIsKeptOnlyWhenItIsLongEnough) {
  platform::MemoryKeyring keyring;
  const std::string service = "se.quarn.pixmora";
  keyring.put(service, kTokenAccount, std::string(31, 'x'));
  auto replaced = load_or_create_token(keyring);
  EXPECT_EQ(replaced.size(), 43u);
  EXPECT_EQ(keyring.get(service, kTokenAccount), replaced);
  keyring.put(service, kTokenAccount, std::string(32, 'y'));
  EXPECT_EQ(load_or_create_token(keyring), std::string(32, 'y'));
  // At 41 bytes the value passes the length rule, so only the byte 0xff can be the reason for
  // replacing it.
  keyring.put(service, kTokenAccount, std::string(40, 'z') + "\xff");
  EXPECT_EQ(load_or_create_token(keyring).size(), 43u) << "not UTF-8";
  // With both directions failing, the token can be neither read from the keyring nor stored there,
  // so it has to be a fresh one handed straight to the caller.
  keyring.fail_writes = true;
  keyring.fail_reads = true;
  EXPECT_EQ(load_or_create_token(keyring).size(), 43u) << "a failed write still gives a token for this run";
}

// Members are destroyed in reverse order of declaration: the application with its managed host
// goes before the keyring that the host reads and writes, and env goes last. Keep that order when
// adding members.
struct HostFixture : ::testing::Test {
  EnvGuard env;
  platform::MemoryKeyring keyring;
  TestApp t;
  // Borrowed: the application owns the host through manage. The pointer is set at the end of
  // SetUp.
  McpHost* host = nullptr;
  // Used as the executable's folder. It starts empty, so no helper is found until a test puts one
  // there.
  fs::path no_helper_dir;

  void SetUp() override {
    no_helper_dir = env.root() / "bin";
    fs::create_directories(no_helper_dir);
    // Set before the host exists, so a helper lookup goes to the empty folder and not to wherever
    // the test binary lies.
    override_executable_path(no_helper_dir / "pixmora");
    McpHost::Options options;
    // Port 0 lets the system choose a free port, so tests must read the real number from the
    // status.
    options.port = 0;
    options.retry_delay = 100ms;
    options.limits.grace = 300ms;
    host = &t.app.manage<McpHost>(t.app, keyring, options);
  }
  // Connections can outlast the call to stop, so the wait comes before the members they use are
  // destroyed. The path override is lifted last, so it does not reach into later tests.
  void TearDown() override {
    host->stop(true);
    EXPECT_TRUE(host->wait_connections_closed(5s));
    override_executable_path(std::nullopt);
  }

  fs::path mcp_dir() const { return env.data() / "se.quarn.pixmora" / "mcp"; }
  // A refused command is recorded as a failure with its error text and gives a null json, so the
  // test runs on. A fatal ASSERT is not possible here, since gtest allows it only in functions
  // returning void.
  json ok(std::string_view name, json args = json::object()) {
    auto out = t.invoke(name, args);
    EXPECT_TRUE(out.is_ok()) << name << ": " << (out.is_ok() ? "" : out.error());
    return out.is_ok() ? out.value() : json();
  }
  // Filters the recorded events anew at each call, so back() is the latest status at that moment
  // and two sizes taken around a command show whether it emitted one.
  std::vector<json> statuses() {
    std::vector<json> list;
    for (auto& e : t.host.events())
      if (e.name == "mcp://status") list.push_back(e.payload);
    return list;
  }
};

TEST_F(HostFixture, TurningOnListensAndWritesTheConnectionFile) {
  auto off = ok("mcp_host_status");
  EXPECT_EQ(off["state"], "off");
  EXPECT_EQ(off["enabled"], false);
  EXPECT_EQ(off["allowChatApprovedPublish"], false);
  EXPECT_EQ(off["supported"], true);
  EXPECT_EQ(off["transport"], "http");
  EXPECT_EQ(off["canInstall"], false);
  // In the status a missing helper or message means a missing key, whereas mcp_connection_info
  // further down reports the missing helper as null.
  EXPECT_FALSE(off.contains("helperPath"));
  EXPECT_FALSE(off.contains("message"));

  auto on = ok("mcp_host_set_enabled", {{"enabled", true}});
  ASSERT_EQ(on["state"], "listening");
  std::uint16_t port = on["port"];
  EXPECT_NE(port, 0);
  EXPECT_EQ(on["endpoint"], "http://127.0.0.1:" + std::to_string(port) + "/mcp");
  auto events = statuses();
  // The test pins just the first and the last state and leaves room for others between them. The
  // size check also guards the index below.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0]["state"], "starting");
  EXPECT_EQ(events.back()["state"], "listening");

  EXPECT_EQ(read_all(mcp_dir() / "settings.json"),
            "{\n  \"enabled\": true,\n  \"allowChatApprovedPublish\": false\n}");
  auto file = mcp_shared::ConnectionFile::parse(read_all(mcp_dir() / "connection.json"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->port, port);
  EXPECT_EQ(file->bundle_id, "se.quarn.pixmora");
  EXPECT_EQ(file->token, keyring.get("se.quarn.pixmora", kTokenAccount));
  EXPECT_FALSE(file->app_path);
  EXPECT_EQ(mode_of(mcp_dir() / "connection.json"), 0600u);
  EXPECT_EQ(mode_of(mcp_dir()), 0700u);
  // The parsed struct shows that there is no path, but not whether the key was written, so the raw
  // JSON is checked as well.
  auto keys = json::parse(read_all(mcp_dir() / "connection.json"));
  EXPECT_FALSE(keys.contains("appPath"));

  // The server answers with that token.
  TestClient client(port);
  auto a = client.request("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", bearer(file->token));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);

  // On again changes nothing.
  auto again = ok("mcp_host_set_enabled", {{"enabled", true}});
  EXPECT_EQ(again["state"], "listening");
  // The port was chosen by the system, so an unchanged number points to the first listener still
  // being in use rather than a second bind.
  EXPECT_EQ(again["port"], port);

  auto info = ok("mcp_connection_info");
  EXPECT_EQ(info, json({{"endpoint", on["endpoint"]}, {"transport", "http"}, {"token", file->token}, {"helperPath", nullptr}}));

  // Off: stopped, the connection file goes; quitting would keep it.
  auto stopped = ok("mcp_host_set_enabled", {{"enabled", false}});
  EXPECT_EQ(stopped["state"], "off");
  EXPECT_FALSE(fs::exists(mcp_dir() / "connection.json"));
  EXPECT_EQ(statuses().back()["state"], "off");
  // A refused connection shows that the listener itself is closed, not just that the status says
  // off.
  TestClient refused(port);
  EXPECT_FALSE(refused.connected);
}

// State and setting part ways here: stop(true) leaves the state off but keeps the enabled setting
// and the file, whereas the command with false changes all three.
TEST_F(HostFixture, QuittingKeepsTheConnectionFile) {
  ok("mcp_host_set_enabled", {{"enabled", true}});
  host->stop(true);
  EXPECT_TRUE(fs::exists(mcp_dir() / "connection.json"));
  EXPECT_EQ(ok("mcp_host_status")["state"], "off");
  EXPECT_EQ(ok("mcp_host_status")["enabled"], true) << "stop leaves the setting alone";
}

TEST_F(HostFixture, RotatingTheTokenRewritesTheFileOnlyWhileListening) {
  // A token is available although the host has not been turned on.
  auto first = ok("mcp_connection_info")["token"].get<std::string>();
  EXPECT_EQ(first.size(), 43u);
  ok("mcp_rotate_token");
  auto second = ok("mcp_connection_info")["token"].get<std::string>();
  EXPECT_NE(first, second);
  EXPECT_EQ(keyring.get("se.quarn.pixmora", kTokenAccount), second);
  EXPECT_FALSE(fs::exists(mcp_dir() / "connection.json")) << "rotation while off leaves no file";

  ok("mcp_host_set_enabled", {{"enabled", true}});
  // Hands the core an initialize message directly, without HTTP, so that there is a session for
  // the rotation to end.
  host->core().handle_message({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}}, std::nullopt);
  ASSERT_EQ(host->core().session_count(), 1u);
  ok("mcp_rotate_token");
  EXPECT_EQ(host->core().session_count(), 0u);
  auto file = mcp_shared::ConnectionFile::parse(read_all(mcp_dir() / "connection.json"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->token, host->core().token());
  // File and core would also agree if both had kept the old token; comparing with the earlier one
  // rules that out.
  EXPECT_NE(file->token, second);
}

TEST_F(HostFixture, ChatPublishingAndToolRegistration) {
  auto allowed = ok("mcp_set_allow_chat_publish", {{"allowed", true}});
  EXPECT_EQ(allowed["allowChatApprovedPublish"], true);
  EXPECT_EQ(statuses().back()["allowChatApprovedPublish"], true);
  EXPECT_EQ(read_all(mcp_dir() / "settings.json"), "{\n  \"enabled\": false,\n  \"allowChatApprovedPublish\": true\n}");

  // Counted here because the command above has already emitted a status.
  auto before = statuses().size();
  auto bad = t.invoke("mcp_register_tools", json{{"tools", json::array({{{"name", "x y"}}})}});
  ASSERT_FALSE(bad.is_ok());
  EXPECT_TRUE(bad.error().starts_with("tool name \"x y\""));
  EXPECT_EQ(statuses().size(), before) << "a refused registration emits nothing";

  EXPECT_EQ(ok("mcp_register_tools", {{"tools", json::array({echo_tool()})}, {"instructions", "Hi"}}), 1);
  EXPECT_EQ(statuses().back()["toolsRegistered"], 1);
  EXPECT_EQ(statuses().back()["runtimeReady"], true);
  // No call waits under this id. The command still succeeds and says so with false, since ok would
  // record an error as a failure.
  EXPECT_EQ(ok("mcp_call_result", {{"callId", "call-1-abcdefabcdef"}, {"result", json::object()}}), false);
}

TEST_F(HostFixture, AFailedSettingsWriteChangesNothing) {
  // The data folder lies below a regular file, so nothing can be created there.
  write_file(env.root() / "blocked", "x");
  // The host was built before this change, so the failure also shows that the data folder is
  // looked up when settings are saved.
  setenv("XDG_DATA_HOME", (env.root() / "blocked" / "data").c_str(), 1);
  auto out = t.invoke("mcp_host_set_enabled", json{{"enabled", true}});
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "mcpErr.storage");
  // The status keeps the old value after the failed write, so what the page sees does not run
  // ahead of what is stored.
  EXPECT_EQ(ok("mcp_host_status")["enabled"], false);
  auto publish = t.invoke("mcp_set_allow_chat_publish", json{{"allowed", true}});
  EXPECT_EQ(publish.error(), "mcpErr.storage");
  EXPECT_EQ(ok("mcp_host_status")["allowChatApprovedPublish"], false);
}

TEST_F(HostFixture, TheHelperBesideTheExecutableIsOffered) {
  // Written after SetUp created the host, so the lookup has to happen when the status is asked for
  // and not once at construction.
  write_file(no_helper_dir / "pixmora-helper", "#!/bin/sh\n");
  auto s = ok("mcp_host_status");
  EXPECT_EQ(s["canInstall"], true);
  EXPECT_EQ(s["helperPath"], (no_helper_dir / "pixmora-helper").string());
  EXPECT_EQ(ok("mcp_connection_info")["helperPath"], (no_helper_dir / "pixmora-helper").string());
}

// A listener held by the test occupies the port given to the host. A busy port is no command
// failure: the command succeeds with the state portInUse, and the host tries again at intervals of
// 100 ms.
TEST(McpHostPort, ABusyPortIsRetriedUntilItFrees) {
  EnvGuard env;
  platform::MemoryKeyring keyring;
  TestApp t;
  auto blocker = http::bind(0);
  ASSERT_TRUE(blocker.listener);
  McpHost::Options options;
  options.port = blocker.listener->port();
  options.retry_delay = 100ms;
  auto& host = t.app.manage<McpHost>(t.app, keyring, options);
  auto out = t.invoke("mcp_host_set_enabled", json{{"enabled", true}});
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(out.value()["state"], "portInUse");
  EXPECT_FALSE(out.value().contains("message"));
  // Still busy after a few retries.
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(host.status().state, ServerState::PortInUse);

  // Destroying the listener closes its socket and frees the port for the next retry.
  blocker.listener.reset();
  fs::path file = env.data() / "se.quarn.pixmora" / "mcp" / "connection.json";
  bool listening = false;
  // Polls for up to 100 times 50 ms, about 5 s. State and file are awaited together, because the
  // retry runs apart from this thread and the two need not appear at the same moment.
  for (int i = 0; i < 100 && !listening; ++i) {
    std::this_thread::sleep_for(50ms);
    listening = host.status().state == ServerState::Listening && fs::exists(file);
  }
  EXPECT_TRUE(listening) << "listening, with the connection file written";
  bool saw_busy = false;
  for (auto& e : t.host.events()) saw_busy |= e.name == "mcp://status" && e.payload["state"] == "portInUse";
  EXPECT_TRUE(saw_busy);
  host.stop(true);
}

// A keyring whose first read waits until the test lets it go.
class GatedKeyring final : public platform::Keyring {
 public:
  // Reports that it was reached, then waits for the test. released stays true once set, so later
  // reads pass straight through, and the 10 s limit keeps a test that ends early from blocking the
  // host's thread for good.
  platform::KeyringRead read(std::string_view, std::string_view) override {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, 10s, [&] { return released; });
    return {};
  }
  bool write(std::string_view, std::string_view, std::string_view) override { return true; }
  bool remove(std::string_view, std::string_view) override { return true; }
  bool exists(std::string_view, std::string_view) override { return false; }
  std::mutex mutex;
  std::condition_variable cv;
  // Both flags are guarded by mutex and announced through cv: the reading thread sets entered, the
  // test sets released.
  bool entered = false, released = false;
};

// Two commands overlap: the first hangs in the keyring read while the second turns the host off.
// The off command must finish without waiting for the start, and the start must notice the change
// once its token arrives instead of going on to listen.
TEST(McpHostStart, TurningOffWhileStartWaitsForTheTokenEndsOff) {
  EnvGuard env;
  GatedKeyring keyring;
  TestApp t;
  McpHost::Options options;
  options.port = 0;
  auto& host = t.app.manage<McpHost>(t.app, keyring, options);
  auto box = std::make_shared<AnswerBox>();
  // Dispatched rather than invoked, because invoke waits for the answer, and this one cannot come
  // before the gate opens.
  t.dispatcher.dispatch(t.app, {"mcp_host_set_enabled", json{{"enabled", true}}, {}, responder_for(box)});
  {
    // Waiting until the read has begun fixes the order. Without it the off command could run
    // first, and the start would rightly end up listening.
    std::unique_lock lock(keyring.mutex);
    ASSERT_TRUE(keyring.cv.wait_for(lock, 10s, [&] { return keyring.entered; }));
  }
  EXPECT_EQ(t.invoke("mcp_host_set_enabled", json{{"enabled", false}}).value()["state"], "off");
  {
    // Setting the flag under the mutex keeps the change from slipping in between the reader's
    // check and its wait, where the notification would be lost.
    std::lock_guard lock(keyring.mutex);
    keyring.released = true;
  }
  keyring.cv.notify_all();
  ASSERT_TRUE(box->wait());
  EXPECT_EQ(box->first->value()["state"], "off");
  EXPECT_EQ(host.status().state, ServerState::Off);
  EXPECT_TRUE(host.wait_connections_closed(1s));
}

TEST(PrivateFiles, WrittenPrivatelyAndReplacedWhole) {
  EnvGuard env;
  fs::path target = env.root() / "a" / "b" / "secret.json";
  // The result tests true on failure, so ASSERT_FALSE means that the file was written.
  ASSERT_FALSE(mcp_shared::write_private_file(target, "one"));
  EXPECT_EQ(read_all(target), "one");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(target.parent_path()), 0700u);
  // Both folders were created by the call, and the outer one must be as narrow as the inner.
  EXPECT_EQ(mode_of(target.parent_path().parent_path()), 0700u);
  fs::permissions(target.parent_path(), fs::perms::all);
  ASSERT_FALSE(mcp_shared::write_private_file(target, "two"));
  EXPECT_EQ(read_all(target), "two");
  EXPECT_EQ(mode_of(target.parent_path()), 0700u) << "an existing folder is narrowed again";
  // Counts names other than the target, such as a temporary file left behind by the replacing
  // write.
  int leftovers = 0;
  for (auto& e : fs::directory_iterator(target.parent_path())) leftovers += e.path().filename() != "secret.json";
  EXPECT_EQ(leftovers, 0);
  write_file(env.root() / "file", "x");
  // A regular file where the parent folder should be makes the write fail, and so does a path that
  // has no parent folder at all.
  EXPECT_TRUE(mcp_shared::write_private_file(env.root() / "file" / "x.json", "y"));
  EXPECT_TRUE(mcp_shared::write_private_file("relative-without-parent", "y"));
}

TEST(ConnectionFileFormat, KeysInOrderAndTheBundlePath) {
  auto f = mcp_shared::ConnectionFile::make(47322, "tok", std::nullopt, 12);
  // Without an application path the key is left out entirely. Once set, it stands between bundleId
  // and updatedAt; the comma at the end of the text searched for below shows that it is not the
  // last key.
  EXPECT_EQ(f.serialize(),
            "{\n  \"version\": 1,\n  \"endpoint\": \"http://127.0.0.1:47322/mcp\",\n  \"port\": 47322,\n"
            "  \"token\": \"tok\",\n  \"bundleId\": \"se.quarn.pixmora\",\n  \"updatedAt\": 12\n}");
  f.app_path = "/Applications/Pixmora.app";
  EXPECT_NE(f.serialize().find("\"bundleId\": \"se.quarn.pixmora\",\n  \"appPath\": \"/Applications/Pixmora.app\",\n"),
            std::string::npos);
  EXPECT_EQ(mcp_shared::app_bundle_of("/Applications/Pixmora.app/Contents/MacOS/pixmora"), "/Applications/Pixmora.app");
  EXPECT_FALSE(mcp_shared::app_bundle_of("/usr/bin/pixmora"));
}

// A folder named AppTranslocation gives 0 wherever it stands, even below a home folder. The path
// under /Volumes gives the same 2 as /usr/bin, so lying on a volume is not enough to change the
// result.
TEST(TemporaryLocation, TranslocatedAndNormalPaths) {
  EXPECT_EQ(mcp_shared::temporary_location("/private/var/AppTranslocation/X/d/Pixmora.app/Contents/MacOS/p"), 0);
  EXPECT_EQ(mcp_shared::temporary_location("/home/u/AppTranslocation/pixmora"), 0);
  EXPECT_EQ(mcp_shared::temporary_location("/Volumes/Writable/Pixmora.app"), 2);
  EXPECT_EQ(mcp_shared::temporary_location("/usr/bin/pixmora"), 2);
}

TEST(RealHome, TheUserDatabaseComesFirst) {
  EnvGuard env;
  auto home = mcp_shared::real_home();
  ASSERT_TRUE(home);
  // HOME points into the test's own folder here, so a different path must have come from another
  // source.
  EXPECT_NE(*home, env.home()) << "HOME is only the fallback";
}

}  // namespace
}  // namespace pixmora::test
