/*
 * Fills in the fixed settings the program starts with: one main window, file scope patterns,
 * icons, plugin settings and package data. build_config and build_package_info each return a fresh
 * value made from constants, and both draw on kVersion, one as text and the other as numbers
 * through parse_version. The scope variables and the double-brace fields of the endpoint are left
 * as plain text here, unexpanded.
 */
#include "context/config.hpp"

#include <charconv>

namespace pixmora::context {

const std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRUFGRDY2NkFFQTNEMDFBNApSV1NrQVQzcWFtYjk2dmtoRmlQZVVuRjZhYmZxWUM0"
    "WERjRFkzc01KV2FZTURSSTlISWlTdHpydgo=";

SemVer parse_version(std::string_view text) {
  SemVer v;
  std::uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  // from_chars leaves a part at 0 when no digits stand at p, and p then stays put. "1.1.0" gives
  // 1, 1, 0; "2.5-rc" gives 2, 5, 0, since the dash stops the third read.
  for (auto* part : parts) {
    auto r = std::from_chars(p, end, *part);
    p = r.ptr;
    if (p < end && *p == '.') ++p;
  }
  return v;
}

std::string updater_endpoint(std::string_view kestro_origin) {
  return std::string(kestro_origin) + "/api/app/updates/pixmora-linux/{{target}}/{{arch}}/{{current_version}}";
}

BuiltInConfig build_config() {
  BuiltInConfig c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.identifier = std::string(kIdentifier);

  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Pixmora";
  w.width = 1240;
  w.height = 820;
  w.min_width = 980;
  w.min_height = 660;
  w.maximized = true;
  w.background_throttling = false;
  c.windows.push_back(w);

  // The macOS volume and per-user temporary folders map to their Linux places.
  c.asset_scope = {"$HOME/**", "$APPCACHE/**", "$TEMP/**", "/media/**", "/mnt/**", "/run/media/**", "/tmp/**"};
  c.dev_url = "http://127.0.0.1:1440/";
  c.dist_dir = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.plugins = {
      {"deep-link",
       {{"desktop", {{"schemes", {"pixmora"}}}}, {"mobile", {{{"appLink", false}, {"scheme", {"pixmora"}}}}}}},
      {"updater",
       {{"endpoints", {updater_endpoint(kDefaultKestroOrigin)}}, {"pubkey", std::string(kUpdaterPublicKey)}}},
  };
  return c;
}

PackageInfo build_package_info() {
  return PackageInfo{"Pixmora", parse_version(kVersion), "Quarn AB",
                     "Pixmora — snabb design för socialt innehåll, bilder och presentationer", "pixmora"};
}

}  // namespace pixmora::context
