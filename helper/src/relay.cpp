// "pixmora-helper mcp": the standard-I/O MCP server of AI clients. Each line
// on standard input is one JSON-RPC message, posted to the running
// application; each answer is one line on standard output. A connection gets
// the bearer token only after the listener has proved it holds the same token.
#include "relay.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config_edit/config_edit.hpp"
#include "http_client.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "platform/paths.hpp"

namespace pixmora::helper {

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kConnectLimit = 3s;
constexpr auto kProofLimit = 5s;
// The 20 s on top let the application's own answer about a slow tool arrive before the relay gives
// up.
constexpr auto kCallLimit = 200s;  // the application gives a tool 180 s
constexpr auto kIdleReuse = 4s;    // the server drops idle connections after 10 s
// Each message in flight has its own thread, so this also bounds the handler threads.
constexpr std::size_t kMaxInFlight = 16;

constexpr std::string_view kNotRunning =
    "Pixmora is not running, or AI access is off. Open Pixmora and turn it on in Settings (Inst\u00e4llningar) \u2192 AI, "
    "then retry.";
constexpr std::string_view kNotPixmora =
    "The program listening on Pixmora's port could not prove that it is Pixmora, so the connection key was not sent. "
    "Quit the other program or restart Pixmora, then retry.";
constexpr std::string_view kWrongKey =
    "Pixmora did not accept the connection key. Turn AI access off and on in Pixmora \u2192 Settings "
    "(Inst\u00e4llningar) \u2192 AI, then retry.";

struct Connection {
  std::uint16_t port;
  std::string token;
};

// A missing data folder, an unreadable file, one over 1 MiB and one that does not parse give the
// same empty result, which handle reports as not running.
std::optional<Connection> read_connection() {
  auto data = platform::app_data_dir();
  if (!data) return std::nullopt;
  auto file = mcp_host::config_edit::read_text_file(mcp_shared::connection_file_path(*data), 1 << 20);
  if (!file.text) return std::nullopt;
  auto parsed = mcp_shared::ConnectionFile::parse(*file.text);
  if (!parsed) return std::nullopt;
  return Connection{parsed->port, parsed->token};
}

json error_for(const json& id, std::string_view text) {
  return {{"error", {{"code", -32000}, {"message", text}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

// Error answers for the requests in `line` (none for notifications).
std::optional<json> errors_for(const std::string& line, std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value, tested below.
  auto parsed = json::parse(line, nullptr, false);
  auto one = [&](const json& m) -> std::optional<json> {
    if (!m.is_object()) return std::nullopt;
    auto id = m.find("id");
    if (id == m.end() || !(id->is_string() || id->is_number())) return std::nullopt;
    if (!m.contains("method")) return std::nullopt;
    return error_for(*id, text);
  };
  // No id can be read from a broken line, so the answer carries a null id.
  if (parsed.is_discarded()) return error_for(nullptr, text);
  if (parsed.is_array()) {
    json all = json::array();
    for (const auto& m : parsed)
      if (auto e = one(m)) all.push_back(std::move(*e));
    // A batch of notifications alone gets no answer, not an empty array.
    if (all.empty()) return std::nullopt;
    return all;
  }
  return one(parsed);
}

class Relay {
 public:
  // Reads lines on the calling thread and gives each to a detached handler. When input ends it
  // waits a short while for the handlers, ends the HTTP session and leaves the process, so it
  // never returns.
  int run() {
    std::string line;
    std::uint64_t ticket = 0;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      {
        std::unique_lock lock(mutex_);
        // With 16 messages in flight reading stops here until finish() frees a place, which holds
        // the client back through the pipe.
        cv_.wait(lock, [&] { return in_flight_ < kMaxInFlight; });
        ++in_flight_;
      }
      // The ticket is drawn on the reading thread, so the numbers follow the input order whichever
      // thread starts first. The line is captured by copy because the loop overwrites it.
      std::thread([this, line, t = ticket++] { handle(line, t); }).detach();
    }
    // The client closed standard input: let answers in progress out, end the session.
    {
      std::unique_lock lock(mutex_);
      // A handler may wait up to 200 s for its answer, so the wait is bounded. _exit then skips
      // static destructors, since detached threads may still be using this object.
      cv_.wait_for(lock, 5s, [&] { return in_flight_ == 0; });
    }
    end_session();
    std::fflush(stdout);
    ::_exit(0);
  }

 private:
  void write_line(const json& value) {
    // Without indentation the dump has no raw line breaks (those inside strings are escaped), so
    // one value stays one line. The lock keeps the lines of parallel handlers apart.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(out_mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void fail(const std::string& line, std::string_view text) {
    if (auto e = errors_for(line, text)) write_line(*e);
  }

  // Messages go out in the order they arrived; each waits for its turn to send.
  void wait_turn(std::uint64_t ticket) {
    // Turns are matched by equality, so each ticket must be passed exactly once: a skipped one
    // would stall all later messages.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return next_ticket_ == ticket; });
  }
  void pass_turn() {
    std::lock_guard lock(mutex_);
    ++next_ticket_;
    // One condition variable serves waits for a turn, for a free place and for the last handler;
    // waking a single waiter could wake the wrong one.
    cv_.notify_all();
  }

  // Returns a copy, so a handler works with one port and token even if another handler reloads
  // them meanwhile.
  std::optional<Connection> connection(bool reload) {
    std::lock_guard lock(mutex_);
    if (reload || !conn_) {
      auto fresh = read_connection();
      // Pooled connections were proved with the old port and token, so a change of either drops
      // them.
      if (fresh && conn_ && (fresh->port != conn_->port || fresh->token != conn_->token)) idle_.clear();
      conn_ = fresh;
    }
    return conn_;
  }

  enum class Opened { Ok, Unreachable, NotPixmora };

  // A connection that has proved the listener is Pixmora.
  std::pair<std::unique_ptr<HttpConnection>, Opened> open(const Connection& c) {
    {
      std::lock_guard lock(mutex_);
      // The most recently kept connection is tried first; those too old or on another port are
      // closed on the way. A pooled one needs no new proof, as it gave its proof when it was
      // opened.
      while (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        if (conn->port() == c.port && std::chrono::steady_clock::now() - conn->last_used < kIdleReuse)
          return {std::move(conn), Opened::Ok};
        conn->close();
      }
    }
    auto conn = std::make_unique<HttpConnection>();
    if (!conn->connect(c.port, kConnectLimit)) return {nullptr, Opened::Unreachable};
    // A fresh challenge for each new connection, so a proof given for an earlier one does not fit.
    std::string challenge = mcp_shared::random_hex(32);
    auto expected = mcp_shared::connection_proof(c.token, challenge);
    // The probe carries no token: it only asks the listener for its proof.
    if (!expected || !conn->send("POST",
                                 {{std::string(mcp_shared::kChallengeHeader), challenge},
                                  {"content-type", "application/json"}},
                                 "", kProofLimit))
      return {nullptr, Opened::Unreachable};
    auto reply = conn->receive(kProofLimit);
    // A listener that takes the connection but gives no reply in time counts as another program,
    // not as an absent one.
    if (!reply) return {nullptr, Opened::NotPixmora};
    auto proof = reply->headers.find(std::string(mcp_shared::kProofHeader));
    // The proof holds for this connection alone, so it must stay open: after a reply without
    // keep-alive the token would have to go over a new, unproved one.
    if (proof == reply->headers.end() || !mcp_shared::digest_equal(proof->second, *expected) || !reply->keep_alive) {
      conn->close();
      return {nullptr, Opened::NotPixmora};
    }
    return {std::move(conn), Opened::Ok};
  }

  void keep(std::unique_ptr<HttpConnection> conn) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }

  std::vector<std::pair<std::string, std::string>> headers_for(const Connection& c) {
    std::vector<std::pair<std::string, std::string>> h = {{"authorization", "Bearer " + c.token},
                                                          {"content-type", "application/json"},
                                                          {"accept", "application/json"}};
    std::lock_guard lock(mutex_);
    // Both values are unknown until a reply has brought them, so the first message goes without
    // these headers.
    if (session_) h.emplace_back("mcp-session-id", *session_);
    if (protocol_) h.emplace_back("mcp-protocol-version", *protocol_);
    return h;
  }

  void note_reply(const HttpReply& reply) {
    std::lock_guard lock(mutex_);
    if (auto s = reply.headers.find("mcp-session-id"); s != reply.headers.end()) {
      session_ = s->second;
      // The protocol version is looked for only in a reply that names a session, and kept for the
      // headers of later requests.
      auto body = json::parse(reply.body, nullptr, false);
      if (body.is_object() && body.contains("result") && body["result"].is_object()) {
        auto v = body["result"].find("protocolVersion");
        if (v != body["result"].end() && v->is_string()) protocol_ = v->get<std::string>();
      }
    }
  }

  // Takes one message from its turn to its answer. Up to three attempts cover a stale connection,
  // a changed port and a rotated key; each path out must pass the turn and call finish() once.
  void handle(const std::string& line, std::uint64_t ticket) {
    bool turn = true;
    wait_turn(ticket);
    // Runs at most once. Called right after sending, it lets the next message go out while this
    // one waits for its answer; the call after the loop covers messages that were never sent.
    auto release = [&] {
      if (turn) pass_turn(), turn = false;
    };
    std::optional<HttpReply> reply;
    std::string failure(kNotRunning);
    bool reload = false;
    for (int attempt = 0; attempt < 3 && !reply; ++attempt) {
      auto c = connection(reload);
      if (!c) {
        if (!reload) {
          reload = true;
          continue;
        }
        break;
      }
      auto [conn, opened] = open(*c);
      if (opened == Opened::NotPixmora) {
        failure = kNotPixmora;
        std::fprintf(stderr, "[pixmora-helper] the listener on 127.0.0.1:%u gave no valid proof\n", c->port);
        // The token on hand may be outdated, which also makes the proof fail, so the file is read
        // again once before giving up.
        if (!reload) {
          reload = true;
          continue;
        }
        break;
      }
      if (!conn) {
        failure = kNotRunning;
        reload = true;
        continue;
      }
      bool reused = conn->used;
      if (!conn->send("POST", headers_for(*c), line, kCallLimit)) {
        conn->close();
        if (reused) continue;  // the server closed an idle connection; nothing was read
        reload = true;
        continue;
      }
      release();
      auto got = conn->receive(kCallLimit);
      if (!got) {
        conn->close();
        failure = kNotRunning;
        break;  // the request may have reached Pixmora: never send it twice
      }
      // Once `reload` is set, a further 401 is kept as the reply and ends in the wrong-key error
      // below.
      if (got->status == 401 && !reload) {
        // A rotated key: the connection file has the new one.
        conn->close();
        reload = true;
        continue;
      }
      if (got->keep_alive) keep(std::move(conn));
      else conn->close();
      reply = std::move(got);
    }
    release();

    if (!reply) {
      fail(line, failure);
      return finish();
    }
    // The session is stored before the answer is written, so a client that reacts to the answer at
    // once already gets the session header on its next message.
    note_reply(*reply);
    auto body = json::parse(reply->body, nullptr, false);
    // A 400 whose body is a JSON-RPC message already is the answer the client needs, so it passes
    // through unchanged.
    if (reply->status == 200 || (reply->status == 400 && body.is_object() && body.contains("jsonrpc"))) {
      if (!body.is_discarded()) write_line(body);
    } else if (reply->status == 401) {
      fail(line, kWrongKey);
    } else if (reply->status != 202 && reply->status != 204) {
      // 202 and 204 write nothing. For other statuses the "error" text of the body is preferred to
      // the bare number.
      std::string text = "Pixmora answered HTTP " + std::to_string(reply->status);
      if (body.is_object() && body.contains("error") && body["error"].is_string()) text = body["error"].get<std::string>();
      fail(line, text);
    }
    finish();
  }

  // Wakes the reader waiting for a place and the shutdown waiting for zero.
  void finish() {
    std::lock_guard lock(mutex_);
    --in_flight_;
    cv_.notify_all();
  }

  void end_session() {
    std::optional<std::string> session;
    {
      // The lock is dropped before connection(), open() and headers_for(), which take the same
      // non-recursive mutex themselves.
      std::lock_guard lock(mutex_);
      session = session_;
    }
    auto c = connection(false);
    if (!session || !c) return;
    auto [conn, opened] = open(*c);
    if (!conn) return;
    // The answer to the DELETE changes nothing; waiting for it only gives the server time, at most
    // 2 s, before the process goes.
    if (conn->send("DELETE", headers_for(*c), "", 2s)) (void)conn->receive(2s);
    conn->close();
  }

  // Separate from mutex_, so a client slow to read its output does not block tickets or the pool.
  std::mutex out_mutex_;
  // Guards the members below it; cv_ waits on it.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t in_flight_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::optional<Connection> conn_;
  std::vector<std::unique_ptr<HttpConnection>> idle_;
  std::optional<std::string> session_;
  std::optional<std::string> protocol_;
};

}  // namespace

int run_relay() {
  // Lets std::cin buffer on its own. Output goes through C stdio alone, so the two need no common
  // order.
  std::ios::sync_with_stdio(false);
  static Relay relay;
  return relay.run();
}

}  // namespace pixmora::helper
