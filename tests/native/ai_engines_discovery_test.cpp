// Finding the local engines and asking them for their version and sign-in
// state, against fake engines written as scripts.
#include <gtest/gtest.h>

#include "ai_engines/discovery.hpp"
#include "ai_engines_fixture.hpp"
#include "mcp_host/mcp_host.hpp"

namespace pixmora::test {
namespace {

using namespace std::chrono_literals;
using ai_engines::Account;
using ai_engines::Engine;
using ai_engines::ShortRun;
using ai_engines::VersionKey;

// The key is three numbers, or all zeros when any of the three cannot be read: "1.2" lacks the
// third and gives 0.0.0, not 1.2.0. A fourth part is ignored, and the third is cut at its first
// non-digit, so "7rc1" reads as 7.
TEST(EngineVersionKey, ReadsTheFirstWordThatBeginsWithADigit) {
  struct Case {
    const char* text;
    VersionKey key;
  };
  const Case cases[] = {
      {"tool 2.0.14 (build 7)", {2, 0, 14}},
      {"v 0.46.0", {0, 46, 0}},
      {"1.2.3-beta", {1, 2, 3}},
      {"codex-cli 0.46.0", {0, 46, 0}},
      {"1.+2.7rc1", {1, 2, 7}},
      {"+1.2.3", {0, 0, 0}},  // a word must begin with the digit itself
      {"1.2.3.4", {1, 2, 3}},
      {"1.2", {0, 0, 0}},
      {"claude code", {0, 0, 0}},
      {"v1.2.3", {0, 0, 0}},             // begins with a letter
      {"1.2.x 3.4.5", {0, 0, 0}},        // only the first digit word counts
      {"1..3", {0, 0, 0}},
      {"18446744073709551616.0.0", {0, 0, 0}},  // past 64 bits
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0}},
      {"", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ai_engines::version_key(c.text), c.key) << c.text;
}

TEST(EngineSignIn, ProbeOutputsMeanTheseStates) {
  struct Case {
    Engine engine;
    std::optional<ShortRun> probe;
    Account account;
  };
  // Wraps a finished probe; an empty optional in the table stands for a probe that gave no result.
  auto ran = [](std::string out, bool success = true, std::string err = "") {
    return std::optional<ShortRun>(ShortRun{std::move(out), success, std::move(err)});
  };
  // A failed exit status means signed out for both engines, even when the output says otherwise.
  // The words "Not logged in" contain "logged in", so the negative form has to be told apart from
  // the positive one. The Codex answer may also stand on standard error and in capitals.
  const Case cases[] = {
      {Engine::Claude, ran("{\"loggedIn\": true, \"authMethod\": \"x\"}\n"), Account::SignedIn},
      {Engine::Claude, ran("  {\"loggedIn\": false}  "), Account::SignedOut},
      {Engine::Claude, ran("{\"loggedIn\": \"yes\"}"), Account::Unknown},
      {Engine::Claude, ran("{}"), Account::Unknown},
      {Engine::Claude, ran("[true]"), Account::Unknown},
      {Engine::Claude, ran("Logged in"), Account::Unknown},  // not JSON
      {Engine::Claude, ran("{\"loggedIn\": true}", false), Account::SignedOut},
      {Engine::Claude, std::nullopt, Account::Unknown},
      {Engine::Codex, ran("Logged in using ChatGPT"), Account::SignedIn},
      {Engine::Codex, ran("", true, "LOGGED IN with an API key"), Account::SignedIn},
      {Engine::Codex, ran("Not logged in"), Account::SignedOut},
      {Engine::Codex, ran("Logged in", false), Account::SignedOut},  // exit status wins over the words
      {Engine::Codex, ran("hello"), Account::Unknown},
      {Engine::Codex, std::nullopt, Account::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ai_engines::read_sign_in(c.engine, c.probe), c.account)
        << ai_engines::engine_name(c.engine) << ": " << (c.probe ? c.probe->stdout_text : "<nothing>");
}

struct Discovery : ::testing::Test {
  EnvGuard env;
  fs::path bin = env.root() / "bin";
  fs::path other = env.root() / "other";
  std::optional<ScopedEnv> path;

  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(other);
    use_path(bin.string() + ":" + other.string());
  }
  void use_path(const std::string& value) {
    // Ends the old ScopedEnv before the next is made, so two of them never overlap on PATH.
    path.reset();
    path.emplace("PATH", value);
  }
  // An engine that counts its "--version" probes in `counter`.
  fs::path counting(const fs::path& p, const std::string& version, const fs::path& counter) {
    // Each version probe appends one line, so the counter's text shows how many ran. The paths
    // stand in single quotes and must not contain one.
    return write_script(p, "if [ \"$1\" = \"--version\" ]; then echo x >> '" + counter.string() + "'; echo '" +
                               version + "'; exit 0; fi\n");
  }
};

TEST_F(Discovery, OneExecutableReachedSeveralWaysIsAskedOnce) {
  fs::path counter = env.root() / "probes";
  auto real = counting(bin / "claude", "2.1.0 (Claude Code)", counter);
  fs::create_symlink(real, other / "claude");
  fs::create_directories(env.home() / ".local/bin");
  fs::create_symlink(other / "claude", env.home() / ".local/bin/claude");
  // The search path names one folder twice and has an empty entry, and two links lead to the same
  // script. All of these have to come down to one canonical file and therefore one probe.
  use_path(bin.string() + ":" + bin.string() + "::" + other.string());

  auto found = ai_engines::find_executable(Engine::Claude);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, fs::canonical(real));
  EXPECT_EQ(found->version, "2.1.0 (Claude Code)");
  EXPECT_EQ(read_text(counter), "x\n");
}

// Versions compare as numbers: 0.10.0 beats 0.9.0, although as text it would sort first. The home
// copy has the same key as the one in PATH, and the one found earlier is kept.
TEST_F(Discovery, TheHighestVersionWinsAndTheEarlierOneOnATie) {
  write_engine(bin / "codex", "codex-cli 0.9.0", "");
  write_engine(other / "codex", "codex-cli 0.10.0", "");
  write_engine(env.home() / ".local/bin/codex", "codex-cli 0.10.0 (home)", "");
  auto found = ai_engines::find_executable(Engine::Codex);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, fs::canonical(other / "codex"));

  // Probes that fail, print nothing or give no version key.
  write_script(bin / "claude", "exit 3\n");
  write_script(other / "claude", "exit 0\n");
  write_engine(env.home() / ".local/bin/claude", "1.2", "");
  found = ai_engines::find_executable(Engine::Claude);
  ASSERT_TRUE(found) << "a 0.0.0 key is still chosen when it is the only one";
  EXPECT_EQ(found->version, "1.2");
  EXPECT_EQ(found->path, fs::canonical(env.home() / ".local/bin/claude"));
}

// "9.9.9 " takes 6 characters, so 94 of the 200 letters remain in the 100 that are kept.
TEST_F(Discovery, TheVersionTextIsTrimmedAndCutTo100Characters) {
  std::string long_text = "9.9.9 " + std::string(200, 'a');
  write_engine(env.home() / ".claude/local/claude", long_text, "");
  auto found = ai_engines::find_executable(Engine::Claude);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, long_text.substr(0, 100));
}

TEST_F(Discovery, AHangingVersionProbeIsKilledWithItsGroupAndSkipped) {
  ScopedLimits limits({.version = 400ms});
  fs::path pid_file = env.root() / "grandchild";
  // The script starts a sleep in the background, notes its process id and then becomes a second
  // sleep. Killing only the direct child would leave the background one running, with the
  // inherited output still open.
  write_script(bin / "codex", "sleep 30 &\necho $! > '" + pid_file.string() + "'\nexec sleep 30\n");
  write_engine(other / "codex", "0.1.0", "");
  auto start = std::chrono::steady_clock::now();
  auto found = ai_engines::find_executable(Engine::Codex);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, fs::canonical(other / "codex"));
  // Well below the 30 seconds of either sleep, so the probe was cut off and not waited out.
  EXPECT_LT(took, 5s);
  ASSERT_TRUE(wait_for_file(pid_file));
  EXPECT_TRUE(process_gone(std::stoi(read_text(pid_file))));
}

TEST_F(Discovery, TheRunPathStartsInTheExecutablesFolderWithoutRepeats) {
  fs::create_directories(env.home() / ".nvm/versions/node/v20.1.0/bin");
  auto exe = write_engine(env.home() / ".local/bin/claude", "1.0.0", "");
  std::string h = env.home().string();
  // The executable's folder is also one of the usual home folders and appears once, at the front.
  // The nvm entry is there because its version folder was made above.
  EXPECT_EQ(ai_engines::engine_path_variable(exe),
            h + "/.local/bin:" + h + "/.bun/bin:" + h + "/.npm-global/bin:" + h + "/.volta/bin:" + h + "/.yarn/bin:" +
                h + "/.nvm/versions/node/v20.1.0/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  // A colon separates the entries of PATH, so a folder with one in its name cannot be listed. The
  // answer is then the fixed system folders alone, without those of the home folder.
  EXPECT_EQ(ai_engines::engine_path_variable("/opt/a:b/claude"),
            "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST_F(Discovery, ProbesRunInThePrivateTemporaryFolderWithTheRunPath) {
  fs::path seen = env.root() / "seen";
  // The script writes its working folder on the first line and its PATH on the second, and answers
  // the sign-in question only for exactly these arguments.
  write_script(bin / "claude", "if [ \"$1\" = \"--version\" ]; then pwd > '" + seen.string() +
                                   "'; echo \"$PATH\" >> '" + seen.string() +
                                   "'; echo 2.0.0; exit 0; fi\n"
                                   "[ \"$*\" = 'auth status --json' ] && echo '{\"loggedIn\": true}'\n");
  auto status = ai_engines::engine_status(Engine::Claude);
  EXPECT_EQ(status.to_json(), json({{"engine", "claude"}, {"installed", true}, {"version", "2.0.0"}, {"account", "signed_in"}}));
  std::string lines = read_text(seen);
  EXPECT_EQ(lines.substr(0, lines.find('\n')), (env.root() / "runtime" / "pixmora").string());
  EXPECT_TRUE(lines.substr(lines.find('\n') + 1).starts_with(fs::canonical(bin).string() + ":")) << lines;
}

TEST_F(Discovery, TheStatusCommandProbesBothEnginesEveryTime) {
  // The helper is looked for beside the executable, so pointing at an empty folder makes it absent
  // until the test writes it.
  mcp_host::override_executable_path(env.root() / "app" / "pixmora");
  TestApp t;
  auto status = [&] {
    auto out = t.invoke("ai_engines_status");
    EXPECT_TRUE(out.is_ok());
    // An error gives a null value, which fails the comparison instead of reading a result that is
    // not there.
    return out.is_ok() ? out.value() : json();
  };
  json none = {{"installed", false}, {"version", nullptr}, {"account", "unknown"}};
  json expected = {{"supported", true},
                   {"helper", false},
                   {"engines", {json{{"engine", "claude"}}, json{{"engine", "codex"}}}},
                   {"activeRun", nullptr}};
  expected["engines"][0].update(none);
  expected["engines"][1].update(none);
  EXPECT_EQ(status(), expected);

  // Installed and signed in while the application runs: seen at once.
  write_file(env.root() / "app" / "pixmora-helper", "");
  write_engine(bin / "claude", "2.1.3 (Claude Code)", "echo '{\"loggedIn\": false}'\n");
  // This engine answers on standard error, so the probe has to collect both streams to see the
  // sign-in.
  write_engine(other / "codex", "codex-cli 0.46.0", "echo 'Logged in using ChatGPT' >&2\n");
  expected["helper"] = true;
  expected["engines"][0].update({{"installed", true}, {"version", "2.1.3 (Claude Code)"}, {"account", "signed_out"}});
  expected["engines"][1].update({{"installed", true}, {"version", "codex-cli 0.46.0"}, {"account", "signed_in"}});
  EXPECT_EQ(status(), expected);
  // No scoped object undoes the override, so it is cleared by hand before another test runs in
  // this process.
  mcp_host::override_executable_path(std::nullopt);
}

TEST_F(Discovery, AHangingSignInProbeGivesUnknown) {
  // Only the sign-in limit is shortened. The version probe answers as usual, so the engine counts
  // as installed while its account stays unknown.
  ScopedLimits limits({.sign_in = 300ms});
  write_engine(bin / "codex", "0.46.0", "exec sleep 30\n");
  auto status = ai_engines::engine_status(Engine::Codex);
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.account, Account::Unknown);
}

}  // namespace
}  // namespace pixmora::test
