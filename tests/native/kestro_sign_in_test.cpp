// Browser sign-in against the fake service, with an opener that plays the
// browser: PKCE, the loopback listener, the state check, cancelling and waits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <regex>

#include "kestro/sign_in.hpp"
#include "language/language.hpp"
#include "kestro_fixture.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using pixmora::test::KestroTest;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Borrows the fake's own query parser. Without a "?" find() gives npos, and adding one wraps to 0,
// so the whole string is parsed; an empty URL simply gives an empty map.
std::map<std::string, std::string> query_of(const std::string& url) {
  fake::HttpRequest r;
  r.query = url.substr(url.find('?') + 1);
  return r.query_params();
}

// A raw connection to the loopback listener, for what a browser may send.
class Raw {
 public:
  // A failed connect is recorded, not reported, because some tests use a refused connection as
  // proof that the listener is gone. Check ok() where a connection is required.
  explicit Raw(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Bounds each read to ten seconds, so a listener that neither answers nor closes cannot hang
    // the test run.
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Raw() { close(fd_); }
  bool ok() const { return ok_; }
  // The listener may already have closed its end. MSG_NOSIGNAL turns that into an ignored error
  // instead of a SIGPIPE that would kill the test process.
  void send_text(std::string_view s) { (void)!::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  std::string read_all() {
    std::string out;
    char buf[4096];
    // Collects text until the peer closes, an error occurs or the read times out. Tests expecting
    // a full answer therefore rely on the listener closing the connection.
    for (ssize_t n; (n = recv(fd_, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_;
  bool ok_ = false;
};

class SignIn : public KestroTest {
 protected:
  // The loopback port and path of the last authorize URL, once it was opened.
  std::pair<int, std::string> wait_for_redirect() {
    // Sign-in runs on another thread, so the URL may not be there yet. 500 rounds of 10 ms wait
    // about five seconds for it.
    for (int i = 0; i < 500 && last_opened().empty(); ++i) std::this_thread::sleep_for(10ms);
    // Kept in a named string because the match results point into it.
    std::string redirect = query_of(last_opened())["redirect_uri"];
    std::smatch m;
    EXPECT_TRUE(std::regex_match(redirect, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/pixmora/oauth/.*))")))
        << redirect;
    // If the URL did not match, the port is empty and stoi() throws, so a test does not go on with
    // a made-up port.
    return {std::stoi(m[1]), m[2]};
  }
  std::string state_of_last() { return query_of(last_opened())["state"]; }
};

TEST_F(SignIn, FullSignInWithPkce) {
  // login() blocks until the callback has been handled. That works on this thread because the
  // fixture's browser follows the opened URL on a thread of its own.
  auto result = login(std::string("sv-SE"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->signed_in);
  EXPECT_EQ(result->name, "Alva Lind");
  EXPECT_EQ(result->active_workspace_id, "ws-1");

  // The authorize URL: the query pairs in their order, PKCE S256.
  std::string url = last_opened();
  ASSERT_TRUE(url.starts_with(fake.origin() + "/oauth/authorize?response_type=code&client_id=pixmora-mac&redirect_uri="))
      << url;
  // Anchored at the end, so nothing may follow ui_locales. "sv-SE" has been shortened to "sv"
  // there.
  std::regex order("\\?response_type=[^&]*&client_id=[^&]*&redirect_uri=[^&]*&scope=[^&]*&state=[^&]*&code_challenge="
                   "[^&]*&code_challenge_method=S256&ui_locales=sv$");
  EXPECT_TRUE(std::regex_search(url, order)) << url;
  auto q = query_of(url);
  EXPECT_EQ(q["scope"], "apps app:pixmora offline_access");
  EXPECT_EQ(q["state"].size(), 24u);
  EXPECT_EQ(q["code_challenge"].size(), 43u);
  EXPECT_TRUE(std::regex_match(q["redirect_uri"], std::regex(R"(http://127\.0\.0\.1:\d+/pixmora/oauth/[A-Za-z0-9_-]{11})")));

  // The exchange: the same redirect URI, and a verifier whose S256 is the challenge.
  auto exchange = fake.requests_to("POST", "/oauth/token");
  ASSERT_EQ(exchange.size(), 1u);
  auto form = exchange[0].form();
  EXPECT_EQ(form["grant_type"], "authorization_code");
  EXPECT_EQ(form["redirect_uri"], q["redirect_uri"]);
  EXPECT_EQ(form["code_verifier"].size(), 43u);
  // Hashing the verifier sent in the exchange must give the challenge sent earlier. This ties the
  // two requests to one sign-in.
  EXPECT_EQ(pkce_challenge(form["code_verifier"]), q["code_challenge"]);
  EXPECT_TRUE(exchange[0].body.starts_with("grant_type=authorization_code&code="));

  // Stored, profile fetched, and the browser saw the success page.
  auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user_id, "user-1");
  EXPECT_EQ(record->expires_at, clock + 3600);
  // A completed sign-in also counts as a fresh check at the current clock.
  EXPECT_EQ(LAST_CHECK.load(), clock);
  // Joining first makes sure the page has been recorded before it is read. The list is then
  // cleared, because a joined thread cannot be joined again.
  for (auto& t : browsers) t.join();
  browsers.clear();
  ASSERT_EQ(pages.size(), 1u);
  // The page follows the app's current language, not the locale passed to login().
  EXPECT_NE(pages[0].find(language::current() == language::Lang::Sv ? "Du är inloggad i Pixmora"
                                                                    : "You are signed in to Pixmora"),
            std::string::npos);
  EXPECT_TRUE(account_events().empty());
}

TEST_F(SignIn, SignInRemovesOnlyPixmorasOldItems) {
  keyring.put(kEarlierReleaseService, kEarlierOauthItem, "old");
  keyring.put(kOlderProductService, kApiKeyItem, "theirs");
  ASSERT_TRUE(login(std::nullopt));
  EXPECT_FALSE(keyring.get(kEarlierReleaseService, kEarlierOauthItem));
  // Only the item under the earlier release's service name is removed; this one, under another
  // service name, must survive.
  EXPECT_EQ(keyring.get(kOlderProductService, kApiKeyItem), "theirs");
}

TEST_F(SignIn, CallbackOutcomes) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeKestro&)> arrange;
    std::string key;
  };
  const Case cases[] = {
      {"denied", [](fake::FakeKestro& f) { f.deny_authorize = true; }, "ksErr.cancelled"},
      {"wrong state", [](fake::FakeKestro& f) { f.redirect_state = "someone-elses"; }, "ksErr.state"},
      {"exchange refused", [](fake::FakeKestro& f) { f.fail("POST", "/oauth/token", 400, "{}"); }, "ksErr.server"},
      {"exchange busy", [](fake::FakeKestro& f) { f.fail("POST", "/oauth/token", 429, "{}"); }, "ksErr.busy"},
      {"exchange forbidden", [](fake::FakeKestro& f) { f.fail("POST", "/oauth/token", 403, "{}"); },
       "ksErr.permission"},
  };
  for (const auto& c : cases) {
    // Faults and flags stay set on the fake between rows. Without this reset the denial of the
    // first row would hide the outcome of the later ones.
    fake.deny_authorize = false;
    fake.redirect_state.reset();
    fake.clear_faults();
    c.arrange(fake);
    auto result = login(std::nullopt);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.key) << c.name;
    // Nothing was stored before, so an empty store after each failure means no partial record was
    // written, even where the callback itself succeeded.
    EXPECT_FALSE(stored()) << c.name;  // the credential is left as it was
  }
  for (auto& t : browsers) t.join();
  browsers.clear();
  // The browser showed the "canceled" page for the denied and wrong-state callbacks.
  const std::string canceled =
      language::current() == language::Lang::Sv ? "Inloggningen avbröts" : "Sign-in was canceled";
  int canceled_pages = 0;
  // Five rows ran, and only two pages may match. The three exchange failures must not be shown as
  // a cancelled sign-in.
  for (const auto& page : pages) canceled_pages += page.find(canceled) != std::string::npos ? 1 : 0;
  EXPECT_EQ(canceled_pages, 2);
}

TEST_F(SignIn, ReadCallbackRules) {
  // The state must match exactly, case included, and a missing one counts as wrong. An error
  // parameter wins over a code, and no code at all means cancelled. When a key is repeated the
  // last value holds, and values are form-decoded: "a%2Bb+c" becomes "a+b c".
  const std::tuple<const char*, std::string> cases[] = {
      {"/p?code=c1&state=S", "c1"},
      {"/p?state=S&code=c1&code=c2", "c2"},
      {"/p?code=c1", "ksErr.state"},
      {"/p?code=c1&state=s", "ksErr.state"},
      {"/p?code=c1&state=S&error=access_denied", "ksErr.cancelled"},
      {"/p?state=S", "ksErr.cancelled"},
      {"/p?code=a%2Bb+c&state=S", "a+b c"},
  };
  for (const auto& [url, expected] : cases) {
    // A code and an error key are both strings, so one column can hold either.
    auto r = read_callback(url, "S");
    EXPECT_EQ(r ? *r : r.error(), expected) << url;
  }
}

TEST_F(SignIn, UnknownPathsGet404AndTheSignInKeepsWaiting) {
  // The test plays the browser itself, so the fixture's must not complete the sign-in first.
  browser_follows = false;
  // login() blocks until a callback arrives, so it needs a thread of its own while this one talks
  // to the listener.
  auto pending = std::async(std::launch::async, [] { return login(std::nullopt); });
  auto [port, path] = wait_for_redirect();

  {
    Raw favicon(port);
    ASSERT_TRUE(favicon.ok());
    favicon.send_text("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Compared as a whole, headers included. read_all() returning promptly also depends on the
    // listener closing after the answer.
    EXPECT_EQ(favicon.read_all(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  {
    Raw garbage(port);  // no parsable target: closed without an answer
    garbage.send_text("GET *weird HTTP/1.1\r\n\r\n");
    EXPECT_EQ(garbage.read_all(), "");
  }
  // A request line split across packets still completes the sign-in.
  auto authorize = test::http_get(last_opened());
  // Cuts scheme, host and port off the redirect, leaving the path and query that a request line
  // carries.
  std::string target = authorize.location.substr(authorize.location.find(path));
  Raw browser(port);
  // Ten characters of the target, then a pause, so the listener most likely reads the halves
  // separately. It has to go on reading until the request line is complete, instead of judging the
  // first piece.
  browser.send_text("GET " + target.substr(0, 10));
  std::this_thread::sleep_for(50ms);
  browser.send_text(target.substr(10) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string page = browser.read_all();
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "))
      << page;

  // Neither the 404 nor the garbage before it may have ended the wait.
  auto result = pending.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->signed_in);
}

TEST_F(SignIn, SilentConnectionIsClosedAndTheNextOneServed) {
  browser_follows = false;
  // The first limit covers the whole wait, the second a single connection. The long first one
  // makes sure that only the per-connection limit can act here.
  kestro::testing::set_sign_in_limits({std::chrono::seconds(30), 200ms});
  auto pending = std::async(std::launch::async, [] { return login(std::nullopt); });
  auto [port, path] = wait_for_redirect();
  Raw silent(port);
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(silent.read_all(), "");  // closed after the per-connection limit, no answer

  // Served after the silent connection on the same listener: one stalled client uses up its 200
  // ms, not the sign-in.
  auto authorize = test::http_get(last_opened());
  auto page = test::http_get(authorize.location);
  EXPECT_EQ(page.status, 200);
  auto result = pending.get();
  ASSERT_TRUE(result) << result.error();
}

TEST_F(SignIn, WaitEndsAfterTheLimit) {
  browser_follows = false;
  // Nobody follows the URL, so the full 300 ms passes and the wait itself has to end the call.
  kestro::testing::set_sign_in_limits({300ms, 100ms});
  auto result = login(std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "ksErr.timeout");
}

TEST_F(SignIn, CancelEndsTheWaitAndClosesTheListener) {
  browser_follows = false;
  auto pending = std::async(std::launch::async, [] { return login(std::nullopt); });
  auto [port, path] = wait_for_redirect();
  auto cancel = app.invoke("ks_cancel_login");
  ASSERT_TRUE(cancel.is_ok());
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "ksErr.cancelled");
  // Checked only after login() has returned, since by then the port must be closed; a connection
  // must now be refused.
  Raw after(port);
  EXPECT_FALSE(after.ok());

  // Cancelling with nobody waiting changes nothing for the next sign-in.
  cancel_login();
  // A cancel left over from the call above would end this sign-in at once.
  browser_follows = true;
  EXPECT_TRUE(login(std::nullopt));
}

TEST_F(SignIn, ANewerSignInCancelsTheWaitingOne) {
  browser_follows = false;
  auto first = std::async(std::launch::async, [] { return login(std::nullopt); });
  auto [first_port, first_path] = wait_for_redirect();
  std::string first_state = state_of_last();
  {
    std::lock_guard lock(mutex);
    // Without this, wait_for_redirect() could return the first sign-in's URL again before the
    // second has opened its own. The lock is needed because the opener writes the list from
    // another thread.
    opened.clear();
  }
  auto second = std::async(std::launch::async, [] { return login(std::nullopt); });
  // This returns only because the second sign-in cancels the first; nothing else ends that wait
  // before its limit.
  auto r1 = first.get();
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error(), "ksErr.cancelled");
  Raw closed(first_port);
  EXPECT_FALSE(closed.ok());

  auto [port, path] = wait_for_redirect();
  // Port, path and state are all new, so a late callback for the first sign-in cannot complete the
  // second.
  EXPECT_NE(port, first_port);
  EXPECT_NE(path, first_path);
  EXPECT_NE(state_of_last(), first_state);
  auto authorize = test::http_get(last_opened());
  EXPECT_EQ(test::http_get(authorize.location).status, 200);
  auto r2 = second.get();
  ASSERT_TRUE(r2) << r2.error();
}

TEST_F(SignIn, BrowserThatCannotOpenAndAnUnparsableOrigin) {
  // An opener that reports failure ends the sign-in at once with ksErr.browser, as no callback can
  // be expected.
  opener_result = false;
  browser_follows = false;
  auto r = login(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ksErr.browser");

  // The opener still fails at this point, so ksErr.server rather than ksErr.browser shows that the
  // origin is checked before the browser is opened.
  set_config([](kestro::KestroConfig& c) { c.api_origin = "not a url"; });
  auto bad = login(std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "ksErr.server");
}

TEST_F(SignIn, LocaleOfTheSignInPage) {
  // Only the language part counts, up to a hyphen or underscore and in any case. It must be the
  // whole part, so "svenska" is not Swedish, and other languages get English. Without a locale the
  // app's own language decides.
  EXPECT_EQ(sign_in_locale(std::string("sv-SE")), "sv");
  EXPECT_EQ(sign_in_locale(std::string("sv")), "sv");
  EXPECT_EQ(sign_in_locale(std::string("SV_fi")), "sv");
  EXPECT_EQ(sign_in_locale(std::string("de")), "en");
  EXPECT_EQ(sign_in_locale(std::string("svenska")), "en");
  EXPECT_EQ(sign_in_locale(std::nullopt), language::code(language::current()));
}

TEST_F(SignIn, RandomValuesHaveTheirLengthsAndAlphabet) {
  std::regex urlsafe("[A-Za-z0-9_-]*");
  // Bytes in, characters out. Base64 carries six bits per character and the padding is left off:
  // 32 bytes are 256 bits and need 43 characters, 18 bytes fill exactly 24, and 8 bytes need 11.
  const std::pair<std::size_t, std::size_t> sizes[] = {{32, 43}, {18, 24}, {8, 11}};
  for (const auto& [bytes, chars] : sizes) {
    std::string a = random_urlsafe(bytes);
    EXPECT_EQ(a.size(), chars);
    EXPECT_TRUE(std::regex_match(a, urlsafe)) << a;
    // A second draw of the same size must differ, which would catch a constant or a fixed seed per
    // call.
    EXPECT_NE(a, random_urlsafe(bytes));
  }
  // RFC 7636 appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST_F(SignIn, NoSecretInAnErrorOrOnStandardError) {
  ::testing::internal::CaptureStderr();
  // Failing at the exchange means the state and challenge already exist and could have ended up in
  // a message.
  fake.fail("POST", "/oauth/token", 500, "");
  auto r = login(std::nullopt);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  auto q = query_of(last_opened());
  // An empty value would be found at position 0 and fail the check, so the test cannot pass merely
  // because a parameter was missing from the URL.
  for (const auto& secret : {q["state"], q["code_challenge"]}) {
    EXPECT_EQ(r.error().find(secret), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
  }
}

}  // namespace
