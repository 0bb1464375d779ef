// The Kestro configuration: the media origin's form, the settings the shell
// reads, the extra certificate authority, and the timeout scale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/page_boot.hpp"
#include "language/language.hpp"
#include "harness.hpp"
#include "kestro/config.hpp"
#include "kestro/http.hpp"
#include "kestro_fixture.hpp"

namespace {

using namespace pixmora;
using kestro::MediaOrigin;
namespace fs = std::filesystem;

TEST(KestroMediaOrigin, OnlyHttpsOriginsWithAnOptionalPort) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"https://media.kestro.quarn.se", "media.kestro.quarn.se", std::nullopt},
      {"https://Media.Example.COM/", "media.example.com", std::nullopt},
      {"HTTPS://127.0.0.1:8443", "127.0.0.1", 8443},
      {"https://127.0.0.1:443", "127.0.0.1", std::nullopt},  // the default port is no port
      {"http://127.0.0.1:8443", std::nullopt, std::nullopt},  // never plain http
      {"https://", std::nullopt, std::nullopt},
      {"https://host:0", std::nullopt, std::nullopt},
      {"https://host:65536", std::nullopt, std::nullopt},
      {"https://host:12ab", std::nullopt, std::nullopt},
      {"https://user@host", std::nullopt, std::nullopt},
      {"https://host/path", std::nullopt, std::nullopt},
      {"https://host?q", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = MediaOrigin::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.host.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, *c.host) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
  }
  EXPECT_EQ(MediaOrigin::parse("https://127.0.0.1:8443")->text(), "https://127.0.0.1:8443");
  EXPECT_EQ(MediaOrigin::parse("https://media.kestro.quarn.se:443")->text(), "https://media.kestro.quarn.se");
}

// The three settings, put back as they were.
class KestroSettings : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"PIXMORA_KESTRO_ORIGIN", "PIXMORA_KESTRO_MEDIA_ORIGIN",
                                           "PIXMORA_KESTRO_CA_FILE"};
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(KestroSettings, TheShellsSettingsAndTheirFallbacks) {
  auto built_in = kestro::config_from_environment();
  EXPECT_EQ(built_in.api_origin, "https://kestro.quarn.se");
  EXPECT_EQ(built_in.media_origin.text(), kestro::kDefaultMediaOrigin);
  EXPECT_TRUE(built_in.ca_file.empty());
  EXPECT_EQ(built_in.timeout_scale, 1.0);

  setenv("PIXMORA_KESTRO_ORIGIN", "http://127.0.0.1:4000/", 1);
  setenv("PIXMORA_KESTRO_MEDIA_ORIGIN", "https://127.0.0.1:4443", 1);
  setenv("PIXMORA_KESTRO_CA_FILE", "/tmp/ca.pem", 1);
  auto set = kestro::config();
  EXPECT_EQ(set.api_origin, "http://127.0.0.1:4000");
  EXPECT_EQ(set.media_origin.text(), "https://127.0.0.1:4443");
  EXPECT_EQ(set.ca_file, "/tmp/ca.pem");

  // A media host that is not https is not taken: the gate would let plain http through.
  setenv("PIXMORA_KESTRO_MEDIA_ORIGIN", "http://127.0.0.1:4443", 1);
  EXPECT_EQ(kestro::config().media_origin.text(), kestro::kDefaultMediaOrigin);
}

class KestroConfigTls : public test::KestroTest {};

// The media host of the fake speaks TLS with a certificate of the test's own
// authority: trusted through the configured CA file, refused without it.
TEST_F(KestroConfigTls, TheExtraAuthorityIsTrustedBesidesTheSystems) {
  fake.add_media({.file_name = "a.jpg", .bytes = "jpeg bytes"});
  auto get = [&] {
    auto c = kestro::client();
    EXPECT_TRUE(c);
    return c->send(kestro::Request(kestro::Method::Get, fake.media_origin() + "/media-files/a.jpg"));
  };
  auto trusted = get();
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->status, 200);
  EXPECT_EQ(trusted->body, "jpeg bytes");

  // The system's roots are in the shared store beside the extra one.
  const std::size_t system_roots = kestro::testing::trusted_certificates() - 1;
  if (fs::exists("/etc/ssl/certs/ca-certificates.crt")) {
    EXPECT_GT(system_roots, 0u);
  }

  // The shared store follows the setting: cleared, another authority's file,
  // a file that is not there, the same path rewritten, then back.
  fake::FakeKestro other;
  other.start();
  const std::string ours = fake.ca_file();
  fs::path copy = env.root() / "ca-copy.pem";
  fs::copy_file(ours, copy);
  struct Step {
    std::string ca_file;
    bool trusted;
  };
  const Step steps[] = {{"", false}, {other.ca_file(), false}, {(env.root() / "none.pem").string(), false},
                        {copy.string(), true}, {"rewrite", false}, {ours, true}};
  for (const auto& step : steps) {
    std::string file = step.ca_file;
    if (file == "rewrite") {
      fs::copy_file(other.ca_file(), copy, fs::copy_options::overwrite_existing);
      file = copy.string();
    }
    SCOPED_TRACE(file);
    set_config([&](kestro::KestroConfig& c) { c.ca_file = file; });
    auto answer = get();
    EXPECT_EQ(static_cast<bool>(answer), step.trusted);
    if (!answer) {
      EXPECT_EQ(answer.error(), "ksErr.network");
    }
  }
  EXPECT_EQ(kestro::testing::trusted_certificates(), system_roots + 1);
}

TEST_F(KestroConfigTls, TimeoutsFollowTheScale) {
  fake.delay("GET", "/slow", 1500);
  set_config([](kestro::KestroConfig& c) { c.timeout_scale = 0.01; });
  EXPECT_EQ(kestro::scaled(std::chrono::seconds(60)), std::chrono::milliseconds(600));
  auto c = kestro::client();
  ASSERT_TRUE(c);
  auto start = std::chrono::steady_clock::now();
  auto answer = c->send(kestro::Request(kestro::Method::Get, fake.origin() + "/slow").timeout(std::chrono::seconds(60)));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "ksErr.network");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

}  // namespace

namespace {

// The page learns the media host from the script the shell runs before its own.
TEST_F(KestroConfigTls, ThePageIsToldTheConfiguredMediaOrigin) {
  std::string script = pixmora::app::page_boot_script();
  EXPECT_NE(script.find("\"kestroMediaOrigin\":\"" + fake.media_origin() + "\""), std::string::npos) << script;
  EXPECT_TRUE(script.starts_with("Object.defineProperty(window, '__PIXMORA_BOOT__'")) << script;
  auto facts = pixmora::app::page_boot_facts();
  EXPECT_EQ(facts["kestroMediaOrigin"], fake.media_origin());
  EXPECT_TRUE(facts["softwareRendering"].is_boolean());
  EXPECT_EQ(facts["language"], std::string(pixmora::language::code(pixmora::language::current())));
  EXPECT_EQ(facts.size(), 3u);
}

}  // namespace
