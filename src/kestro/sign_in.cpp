/*
 * Signs the user in through the browser with the OAuth authorization-code flow and PKCE. login
 * makes the verifier, the state and the callback path, claims the one login slot, opens the
 * authorize page and waits on a loopback socket for the redirect; finish_login then trades the
 * code for tokens, saves them and refreshes the account. The slot, guarded by g_wake_mutex, holds
 * an eventfd that a newer attempt or cancel_login fires to end the wait. The listener has to be
 * bound before the browser opens, because its port is part of the redirect address.
 */
#include "kestro/sign_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "context/asset_table.hpp"
#include "kestro/errors.hpp"
#include "kestro/seams.hpp"
#include "kestro/tokens.hpp"
#include "language/language.hpp"

namespace pixmora::kestro {

using Clock = std::chrono::steady_clock;

// --- random values and PKCE -------------------------------------------------------

std::string base64url(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Three bytes become four characters of six bits each; the one or two bytes left over are
  // handled below.
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // The tail gets no "=" padding. One byte gives two characters, two bytes give three: "M" (77)
  // splits into 19 and 16, so it comes out as "TQ".
  if (bytes.size() - i == 1) {
    unsigned v = at(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

// The result is longer than n, which counts random bytes: 32 give 43 characters, 18 give 24 and 8
// give 11. Throws instead of answering an Error when the system has no randomness to give.
std::string random_urlsafe(std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from what it already has.
  while (got < n) {
    ssize_t r = getrandom(bytes.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no secure random source");
    }
    got += static_cast<std::size_t>(r);
  }
  return base64url(bytes);
}

// Only this hash goes through the browser. The verifier itself is first sent with the token
// request, where the server can match the two.
std::string pkce_challenge(std::string_view verifier) { return base64url(sha256(verifier)); }

std::string sign_in_locale(const std::optional<std::string>& locale) {
  // A locale passed by the caller wins over the current UI language; both end up as one of the
  // language module's own codes.
  language::Lang lang = locale ? language::language_for({*locale}) : language::current();
  return std::string(language::code(lang));
}

// --- the slot of the waiting attempt ------------------------------------------------

class LoginWake {
 public:
  LoginWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~LoginWake() {
    if (fd_ >= 0) close(fd_);
  }
  // Sending and dropping both wake the receiver; the attempt ends cancelled either way.
  void fire() {
    std::uint64_t one = 1;
    // Nothing reads the counter back, so the descriptor stays readable: a wake fired before the
    // wait begins is still seen by its first poll. The (void)! quiets the unused-result warning.
    if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

namespace {
std::mutex g_wake_mutex;  // kestro::LOGIN_WAKE
// The attempt number and wake of the newest sign-in, or nothing. The number lets a finishing
// attempt tell its own entry from a successor's.
std::optional<std::pair<std::uint64_t, std::shared_ptr<LoginWake>>> g_wake_slot;
SignInLimits g_limits;
std::mutex g_limits_mutex;

// Returns a copy, so limits changed during a sign-in do not affect the wait already running.
SignInLimits limits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}
}  // namespace

namespace testing {
void set_sign_in_limits(const SignInLimits& l) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = l;
}
// Empties the slot without firing it. A wait under way holds its own reference to the wake and
// runs on to its answer or time limit.
void clear_login_slot() {
  std::lock_guard lock(g_wake_mutex);
  g_wake_slot.reset();
}
}  // namespace testing

LoginSlot::LoginSlot(std::uint64_t attempt, std::shared_ptr<LoginWake> wake)
    : attempt_(attempt), wake_(std::move(wake)) {}

// The moved-from slot loses its wake, which makes its destructor leave the shared slot alone.
LoginSlot::LoginSlot(LoginSlot&& other) noexcept
    : attempt_(std::exchange(other.attempt_, 0)), wake_(std::move(other.wake_)) {}

// Makes this attempt the one cancel_login reaches and ends the one before it, whose wait then
// answers kCancelled.
LoginSlot LoginSlot::claim() {
  std::uint64_t attempt = ++LOGIN_SEQ;
  auto wake = std::make_shared<LoginWake>();
  std::optional<std::pair<std::uint64_t, std::shared_ptr<LoginWake>>> older;
  {
    std::lock_guard lock(g_wake_mutex);
    older = std::exchange(g_wake_slot, std::make_pair(attempt, wake));
  }
  // Fired outside the lock. The shared pointer taken from the slot keeps the eventfd open during
  // the write, even if the older attempt finishes at the same moment.
  if (older) older->second->fire();
  return LoginSlot(attempt, std::move(wake));
}

LoginSlot::~LoginSlot() {
  if (!wake_) return;
  std::lock_guard lock(g_wake_mutex);
  // If attempt 5 ends after attempt 6 has claimed the slot, the numbers differ and the entry of 6
  // stays; without the check, 6 could no longer be cancelled.
  if (g_wake_slot && g_wake_slot->first == attempt_) g_wake_slot.reset();
}

// With -1, wait_readable polls the socket alone.
int LoginSlot::wake_fd() const { return wake_ ? wake_->fd() : -1; }

// Does nothing when no attempt holds the slot. Only the wait for the callback watches the wake, so
// an attempt that already has its code goes on through finish_login.
void cancel_login() {
  std::optional<std::pair<std::uint64_t, std::shared_ptr<LoginWake>>> taken;
  {
    std::lock_guard lock(g_wake_mutex);
    taken = std::exchange(g_wake_slot, std::nullopt);
  }
  if (taken) taken->second->fire();
}

// --- the loopback listener ----------------------------------------------------------

Result<Listener> Listener::bind_loopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{err::kCallback};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one, for the
  // redirect address.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // The order matters: the port is known only after bind, and listen lets the kernel queue a
  // browser that connects before loopback_code starts accepting.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return Error{err::kCallback};
  }
  return Listener(fd, ntohs(addr.sin_port));
}

// Leaves -1 behind, so that only one of the two objects closes the socket.
Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(std::exchange(other.port_, 0)) {}

Listener::~Listener() {
  if (fd_ >= 0) close(fd_);
}

namespace {

enum class Wait { Ready, Timeout, Woken, Failed };

// Waits for `fd` to be readable, `wake_fd` to fire, or `until`.
Wait wait_readable(int fd, int wake_fd, Clock::time_point until) {
  for (;;) {
    // Worked out anew on each round from a fixed end time, so signals and short polls do not
    // lengthen the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return Wait::Timeout;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // A single poll lasts at most 60 s, which also keeps the value within an int. A 600 s wait is
    // thus at least ten polls, and an empty one just loops.
    int n = poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (n == 0) continue;
    // Looked at before the socket, so a cancel wins over a connection that arrives together with
    // it.
    if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return Wait::Woken;
    // A hang-up or error counts as ready too; the accept or recv that follows reports what
    // happened.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return Wait::Ready;
  }
}

// Owns the accepted socket and closes it on every way out of the loop body in loopback_code. A
// copy would close the descriptor twice.
struct Conn {
  int fd;
  ~Conn() { close(fd); }
  void write_all(std::string_view data) const {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a browser that has already gone into an error result; otherwise SIGPIPE
      // would by default end the whole application.
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a failed write is ignored
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
};

// Reads up to the end of the request line, so a line split across packets
// still arrives whole; bounded by the buffer size and the time limit.
std::optional<std::string> read_request_line(int fd, int wake_fd, Clock::time_point until, bool& woken) {
  std::string data;
  char buf[4096];
  while (data.size() < kCallbackReadLimit) {
    // The same end time serves all reads of this connection, so a client sending one byte at a
    // time gains no extra time.
    Wait w = wait_readable(fd, wake_fd, until);
    if (w == Wait::Woken) {
      // Sets a cancel apart from a failed read: loopback_code gives up on the first and goes on to
      // the next connection after the second.
      woken = true;
      return std::nullopt;
    }
    if (w != Wait::Ready) return std::nullopt;
    // Asks for no more than is left under kCallbackReadLimit, so data cannot grow past it.
    ssize_t n = recv(fd, buf, std::min(sizeof buf, kCallbackReadLimit - data.size()), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    // The peer finished sending; whatever came before that is still used.
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.find('\n') != std::string::npos) break;
  }
  if (data.empty()) return std::nullopt;
  return data;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The request target: the second word of the first line; "/" when there is none.
std::string request_target(const std::string& raw) {
  std::string text = context::to_valid_utf8(raw);
  std::string_view line(text);
  if (auto lf = line.find('\n'); lf != line.npos) line = line.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  int word = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start && ++word == 2) return std::string(line.substr(start, i - start));
  }
  return "/";
}

// The path of "http://127.0.0.1:<port>" + target, or none when that is no URL.
std::optional<std::string> target_path(std::string_view target) {
  if (target.empty()) return "/";
  if (target[0] != '/' && target[0] != '?' && target[0] != '#') return std::nullopt;
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  // Cuts at the first "?" or "#": "/cb?code=a" gives "/cb", while "?code=a" leaves nothing and
  // becomes "/".
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  return path.empty() ? std::string("/") : std::string(path);
}

}  // namespace

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses form encoding: "a+b%21" becomes "a b!". A "%" without two hex digits after it stays as
// it is.
static std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  // Checked only once all bytes are decoded, because one character may span several escapes, as
  // "%C3%A5" does for "å".
  return context::to_valid_utf8(out);
}

// Takes the code from the callback's query. For "/cb?code=a&state=s" with "s" expected it answers
// "a".
Result<std::string> read_callback(std::string_view url, std::string_view expected_state) {
  std::map<std::string, std::string> query;
  auto q = url.find('?');
  if (q != url.npos) {
    std::string_view rest = url.substr(q + 1);
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
      std::string_view pair = rest.substr(0, rest.find('&'));
      // Drops the pair and its "&"; the last pair has none, hence the min.
      rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
      if (pair.empty()) continue;
      auto eq = pair.find('=');
      std::string name = form_decode(pair.substr(0, eq));
      std::string value = eq == pair.npos ? std::string() : form_decode(pair.substr(eq + 1));
      query[name] = std::move(value);  // the last value wins
    }
  }
  auto state = query.find("state");
  // Compared before anything else is looked at, so an error or code that does not belong to this
  // attempt is answered with kState, not acted on.
  if (state == query.end() || state->second != expected_state) return Error{err::kState};
  if (query.count("error")) return Error{err::kCancelled};
  if (auto code = query.find("code"); code != query.end()) return code->second;
  return Error{err::kCancelled};
}

// Builds the page from fixed texts only; nothing from the request goes into it, so nothing needs
// escaping. Languages other than Swedish get the English text.
std::string callback_page(bool ok) {
  bool sv = language::current() == language::Lang::Sv;
  std::string heading, text;
  if (ok) {
    heading = sv ? "Du är inloggad i Pixmora" : "You are signed in to Pixmora";
    text = sv ? "Du kan stänga fliken och gå tillbaka till appen." : "You can close this tab and go back to the app.";
  } else {
    heading = sv ? "Inloggningen avbröts" : "Sign-in was canceled";
    text = sv ? "Gå tillbaka till Pixmora och försök igen." : "Go back to Pixmora and try again.";
  }
  return std::string("<!doctype html><html lang=") + (sv ? "sv" : "en") +
         "><meta charset=utf-8><title>Pixmora</title><style>body{font:15px "
         "-apple-system,system-ui;padding:16vh 8vw;background:#f6f7f5;color:#1d2923}main{max-width:440px;margin:auto;"
         "background:#fff;border:1px solid #e3e7e4;padding:32px;border-radius:14px}h1{font-size:18px;font-weight:600;"
         "margin:0 0 8px}p{line-height:1.5;color:#5f6b64;margin:0}</style><main><h1>" +
         heading + "</h1><p>" + text + "</p></main>";
}

// Serves one connection at a time until a request for callback_path arrives, and that request ends
// the wait whether it brings a code or an error. Other connections are closed and the wait goes
// on.
Result<std::string> loopback_code(const Listener& listener, std::string_view callback_path, std::string_view state,
                                  int wake_fd, const SignInLimits& limits) {
  // Set once for the whole wait, so stray connections do not push it back.
  const auto deadline = Clock::now() + limits.wait;
  static constexpr std::string_view kNotFound =
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  for (;;) {
    Wait w = wait_readable(listener.fd(), wake_fd, deadline);
    if (w == Wait::Woken) return Error{err::kCancelled};
    if (w == Wait::Timeout) return Error{err::kTimeout};
    if (w == Wait::Failed) return Error{err::kCallback};
    int fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // The client may vanish between poll and accept; that costs one round, not the sign-in.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return Error{err::kCallback};
    }
    Conn conn{fd};
    bool woken = false;
    // Browsers may open connections they leave silent. The shorter limit keeps one from holding up
    // the real callback, and the min keeps it within the overall deadline.
    auto raw = read_request_line(fd, wake_fd, std::min(deadline, Clock::now() + limits.per_connection), woken);
    if (woken) return Error{err::kCancelled};
    if (!raw) continue;  // silent, slow or failed: closed without an answer
    auto path = target_path(request_target(*raw));
    if (!path) continue;
    // A browser also asks for things like /favicon.ico; these get a 404 and do not use up the
    // attempt.
    if (*path != callback_path) {
      conn.write_all(kNotFound);
      continue;
    }
    auto result = read_callback(request_target(*raw), state);
    std::string page = callback_page(result.ok());
    // Content-Length counts bytes, as size() does; the Swedish letters take two each in UTF-8.
    conn.write_all("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                   std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    return result;
  }
}

// --- the authorize step and the code exchange ----------------------------------------

Result<std::string> authorize_url(std::string_view redirect_uri, std::string_view state, std::string_view challenge,
                                  std::string_view ui_locale) {
  std::string base = api_origin() + "/oauth/authorize";
  auto scheme_end = base.find("://");
  bool parses = scheme_end != std::string::npos && (base.starts_with("http://") || base.starts_with("https://")) &&
                base.find_first_of("/?#", scheme_end + 3) > scheme_end + 3;
  if (!parses) return Error{err::kServer};
  // form_encode escapes the values, so the ":" and "/" of the redirect address cannot break up the
  // query.
  std::string query = form_encode({{"response_type", "code"},
                                   {"client_id", std::string(kClientId)},
                                   {"redirect_uri", std::string(redirect_uri)},
                                   {"scope", std::string(kScope)},
                                   {"state", std::string(state)},
                                   {"code_challenge", std::string(challenge)},
                                   {"code_challenge_method", "S256"},
                                   {"ui_locales", std::string(ui_locale)}});
  return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

Status open_authorize(std::string_view redirect_uri, std::string_view state, std::string_view challenge,
                      std::string_view ui_locale) {
  auto url = authorize_url(redirect_uri, state, challenge, ui_locale);
  if (!url) return Error{url.error()};
  if (!open_in_browser(*url)) return Error{err::kBrowser};
  return done();
}

// Redeems the code. OAuth wants the same redirect_uri here as in the authorize step, and the
// verifier whose hash was sent there.
Result<AccountStatus> finish_login(const std::string& code, const std::string& redirect_uri,
                                   const std::string& verifier) {
  auto outcome = token_request({{"grant_type", "authorization_code"},
                                {"code", code},
                                {"redirect_uri", redirect_uri},
                                {"client_id", std::string(kClientId)},
                                {"code_verifier", verifier}});
  // The outcome holds a transport error, an HTTP status or the tokens; the first two must be ruled
  // out before std::get, which throws on a mismatch.
  if (auto* error = std::get_if<Error>(&outcome.value)) return *error;
  if (auto* status = std::get_if<std::uint16_t>(&outcome.value)) return Error{status_err(*status)};
  const auto& tokens = std::get<TokenResp>(outcome.value);
  {
    AccountLock account;
    Stored record;
    record.access_token = tokens.access_token;
    record.refresh_token = tokens.refresh_token;
    // Turns a lifetime into a point in time: 3600 s received at 1000 is stored as 4600.
    record.expires_at = now() + tokens.expires_in;
    if (auto saved = save(account, record); !saved) return Error{saved.error()};
  }
  // Reached only after the save succeeded; a failed save returns above with nothing removed here.
  legacy_delete();
  // Also starts the day that recheck_due counts, which ignores a value of 0.
  LAST_CHECK.store(now());
  AccountStatus status = refresh_account();
  // The tokens are already saved at this point, even though the caller gets an error.
  if (!status.signed_in) return Error{err::kServer};
  return status;
}

// Blocks its thread until the browser answers, the time limit passes or the wake fires, then
// through the token exchange.
Result<AccountStatus> login(const std::optional<std::string>& locale) {
  const std::string ui_locale = sign_in_locale(locale);
  const std::string verifier = random_urlsafe(32);
  const std::string challenge = pkce_challenge(verifier);
  const std::string state = random_urlsafe(18);

  // Held until login returns, through the token exchange too. Claiming it before the browser opens
  // lets a cancel during that step end the wait at once.
  LoginSlot slot = LoginSlot::claim();
  std::optional<std::string> code;
  std::string redirect_uri;
  {
    auto listener = Listener::bind_loopback();
    if (!listener) return Error{listener.error()};
    // A fresh path for each attempt, so a late redirect from an earlier one gets a 404 even if the
    // port is the same.
    const std::string callback_path = std::string(kCallbackPrefix) + random_urlsafe(8);
    redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port()) + callback_path;
    if (auto opened = open_authorize(redirect_uri, state, challenge, ui_locale); !opened) return Error{opened.error()};
    auto got = loopback_code(*listener, callback_path, state, slot.wake_fd(), limits());
    if (!got) return Error{got.error()};
    code = std::move(*got);
  }  // the listener closes as soon as the wait is over
  return finish_login(*code, redirect_uri, verifier);
}

}  // namespace pixmora::kestro
