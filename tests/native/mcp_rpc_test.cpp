// The JSON-RPC core: messages and batches, sessions, the registry and its
// limits, tool calls answered exactly once, and the secrets it makes.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "mcp_host/rpc/core.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "mcp_test_support.hpp"

namespace pixmora::test {
namespace {

using namespace mcp_host::rpc;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so each one starts with a Core that has no tools
// and no sessions. bridge stands before core because members are initialised in that order.
struct CoreFixture : ::testing::Test {
  std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
  // A call that nobody ends would block its thread for these three minutes. The tests about the
  // time-out build their own Core with a limit of 1 s or 40 ms.
  std::shared_ptr<Core> core = Core::with_timeout(bridge, "1.1.0", 180s);

  // Turns a missing response into the string "<nothing>", so a table can state silence like any
  // other expected value. The rest of the reply, such as a new session's id, is dropped.
  json send(const json& message, std::optional<std::string> session = std::nullopt) {
    auto reply = core->handle_message(message, session);
    return reply.response ? *reply.response : json("<nothing>");
  }
  // A null params leaves the member out of the message instead of sending it as null.
  json request(const std::string& method, json params = nullptr, json id = 1) {
    json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) m["params"] = params;
    return send(m);
  }
  void register_echo() { ASSERT_TRUE(core->register_tools(json::array({echo_tool()}), std::nullopt).count); }
};

json error_of(std::int64_t code, const std::string& message, json id) {
  return {{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

// No tools are registered here, and the rows show which check comes first. A tools/call with no
// name or bad arguments gets -32602 even now, so its params are checked ahead of the registry. A
// well-formed tools/call then answers with an error result, while tools/list answers with a
// JSON-RPC error. Bad params in a notification are answered with a null id, although an unknown
// notification gets silence.
TEST_F(CoreFixture, MessagesAnswerAsTheTableSays) {
  struct Case {
    const char* name;
    json message;
    json expected;  // "<nothing>" for no answer
  };
  const std::vector<Case> cases = {
      {"not an object", json::array(), error_of(-32600, "Invalid request", nullptr)},
      {"client response", {{"jsonrpc", "2.0"}, {"id", 3}, {"result", {}}}, "<nothing>"},
      {"no method", {{"jsonrpc", "2.0"}, {"id", 3}}, error_of(-32600, "Invalid request: no method", 3)},
      {"jsonrpc 1.0", {{"jsonrpc", "1.0"}, {"id", "a"}, {"method", "ping"}},
       error_of(-32600, "Invalid request: jsonrpc must be \"2.0\"", "a")},
      {"params a number in a notification", {{"jsonrpc", "2.0"}, {"method", "x"}, {"params", 5}},
       error_of(-32602, "params must be an object", nullptr)},
      {"unknown notification", {{"jsonrpc", "2.0"}, {"method", "notifications/whatever"}}, "<nothing>"},
      {"null id", {{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "ping"}},
       error_of(-32600, "Invalid request: id must be a string or a number", nullptr)},
      {"bool id", {{"jsonrpc", "2.0"}, {"id", true}, {"method", "ping"}},
       error_of(-32600, "Invalid request: id must be a string or a number", nullptr)},
      {"ping", {{"jsonrpc", "2.0"}, {"id", "p"}, {"method", "ping"}},
       {{"id", "p"}, {"jsonrpc", "2.0"}, {"result", json::object()}}},
      {"cancelled sent as a request", {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "notifications/cancelled"}},
       error_of(-32601, "Method not found: notifications/cancelled", 9)},
      {"unknown method", {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "Ping"}}, error_of(-32601, "Method not found: Ping", 1)},
      {"tools/list unregistered", {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}},
       error_of(-32000, "Pixmora is starting; retry in a few seconds.", 2)},
      {"tools/call without name", {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", json::object()}},
       error_of(-32602, "tools/call needs params.name (the tool's name).", 2)},
      {"tools/call bad arguments",
       {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", "x"}, {"arguments", 3}}}},
       error_of(-32602, "tools/call params.arguments must be a JSON object.", 2)},
      {"tools/call unregistered",
       {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", "x"}}}},
       {{"id", 2}, {"jsonrpc", "2.0"}, {"result", error_result("Pixmora is starting; retry in a few seconds.")}}},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.message), c.expected) << c.name;
}

// Text that is not JSON gets -32700, while valid JSON of the wrong shape, such as an empty array
// or a bare string, gets -32600.
TEST_F(CoreFixture, PayloadsSingleBatchAndInvalid) {
  auto invalid = core->handle_payload("{nope", std::nullopt);
  EXPECT_EQ(invalid.kind, PayloadOutcome::Kind::Invalid);
  EXPECT_EQ(invalid.value, error_of(-32700, "Parse error", nullptr));
  EXPECT_EQ(core->handle_payload("[]", std::nullopt).value, error_of(-32600, "Invalid request: empty batch", nullptr));
  EXPECT_EQ(core->handle_payload("\"x\"", std::nullopt).value, error_of(-32600, "Invalid request", nullptr));
  EXPECT_EQ(core->handle_payload(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt).kind,
            PayloadOutcome::Kind::Nothing);

  // Five entries give four answers: the initialize with id 1, the bare 7, the initialize with id 2
  // and the ping. Answers keep the order of the input, so index 1 holds the error for the 7 and
  // index 3 the ping's reply.
  auto batch = core->handle_payload(
      R"([{"jsonrpc":"2.0","id":1,"method":"initialize"},7,{"jsonrpc":"2.0","method":"n"},
          {"jsonrpc":"2.0","id":2,"method":"initialize"},{"jsonrpc":"2.0","id":3,"method":"ping"}])",
      std::nullopt);
  ASSERT_EQ(batch.kind, PayloadOutcome::Kind::Reply);
  ASSERT_EQ(batch.value.size(), 4u);  // the notification is skipped
  EXPECT_EQ(batch.value[1], error_of(-32600, "Invalid request", nullptr));
  EXPECT_EQ(batch.value[3]["id"], 3);
  ASSERT_TRUE(batch.new_session);
  EXPECT_EQ(batch.new_session->size(), 32u);
  EXPECT_EQ(core->session_count(), 2u);  // both initialize made one; the first id is reported
}

// Regression: a batch's answer grew without bound (gigabytes for 8 MiB of input).
TEST_F(CoreFixture, ABatchWhoseAnswerPassesItsLimitIsRefusedWhole) {
  json tool = echo_tool();
  // Each tools/list answer carries these 81,920 bytes plus a little framing. The limit of 8 MiB is
  // 8,388,608 bytes, so 100 answers (at least 8,192,000) stay under it and 110 (at least
  // 9,011,200) pass it. A change to the size or the counts must keep them on either side.
  tool["description"] = std::string(80 * 1024, 'd');
  ASSERT_TRUE(core->register_tools(json::array({tool}), std::nullopt).count);
  auto batch = [](std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    return out + "]";
  };
  auto fits = core->handle_payload(batch(100), std::nullopt);  // about 8.0 MB of answer
  EXPECT_EQ(fits.kind, PayloadOutcome::Kind::Reply);
  auto over = core->handle_payload(batch(110), std::nullopt);
  EXPECT_EQ(over.kind, PayloadOutcome::Kind::Invalid);
  EXPECT_EQ(over.value,
            error_of(-32600, "Invalid request: the batch's answer would pass 8 MiB; send fewer messages at once", nullptr));
}

// The known version is echoed back; an unknown one, a number or no params at all falls back to
// 2025-11-25 without an error. The last row sends no params, because request() leaves out a null.
TEST_F(CoreFixture, InitializeNegotiatesVersionAndReportsTheServer) {
  struct Case {
    json params;
    const char* version;
  };
  const std::vector<Case> cases = {{{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
                                   {{{"protocolVersion", "2030-01-01"}}, "2025-11-25"},
                                   {{{"protocolVersion", 20250326}}, "2025-11-25"},
                                   {nullptr, "2025-11-25"}};
  for (const auto& c : cases) {
    auto r = request("initialize", c.params);
    EXPECT_EQ(r["result"]["protocolVersion"], c.version);
  }
  auto r = request("initialize")["result"];
  EXPECT_EQ(r["capabilities"], json({{"tools", {{"listChanged", false}}}}));
  EXPECT_EQ(r["serverInfo"], json({{"name", "pixmora"}, {"title", "Pixmora"}, {"version", "1.1.0"}}));
  EXPECT_TRUE(r["instructions"].get<std::string>().starts_with("Pixmora makes Instagram carousels"));

  // Instructions of white space only count as none, so the built-in text stays. Text with content
  // keeps its outer spaces: the blank check must not turn into a trim.
  core->register_tools(json::array(), std::string(" \n\t"));
  EXPECT_TRUE(request("initialize")["result"]["instructions"].get<std::string>().starts_with("Pixmora makes"));
  core->register_tools(json::array(), std::string("  Use the tools.  "));
  EXPECT_EQ(request("initialize")["result"]["instructions"], "  Use the tools.  ");
}

// Each initialize here makes a session. With a cap of 128, the 129th pushes out the first and the
// count stays at 128.
TEST_F(CoreFixture, The129thSessionEvictsTheOldest) {
  std::string first;
  for (int i = 0; i < 129; ++i) {
    auto reply = core->handle_message({{"jsonrpc", "2.0"}, {"id", i}, {"method", "initialize"}}, std::nullopt);
    if (i == 0) first = *reply.new_session;
  }
  EXPECT_EQ(core->session_count(), 128u);
  // The oldest is gone: ending it changes nothing.
  core->end_session(first);
  EXPECT_EQ(core->session_count(), 128u);
  core->clear_sessions();
  EXPECT_EQ(core->session_count(), 0u);
}

TEST_F(CoreFixture, RegistrationLimitsAndReducedCopies) {
  // The registrations in this test build on each other: a success replaces the registry and a
  // failure must leave it alone, so their order matters for the tool count checked further down.
  auto fails = [&](json tools) { return core->register_tools(tools, std::nullopt).error; };
  json many = json::array();
  for (int i = 0; i < 513; ++i) many.push_back(echo_tool("t" + std::to_string(i)));
  EXPECT_EQ(fails(many), "at most 512 tools");
  many.erase(many.begin());
  EXPECT_EQ(core->register_tools(many, std::nullopt).count, 512u);

  // Changes one aspect of a valid tool. In a JSON merge patch a null removes the member, so
  // {"name": null} yields a tool without a name; a nested object is merged, so the inputSchema
  // patch changes only its type.
  auto with = [](json patch) {
    json t = echo_tool();
    t.merge_patch(patch);
    return json::array({t});
  };
  EXPECT_EQ(fails(json::array({1})), "each tool must be an object");
  EXPECT_EQ(fails(with({{"name", nullptr}})), "a tool has no name");
  EXPECT_EQ(fails(with({{"name", "my tool"}})), "tool name \"my tool\" must be 1\u2013128 of A\u2013Z a\u2013z 0\u20139 _ - .");
  EXPECT_EQ(fails(with({{"name", "a\"b\\c\n"}})),
            "tool name \"a\\\"b\\\\c\\n\" must be 1\u2013128 of A\u2013Z a\u2013z 0\u20139 _ - .");
  // 128 characters is the longest name allowed. This success replaces the 512 tools with one, the
  // registry that the refused calls after it must leave in place.
  EXPECT_TRUE(core->register_tools(with({{"name", std::string(128, 'a')}}), std::nullopt).count);
  EXPECT_NE(fails(with({{"name", std::string(129, 'a')}})), "");
  EXPECT_EQ(fails(with({{"description", nullptr}})), "tool echo needs a description");
  EXPECT_EQ(fails(with({{"inputSchema", {{"type", "array"}}}})), "tool echo needs an inputSchema with \"type\": \"object\"");
  EXPECT_EQ(fails(with({{"outputSchema", {{"type", 5}}}})), "tool echo: outputSchema must have \"type\": \"object\"");
  EXPECT_EQ(fails(json::array({echo_tool(), echo_tool()})), "tool echo is registered twice");

  // A failed registration keeps the previous registry (the 128-character one).
  EXPECT_EQ(core->tool_count().tools, 1u);

  EXPECT_TRUE(core->register_tools(with({{"extra", 1}, {"title", "Echo"}, {"icons", nullptr}}), std::nullopt).count);
  auto tools = request("tools/list")["result"]["tools"];
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_FALSE(tools[0].contains("extra"));
  EXPECT_FALSE(tools[0].contains("icons"));
  EXPECT_EQ(tools[0]["title"], "Echo");
}

TEST_F(CoreFixture, InstructionsAreCutAtACharacterBoundary) {
  // In UTF-8 each å takes two bytes, so the text has 16,383 + 4 = 16,387 bytes. A cut at 16,384
  // would keep half of an å and give invalid UTF-8, so the cut moves back to 16,383.
  std::string text = std::string(16383, 'a') + "\u00e5\u00e5";  // the first "å" straddles the limit
  core->register_tools(json::array(), text);
  auto got = request("initialize")["result"]["instructions"].get<std::string>();
  EXPECT_EQ(got, std::string(16383, 'a'));
}

// An empty registration differs from none: tools/list succeeds with an empty array instead of
// asking the client to retry, and a call to an unknown tool gets a -32602 error.
TEST_F(CoreFixture, AnEmptyRegistryListsNothingAndKnowsNoTool) {
  core->register_tools(json::array(), std::nullopt);
  EXPECT_EQ(request("tools/list")["result"], json({{"tools", json::array()}}));
  EXPECT_EQ(request("tools/call", {{"name", "echo"}}),
            error_of(-32602, "Unknown tool: echo. Call tools/list to see the tools Pixmora offers.", 1));
}

TEST(NormalizeResult, ChecksWhatThePageAnswered) {
  const std::string expected_object = "Pixmora returned a malformed tool result (expected an object with content).";
  const std::string typed_blocks = "Pixmora returned a malformed tool result (content must be a list of typed blocks).";
  struct Case {
    json in, out;
  };
  // content decides first: when it is present but malformed, valid structuredContent does not
  // rescue the result. Without content, structuredContent is dumped into a text block. An isError
  // that is not a boolean is dropped, while false is kept and _meta passes through even as a
  // number.
  const std::vector<Case> cases = {
      {json::array(), error_result(expected_object)},
      {{{"content", "text"}}, error_result(typed_blocks)},
      {{{"content", json::array({{{"text", "x"}}})}}, error_result(typed_blocks)},
      {{{"content", "x"}, {"structuredContent", {{"a", 1}}}}, error_result(typed_blocks)},
      {json::object(), error_result(typed_blocks)},
      {{{"content", json::array()}}, {{"content", json::array()}}},
      {{{"structuredContent", {{"a", 1}}}},
       {{"content", json::array({{{"text", "{\"a\":1}"}, {"type", "text"}}})}, {"structuredContent", {{"a", 1}}}}},
      {{{"content", json::array()}, {"isError", "yes"}, {"_meta", 1}}, {{"content", json::array()}, {"_meta", 1}}},
      {{{"content", json::array()}, {"isError", false}}, {{"content", json::array()}, {"isError", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_result(c.in), c.out) << c.in.dump();
}

TEST_F(CoreFixture, ACallIsForwardedAndAnsweredByThePage) {
  register_echo();
  // The answer comes from a second thread while request() blocks in the first. That thread takes
  // its own copy of call, because the reference may be gone once on_call has returned.
  bridge->on_call = [&](const ToolCall& call) {
    std::thread([this, call] { core->complete(call.call_id, {{"content", json::array()}, {"echo", call.arguments}}); })
        .detach();
  };
  auto r = request("tools/call", {{"name", "echo"}, {"arguments", {{"x", 1}}}}, "req");
  EXPECT_EQ(r["id"], "req");
  EXPECT_EQ(r["result"]["echo"], json({{"x", 1}}));
  ASSERT_EQ(bridge->calls.size(), 1u);
  const auto& call = bridge->calls[0];
  EXPECT_TRUE(call.call_id.starts_with("call-1-"));
  EXPECT_EQ(call.call_id.size(), std::string("call-1-").size() + 12);
  EXPECT_EQ(call.to_json(), json({{"callId", call.call_id}, {"name", "echo"}, {"arguments", {{"x", 1}}}}));
  EXPECT_TRUE(bridge->cancel_ids().empty());
  EXPECT_FALSE(core->complete(call.call_id, json::object())) << "a second answer changes nothing";
  EXPECT_FALSE(core->complete("call-99-000000000000", json::object()));
}

TEST_F(CoreFixture, NoWindowAnswersAtOnce) {
  register_echo();
  // With failure set, send_call returns this text and records nothing. The core quotes it in the
  // result and drops the pending call at once instead of waiting for the time-out.
  bridge->failure = "no open window";
  EXPECT_EQ(request("tools/call", {{"name", "echo"}})["result"],
            error_result("Pixmora could not reach its window (no open window). Make sure Pixmora is open, then retry."));
  EXPECT_EQ(core->pending_count(), 0u);
}

TEST(CoreTimeout, AnUnansweredCallTimesOutAndTheLateAnswerIsRefused) {
  auto bridge = std::make_shared<RecordingBridge>();
  auto core = Core::with_timeout(bridge, "1.1.0", 1s);
  core->register_tools(json::array({echo_tool()}), std::nullopt);
  // Nobody answers, so this blocks the test for the full second. The time-out then ends the call
  // for good: the page is sent a cancel and a later complete() returns false.
  auto r = core->handle_message({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}},
                                std::nullopt);
  EXPECT_EQ(r.response->at("result"),
            error_result("Pixmora did not finish echo within 1 seconds. It may still be working: read the design state "
                         "before you retry."));
  ASSERT_EQ(bridge->cancel_ids().size(), 1u);
  EXPECT_FALSE(core->complete(bridge->calls[0].call_id, json::object()));
}

TEST_F(CoreFixture, CancellationMatchesRequestIdAndSession) {
  register_echo();
  // handle_message blocks until its call has an outcome, so each call runs on its own thread. The
  // inner lambda copies id and session, because the parameters are gone when call() returns.
  auto call = [&](json id, std::optional<std::string> session) {
    return std::async(std::launch::async, [=, this] {
      return core->handle_message(
          {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}}, session);
    });
  };
  auto cancel = [&](json id, std::optional<std::string> session) {
    core->handle_message({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}},
                         session);
  };
  auto numeric = call(7, "s1");
  auto text = call("7", "s1");
  // Both calls must have reached the bridge before the first cancel, which could otherwise find no
  // call to match.
  ASSERT_TRUE(bridge->wait_calls(2));
  cancel(7, "s2");           // another session
  cancel(7, std::nullopt);   // none, while the call had one
  EXPECT_EQ(core->pending_count(), 2u);
  // The number 7 and the string "7" are different ids, so this ends the first call and leaves the
  // second pending.
  cancel(7, "s1");
  auto cancelled = numeric.get();
  EXPECT_EQ(*cancelled.response, error_of(-32800, "Request cancelled.", 7));
  EXPECT_EQ(core->pending_count(), 1u);
  EXPECT_EQ(bridge->cancel_ids().size(), 1u);

  // A reload fails what is left and forgets the tools.
  core->forget_registry("reloaded");
  EXPECT_EQ(text.get().response->at("result"), error_result("reloaded"));
  EXPECT_EQ(bridge->cancel_ids().size(), 2u);
  EXPECT_EQ(request("tools/list"), error_of(-32000, "Pixmora is starting; retry in a few seconds.", 1));
}

TEST(CoreRaces, EveryCallIsAnsweredExactlyOnce) {
  // Answer, cancel, fail-all and the time-out race for each call; the client
  // sees the outcome of whoever took the call, and the page hears a cancel
  // exactly for the calls that its answer did not end.
  auto bridge = std::make_shared<RecordingBridge>();
  auto core = Core::with_timeout(bridge, "1.1.0", 40ms);
  core->register_tools(json::array({echo_tool()}), std::nullopt);
  constexpr int kCalls = 200;
  std::atomic<int> completed_true{0};
  std::vector<std::future<MessageReply>> replies;
  for (int i = 0; i < kCalls; ++i) {
    replies.push_back(std::async(std::launch::async, [&, i] {
      return core->handle_message(
          {{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"}, {"params", {{"name", "echo"}}}}, std::nullopt);
    }));
    // The next round starts only after this call is recorded, so calls[i] belongs to request i and
    // the id returned here is that request's.
    auto id = bridge->wait_calls(static_cast<std::size_t>(i) + 1);
    ASSERT_TRUE(id);
    std::string call_id = *id;
    std::thread answer([&, call_id] {
      if (core->complete(call_id, {{"content", json::array()}})) ++completed_true;
    });
    std::thread cancel([&, i] {
      core->handle_message({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", i}}}},
                           std::nullopt);
    });
    // Twenty of the 200 rounds (0, 10, up to 190) add fail_all as a contender. Each round joins
    // its answer thread, so earlier calls have ended and only the current one can be hit.
    if (i % 10 == 0) core->fail_all("stopped");
    answer.join();
    cancel.join();
  }
  int answered = 0, cancelled = 0, failed = 0, timed_out = 0;
  for (auto& f : replies) {
    auto r = f.get();
    ASSERT_TRUE(r.response);
    const json& res = *r.response;
    // Sorts the outcomes by shape: a JSON-RPC error is a cancellation, an error result with
    // fail_all's text is a failure, another error result is a time-out, and the rest is the page's
    // own answer.
    if (res.contains("error")) ++cancelled;
    else if (res["result"].value("isError", false)) {
      auto text = res["result"]["content"][0]["text"].get<std::string>();
      (text == "stopped" ? failed : timed_out)++;
    } else {
      ++answered;
    }
  }
  EXPECT_EQ(answered + cancelled + failed + timed_out, kCalls);
  EXPECT_EQ(answered, completed_true.load());
  // With 150 calls answered by the page, for example, exactly 50 cancels must have been sent; a
  // doubled or a missed one breaks the equation.
  EXPECT_EQ(static_cast<int>(bridge->cancel_ids().size()), kCalls - answered);
  EXPECT_EQ(core->pending_count(), 0u);
}

TEST(Secrets, TokensIdsAndTheConstantTimeCompare) {
  auto token = new_token();
  // 43 characters are what 32 bytes take in base64url without padding: 256 bits / 6 = 42.7,
  // rounded up.
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(new_token(), token);
  auto hex = random_hex(16);
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(constant_time_eq("abc", "abc"));
  EXPECT_FALSE(constant_time_eq("abc", "abd"));
  // Two empty strings count as unequal, so a token that was never set cannot be matched by an
  // empty one.
  EXPECT_FALSE(constant_time_eq("", ""));
  EXPECT_FALSE(constant_time_eq("abc", "abcd"));

  auto bridge = std::make_shared<RecordingBridge>();
  auto core = Core::with_timeout(bridge, "1.1.0", 1s);
  EXPECT_FALSE(core->token_matches("")) << "an empty token never matches";
  core->set_token(token);
  EXPECT_TRUE(core->token_matches(token));
  EXPECT_FALSE(core->token_matches(token.substr(1)));
}

TEST(Proof, HmacVectorsAndTheChallengeRules) {
  // RFC 4231 test cases 1 and 6 (a key longer than the block is hashed first).
  auto h1 = mcp_shared::hmac_sha256(std::string(20, '\x0b'), "Hi There");
  EXPECT_EQ(mcp_shared::hex(h1.data(), h1.size()), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  auto h6 = mcp_shared::hmac_sha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First");
  EXPECT_EQ(mcp_shared::hex(h6.data(), h6.size()), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");

  std::string challenge(32, 'a');
  auto proof = mcp_shared::connection_proof("token", challenge);
  ASSERT_TRUE(proof);
  // Recomputes the proof by hand: an HMAC keyed with the token over the label followed by the
  // challenge, in hex. The order of label and challenge is part of the protocol.
  auto mac = mcp_shared::hmac_sha256("token", std::string(mcp_shared::kProofLabel) + challenge);
  EXPECT_EQ(*proof, mcp_shared::hex(mac.data(), mac.size()));
  EXPECT_EQ(mcp_shared::connection_proof("token", std::string(32, 'A')), proof) << "case does not matter";
  // An empty token gives no proof, nor does a challenge outside 32 to 128 characters. The last
  // challenge has a valid length, 31 + 1 = 32, and fails on the g, which is not a hex digit.
  EXPECT_FALSE(mcp_shared::connection_proof("", challenge));
  EXPECT_FALSE(mcp_shared::connection_proof("token", std::string(31, 'a')));
  EXPECT_FALSE(mcp_shared::connection_proof("token", std::string(129, 'a')));
  EXPECT_TRUE(mcp_shared::connection_proof("token", std::string(128, 'a')));
  EXPECT_FALSE(mcp_shared::connection_proof("token", std::string(31, 'a') + "g"));
}

}  // namespace
}  // namespace pixmora::test
