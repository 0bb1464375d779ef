// The MCP transport and core alone: one tools/call round trip over a
// keep-alive loopback connection, the page answering at once. Reports the
// median and 95th percentile of 1,000 calls per repetition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "mcp_host/http/server.hpp"
#include "mcp_host/rpc/core.hpp"

namespace {

using namespace pixmora::mcp_host;
using json = nlohmann::json;
namespace bhttp = boost::beast::http;

// Answers every call before the core starts waiting for it.
class AtOncePage final : public rpc::ToolBridge {
 public:
  std::optional<std::string> send_call(const rpc::ToolCall& call) override {
    core->complete(call.call_id, {{"content", json::array({{{"type", "text"}, {"text", "ok"}}})}});
    return std::nullopt;
  }
  void send_cancel(const std::string&) override {}
  // Set after the core is made, because the core is built from the page, and needed before the
  // first call arrives. A shared pointer here could tie the two into a cycle.
  rpc::Core* core = nullptr;
};

void McpToolCall_RoundTrip(benchmark::State& state) {
  auto page = std::make_shared<AtOncePage>();
  auto core = rpc::Core::with_timeout(page, "1.1.0", std::chrono::seconds(180));
  page->core = core.get();
  const std::string token = rpc::new_token();
  core->set_token(token);
  // The name must match the one in the request body below.
  core->register_tools(json::array({{{"name", "echo"}, {"description", "d"}, {"inputSchema", {{"type", "object"}}}}}),
                       std::nullopt);
  auto signal = std::make_shared<http::ShutdownSignal>();
  auto stats = std::make_shared<http::ServerStats>();
  auto bound = http::bind(0);
  // Port 0 lets the system choose a free port. It is read here because the next line moves the
  // listener away.
  std::uint16_t port = bound.listener->port();
  // std::thread copies the shared pointers, so the server holds its own share of the core, signal
  // and statistics.
  std::thread loop(http::run, std::move(*bound.listener), core, signal, http::Limits{}, stats);

  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port});
  // Without this, small writes could be held back for an acknowledgement, and that wait would show
  // in the figures.
  socket.set_option(boost::asio::ip::tcp::no_delay(true));
  // Kept across calls, since a read may take in bytes beyond the message it returns.
  boost::beast::flat_buffer buffer;
  bhttp::request<bhttp::string_body> req{bhttp::verb::post, "/mcp", 11};
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(bhttp::field::authorization, "Bearer " + token);
  req.set(bhttp::field::content_type, "application/json");
  req.body() = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"x":1}}})";
  // Sets Content-Length from the body, so it comes after it. The same request is then sent each
  // time.
  req.prepare_payload();

  std::vector<double> micros;
  micros.reserve(1000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bhttp::write(socket, req);
    // A fresh response for each call, so nothing of the previous one remains in it.
    bhttp::response<bhttp::string_body> res;
    bhttp::read(socket, buffer, res);
    auto t1 = std::chrono::steady_clock::now();
    if (res.result_int() != 200) state.SkipWithError("not 200");
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  // With 1,000 sorted times these are the entries at index 500 and 950.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p95_us"] = micros[micros.size() * 95 / 100];
  // The client closes first, then the server is told to stop. The thread must be joined before it
  // is destroyed, and the wait gives remaining work up to five seconds while the core still
  // exists.
  socket.close();
  signal->set(true);
  loop.join();
  stats->wait_idle(std::chrono::seconds(5));
}

BENCHMARK(McpToolCall_RoundTrip)->Iterations(1000)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace
