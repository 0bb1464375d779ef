// What the engines' JSON lines mean as run events, and each event's payload.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ai_engines/events.hpp"

namespace pixmora::ai_engines {
// Failures show the event as the window would get it.
void PrintTo(const RunEvent& e, std::ostream* os) { *os << event_payload("", e).dump(); }
}  // namespace pixmora::ai_engines

namespace {

using pixmora::ai_engines::Engine;
using pixmora::ai_engines::RunEvent;
using pixmora::ai_engines::StreamParser;

using Events = std::vector<RunEvent>;

TEST(EngineOutput, LinesOfBothEnginesBecomeTheseEvents) {
  struct Case {
    const char* what;
    Engine engine;
    std::vector<const char*> lines;  // fed to one parser in order
    Events events;                   // of the last line
  };
  const Case cases[] = {
      // codex
      {"a finished turn", Engine::Codex, {R"({"type":"turn.completed","usage":{}})"}, {RunEvent::done(std::nullopt)}},
      {"an error's message", Engine::Codex, {R"({"type":"error","message":"Reconnecting"})"}, {RunEvent::failed("Reconnecting")}},
      {"a failed turn's nested message", Engine::Codex,
       {R"({"type":"turn.failed","error":{"message":" rate limited Bearer abc "},"message":"outer"})"},
       {RunEvent::failed("rate limited [redacted] abc")}},
      {"a nested message that is not text", Engine::Codex, {R"({"type":"turn.failed","error":{"message":7},"message":"outer"})"},
       {RunEvent::failed("failed")}},
      {"no message at all", Engine::Codex, {R"({"type":"error"})"}, {RunEvent::failed("failed")}},
      {"a tool call starts", Engine::Codex,
       {R"({"type":"item.started","item":{"id":"i1","type":"mcp_tool_call","server":"pixmora","tool":"add_page"}})"},
       {RunEvent::tool_started("i1", "pixmora", "add_page")}},
      {"a tool named by name", Engine::Codex,
       {R"({"type":"item.started","item":{"id":"i1","type":"mcp_tool_call","name":"add_page"}})"},
       {RunEvent::tool_started("i1", "", "add_page")}},
      {"a tool key that is not text", Engine::Codex,
       {R"({"type":"item.started","item":{"type":"mcp_tool_call","tool":3,"name":"x"}})"},
       {RunEvent::tool_started("", "", "")}},
      {"a started call finishes under its remembered names", Engine::Codex,
       {R"({"type":"item.started","item":{"id":"i1","type":"mcp_tool_call","server":"pixmora","tool":"add_page"}})",
        R"({"type":"item.completed","item":{"id":"i1","type":"mcp_tool_call","server":"other","tool":"other","status":"Completed","error":null}})"},
       {RunEvent::tool_finished("i1", "pixmora", "add_page", true)}},
      {"an unknown call finishes under the item's names", Engine::Codex,
       {R"({"type":"item.completed","item":{"id":"i9","type":"mcp_tool_call","server":"kestro","tool":"list"}})"},
       {RunEvent::tool_finished("i9", "kestro", "list", true)}},
      {"status failed without an error", Engine::Codex,
       {R"({"type":"item.completed","item":{"id":"i2","type":"mcp_tool_call","status":"failed","error":null}})"},
       {RunEvent::tool_finished("i2", "", "", false)}},
      {"an error object", Engine::Codex,
       {R"({"type":"item.completed","item":{"id":"i3","type":"mcp_tool_call","error":{"message":"no"}}})"},
       {RunEvent::tool_finished("i3", "", "", false)}},
      {"a cancelled call", Engine::Codex,
       {R"({"type":"item.completed","item":{"id":"i4","type":"mcp_tool_call","status":"CANCELLED"}})"},
       {RunEvent::tool_finished("i4", "", "", false)}},
      {"an agent message", Engine::Codex, {R"({"type":"item.completed","item":{"type":"agent_message","text":"  Five pages  "}})"},
       {RunEvent::text_of("Five pages")}},
      {"a blank agent message", Engine::Codex, {R"({"type":"item.completed","item":{"type":"agent_message","text":"  "}})"}, {}},
      {"reasoning and other items", Engine::Codex, {R"({"type":"item.completed","item":{"type":"reasoning","text":"hm"}})"}, {}},
      {"a thread start", Engine::Codex, {R"({"type":"thread.started","thread_id":"t"})"}, {}},
      {"a claude line read as codex", Engine::Codex, {R"({"type":"result","result":"x"})"}, {}},
      // claude
      {"text and tool uses in order", Engine::Claude,
       {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Let me look"},{"type":"tool_use","id":"t1","name":"mcp__pixmora__get_design"},{"type":"tool_use","id":"t2","name":"Read"},{"type":"tool_use","id":7,"name":"x"},{"type":"thinking","thinking":"..."}]}})"},
       {RunEvent::text_of("Let me look"), RunEvent::tool_started("t1", "pixmora", "get_design"),
        RunEvent::tool_started("t2", "", "Read")}},
      {"a tool result, ok and failed", Engine::Claude,
       {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"mcp__kestro__list_media"}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":false},{"type":"tool_result","tool_use_id":"t0","is_error":true},{"type":"text","text":"x"}]}})"},
       {RunEvent::tool_finished("t1", "kestro", "list_media", true), RunEvent::tool_finished("t0", "", "", false)}},
      {"a success with its summary", Engine::Claude,
       {R"({"type":"result","subtype":"success","is_error":false,"result":" Built 6 pages "})"},
       {RunEvent::done("Built 6 pages")}},
      {"a success without text", Engine::Claude, {R"({"type":"result","subtype":"success","result":""})"}, {RunEvent::done(std::nullopt)}},
      {"an error with its text", Engine::Claude, {R"({"type":"result","is_error":true,"result":"Credit balance is too low"})"},
       {RunEvent::failed("Credit balance is too low")}},
      {"an error's list, four strings at most", Engine::Claude,
       {R"({"type":"result","subtype":"error_during_execution","errors":["a",1,"b","c","d","e"]})"},
       {RunEvent::failed("a \u00b7 b \u00b7 c \u00b7 d")}},
      {"is_error with two errors", Engine::Claude, {R"({"type":"result","is_error":true,"errors":["one","two"]})"},
       {RunEvent::failed("one \u00b7 two")}},
      {"out of turns", Engine::Claude, {R"({"type":"result","subtype":"error_max_turns"})"}, {RunEvent::failed("max_turns")}},
      {"another subtype", Engine::Claude, {R"({"type":"result","subtype":"error_other","errors":[]})"}, {RunEvent::failed("failed")}},
      {"a system line", Engine::Claude, {R"({"type":"system","subtype":"init","tools":[]})"}, {}},
      // both
      {"plain text", Engine::Claude, {"Loading..."}, {}},
      {"a JSON value that is not an object", Engine::Codex, {"[1,2]"}, {}},
      {"a line with white space around it", Engine::Codex, {"  \t{\"type\":\"turn.completed\"}\r "}, {RunEvent::done(std::nullopt)}},
  };
  for (const auto& c : cases) {
    StreamParser parser;
    Events last;
    for (const char* line : c.lines) last = parser.feed(c.engine, line);
    EXPECT_EQ(last, c.events) << c.what;
  }
}

TEST(EngineOutput, ClaudeToolNamesSplitAtTheFirstSeparatorAfterThePrefix) {
  using pixmora::ai_engines::split_claude_tool;
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(split_claude_tool("mcp__pixmora__get_design"), P("pixmora", "get_design"));
  EXPECT_EQ(split_claude_tool("mcp__pixmora__a__b"), P("pixmora", "a__b"));
  EXPECT_EQ(split_claude_tool("mcp____x"), P("", "x"));
  EXPECT_EQ(split_claude_tool("mcp__pixmora"), P("", "mcp__pixmora"));
  EXPECT_EQ(split_claude_tool("Bash"), P("", "Bash"));
}

TEST(EngineOutput, PayloadsCarryTheRunFirstAndTheirFieldsInOrder) {
  using pixmora::ai_engines::event_payload;
  struct Case {
    RunEvent event;
    const char* json;
  };
  const Case cases[] = {
      {RunEvent::started(Engine::Codex), R"({"runId":"r","kind":"started","engine":"codex"})"},
      {RunEvent::tool_finished("i", "s", "t", false), R"({"runId":"r","kind":"toolFinished","id":"i","server":"s","tool":"t","ok":false})"},
      {RunEvent::done(std::nullopt), R"({"runId":"r","kind":"done","summary":null})"},
      {RunEvent::failed("aiErr.start"), R"({"runId":"r","kind":"failed","message":"aiErr.start"})"},
      {RunEvent::timed_out(), R"({"runId":"r","kind":"timedOut"})"},
      {RunEvent::cancelled(), R"({"runId":"r","kind":"cancelled"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(event_payload("r", c.event).dump(), c.json);
}

}  // namespace
