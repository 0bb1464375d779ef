// The MCP endpoint over real loopback sockets: the checks in their order,
// bodies and their limits, the proof header, the connection limit and stop.
#include <gtest/gtest.h>

#include <future>

#include "mcp_host/http/server.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "mcp_test_support.hpp"

namespace pixmora::test {
namespace {

using namespace mcp_host;
using namespace std::chrono_literals;

// Runs the HTTP server on its own thread and talks to it over loopback sockets, so a request
// passes the header checks, the body reader and the rpc core before its answer is compared. The
// fixture shares the core, the stop signal and the statistics with that thread. A recording bridge
// receives the tool calls, and a call left open there is ended by failing it through the core.
// Ending a test therefore takes a fixed sequence: signal, fail the open calls, join the loop, wait
// for the connections. The last two tests use the header rules, the response builder and bind
// without a running server.
constexpr const char* kToken = "test-token-0123456789abcdefghijklmnopqrstuvw";
// The core answers this with an empty result object, which the tests take as the sign that a
// request got through the checks.
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// The declaration order matters, since core is built from bridge. The shared pointers let the
// server thread hold its own references to the core, the signal and the statistics.
struct HttpServer : ::testing::Test {
  std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
  std::shared_ptr<rpc::Core> core = rpc::Core::with_timeout(bridge, "1.1.0", 30s);
  std::shared_ptr<http::ShutdownSignal> signal = std::make_shared<http::ShutdownSignal>();
  std::shared_ptr<http::ServerStats> stats = std::make_shared<http::ServerStats>();
  // Copied into the server thread when it starts, so a change made after SetUp has no effect.
  http::Limits limits;
  std::thread loop;
  std::uint16_t port = 0;

  void SetUp() override {
    limits.body_timeout = 1s;
    limits.grace = 500ms;
    // Token and tools are in place before the thread starts, so no request can meet a core without
    // them.
    core->set_token(kToken);
    core->register_tools(json::array({echo_tool()}), std::nullopt);
    auto bound = http::bind(0);
    ASSERT_TRUE(bound.listener) << bound.text;
    // Read before the listener is moved into the thread, after which this object no longer holds
    // the socket.
    port = bound.listener->port();
    loop = std::thread(http::run, std::move(*bound.listener), core, signal, limits, stats);
  }
  // The signal ends the loop, and fail_all answers calls that still wait, which would otherwise
  // hold their connections open. Joining covers just the accepting thread, so wait_idle then waits
  // for the connections. The stopping test has already done the first two steps, and they may be
  // repeated.
  void TearDown() override {
    signal->set(true);
    core->fail_all("test over");
    loop.join();
    EXPECT_TRUE(stats->wait_idle(5s));
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  // Opens a new connection for each request, so no case inherits the state of an earlier one. A
  // valid Host is added unless the case brings its own; the name is compared exactly, so a case
  // must spell it "Host".
  std::optional<HttpAnswer> call(const std::string& method, const std::string& target, const std::string& body,
                                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    TestClient client(port);
    EXPECT_TRUE(client.connected);
    bool has_host = false;
    for (auto& [n, v] : headers) has_host |= n == "Host";
    if (!has_host) headers.emplace_back("Host", host());
    return client.request(method, target, body, headers);
  }
};

// Where the order matters, a case breaks two rules at once and the status tells which check came
// first. No token on /other gives 404, so the path is checked before the token. GET gives 401
// without a token and 405 with one, so the token comes before the method. A bad Host or Origin
// gives 403 although the token is missing too.
TEST_F(HttpServer, ChecksRunInTheirOrder) {
  // bearer returns a list; auth[0] is the Authorization header itself, for cases that add another
  // header beside it.
  auto auth = bearer(kToken);
  struct Case {
    const char* name;
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
    std::string error;  // the plain error text, when there is one
  };
  const std::string bearer_text =
      "Missing or wrong bearer token. Copy it from Pixmora \u2192 Settings (Inst\u00e4llningar) \u2192 AI.";
  // The two declared sizes are 9 times 1048576 = 9437184 and 8 MiB plus one byte = 8388609. Their
  // bodies are empty, so the refusal must rest on the Content-Length header alone.
  const std::vector<Case> cases = {
      {"other path before the token", "POST", "/other", {}, kPing, 404, "Not found. The MCP endpoint is /mcp."},
      {"GET without token", "GET", "/mcp", {}, "", 401, bearer_text},
      {"GET with token", "GET", "/mcp", auth, "", 405, "Use POST for MCP messages."},
      {"Host evil.com", "POST", "/mcp", {{"Host", "evil.com"}}, kPing, 403, "Host not allowed"},
      {"Host with the wrong port", "POST", "/mcp", {{"Host", "localhost:1"}}, kPing, 403, "Host not allowed"},
      {"Host with a colon only", "POST", "/mcp", {{"Host", "localhost:"}}, kPing, 403, "Host not allowed"},
      {"Origin evil", "POST", "/mcp", {{"Origin", "http://evil.com"}}, kPing, 403, "Origin not allowed"},
      {"Origin null", "POST", "/mcp", {{"Origin", "null"}}, kPing, 403, "Origin not allowed"},
      {"capital path", "POST", "/MCP", auth, kPing, 404, "Not found. The MCP endpoint is /mcp."},
      {"deeper path", "POST", "/mcp/x", auth, kPing, 404, "Not found. The MCP endpoint is /mcp."},
      {"root", "POST", "/", auth, kPing, 404, "Not found. The MCP endpoint is /mcp."},
      {"bearer with a tab", "POST", "/mcp", {{"Authorization", std::string("Bearer\t") + kToken}}, kPing, 401, bearer_text},
      {"basic scheme", "POST", "/mcp", {{"Authorization", std::string("Basic ") + kToken}}, kPing, 401, bearer_text},
      {"wrong token", "POST", "/mcp", bearer("nope"), kPing, 401, bearer_text},
      {"plain text", "POST", "/mcp", {auth[0], {"Content-Type", "text/plain"}}, kPing, 415,
       "Content-Type must be application/json"},
      {"declared 9 MiB", "POST", "/mcp", {auth[0], {"Content-Length", "9437184"}}, "", 413,
       "Request body too large (max 8 MiB)"},
      {"declared one byte over", "POST", "/mcp", {auth[0], {"Content-Length", "8388609"}}, "", 413,
       "Request body too large (max 8 MiB)"},
  };
  for (const auto& c : cases) {
    auto a = call(c.method, c.target, c.body, c.headers);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->status, c.status) << c.name;
    // Refusals by the HTTP checks carry a plain error text. Comparing the whole object also shows
    // that no JSON-RPC fields are mixed in.
    EXPECT_EQ(a->json_body(), json({{"error", c.error}})) << c.name;
    EXPECT_EQ(a->headers["cache-control"], "no-store") << c.name;
    EXPECT_EQ(a->headers["content-type"], "application/json") << c.name;
  }
  // These headers belong to one status each: 401 names the scheme the client should use, 405 lists
  // the methods the endpoint takes.
  auto unauthorized = call("POST", "/mcp", kPing);
  EXPECT_EQ(unauthorized->headers["www-authenticate"], "Bearer realm=\"Pixmora\", error=\"invalid_token\"");
  auto get = call("GET", "/mcp", "", auth);
  EXPECT_EQ(get->headers["allow"], "POST, DELETE");
}

TEST_F(HttpServer, AcceptedRequestsAndTheirAnswers) {
  auto auth = bearer(kToken);
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
  };
  // Puts one more header beside the token, so a case differs from a plain accepted request in that
  // header alone.
  auto with = [&](std::pair<std::string, std::string> h) { return std::vector{auth[0], h}; };
  // The port is treated differently in the two headers: an Origin may name any port, such as 9999
  // here, while a Host may leave its port out but must match when it gives one, as the refused
  // localhost:1 in the test above shows.
  const std::vector<Case> cases = {
      {"trailing slash", "/mcp/", auth, kPing, 200},
      {"query ignored", "/mcp?x=1", auth, kPing, 200},
      {"lower-case scheme and spaces", "/mcp", {{"Authorization", std::string("  bearer    ") + kToken + "  "}}, kPing, 200},
      {"localhost in capitals", "/mcp", with({"Host", "LOCALHOST:" + std::to_string(port)}), kPing, 200},
      {"no port", "/mcp", with({"Host", "127.0.0.1"}), kPing, 200},
      {"ipv6 loopback", "/mcp", with({"Host", "[::1]:" + std::to_string(port)}), kPing, 200},
      {"localhost origin, any port", "/mcp", with({"Origin", "http://localhost:9999"}), kPing, 200},
      {"supported protocol", "/mcp", with({"MCP-Protocol-Version", "2025-06-18"}), kPing, 200},
      {"charset", "/mcp", with({"Content-Type", "application/json; charset=utf-8"}), kPing, 200},
      {"no content type", "/mcp", with({"Content-Type", ""}), kPing, 200},
      {"notification", "/mcp", auth, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202},
  };
  for (const auto& c : cases) {
    auto a = call("POST", c.target, c.body, c.headers);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->status, c.status) << c.name;
    if (c.status == 200) EXPECT_EQ(a->json_body()["result"], json::object()) << c.name;
    // A notification has no id to answer, so 202 comes with neither a body nor a content type.
    if (c.status == 202) EXPECT_TRUE(a->body.empty() && !a->has("content-type")) << c.name;
  }

  auto init = call("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", auth);
  EXPECT_EQ(init->status, 200);
  ASSERT_TRUE(init->has("mcp-session-id"));
  EXPECT_EQ(init->headers["mcp-session-id"].size(), 32u);

  // Deleting a session that does not exist is no error; the client gets the same empty 204.
  auto del = call("DELETE", "/mcp", "", with({"Mcp-Session-Id", "unknown"}));
  EXPECT_EQ(del->status, 204);
  EXPECT_TRUE(del->body.empty());
  EXPECT_EQ(del->headers["cache-control"], "no-store");

  // This refusal has the JSON-RPC form, unlike those for Host or token. The ping carries id 1, yet
  // the answer's id is null: the header is refused without tying the error to the message in the
  // body.
  auto version = call("POST", "/mcp", kPing, with({"MCP-Protocol-Version", "1999-01-01"}));
  EXPECT_EQ(version->status, 400);
  EXPECT_EQ(version->json_body()["error"]["message"], "Unsupported MCP-Protocol-Version 1999-01-01");
  EXPECT_TRUE(version->json_body()["id"].is_null());

  struct Invalid {
    std::string body;
    json error;
  };
  // Text that is not JSON gives the parse error -32700, while valid JSON of the wrong shape gives
  // -32600. Both come with status 400 and a null id.
  for (const auto& c : std::vector<Invalid>{{"{not json", {{"code", -32700}, {"message", "Parse error"}}},
                                            {"[]", {{"code", -32600}, {"message", "Invalid request: empty batch"}}},
                                            {"\"x\"", {{"code", -32600}, {"message", "Invalid request"}}}}) {
    auto a = call("POST", "/mcp", c.body, auth);
    EXPECT_EQ(a->status, 400) << c.body;
    EXPECT_EQ(a->json_body(), json({{"error", c.error}, {"id", nullptr}, {"jsonrpc", "2.0"}})) << c.body;
  }
}

TEST_F(HttpServer, BodyLimitsAndASlowBody) {
  auto auth = bearer(kToken);
  // Exactly 8 MiB is read (a JSON string, so the core answers "Invalid request").
  std::string exact = "\"" + std::string(8388606, 'a') + "\"";
  auto a = call("POST", "/mcp", exact, auth);
  EXPECT_EQ(a->status, 400);
  EXPECT_EQ(a->json_body()["error"]["message"], "Invalid request");

  // A chunked body that grows past the limit.
  TestClient chunked(port);
  // Written by hand because a chunked body declares no total length, so the server has to count
  // while it reads.
  std::string head = "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + kToken +
                     "\r\nTransfer-Encoding: chunked\r\n\r\n";
  ASSERT_TRUE(chunked.write_raw(head));
  std::string chunk(1 << 20, 'x');
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  // Eight chunks reach the limit exactly and the ninth passes it. The server may answer and close
  // before all are sent, so a failed write just ends the loop and the answer is read all the same.
  for (int i = 0; i < 9; ++i)
    if (!chunked.write_raw(std::string(size) + chunk + "\r\n")) break;
  auto big = chunked.read();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(big->json_body()["error"], "Request body too large (max 8 MiB)");

  // A body that stops arriving.
  TestClient slow(port);
  // Promises 100 bytes and sends 10, so the read has to end through the body timeout, which the
  // fixture sets to 1 s.
  ASSERT_TRUE(slow.write_raw("POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + kToken +
                             "\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\""));
  auto late = slow.read();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 408);
  EXPECT_EQ(late->json_body()["error"], "The request body took too long");
}

// Wraps inner in the given number of levels: nested(2, "[", "1", "]") gives [[1]]. It appends in
// loops into reserved space, so building a million levels needs no recursion in the test itself.
std::string nested(std::size_t levels, std::string_view open, std::string_view inner, std::string_view close) {
  std::string out;
  out.reserve(levels * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < levels; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < levels; ++i) out += close;
  return out;
}

// Joins n copies into one JSON array: batch_of(2, "1") gives [1,1], and n = 0 gives [].
std::string batch_of(std::size_t n, const std::string& member) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + member;
  return out + "]";
}

// Regressions from an attacker's tries: deep nesting ran a connection thread
// out of stack and killed the application; a batch of millions of members
// took gigabytes; refusals sent before the body was read reached the client
// as a reset connection instead of their status. Each hostile request gets
// its answer, then a plain ping must still be served.
TEST_F(HttpServer, HostileRequestsAreAnsweredAndTheServerKeepsServing) {
  const auto auth = bearer(kToken);
  const std::string deep_message = "Invalid request: nested deeper than 64 levels";
  const std::string big_batch = "Invalid request: a batch holds at most 128 messages";
  // Left open on purpose: the cases append the value of params and the closing brace.
  const std::string ping_head = R"({"jsonrpc":"2.0","method":"ping","id":1,"params":)";
  std::string ones = "[";
  // 4194303 digits, 4194302 commas and two brackets make 8388607 bytes, one below 8 MiB. The size
  // limit lets this body through, so the batch limit has to refuse it.
  for (std::size_t i = 0; i < 4194303; ++i) ones += i ? ",1" : "1";
  ones += "]";
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
    std::string message;  // the JSON-RPC error message, or the plain error text
  };
  // All bodies but the last fit within 8 MiB, so size is not what refuses them; a million pairs of
  // brackets around a 1 take just 2000001 bytes. The cases with a wrong path or no token send a
  // full 1 MiB, though the headers alone decide their answer.
  const std::vector<Case> cases = {
      {"params nested 200k levels", "/mcp", auth, ping_head + nested(200000, "[", "", "]") + "}", 400, deep_message},
      {"id nested 1M levels", "/mcp", auth,
       R"({"jsonrpc":"2.0","method":"ping","id":)" + nested(1000000, "[", "1", "]") + "}", 400, deep_message},
      {"arguments nested 100k levels", "/mcp", auth,
       R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":)" +
           nested(100000, R"({"a":)", "1", "}") + "}}",
       400, deep_message},
      {"a batch nested inside a batch", "/mcp", auth, nested(70, "[", kPing, "]"), 400, deep_message},
      {"8 MiB batch of ones", "/mcp", auth, ones, 400, big_batch},
      {"129 pings in one batch", "/mcp", auth, batch_of(129, kPing), 400, big_batch},
      {"no token, 1 MiB body sent", "/mcp", {}, "\"" + std::string(1 << 20, 'a') + "\"", 401,
       "Missing or wrong bearer token. Copy it from Pixmora \u2192 Settings (Inst\u00e4llningar) \u2192 AI."},
      {"other path, 1 MiB body sent", "/elsewhere", auth, "\"" + std::string(1 << 20, 'a') + "\"", 404,
       "Not found. The MCP endpoint is /mcp."},
      {"9 MiB body sent", "/mcp", auth, "\"" + std::string(9 << 20, 'a') + "\"", 413,
       "Request body too large (max 8 MiB)"},
  };
  for (const auto& c : cases) {
    auto a = call("POST", c.target, c.body, c.headers);
    ASSERT_TRUE(a) << c.name << ": no answer";
    EXPECT_EQ(a->status, c.status) << c.name;
    json body = a->json_body();
    // The table mixes two forms of error. The jsonrpc key tells a refusal of the message, which
    // has a code and a null id, from one by the HTTP checks, which has just a text.
    if (body.contains("jsonrpc")) {
      EXPECT_EQ(body, json({{"error", {{"code", -32600}, {"message", c.message}}}, {"id", nullptr}, {"jsonrpc", "2.0"}}))
          << c.name;
    } else {
      EXPECT_EQ(body, json({{"error", c.message}})) << c.name;
    }
    auto ping = call("POST", "/mcp", kPing, auth);
    ASSERT_TRUE(ping) << c.name << ": the server stopped serving";
    EXPECT_EQ(ping->status, 200) << c.name;
    EXPECT_EQ(ping->json_body()["result"], json::object()) << c.name;
  }

  // Up to the limits everything is answered.
  auto at_depth = call("POST", "/mcp", ping_head + nested(63, R"({"a":)", "1", "}") + "}", auth);
  EXPECT_EQ(at_depth->status, 200);
  EXPECT_EQ(at_depth->json_body()["result"], json::object());
  auto full = call("POST", "/mcp", batch_of(128, kPing), auth);
  EXPECT_EQ(full->status, 200);
  // Each ping has an id and so gets its own answer. The ids are all 1, and the repeats are not
  // merged.
  EXPECT_EQ(full->json_body().size(), 128u);
}

// The proof is computed from the token and the client's challenge, so a client can tell that the
// server knows the token without the token itself being sent back.
TEST_F(HttpServer, EveryAnswerCarriesTheProof) {
  std::string challenge = mcp_shared::random_hex(16);
  auto expected = mcp_shared::connection_proof(kToken, challenge);
  ASSERT_TRUE(expected);
  auto ch = [](std::string c) { return std::pair<std::string, std::string>{"quarn-mcp-challenge", std::move(c)}; };
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  // The proof is there on refusals too: with no token, with a wrong Host and on a normal answer. A
  // client can thus recognise the server before its own request is accepted.
  for (const auto& c : std::vector<Case>{{{ch(challenge)}, 401},
                                         {{ch(challenge), {"Host", "evil.com"}}, 403},
                                         {{ch(challenge), bearer(kToken)[0]}, 200}}) {
    auto a = call("POST", "/mcp", kPing, c.headers);
    EXPECT_EQ(a->status, c.status);
    EXPECT_EQ(a->headers["quarn-mcp-proof"], *expected);
  }
  std::string upper = challenge;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The proof for the upper-case challenge equals the one for the lower-case original, so the
  // letter case of the hex digits does not count.
  EXPECT_EQ(call("POST", "/mcp", kPing, {ch(upper)})->headers["quarn-mcp-proof"], *expected);
  // A challenge of the wrong form gets no proof header at all. The first is one character short;
  // the second has the right length but ends in g, which is not a hex digit.
  EXPECT_FALSE(call("POST", "/mcp", kPing, {ch(challenge.substr(1))})->has("quarn-mcp-proof"));
  EXPECT_FALSE(call("POST", "/mcp", kPing, {ch(challenge.substr(1) + "g")})->has("quarn-mcp-proof"));
}

TEST_F(HttpServer, KeepAliveAndThe33rdConnection) {
  // One connection serves all three requests here and is used again at the end, so the server must
  // keep it open between answers.
  TestClient keep(port);
  for (int i = 0; i < 3; ++i) {
    auto a = keep.request("POST", "/mcp", kPing, {{"Host", host()}, bearer(kToken)[0]});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
  }
  std::vector<std::unique_ptr<TestClient>> open;
  // Together with the connection above these make 32, the most the server holds at once.
  for (int i = 0; i < 31; ++i) open.push_back(std::make_unique<TestClient>(port));
  // A connect can succeed before the server has counted the connection, so the count is polled for
  // up to 100 times 20 ms, about 2 s.
  for (int i = 0; i < 100 && stats->live() < 32; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(stats->live(), 32u);
  // One connection beyond the limit is closed by the server, while those already open go on being
  // served, as the request after it shows.
  TestClient extra(port);
  EXPECT_TRUE(extra.closed_by_peer());
  auto still = keep.request("POST", "/mcp", kPing, {{"Host", host()}, bearer(kToken)[0]});
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, 200);
}

TEST_F(HttpServer, StoppingAnswersAWaitingCallAndClosesTheConnection) {
  TestClient client(port);
  // The request blocks until the tool call is answered, so it runs on a thread of its own while
  // this one stops the server.
  auto pending = std::async(std::launch::async, [&] {
    return client.request("POST", "/mcp",
                          R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"echo"}})",
                          {{"Host", host()}, bearer(kToken)[0]});
  });
  // Waits until the call has reached the bridge. Otherwise the signal could stop the server before
  // the request was read, and there would be no open call to answer.
  ASSERT_TRUE(bridge->wait_calls(1));
  signal->set(true);
  core->fail_all("AI access was turned off.");
  auto a = pending.get();
  ASSERT_TRUE(a);
  // The failed call still arrives as status 200: the text given to fail_all travels inside the
  // tool result, not as an HTTP error.
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->json_body()["result"], rpc::error_result("AI access was turned off."));
  // The connection would normally stay open for further requests; after the signal it is closed
  // once the answer is out.
  EXPECT_TRUE(client.closed_by_peer(3s));
  EXPECT_TRUE(stats->wait_idle(3s));
  // The listener is gone too; it closes on its own thread, so give it a moment.
  bool refused = false;
  // Up to 150 tries with 20 ms between them, about 3 s. A try that still connects is dropped at
  // the end of its round.
  for (int i = 0; i < 150 && !refused; ++i) {
    TestClient after(port);
    refused = !after.connected;
    if (!refused) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(refused);
}

TEST(HttpHelpers, HostOriginAndBearerRules) {
  struct HostCase {
    std::optional<std::string> host;
    bool allowed;
  };
  for (const auto& c : std::vector<HostCase>{{std::nullopt, true},
                                             {"localhost", true},
                                             {" LocalHost:4000 ", true},
                                             {"127.0.0.1:+4000", true},
                                             {"[::1]:4000", true},
                                             {"[::1", false},
                                             {"localhost:", false},
                                             {"localhost:4001", false},
                                             {"localhost:99999", false},
                                             {"localhost:x", false},
                                             {"127.0.0.2", false},
                                             {"evil.com", false}})
    EXPECT_EQ(http::host_allowed(c.host, 4000), c.allowed) << c.host.value_or("<none>");

  struct OriginCase {
    std::optional<std::string> origin;
    bool allowed;
  };
  // The host name is compared whole, so localhost.evil.com does not pass for localhost. The port
  // is free, and http and https both pass. A missing header is allowed, while the text "null",
  // which browsers send for an origin they do not disclose, is refused.
  for (const auto& c : std::vector<OriginCase>{{std::nullopt, true},
                                               {"http://localhost:5173", true},
                                               {"https://LOCALHOST", true},
                                               {"http://127.0.0.1", true},
                                               {"http://[::1]:80", true},
                                               {"null", false},
                                               {"http://localhost.evil.com", false},
                                               {"http://127.0.0.2", false},
                                               {"file:///", false}})
    EXPECT_EQ(http::origin_allowed(c.origin), c.allowed) << c.origin.value_or("<none>");

  // The scheme is matched in any letter case, and a space must separate it from the token. Extra
  // spaces are dropped, and a token that is then empty counts as none.
  EXPECT_EQ(http::bearer_token(std::string("Bearer abc")), "abc");
  EXPECT_EQ(http::bearer_token(std::string(" BEARER   abc ")), "abc");
  EXPECT_FALSE(http::bearer_token(std::string("Bearer ")));
  EXPECT_FALSE(http::bearer_token(std::string("Bearerabc")));
  EXPECT_FALSE(http::bearer_token(std::string("Token abc")));
  EXPECT_FALSE(http::bearer_token(std::nullopt));

  // Extra headers with a control character are left out, the answer stands.
  auto r = http::respond(200, std::nullopt, {{"x-ok", "a\tb"}, {"x-bad", "a\nb"}, {"bad name", "v"}});
  std::vector<std::string> names;
  for (auto& [n, v] : r.headers) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"cache-control", "x-ok"}));
}

TEST(HttpBind, ABusyPortIsReportedAsInUse) {
  auto first = http::bind(0);
  ASSERT_TRUE(first.listener);
  // The first listener is still open, so its port cannot be bound again. The failure has its own
  // kind because a port in use is a state that can pass, unlike other reasons for a failed bind.
  auto second = http::bind(first.listener->port());
  EXPECT_EQ(second.failure, http::BindResult::Failure::AddressInUse);
  EXPECT_FALSE(second.listener);
}

}  // namespace
}  // namespace pixmora::test
