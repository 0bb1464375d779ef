// Engine runs through the page's commands, against fake engines that record
// what they were given and print what a real engine prints.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ai_engines/redact.hpp"
#include "ai_engines/runs.hpp"
#include "ai_engines_fixture.hpp"
#include "mcp_host/mcp_host.hpp"
#include "platform/memory_keyring.hpp"

namespace pixmora::test {
namespace {

using namespace std::chrono_literals;
using ai_engines::Engine;

std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (auto nul = s.find('\0'); nul != std::string::npos; nul = s.find('\0', at)) {
    out.push_back(s.substr(at, nul - at));
    at = nul + 1;
  }
  return out;
}

struct Runs : ::testing::Test {
  EnvGuard env;
  platform::MemoryKeyring keyring;
  // A helper folder whose name needs quoting in every format it is written in.
  fs::path app_dir = env.root() / "My \"Apps\"";
  fs::path helper = app_dir / "pixmora-helper";
  fs::path bin = env.root() / "bin";
  fs::path record = env.root() / "record";
  ScopedEnv path{"PATH", bin.string()};
  ScopedEnv origin{"PIXMORA_KESTRO_ORIGIN", "http://127.0.0.1:9"};
  ScopedEnv record_env{"FAKE_RECORD", record.string()};
  std::optional<TestApp> t;
  mcp_host::McpHost* host = nullptr;

  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(record);
    write_file(helper, "");
    mcp_host::override_executable_path(app_dir / "pixmora");
    t.emplace();
    mcp_host::McpHost::Options options;
    options.port = 0;
    host = &t->app.manage<mcp_host::McpHost>(t->app, keyring, options);
    ASSERT_FALSE(host->commit_settings(true));
  }
  void TearDown() override {
    t.reset();  // waits for a run still going
    mcp_host::override_executable_path(std::nullopt);
  }

  fs::path run_dir() const { return env.root() / "cache" / "se.quarn.pixmora" / "ai-run"; }

  app::Outcome run(json request) { return t->invoke("ai_engine_run", json{{"request", std::move(request)}}); }
  std::string started(json request) {
    auto out = run(std::move(request));
    EXPECT_TRUE(out.is_ok()) << (out.is_ok() ? "" : out.error());
    return out.is_ok() ? out.value().get<std::string>() : std::string();
  }
  static json request(std::string engine, std::string prompt = "Make a carousel about owls", std::string system = "Be brief",
                      std::optional<bool> kestro = std::nullopt) {
    json r = {{"engine", engine}, {"prompt", prompt}, {"system", system}};
    if (kestro) r["kestro"] = *kestro;
    return r;
  }

  std::vector<json> events_of(const std::string& run_id) {
    std::vector<json> out;
    for (const auto& e : t->host.events())
      if (e.name == "ai-engine://event" && e.payload.value("runId", "") == run_id) out.push_back(e.payload);
    return out;
  }
  static bool final_kind(const std::string& kind) {
    return kind == "done" || kind == "failed" || kind == "cancelled" || kind == "timedOut";
  }
  // Every event of the run once its final event arrived (bounded).
  std::vector<json> until_final(const std::string& run_id, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto events = events_of(run_id);
      if (!events.empty() && final_kind(events.back().value("kind", ""))) return events;
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "no final event for " << run_id;
        return events;
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  json final_of(const std::string& run_id, std::chrono::milliseconds limit = 10s) {
    auto events = until_final(run_id, limit);
    return events.empty() ? json() : events.back();
  }
  // A fake that records its arguments, working folder, environment and input.
  void recording_engine(const std::string& name, const std::string& then) {
    write_engine(bin / name, "1.0.0",
                 "printf '%s\\0' \"$@\" > \"$FAKE_RECORD/argv\"\n"
                 "pwd > \"$FAKE_RECORD/cwd\"\n"
                 "printf '%s|%s|%s|%s' \"$ENABLE_CLAUDEAI_MCP_SERVERS\" \"$CLAUDE_CODE_DISABLE_AUTO_MEMORY\" "
                 "\"$MCP_TOOL_TIMEOUT\" \"${PATH%%:*}\" > \"$FAKE_RECORD/env\"\n"
                 "cat > \"$FAKE_RECORD/stdin\"\n" +
                     then);
  }
};

TEST_F(Runs, ClaudeGetsItsArgumentsEnvironmentInputAndAPrivateConfigFile) {
  recording_engine("claude", "echo '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"Made 3 pages\"}'\n");
  for (bool kestro : {false, true}) {
    SCOPED_TRACE(kestro ? "with Kestro" : "without Kestro");
    auto id = started(request("claude", "Owls\nat night", "Use the brand kit", kestro));
    EXPECT_EQ(final_of(id), json({{"runId", id}, {"kind", "done"}, {"summary", "Made 3 pages"}}));

    fs::path config = run_dir() / "mcp-config.json";
    std::vector<std::string> expected = {"-p",
                                         "--output-format",
                                         "stream-json",
                                         "--verbose",
                                         "--no-session-persistence",
                                         "--disable-slash-commands",
                                         "--strict-mcp-config",
                                         "--permission-mode",
                                         "default",
                                         "--setting-sources",
                                         "",
                                         "--tools",
                                         "",
                                         "--allowedTools",
                                         kestro ? "mcp__pixmora__*,mcp__kestro__*" : "mcp__pixmora__*",
                                         "--mcp-config",
                                         config.string(),
                                         "--system-prompt",
                                         "Use the brand kit"};
    EXPECT_EQ(split_nul(read_text(record / "argv")), expected);
    EXPECT_EQ(read_text(record / "cwd"), run_dir().string() + "\n");
    EXPECT_EQ(read_text(record / "env"), "false|1|200000|" + bin.string());
    EXPECT_EQ(read_text(record / "stdin"), "Owls\nat night");

    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string h = json(helper.string()).dump();
    std::string kestro_server = kestro ? "    \"kestro\": {\n      \"type\": \"http\",\n      \"url\": \"http://127.0.0.1:9/mcp\"\n    },\n" : "";
    EXPECT_EQ(read_text(config), "{\n  \"mcpServers\": {\n" + kestro_server +
                                     "    \"pixmora\": {\n      \"args\": [\n        \"mcp\"\n      ],\n      \"command\": " + h +
                                     ",\n      \"type\": \"stdio\"\n    }\n  }\n}");
  }
}

TEST_F(Runs, CodexGetsItsOverridesAndTheInstructionsBeforeThePrompt) {
  recording_engine("codex", "echo '{\"type\":\"turn.completed\"}'\n");
  for (bool kestro : {false, true}) {
    SCOPED_TRACE(kestro ? "with Kestro" : "without Kestro");
    auto id = started(request("codex", "Owls", "Use the brand kit", kestro));
    EXPECT_EQ(final_of(id), json({{"runId", id}, {"kind", "done"}, {"summary", nullptr}}));
    // The helper path as a quoted string: its quotes escaped.
    std::string quoted = "\"" + env.root().string() + "/My \\\"Apps\\\"/pixmora-helper\"";
    std::vector<std::string> expected = {"-c", "mcp_servers.pixmora.command=" + quoted,
                                         "-c", "mcp_servers.pixmora.args=[\"mcp\"]",
                                         "-c", "mcp_servers.pixmora.startup_timeout_sec=30",
                                         "-c", "mcp_servers.pixmora.tool_timeout_sec=200",
                                         "-c", "mcp_servers.pixmora.default_tools_approval_mode=\"approve\""};
    if (kestro) {
      expected.push_back("-c");
      expected.push_back("mcp_servers.kestro.url=\"http://127.0.0.1:9/mcp\"");
    }
    for (const char* a : {"exec", "--json", "--skip-git-repo-check", "--sandbox", "read-only", "-"}) expected.push_back(a);
    EXPECT_EQ(split_nul(read_text(record / "argv")), expected);
    EXPECT_EQ(read_text(record / "env"), "|||" + bin.string()) << "the claude variables are claude's alone";
    EXPECT_EQ(read_text(record / "stdin"), "<instructions>\nUse the brand kit\n</instructions>\n\nOwls");
  }
}

TEST(EngineRunTomlString, QuotesTheWayJsonDoes) {
  EXPECT_EQ(ai_engines::toml_string("a\"b\\c\n\t\x01 \xc3\xa5"), "\"a\\\"b\\\\c\\n\\t\\u0001 \xc3\xa5\"");
}

TEST_F(Runs, TheRequestIsCheckedInOrderBeforeAnythingStarts) {
  write_engine(bin / "claude", "1.0.0", "echo started >> \"$FAKE_RECORD/runs\"\n");
  struct Case {
    json request;
    std::string error;
  };
  const std::string ok_prompt(24000, 'p'), long_prompt(24001, 'p');
  const std::string ok_system(8000, 's'), long_system(8001, 's');
  const Case cases[] = {
      {request("claude", "  \n\t ", long_system), "aiErr.emptyIdea"},
      {request("claude", long_prompt), "aiErr.tooLong"},
      {request("claude", "Owls", long_system), "aiErr.tooLong"},
      {request("claude", std::string("Ow\0ls", 5)), "aiErr.tooLong"},
      {request("claude", "Owls", std::string("Be\0brief", 8)), "aiErr.tooLong"},
      {request("codex", "Owls"), "aiErr.notInstalled"},
      {json{{"engine", "gpt"}, {"prompt", "x"}, {"system", "y"}},
       "invalid args `request` for command `ai_engine_run`: unknown variant `gpt`, expected `claude` or `codex`"},
      {json{{"engine", "claude"}, {"system", "y"}},
       "invalid args `request` for command `ai_engine_run`: missing field `prompt`"},
      {json{{"engine", "claude"}, {"prompt", "x"}, {"system", "y"}, {"kestro", "yes"}},
       "invalid args `request` for command `ai_engine_run`: invalid type: string \"yes\", expected a boolean"},
      {json::array({"claude", "x"}),
       "invalid args `request` for command `ai_engine_run`: invalid length 2, expected struct RunRequest with 4 elements"},
  };
  for (const auto& c : cases) {
    auto out = run(c.request);
    ASSERT_FALSE(out.is_ok()) << c.request.dump().substr(0, 80);
    EXPECT_EQ(out.error(), c.error) << c.request.dump().substr(0, 80);
  }
  EXPECT_FALSE(fs::exists(record / "runs"));

  // The limits themselves pass, and so does the array form.
  for (const json& r : {request("claude", ok_prompt, ok_system), json::array({"claude", "Owls", "Brief"}),
                        json::array({"claude", "Owls", "Brief", true})}) {
    auto id = started(r);
    EXPECT_EQ(final_of(id).value("kind", ""), "done");
  }

  // Then the host, the helper and the engine, in that order.
  ASSERT_FALSE(host->commit_settings(false));
  EXPECT_EQ(run(request("claude")).error(), "aiErr.mcpOff");
  ASSERT_FALSE(host->commit_settings(true));
  fs::remove(helper);
  EXPECT_EQ(run(request("codex")).error(), "aiErr.noHelper");
  write_file(helper, "");
  EXPECT_EQ(run(request("codex")).error(), "aiErr.notInstalled");
}

TEST_F(Runs, OneRunAtATimeAndTheSlotIsFreeWhenTheFinalEventArrives) {
  // A run waits until the test lets it finish; the sign-in probe answers at once.
  write_engine(bin / "claude", "1.0.0",
               "[ \"$1\" = auth ] && exit 1\n"
               "while [ ! -e \"$FAKE_RECORD/go\" ]; do sleep 0.02; done\n"
               "echo '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"ok\"}'\n");
  auto first = started(request("claude"));
  EXPECT_EQ(first.rfind("run-" + std::to_string(::getpid()) + "-", 0), 0u) << first;
  EXPECT_EQ(run(request("claude")).error(), "aiErr.busy");
  auto status = t->invoke("ai_engines_status");
  ASSERT_TRUE(status.is_ok());
  EXPECT_EQ(status.value()["activeRun"], first);

  // A stale id changes nothing.
  auto stale = t->invoke("ai_engine_cancel", json{{"runId", "run-1-0"}});
  ASSERT_TRUE(stale.is_ok());
  EXPECT_EQ(stale.value(), false);

  write_file(record / "go", "1");
  EXPECT_EQ(final_of(first)["kind"], "done");
  auto second = started(request("claude"));
  EXPECT_NE(second, first);
  auto n = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
  EXPECT_GT(n(second), n(first));
  EXPECT_EQ(final_of(second)["kind"], "done");
}

TEST_F(Runs, TheEndOfAnEngineWithoutAResult) {
  struct Case {
    const char* body;
    json final_event;  // without runId
  };
  const Case cases[] = {
      {"echo not json\nexit 0\n", {{"kind", "done"}, {"summary", nullptr}}},
      {"for i in 1 2 3 4 5 6 7 8; do echo \"error line $i\" >&2; done\necho '   ' >&2\nexit 1\n",
       {{"kind", "failed"},
        {"message", "error line 3 \u00b7 error line 4 \u00b7 error line 5 \u00b7 error line 6 \u00b7 error line 7 \u00b7 error line 8"}}},
      {"exit 2\n", {{"kind", "failed"}, {"message", "failed"}}},
      {"echo 'Authorization: Bearer abcdefghij0123456789abcdefghij0123456789' >&2\necho 'key ks_live_1 Bearer x' >&2\nexit 1\n",
       {{"kind", "failed"}, {"message", "Authorization: [redacted] [redacted] \u00b7 key [redacted] [redacted] x"}}},
      // A failure the engine reported stays, whatever comes after it.
      {"echo '{\"type\":\"error\",\"message\":\"quota\"}'\necho '{\"type\":\"turn.completed\"}'\n",
       {{"kind", "failed"}, {"message", "quota"}}},
      {"echo '{\"type\":\"turn.completed\"}'\necho '{\"type\":\"turn.failed\",\"error\":{\"message\":\"late\"}}'\n",
       {{"kind", "failed"}, {"message", "late"}}},
  };
  for (const auto& c : cases) {
    write_engine(bin / "codex", "1.0.0", c.body);
    auto id = started(request("codex"));
    json expected = c.final_event;
    expected["runId"] = id;
    EXPECT_EQ(final_of(id), expected) << c.body;
  }
}

TEST_F(Runs, EventsArriveInOrderWithTheirKeysInOrder) {
  write_engine(bin / "claude", "1.0.0",
               "cat > /dev/null\n"
               "echo '{\"type\":\"system\",\"subtype\":\"init\"}'\n"
               "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"On it\"},"
               "{\"type\":\"tool_use\",\"id\":\"t1\",\"name\":\"mcp__pixmora__get_design\",\"input\":{}}]}}'\n"
               "echo '{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"t1\"}]}}'\n"
               "echo '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"Done: 5 pages\"}'\n");
  auto id = started(request("claude"));
  until_final(id);
  std::vector<std::string> texts;
  for (const auto& e : t->host.events())
    if (e.name == "ai-engine://event") texts.push_back(e.ordered_text);
  const std::string r = "{\"runId\":\"" + id + "\",";
  EXPECT_EQ(texts, (std::vector<std::string>{
                       r + "\"kind\":\"started\",\"engine\":\"claude\"}",
                       r + "\"kind\":\"text\",\"text\":\"On it\"}",
                       r + "\"kind\":\"toolStarted\",\"id\":\"t1\",\"server\":\"pixmora\",\"tool\":\"get_design\"}",
                       r + "\"kind\":\"toolFinished\",\"id\":\"t1\",\"server\":\"pixmora\",\"tool\":\"get_design\",\"ok\":true}",
                       r + "\"kind\":\"done\",\"summary\":\"Done: 5 pages\"}",
                   }));
}

TEST(EngineRun, AnEngineThatCannotStartFailsWithoutAStartedEvent) {
  // Found, then gone before the run starts: the run fails as an event.
  ai_engines::ProcessSpec spec{"/nonexistent/pixmora-engine"};
  struct Sink : ai_engines::EventSink {
    std::vector<ai_engines::RunEvent> events;
    void emit(const std::string&, const ai_engines::RunEvent& e) override { events.push_back(e); }
  } sink;
  ai_engines::CancelFlag cancel;
  ai_engines::drive(spec, Engine::Codex, "run-x", "", cancel, 1s, sink);
  EXPECT_EQ(sink.events, (std::vector<ai_engines::RunEvent>{ai_engines::RunEvent::failed("aiErr.start")}));
}

TEST_F(Runs, AnEngineThatNeverEndsTimesOutWithItsWholeGroup) {
  ScopedLimits limits({.run = 600ms});
  // Ignores its input, starts a grandchild and never exits.
  write_engine(bin / "codex", "1.0.0",
               "sleep 1000 &\necho $! > \"$FAKE_RECORD/grandchild\"\nwhile :; do sleep 1; done\n");
  auto id = started(request("codex"));
  EXPECT_EQ(final_of(id), json({{"runId", id}, {"kind", "timedOut"}}));
  ASSERT_TRUE(wait_for_file(record / "grandchild"));
  EXPECT_TRUE(process_gone(std::stoi(read_text(record / "grandchild"))));
  EXPECT_TRUE(started(request("codex")).size()) << "the slot is free again";
}

TEST_F(Runs, WhatAnEngineLeavesInItsGroupEndsWithTheRun) {
  // The grandchild holds the output pipe; only the group kill after the end lets the run finish early.
  ScopedLimits limits({.reader_grace = 5s});
  write_engine(bin / "codex", "1.0.0",
               "sleep 1000 &\necho $! > \"$FAKE_RECORD/grandchild\"\necho '{\"type\":\"turn.completed\"}'\n");
  auto begun = std::chrono::steady_clock::now();
  auto id = started(request("codex"));
  EXPECT_EQ(final_of(id), json({{"runId", id}, {"kind", "done"}, {"summary", nullptr}}));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s) << "the readers waited for the grandchild";
  ASSERT_TRUE(wait_for_file(record / "grandchild"));
  EXPECT_TRUE(process_gone(std::stoi(read_text(record / "grandchild"))));
}

TEST_F(Runs, ACancelIsSeenWithinThePoll) {
  write_engine(bin / "claude", "1.0.0", "echo up > \"$FAKE_RECORD/up\"\nexec sleep 1000\n");
  auto id = started(request("claude"));
  ASSERT_TRUE(wait_for_file(record / "up"));
  auto asked = std::chrono::steady_clock::now();
  auto out = t->invoke("ai_engine_cancel", json{{"runId", id}});
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(out.value(), true);
  EXPECT_EQ(final_of(id), json({{"runId", id}, {"kind", "cancelled"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  auto again = t->invoke("ai_engine_cancel", json{{"runId", id}});
  EXPECT_EQ(again.value(), false) << "an ended run cannot be cancelled";
}

TEST_F(Runs, AnOverlongLineIsSkippedPastItsFirstMebibyteAndReadingGoesOn) {
  // 3 MiB of one line, then a result.
  write_engine(bin / "claude", "1.0.0",
               "head -c 3145728 /dev/zero | tr '\\0' 'a'\necho\n"
               "echo '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"after\"}'\n");
  auto id = started(request("claude"));
  EXPECT_EQ(final_of(id)["summary"], "after");
}

TEST_F(Runs, AnEndlessLineWithoutALineFeedKeepsMemoryBounded) {
  write_engine(bin / "claude", "1.0.0", "echo up > \"$FAKE_RECORD/up\"\ntr '\\0' 'a' < /dev/zero\n");
  auto rss_kib = [] {
    std::string status = read_text("/proc/self/status");
    auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0L : std::stol(status.substr(at + 6));
  };
  long before = rss_kib();
  auto id = started(request("claude"));
  ASSERT_TRUE(wait_for_file(record / "up"));
  std::this_thread::sleep_for(700ms);  // hundreds of MiB pass through the pipe meanwhile
  long during = rss_kib();
  ASSERT_TRUE(t->invoke("ai_engine_cancel", json{{"runId", id}}).value().get<bool>());
  EXPECT_EQ(final_of(id)["kind"], "cancelled");
  EXPECT_LT(during - before, 64L * 1024) << "KiB grown while the line ran";
}

TEST_F(Runs, ADescendantHoldingThePipesCannotKeepTheRunOpen) {
  ScopedLimits limits({.reader_grace = 300ms});
  // setsid puts the sleeper outside the engine's group, holding its output open.
  write_engine(bin / "codex", "1.0.0",
               "setsid sleep 30 &\necho $! > \"$FAKE_RECORD/outside\"\necho '{\"type\":\"turn.completed\"}'\n");
  auto id = started(request("codex"));
  EXPECT_EQ(final_of(id, 5s)["kind"], "done");
  ASSERT_TRUE(wait_for_file(record / "outside"));
  ::kill(std::stoi(read_text(record / "outside")), SIGKILL);
}

TEST(EngineRunScrub, CredentialsNeverReachTheWindow) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::string forty(40, 'A'), thirty_nine(39, 'A');
  const std::string jwt = "eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJl";
  const Case cases[] = {
      {"Bearer abcdefghij0123456789abcdefghij0123456789", "[redacted] [redacted]"},
      {"bearer short", "[redacted] short"},
      {"ks_live_1 KS_TEST_x sk-1 SK-proj-abc", "[redacted] [redacted] [redacted] [redacted]"},
      {"task-1 ks_liv ksk-1", "task-1 ks_liv ksk-1"},
      {"eyJhbG.eyJzdW.c2ln", "eyJhbG.eyJzdW.c2ln"},  // parts shorter than 8
      {"token=sk-1", "token=sk-1"},                   // a word is split at white space only
      {"  keep\tthe \u3000 spacing  ", "keep\tthe \u3000 spacing"},
  };
  for (const auto& c : cases) EXPECT_EQ(ai_engines::clip(c.in), c.out) << c.in;
  EXPECT_EQ(ai_engines::clip(jwt + " " + jwt + ".x"), "[redacted] " + jwt + ".x");
  EXPECT_EQ(ai_engines::clip(forty + " " + thirty_nine), "[redacted] " + thirty_nine);
  EXPECT_EQ(ai_engines::clip(forty + "!"), forty + "!");

  // 4000 characters, not bytes.
  std::string wide;
  for (int i = 0; i < 4500; ++i) wide += (i % 10 == 9) ? " " : "\u00e5";
  std::string clipped = ai_engines::clip(wide);
  EXPECT_EQ(clipped, wide.substr(0, 3600 * 2 + 400));
}

}  // namespace
}  // namespace pixmora::test
