// AI client setup: the order-preserving editor against golden files, the
// guarded helper runs, and the real helper program: its client set-up and
// its relay, which sends the token only to a listener that proves it is Pixmora.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "config_edit/config_edit.hpp"
#include "harness.hpp"
#include "mcp_host/clients.hpp"
#include "mcp_host/http/server.hpp"
#include "mcp_host/mcp_host.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "mcp_test_support.hpp"

namespace pixmora::test {
namespace {

using namespace mcp_host;
using namespace std::chrono_literals;
namespace ce = mcp_host::config_edit;

// Covers client set-up at three depths. The ConfigEdit tests pass text or files straight to the
// editors, FakeHelper puts a shell script where the app looks for its helper, and RealHelper runs
// the built program. Both fixtures steer run_helper by overriding the executable path, which is
// shared state and is reset after each test. The relay tests first write a connection file with a
// port and a token, then feed JSON lines to the helper's standard input and look at both ends of
// the exchange.
const fs::path kGolden = fs::path(__FILE__).parent_path() / "mcp_config_golden";
// One element for each part of the dotted name, so this stands for the table
// [mcp_servers.pixmora].
const std::vector<std::string> kCodexTable = {"mcp_servers", "pixmora"};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// and not as an exception.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Compares with a golden file; PIXMORA_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& actual) {
  fs::path file = kGolden / name;
  // Only the presence of the variable counts, so even 0 turns rewriting on. Such a run returns
  // early and compares nothing.
  if (std::getenv("PIXMORA_UPDATE_GOLDEN")) {
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, read_all(file)) << name;
}

const json kEntry = {{"args", json::array({"mcp"})}, {"command", "/opt/pixmora/pixmora-helper"}};

TEST(ConfigEdit, AnEmptyFileGetsExactlyTheNewEntry) {
  const std::string expected =
      "{\n  \"mcpServers\": {\n    \"pixmora\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
      "      \"command\": \"/opt/pixmora/pixmora-helper\"\n    }\n  }\n}\n";
  // No file at all, an empty file and one with only white space are treated alike: each gives a
  // fresh object with the section made on demand.
  for (std::optional<std::string_view> text : {std::optional<std::string_view>{}, std::optional<std::string_view>(""),
                                               std::optional<std::string_view>(" \n")}) {
    auto r = claude_desktop_config(text, "/opt/pixmora/pixmora-helper");
    ASSERT_TRUE(r.text);
    EXPECT_EQ(*r.text, expected);
  }
}

TEST(ConfigEdit, OtherEntriesKeepTheirOrderAndText) {
  std::string input = read_all(kGolden / "claude_existing.input.json");
  auto r = ce::json_upsert(input, "mcpServers", "pixmora", kEntry, "claude_desktop_config.json");
  ASSERT_TRUE(r.ok()) << r.error;
  expect_golden("claude_existing.upsert.json", *r.value);
  // Still a real check while golden files are being rewritten, when expect_golden compares
  // nothing.
  EXPECT_TRUE(json::accept(*r.value));

  // The calls form a chain: this removal works on the upsert's output, and the next one on the
  // text this one returns.
  auto removed = ce::json_remove(*r.value, "mcpServers", "pixmora", "x");
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed.value->removed);
  expect_golden("claude_existing.remove.json", removed.value->text);
  auto again = ce::json_remove(removed.value->text, "mcpServers", "pixmora", "x");
  // Removing an absent entry is a success with removed set to false, so a caller can tell that
  // there is nothing to write.
  EXPECT_FALSE(again.value->removed);
  EXPECT_EQ(again.value->text, removed.value->text) << "nothing to remove leaves the text as it is";

  auto entry = ce::json_entry(*r.value, "mcpServers", "pixmora");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, kEntry);
}

TEST(ConfigEdit, WhatIsNotAnObjectIsLeftAlone) {
  struct Case {
    std::string text, error;
  };
  // In order: valid JSON with the wrong root type, a trailing comma that strict JSON forbids, and
  // a section that exists with the wrong type. The first two errors name the file alone, the third
  // also names the section.
  const std::vector<Case> cases = {
      {"[1, 2]", "claude_desktop_config.json is not a valid JSON object; fix or remove it first"},
      {"{\"a\": 1,}", "claude_desktop_config.json is not a valid JSON object; fix or remove it first"},
      {"{\"mcpServers\": []}",
       "claude_desktop_config.json \u2192 mcpServers is not a valid JSON object; fix or remove it first"},
  };
  for (const auto& c : cases) {
    auto r = claude_desktop_config(c.text, "/h");
    EXPECT_FALSE(r.text) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
  // An empty object is two braces with no line break or indent between them.
  EXPECT_EQ(ce::write_object({}, 4), "{}");
}

TEST(ConfigEdit, CodexTablesAreReplacedWhereTheyStood) {
  std::string input = read_all(kGolden / "codex_existing.input.toml");
  std::string lines =
      "[mcp_servers.pixmora]\ncommand = \"/opt/pixmora/pixmora-helper\"\nargs = [\"mcp\"]\n"
      "startup_timeout_sec = 30\ntool_timeout_sec = 200\n";
  auto r = ce::toml_upsert(input, kCodexTable, lines);
  ASSERT_TRUE(r.ok()) << r.error;
  expect_golden("codex_existing.upsert.toml", *r.value);
  auto entry = ce::toml_entry(*r.value, kCodexTable, "command");
  EXPECT_TRUE(entry.present);
  EXPECT_EQ(entry.command, "/opt/pixmora/pixmora-helper");

  auto removed = ce::toml_remove(*r.value, kCodexTable);
  ASSERT_TRUE(removed.ok());
  expect_golden("codex_existing.remove.toml", removed.value->text);
  EXPECT_FALSE(ce::toml_entry(removed.value->text, kCodexTable, "command").present);

  auto fresh = ce::toml_upsert("", kCodexTable, lines);
  // With no text before it the table is the whole result, so no blank separator line may be put in
  // front.
  EXPECT_EQ(*fresh.value, lines);
  // A form this editor cannot change in place is refused, not rewritten.
  EXPECT_FALSE(ce::toml_upsert("[mcp_servers]\npixmora = { command = \"x\" }\n", kCodexTable, lines).ok());
  // Both forms define mcp_servers.pixmora without a header line of its own, so there is no block
  // of lines to swap. Adding a [mcp_servers.pixmora] header beside them would define the table
  // twice, which TOML forbids.
  EXPECT_FALSE(ce::toml_upsert("mcp_servers.pixmora.command = \"x\"\n", kCodexTable, lines).ok());
}

TEST(ConfigEdit, ReplacingAFileKeepsABackupAndTheLinkTarget) {
  EnvGuard env;
  fs::path real = env.root() / "dotfiles" / "mcp.json";
  write_file(real, "{\"old\": true}\n");
  ::chmod(real.c_str(), 0640);
  // The client's path is a link and the contents live elsewhere. The write has to go through the
  // link, or the file in dotfiles would keep its old text while the client read another.
  fs::path link = env.home() / ".cursor" / "mcp.json";
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);
  // replace_file returns something only when it fails, so a false result means success.
  ASSERT_FALSE(ce::replace_file(link, "{\"new\": true}\n"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_all(real), "{\"new\": true}\n");
  // The backup lands beside the real file, not beside the link.
  EXPECT_EQ(read_all(fs::path(real.string() + ".pixmora-backup")), "{\"old\": true}\n");
  struct stat st {};
  ::stat(real.c_str(), &st);
  // A new file gets 0600, as checked below, so 0640 can only have been carried over from the file
  // that was replaced.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  fs::path fresh = env.home() / "new" / "config.json";
  ASSERT_FALSE(ce::replace_file(fresh, "{}\n"));
  ::stat(fresh.c_str(), &st);
  // A new file is open to its owner only, and it has no backup because there was nothing to save.
  // The test did not make its parent folder, so replace_file has to.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(fresh.string() + ".pixmora-backup"));
}

// Regression: every edit overwrote "<file>.pixmora-backup", so the person's own
// file was gone after Pixmora's second change.
TEST(ConfigEdit, ThePersonsOriginalStaysBackedUpAndLaterCopiesAreBounded) {
  EnvGuard env;
  fs::path file = env.home() / ".cursor" / "mcp.json";
  write_file(file, "{\"theirs\": 1}\n");
  // Edit 1 saves the original under the plain backup name. Edits 2 to 8 each save the version
  // before them, so edits 1 to 7 go to suffixed names, and keeping five drops 1 and 2. The loop
  // runs quickly, so the suffixes must differ even for copies made moments apart, or they would
  // overwrite each other.
  for (int i = 1; i <= 8; ++i) ASSERT_FALSE(ce::replace_file(file, "{\"edit\": " + std::to_string(i) + "}\n"));
  EXPECT_EQ(read_all(file), "{\"edit\": 8}\n");
  EXPECT_EQ(read_all(file.string() + ".pixmora-backup"), "{\"theirs\": 1}\n");
  std::vector<std::string> dated;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with("mcp.json.pixmora-backup-")) dated.push_back(read_all(e.path()));
  // Directory order is not defined. Sorting by content gives edit order here because every edit
  // number has one digit.
  std::sort(dated.begin(), dated.end());
  // The newest five earlier versions: edits 3 to 7.
  EXPECT_EQ(dated, (std::vector<std::string>{"{\"edit\": 3}\n", "{\"edit\": 4}\n", "{\"edit\": 5}\n",
                                             "{\"edit\": 6}\n", "{\"edit\": 7}\n"}));
}

// Regression: a link whose file did not exist yet was replaced by a plain file.
TEST(ConfigEdit, ADanglingLinkStaysALinkAndItsTargetIsWritten) {
  EnvGuard env;
  fs::path real = env.root() / "dotfiles" / "codex" / "config.toml";
  fs::path link = env.home() / ".codex" / "config.toml";
  fs::create_directories(link.parent_path());
  // The target is relative, so it must be resolved from the folder that holds the link and not
  // from the working directory: two steps up from .codex lead to the root of the guarded tree.
  fs::create_symlink("../../dotfiles/codex/config.toml", link);
  // Neither the target nor its folder exists yet, so both have to be made before the text can be
  // written.
  ASSERT_FALSE(ce::replace_file(link, "model = \"o3\"\n"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_all(real), "model = \"o3\"\n");
  // A loop of links is refused, not followed for ever.
  fs::create_symlink("b", env.home() / "a");
  // Now a leads to b and b back to a, so no real file is ever reached. The call must come back
  // with an error, which is the true value here.
  fs::create_symlink("a", env.home() / "b");
  EXPECT_TRUE(ce::replace_file(env.home() / "a", "{}\n"));
}

// Regressions: an invalid config.toml was edited line by line as if it were
// valid, and a CRLF file got LF lines added to it.
TEST(ConfigEdit, InvalidTomlIsRefusedAndCrlfFilesKeepCrlf) {
  const std::string lines = "[mcp_servers.pixmora]\ncommand = \"/h\"\nargs = [\"mcp\"]\n";
  // In order: a key without a value, an unclosed table header, a key defined twice and an unclosed
  // string. The third looks right line by line, so only a check of the whole document can refuse
  // it.
  for (const char* broken : {"model = \n", "[profiles.fast\nmodel = \"x\"\n", "a = 1\na = 2\n", "x = \"open\n"}) {
    EXPECT_FALSE(ce::toml_upsert(broken, kCodexTable, lines).ok()) << broken;
    EXPECT_FALSE(ce::toml_remove(broken, kCodexTable).ok()) << broken;
  }
  // Fails on a line feed at the very start or after anything but a carriage return. Text without
  // line breaks passes.
  auto only_crlf = [](const std::string& t) {
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) return false;
    return true;
  };
  // The file uses CRLF while lines holds bare LF, so the inserted table must be converted to the
  // file's own line ending.
  auto toml = ce::toml_upsert("model = \"o3\"\r\n\r\n[profiles.fast]\r\nmodel = \"o4\"\r\n", kCodexTable, lines);
  ASSERT_TRUE(toml.ok()) << toml.error;
  EXPECT_TRUE(only_crlf(*toml.value)) << *toml.value;
  auto json_text = ce::json_upsert(std::string_view("{\r\n  \"theme\": \"dark\"\r\n}\r\n"), "mcpServers", "pixmora",
                                   json{{"command", "/h"}}, "mcp.json");
  ASSERT_TRUE(json_text.ok());
  EXPECT_TRUE(only_crlf(*json_text.value)) << *json_text.value;
  // The line-ending check says nothing about content, so the result is parsed as well.
  EXPECT_EQ(json::parse(*json_text.value)["mcpServers"]["pixmora"]["command"], "/h");
  auto removed = ce::json_remove(std::string_view(*json_text.value), "mcpServers", "pixmora", "mcp.json");
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(only_crlf(removed.value->text));
  // An LF file stays LF.
  EXPECT_EQ(ce::json_upsert(std::string_view("{}\n"), "mcpServers", "pixmora", json{{"command", "/h"}}, "x")
                .value->find('\r'),
            std::string::npos);
}

// --- the guarded helper runs ----------------------------------------------------

struct FakeHelper : ::testing::Test {
  EnvGuard env;
  fs::path bin;
  // Makes bin/pixmora the app's own path, so that run_helper looks for pixmora-helper in the same
  // folder. Neither file exists at this point: a test that has not called script() runs as if no
  // helper were installed.
  void SetUp() override {
    bin = env.root() / "bin";
    fs::create_directories(bin);
    override_executable_path(bin / "pixmora");
  }
  // The override outlives the fixture object. Without this reset, later tests would look for the
  // helper in this test's folder.
  void TearDown() override { override_executable_path(std::nullopt); }
  // Installs body as the helper. The owner needs execute permission or the script could not be
  // started. Each call overwrites the script before it, so one test can try several bodies.
  void script(const std::string& body) {
    fs::path p = bin / "pixmora-helper";
    write_file(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
  }
};

TEST_F(FakeHelper, OutputIsParsedWhateverTheExitStatus) {
  // The quotes are closed around each variable so that the shell expands it inside the JSON text.
  // The output shows that run_helper sets PIXMORA_MCP_FROM_APP to 1 and passes the arguments in
  // order, and that exit status 1 does not discard a readable answer.
  script("echo '{\"from\": \"'\"$PIXMORA_MCP_FROM_APP\"'\", \"args\": \"'\"$*\"'\"}'; exit 1");
  auto a = run_helper({"clients", "--json"});
  ASSERT_TRUE(a.value) << a.error;
  EXPECT_EQ(*a.value, json({{"from", "1"}, {"args", "clients --json"}}));

  struct Case {
    const char* body;
    const char* error;
  };
  // No output, text that is not JSON, and two JSON values in a row: the helper must print exactly
  // one document. The first script exits with 0, so a good status does not make up for missing
  // output.
  for (const auto& c : std::vector<Case>{{"exit 0", "mcpErr.helper"},
                                         {"echo 'not json'", "mcpErr.helper"},
                                         {"echo '{}' '{}'", "mcpErr.helper"}}) {
    script(c.body);
    EXPECT_EQ(run_helper({"clients"}).error, c.error) << c.body;
  }
}

TEST_F(FakeHelper, AHangingHelperIsKilledAtTheDeadline) {
  // The shell waits for a background sleep that inherits its output. Killing the shell alone would
  // leave that child holding the pipe open, and a reader waiting for its end could hang for the
  // full 30 seconds instead of 300 ms.
  script("sleep 30 & wait");
  auto a = run_helper({"clients"}, 300ms);
  EXPECT_EQ(a.error, "mcpErr.helperTimeout");
}

TEST_F(FakeHelper, GuardsBeforeAnythingRuns) {
  TestApp t;
  EXPECT_EQ(helper(t.app, {"clients", "--json"}).error, "mcpErr.noInstall");
  // The client name is checked before the installation: there is no helper here either, yet the
  // unknown name decides the error.
  auto unknown = t.invoke("mcp_install_client", json{{"client", "vim"}});
  EXPECT_EQ(unknown.error(), "mcpErr.client");
  EXPECT_EQ(t.invoke("mcp_clients_status").error(), "mcpErr.noInstall");

  // Run from a translocated copy: listing works, installing is refused.
  fs::path moved = env.root() / "AppTranslocation" / "bin";
  fs::create_directories(moved);
  override_executable_path(moved / "pixmora");
  write_file(moved / "pixmora-helper", "#!/bin/sh\necho '{\"clients\": []}'\n");
  fs::permissions(moved / "pixmora-helper", fs::perms::owner_all);
  // The helper in this folder can be run, as the listing below shows, so the refusal rests on
  // AppTranslocation in the path. macOS runs some downloaded apps from such a temporary place, and
  // a client entry that stored this path would stop working once it is gone.
  EXPECT_EQ(t.invoke("mcp_install_client", json{{"client", "cursor"}}).error(), "mcpErr.temporaryLocation");
  auto list = t.invoke("mcp_clients_status");
  ASSERT_TRUE(list.is_ok());
  EXPECT_EQ(list.value(), json({{"clients", json::array()}}));
}

TEST_F(FakeHelper, ClaudeDesktopByFolderPicker) {
  TestApp t;
  // The helper only has to exist. This one prints nothing, which run_helper would reject, yet the
  // entry is added further down, so the command does not depend on the helper's output.
  script("true");
  auto add = [&] { return t.invoke("mcp_add_to_claude_desktop"); };
  EXPECT_EQ(add().error(), "mcpErr.claudeMissing");
  fs::path claude = env.config() / "Claude";
  fs::create_directories(claude);
  // A decoy that exists and differs from the right folder's name only in case, to be picked as the
  // wrong one below.
  fs::create_directories(env.root() / "claude");
  // Captured by reference, so each step below changes the picker's answer without installing a new
  // picker.
  std::optional<std::string> choice;
  set_folder_picker([&](const std::string&, const fs::path& start) {
    EXPECT_EQ(start, claude);
    return choice;
  });
  // An empty choice stands for closing the picker. That is an ordinary result with ok set to
  // false, not an error.
  EXPECT_EQ(add().value(), json({{"canceled", true}, {"ok", false}}));
  choice = (env.root() / "claude").string();
  EXPECT_EQ(add().error(), "mcpErr.wrongFolder");
  // An address that is not a local path gets a different error from an existing but wrong local
  // folder.
  choice = "smb://server/Claude";
  EXPECT_EQ(add().error(), "mcpErr.client");
  write_file(claude / "claude_desktop_config.json", "[]");
  // From here on the choice is a file URL, which has to be turned into a path before it can match
  // the expected folder.
  choice = "file://" + claude.string();
  EXPECT_EQ(add().error(), "mcpErr.invalidConfig");
  EXPECT_EQ(read_all(claude / "claude_desktop_config.json"), "[]") << "left as it was";
  write_file(claude / "claude_desktop_config.json", "{\"theme\": \"dark\"}");
  auto done = add();
  ASSERT_TRUE(done.is_ok()) << done.error();
  EXPECT_EQ(done.value(), json({{"configPath", (claude / "claude_desktop_config.json").string()},
                                {"ok", true},
                                {"restartNeeded", true}}));
  auto written = json::parse(read_all(claude / "claude_desktop_config.json"));
  EXPECT_EQ(written["theme"], "dark");
  EXPECT_EQ(written["mcpServers"]["pixmora"]["command"], (bin / "pixmora-helper").string());
  // The first backup is kept for good, so if the refused attempt above had made one, it would hold
  // [] here.
  EXPECT_EQ(read_all(claude / "claude_desktop_config.json.pixmora-backup"), "{\"theme\": \"dark\"}");
  // The picker holds references to locals of this test, so it must not stay installed after the
  // test ends. Without a picker the command reports that it is unsupported.
  set_folder_picker(nullptr);
  EXPECT_EQ(add().error(), "mcpErr.unsupported");
}

// --- the real helper program ------------------------------------------------------

struct RealHelper : ::testing::Test {
  EnvGuard env;
  fs::path helper_bin = PIXMORA_HELPER_BINARY;
  // The helper is looked up beside the app's path, so naming a sibling of the built binary makes
  // run_helper start the real program.
  void SetUp() override { override_executable_path(helper_bin.parent_path() / "pixmora"); }
  void TearDown() override { override_executable_path(std::nullopt); }
  // Turns the helper's list into an object keyed by id, so that tests can name a client and do not
  // depend on the order of the list.
  json clients() {
    auto a = run_helper({"clients", "--json"});
    EXPECT_TRUE(a.value) << a.error;
    json by_id;
    for (auto& c : (*a.value)["clients"]) by_id[c["id"].get<std::string>()] = c;
    return by_id;
  }
  // The verb is install or uninstall, and the client becomes a flag such as --cursor. One client
  // is asked for, so the first result is the one wanted.
  json change(const char* verb, const char* client) {
    auto a = run_helper({verb, std::string("--") + client, "--json"});
    EXPECT_TRUE(a.value) << a.error;
    return (*a.value)["results"][0];
  }
};

TEST_F(RealHelper, ClaudeCodeIsAddedAndRemovedKeepingTheRest) {
  fs::path file = env.home() / ".claude.json";
  const std::string original = "{\n  \"numStartups\": 3,\n  \"projects\": {\"/x\": {}}\n}\n";
  write_file(file, original);
  auto before = clients();
  // The file written above is enough for Claude Code to be detected before any entry exists.
  // Nothing was written for Cursor, which therefore is not.
  EXPECT_EQ(before["claude-code"], json({{"id", "claude-code"}, {"detected", true}, {"configured", false}, {"current", false}}));
  EXPECT_EQ(before["cursor"]["detected"], false);

  EXPECT_EQ(change("install", "claude-code"), json({{"id", "claude-code"}, {"ok", true}, {"restartNeeded", false}}));
  auto installed = json::parse(read_all(file));
  EXPECT_EQ(installed["numStartups"], 3);
  // The helper stores its resolved path. Comparing with the canonical form keeps the test valid
  // when the build folder is reached through a link.
  EXPECT_EQ(installed["mcpServers"]["pixmora"]["command"], fs::canonical(helper_bin).string());
  EXPECT_EQ(installed["mcpServers"]["pixmora"]["args"], json::array({"mcp"}));
  EXPECT_EQ(read_all(file.string() + ".pixmora-backup"), original);
  auto after = clients();
  EXPECT_EQ(after["claude-code"]["configured"], true);
  EXPECT_EQ(after["claude-code"]["current"], true);

  EXPECT_EQ(change("uninstall", "claude-code")["ok"], true);
  EXPECT_EQ(clients()["claude-code"]["configured"], false);
  EXPECT_EQ(json::parse(read_all(file))["numStartups"], 3);

  // Installing for a client that was not detected is refused with a code.
  EXPECT_EQ(change("install", "cursor"),
            json({{"id", "cursor"}, {"ok", false}, {"restartNeeded", false}, {"code", "notDetected"}}));
  // The section is a number, so there is no object to add an entry to, and the file must stay byte
  // for byte as it was.
  write_file(env.config() / "Claude" / "claude_desktop_config.json", "{\"mcpServers\": 5}");
  EXPECT_EQ(change("install", "claude-desktop")["code"], "invalidConfig");
  EXPECT_EQ(read_all(env.config() / "Claude" / "claude_desktop_config.json"), "{\"mcpServers\": 5}");
}

TEST_F(RealHelper, CodexConfigurationIsEditedInPlaceOfItsLines) {
  fs::path file = env.home() / ".codex" / "config.toml";
  const std::string original = "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n";
  write_file(file, original);
  EXPECT_EQ(change("install", "codex")["ok"], true);
  std::string text = read_all(file);
  // The new table goes after everything already there, so the original text must remain an exact
  // prefix.
  EXPECT_TRUE(text.starts_with(original));
  EXPECT_NE(text.find("[mcp_servers.pixmora]\ncommand = \"" + fs::canonical(helper_bin).string() + "\""),
            std::string::npos);
  EXPECT_EQ(clients()["codex"]["current"], true);
  EXPECT_EQ(change("uninstall", "codex")["ok"], true);
  // Equal byte for byte, so removal must also take back any separator that the install added.
  EXPECT_EQ(read_all(file), original);

  // The string on the first line is never closed. Both verbs must refuse the file, uninstall too,
  // although it holds no entry to remove.
  const std::string broken = "model = \"o3\n[profiles.fast]\n";
  write_file(file, broken);
  EXPECT_EQ(change("install", "codex")["code"], "invalidConfig");
  EXPECT_EQ(change("uninstall", "codex")["code"], "invalidConfig");
  EXPECT_EQ(read_all(file), broken);
}

// A listener that answers every request with 401 and no proof, recording all it receives.
class ImpostorListener {
 public:
  // Binding to port 0 lets the system choose a free port, which is read before release() hands the
  // raw socket over. From then on this class owns the descriptor and closes it in the destructor.
  ImpostorListener() {
    auto bound = http::bind(0);
    port = bound.listener->port();
    fd_ = bound.listener->release();
    // With the non-blocking flag set, accept would fail at once when no client is waiting, and the
    // loop would end before the relay connects.
    int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        // This is also how the thread ends: the destructor shuts the socket down and the waiting
        // accept fails.
        if (c < 0) return;
        // A client that connects but sends nothing is given up after two seconds, so it cannot
        // hold the thread for good.
        timeval tv{2, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n > 0) {
          std::lock_guard lock(mutex_);
          received_.append(buf, static_cast<std::size_t>(n));
        }
        const char reply[] =
            "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        (void)::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  // The shutdown has to come before the join: it makes the blocked accept fail so that the thread
  // leaves its loop. Joining first would wait for ever.
  ~ImpostorListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  // Returns a copy made under the lock, because the listener thread may still be appending.
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::uint16_t port = 0;

 private:
  int fd_ = -1;
  // Started in the constructor's body, not as an initialiser: mutex_ and received_ are declared
  // after it and must exist before the thread uses them.
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
};

// Puts the port and token where the helper looks for a running app, inside the guarded data
// folder, so it must be called before the helper starts. The file says where to connect, but does
// not prove who is listening there.
void write_connection(const EnvGuard& env, std::uint16_t port, const std::string& token) {
  auto file = mcp_shared::ConnectionFile::make(port, token, std::nullopt, 1);
  ASSERT_FALSE(mcp_shared::write_private_file(env.data() / "se.quarn.pixmora" / "mcp" / "connection.json", file.serialize()));
}

TEST_F(RealHelper, TheRelayNeverSendsTheTokenToAListenerWithoutProof) {
  const std::string token = "SECRET-relay-token-0123456789abcdefghijklmno";
  ImpostorListener impostor;
  write_connection(env, impostor.port, token);
  auto run = run_process({helper_bin.string(), "mcp"},
                         R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n");
  EXPECT_FALSE(run.timed_out);
  // Without this check the next two would also pass if the relay had never connected at all.
  EXPECT_NE(impostor.received().find("quarn-mcp-challenge"), std::string::npos) << "it was asked for the proof";
  EXPECT_EQ(impostor.received().find(token), std::string::npos);
  // The first letter is left out so that both Authorization and authorization are found: no such
  // header may be sent, whatever its value.
  EXPECT_EQ(impostor.received().find("uthorization"), std::string::npos);
  auto lines = json_lines(run.out);
  // The client still gets one answer carrying its own request id, so it is not left waiting.
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0]["id"], 1);
  EXPECT_NE(lines[0]["error"]["message"].get<std::string>().find("could not prove"), std::string::npos);
}

TEST_F(RealHelper, TheRelayCarriesMessagesToTheServer) {
  auto bridge = std::make_shared<RecordingBridge>();
  auto core = rpc::Core::with_timeout(bridge, "1.1.0", 30s);
  const std::string token = rpc::new_token();
  // The server and the connection file must hold the same token, or the relay's requests would be
  // turned away.
  core->set_token(token);
  core->register_tools(json::array({echo_tool()}), std::nullopt);
  // Stands in for the page that runs tools: each call is completed at once with its own arguments
  // as text, so the reply shows that they arrived unchanged.
  bridge->on_call = [core](const rpc::ToolCall& call) {
    core->complete(call.call_id, {{"content", json::array({{{"type", "text"}, {"text", call.arguments.dump()}}})}});
  };
  auto signal = std::make_shared<http::ShutdownSignal>();
  auto stats = std::make_shared<http::ServerStats>();
  auto bound = http::bind(0);
  // Read now, because the next line moves the listener into the server thread.
  std::uint16_t port = bound.listener->port();
  std::thread loop(http::run, std::move(*bound.listener), core, signal, http::Limits{}, stats);
  write_connection(env, port, token);

  // Three requests with ids, a notification that gets no reply, and a line that is not JSON: five
  // lines in, four answers out.
  std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"a":1}}})" "\n"
      "not json\n";
  auto run = run_process({helper_bin.string(), "mcp"}, input);
  // Stopped only after the helper has ended. The signal ends the accept loop, join waits for it,
  // and wait_idle then waits for connections that are still being served.
  signal->set(true);
  loop.join();
  EXPECT_TRUE(stats->wait_idle(5s));
  EXPECT_FALSE(run.timed_out);

  std::map<std::string, json> by_id;
  // Keys are the ids as JSON text, so 1 becomes "1" and a null id becomes "null". Replies may
  // therefore come in any order.
  for (auto& line : json_lines(run.out)) by_id[line["id"].dump()] = line;
  EXPECT_EQ(by_id["1"]["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(by_id["2"]["result"]["tools"][0]["name"], "echo");
  EXPECT_EQ(by_id["3"]["result"]["content"][0]["text"], "{\"a\":1}");
  // This is the JSON-RPC code for a parse error. No id can be read from such a line, so the reply
  // carries null.
  EXPECT_EQ(by_id["null"]["error"]["code"], -32700);
  EXPECT_EQ(by_id.size(), 4u);
  EXPECT_EQ(core->session_count(), 0u) << "the session ends with standard input";
}

}  // namespace
}  // namespace pixmora::test
