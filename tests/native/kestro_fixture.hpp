#pragma once
// The Kestro account under test: a fake Kestro service on 127.0.0.1 (its API
// and its TLS media host), an in-memory keyring, a settable clock whose
// sleeper only moves it on, a browser opener the test controls, and an App
// whose events are recorded.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_kestro.hpp"
#include "harness.hpp"
#include "kestro/account.hpp"
#include "kestro/config.hpp"
#include "kestro/credential.hpp"
#include "kestro/seams.hpp"
#include "kestro/sign_in.hpp"
#include "kestro/tokens.hpp"
#include "platform/memory_keyring.hpp"

namespace pixmora::test {

struct HttpAnswer {
  long status = 0;
  std::string location;
  std::string body;
};

// A plain GET that follows no redirect; for playing the browser.
inline HttpAnswer http_get(const std::string& url) {
  HttpAnswer out;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
    static_cast<std::string*>(u)->append(d, s * n);
    return s * n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (location) out.location = location;
  }
  curl_easy_cleanup(curl);
  return out;
}

// Wall and monotonic time that move only when set or slept through.
class TestClock final : public kestro::Clock {
 public:
  explicit TestClock(std::atomic<std::int64_t>& wall) : wall_(wall) {}
  std::int64_t unix_seconds() override { return wall_.load(); }
  std::chrono::nanoseconds monotonic() override { return std::chrono::nanoseconds(mono_.load()); }
  void sleep(std::chrono::nanoseconds span) {
    slept_.fetch_add(span.count());
    mono_.fetch_add(span.count());
    std::int64_t carry = carry_.fetch_add(span.count()) + span.count();
    while (carry >= 1'000'000'000) {
      if (carry_.compare_exchange_weak(carry, carry - 1'000'000'000)) wall_.fetch_add(1);
      carry = carry_.load();
    }
  }
  std::chrono::nanoseconds slept() const { return std::chrono::nanoseconds(slept_.load()); }

 private:
  std::atomic<std::int64_t>& wall_;
  std::atomic<std::int64_t> mono_{1'000'000'000'000};
  std::atomic<std::int64_t> carry_{0};
  std::atomic<std::int64_t> slept_{0};
};

class KestroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.set_clock([this] { return clock.load(); });
    fake.start();
    set_config({});
    kestro::testing::reset_state();
    kestro::testing::set_keyring(&keyring);
    kestro::testing::set_opener([this](const std::string& url) { return open(url); });
    kestro::testing::set_sign_in_limits({});
    kestro::keep_app_handle(app.app);
  }

  void TearDown() override {
    for (auto& t : browsers) t.join();
    kestro::testing::reset_state();
    kestro::testing::set_keyring(&inert_keyring());
    kestro::testing::set_opener([](const std::string&) { return false; });
    kestro::testing::set_sign_in_limits({});
    kestro::testing::set_config(std::nullopt);
    fake.stop();
  }

  // The fake's origins and authority, the test clock and its sleeper, changed by `edit`.
  void set_config(const std::function<void(kestro::KestroConfig&)>& edit) {
    kestro::KestroConfig c;
    c.api_origin = fake.origin();
    c.media_origin = *kestro::MediaOrigin::parse(fake.media_origin());
    c.ca_file = fake.ca_file();
    c.clock = test_clock;
    c.sleeper = [clock = test_clock](std::chrono::nanoseconds span) { clock->sleep(span); };
    if (edit) edit(c);
    kestro::testing::set_config(c);
  }

  // What the opener does with the authorize URL; by default it plays a browser
  // that follows the redirect to the loopback listener.
  bool open(const std::string& url) {
    {
      std::lock_guard lock(mutex);
      opened.push_back(url);
    }
    if (!browser_follows) return opener_result;
    browsers.emplace_back([this, url] {
      auto authorize = http_get(url);
      if (authorize.location.empty()) return;
      auto page = http_get(authorize.location);
      std::lock_guard lock(mutex);
      pages.push_back(page.body);
      callback_urls.push_back(authorize.location);
    });
    return opener_result;
  }

  std::string last_opened() {
    std::lock_guard lock(mutex);
    return opened.empty() ? std::string() : opened.back();
  }

  // A record as a sign-in leaves it, with tokens the fake knows.
  kestro::Stored signed_in_record(std::int64_t expires_at) {
    auto [access, refresh] = fake.issue_tokens();
    kestro::Stored r;
    r.access_token = access;
    r.refresh_token = refresh;
    r.expires_at = expires_at;
    return r;
  }

  void store(const kestro::Stored& r) {
    keyring.put("se.quarn.pixmora", kestro::kAccountItem, kestro::to_json_text(r));
  }

  std::optional<kestro::Stored> stored() {
    auto text = keyring.get("se.quarn.pixmora", kestro::kAccountItem);
    if (!text) return std::nullopt;
    return kestro::parse_stored(*text);
  }

  std::vector<EmittedEvent> account_events() {
    std::vector<EmittedEvent> out;
    for (auto& e : app.host.events())
      if (e.name == "pixmora://account") out.push_back(e);
    return out;
  }

  static platform::MemoryKeyring& inert_keyring() {
    static platform::MemoryKeyring k;
    return k;
  }

  EnvGuard env;
  fake::FakeKestro fake;
  platform::MemoryKeyring keyring;
  std::atomic<std::int64_t> clock{1'700'000'000};
  std::shared_ptr<TestClock> test_clock = std::make_shared<TestClock>(clock);
  TestApp app;

  std::mutex mutex;
  std::vector<std::string> opened, pages, callback_urls;
  std::vector<std::thread> browsers;
  bool browser_follows = true;
  bool opener_result = true;
};

}  // namespace pixmora::test
