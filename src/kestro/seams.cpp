/*
 * Supplies the keyring, the clock and the browser opener, preferring a replacement set through
 * testing over the system's own. The keyring replacement is an atomic pointer, while the opener, a
 * std::function, needs g_seams around it.
 */
#include "kestro/seams.hpp"

#include <atomic>
#include <mutex>

#include "kestro/account.hpp"
#include "kestro/config.hpp"
#include "kestro/credential.hpp"
#include "platform/opener.hpp"

namespace pixmora::kestro {

namespace detail {
void clear_app_handle();
}
namespace testing {
void clear_login_slot();
}

namespace {
std::atomic<platform::Keyring*> g_keyring{nullptr};
std::mutex g_seams;
std::function<bool(const std::string&)> g_opener;
}  // namespace

platform::Keyring& keyring() {
  // Not owned: a replacement has to outlive its use here.
  if (auto* k = g_keyring.load()) return *k;
  return platform::system_keyring();
}

std::int64_t now() { return config().clock->unix_seconds(); }

bool open_in_browser(const std::string& url) {
  // Copied under the lock and called after it, so a slow opener, or one that calls set_opener,
  // cannot block on g_seams.
  std::function<bool(const std::string&)> opener;
  {
    std::lock_guard lock(g_seams);
    opener = g_opener;
  }
  return opener ? opener(url) : platform::open_uri(url);
}

namespace testing {

void set_keyring(platform::Keyring* keyring) { g_keyring.store(keyring); }

void set_opener(std::function<bool(const std::string&)> opener) {
  std::lock_guard lock(g_seams);
  g_opener = std::move(opener);
}

void reset_state() {
  {
    // The inner scope releases the account before the steps below.
    AccountLock account;
    account.cache() = Cache{};
  }
  LEGACY.store(Legacy::Unknown);
  LAST_CHECK.store(0);
  detail::clear_app_handle();
  clear_login_slot();
}

}  // namespace testing

}  // namespace pixmora::kestro
