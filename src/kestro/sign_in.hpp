#pragma once
// Browser sign-in: OAuth 2 authorization code with PKCE (S256), the redirect
// received on a one-off listener on 127.0.0.1, at most one sign-in waiting.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kestro/account.hpp"
#include "kestro/result.hpp"

namespace pixmora::kestro {

inline constexpr std::string_view kScope = "apps app:pixmora offline_access";
inline constexpr std::string_view kCallbackPrefix = "/pixmora/oauth/";
inline constexpr std::size_t kCallbackReadLimit = 16384;

struct SignInLimits {
  std::chrono::milliseconds wait{std::chrono::seconds(600)};           // the whole wait for the browser
  std::chrono::milliseconds per_connection{std::chrono::seconds(10)};  // reading one request line
};

// `n` bytes from the system's secure random source as unpadded base64url.
std::string random_urlsafe(std::size_t n);
std::string base64url(std::string_view bytes);
// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// "sv" or "en" for the sign-in page: the given tag, else the UI language.
std::string sign_in_locale(const std::optional<std::string>& locale);

// A cancellation the waiting sign-in can be woken by (a file descriptor that
// becomes readable when the sender sends or is dropped).
class LoginWake;

// The guard of one attempt: claiming it ends any older waiting attempt with
// "ksErr.cancelled"; dropping it empties the slot only if it still holds this attempt.
class LoginSlot {
 public:
  static LoginSlot claim();
  ~LoginSlot();
  LoginSlot(const LoginSlot&) = delete;
  LoginSlot& operator=(const LoginSlot&) = delete;
  LoginSlot(LoginSlot&&) noexcept;

  std::uint64_t attempt() const { return attempt_; }
  int wake_fd() const;

 private:
  LoginSlot(std::uint64_t attempt, std::shared_ptr<LoginWake> wake);
  std::uint64_t attempt_ = 0;
  std::shared_ptr<LoginWake> wake_;
};

inline std::atomic<std::uint64_t> LOGIN_SEQ{0};

// The loopback listener on 127.0.0.1 with any free port.
class Listener {
 public:
  static Result<Listener> bind_loopback();
  Listener(Listener&&) noexcept;
  ~Listener();
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }

 private:
  Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Serves connections until the callback path is asked for; its answer is the
// code or the error of `read_callback`. "ksErr.timeout" after the wait limit,
// "ksErr.cancelled" when `wake_fd` fires, "ksErr.callback" when accepting fails.
Result<std::string> loopback_code(const Listener& listener, std::string_view callback_path, std::string_view state,
                                  int wake_fd, const SignInLimits& limits);

// The code of a callback URL whose "state" matches; "ksErr.state" or "ksErr.cancelled" otherwise.
Result<std::string> read_callback(std::string_view url, std::string_view expected_state);

// The page the browser shows after the redirect, in the UI language.
std::string callback_page(bool ok);

// The authorize URL, its query in the fixed order.
Result<std::string> authorize_url(std::string_view redirect_uri, std::string_view state, std::string_view challenge,
                                  std::string_view ui_locale);
Status open_authorize(std::string_view redirect_uri, std::string_view state, std::string_view challenge,
                      std::string_view ui_locale);

// Exchanges the code, stores the credential and refreshes the account.
Result<AccountStatus> finish_login(const std::string& code, const std::string& redirect_uri,
                                   const std::string& verifier);

// The whole sign-in; blocks until the browser returns, the wait ends or it is cancelled.
Result<AccountStatus> login(const std::optional<std::string>& locale);
// Ends a waiting sign-in with "ksErr.cancelled"; nothing when none waits.
void cancel_login();

namespace testing {
void set_sign_in_limits(const SignInLimits& limits);
}

}  // namespace pixmora::kestro
