// The compiled-in configuration: the window, the scope and the updater.
#include <gtest/gtest.h>

#include "context/config.hpp"
#include "context/generated_context.hpp"

namespace {

using namespace pixmora::context;

// Checks the configuration built into the program: the main window, the updater settings, the
// deep-link scheme, the version numbers and the generated context with its icon and assets. Each
// test builds its own object and compares the fields with literals or with constants from the
// headers, so no state is shared. The decoder below serves the updater test, which looks at the
// readable start of the public key; it stops at the first padding sign and gives an empty string
// for a character outside the alphabet.
std::string base64_decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    int v = value(c);
    if (v < 0) return {};
    // Six bits enter per character and a byte leaves once eight are waiting: after two characters
    // 12 bits are held, 8 go out and 4 stay. Bits already written just move up, and the mask below
    // cuts them off.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

TEST(Config, OneMaximizedMainWindow) {
  auto c = build_config();
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.width, 1240);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 980);
  EXPECT_EQ(w.min_height, 660);
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.background_throttling);
  EXPECT_EQ(c.identifier, kIdentifier);
  EXPECT_EQ(c.version, kVersion);
}

TEST(Config, UpdaterEndpointAndKey) {
  auto c = build_config();
  const auto& updater = c.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  std::string endpoint = updater.at("endpoints")[0].get<std::string>();
  EXPECT_EQ(endpoint.find('?'), std::string::npos) << endpoint;
  EXPECT_NE(endpoint.find("pixmora-linux/{{target}}/{{arch}}/{{current_version}}"), std::string::npos) << endpoint;
  EXPECT_TRUE(endpoint.starts_with(std::string(kDefaultKestroOrigin) + "/")) << endpoint;
  EXPECT_EQ(updater_endpoint("https://x.example"),
            "https://x.example/api/app/updates/pixmora-linux/{{target}}/{{arch}}/{{current_version}}");

  std::string key = updater.at("pubkey").get<std::string>();
  EXPECT_EQ(key, kUpdaterPublicKey);
  // 152 characters are 38 whole groups of four, as padded base64 requires.
  EXPECT_EQ(key.size(), 152u);
  EXPECT_TRUE(base64_decode(key).starts_with("untrusted comment: minisign public key")) << base64_decode(key);
}

TEST(Config, DeepLinkSchemeAndVersion) {
  auto c = build_config();
  EXPECT_EQ(c.plugins.at("deep-link").at("desktop").at("schemes"), nlohmann::json::array({"pixmora"}));
  auto v = build_package_info().version;
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 1u);
  EXPECT_EQ(v.patch, 0u);
  auto p = parse_version("12.3.45");
  EXPECT_EQ(p.major, 12u);
  EXPECT_EQ(p.minor, 3u);
  EXPECT_EQ(p.patch, 45u);
}

TEST(GeneratedContext, CarriesTheConfigAndAssets) {
  auto ctx = build_generated_context(AssetTable(embedded_asset_entries()));
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->config.windows.size(), 1u);
  // RGBA takes four bytes a pixel, so a 32 by 32 icon would need 4096.
  EXPECT_EQ(ctx->icon.rgba.size(), static_cast<std::size_t>(ctx->icon.width * ctx->icon.height * 4));
  EXPECT_EQ(ctx->assets.size(), embedded_asset_entries().size());
}

}  // namespace
