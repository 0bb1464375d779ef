#include "kestro/seams.hpp"

#include <atomic>
#include <chrono>
#include <mutex>

#include "kestro/account.hpp"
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
std::function<std::int64_t()> g_clock;
std::function<bool(const std::string&)> g_opener;
}  // namespace

platform::Keyring& keyring() {
  if (auto* k = g_keyring.load()) return *k;
  return platform::system_keyring();
}

std::int64_t now() {
  {
    std::lock_guard lock(g_seams);
    if (g_clock) return g_clock();
  }
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() < 0 ? 0 : secs.count();
}

bool open_in_browser(const std::string& url) {
  std::function<bool(const std::string&)> opener;
  {
    std::lock_guard lock(g_seams);
    opener = g_opener;
  }
  return opener ? opener(url) : platform::open_uri(url);
}

namespace testing {

void set_keyring(platform::Keyring* keyring) { g_keyring.store(keyring); }

void set_clock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(g_seams);
  g_clock = std::move(clock);
}

void set_opener(std::function<bool(const std::string&)> opener) {
  std::lock_guard lock(g_seams);
  g_opener = std::move(opener);
}

void reset_state() {
  {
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
