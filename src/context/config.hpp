#pragma once
// What the application fixes about itself before it starts: product, the one
// window, the local-file scope, plugin settings and package information.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::context {

inline constexpr std::string_view kIdentifier = "se.quarn.pixmora";
inline constexpr std::string_view kProductName = "Pixmora";
inline constexpr std::string_view kVersion = "1.1.0";
inline constexpr std::string_view kUserAgent = "Pixmora/1.1.0";
inline constexpr std::string_view kDeepLinkScheme = "pixmora";
inline constexpr std::string_view kDefaultKestroOrigin = "https://kestro.quarn.se";
// The application's own page origin; local storage is bound to it, so it never changes.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kAssetScheme = "asset";

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool maximized = false;
  bool background_throttling = true;
  bool resizable = true;
  bool decorations = true;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

struct SemVer {
  std::uint32_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string internal_name;
};

struct BuiltInConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Patterns of the asset scheme's scope, with variables ($HOME, $APPCACHE, $TEMP).
  std::vector<std::string> asset_scope;
  std::string dev_url;
  std::string dist_dir;
  std::vector<std::string> bundle_icons;
  nlohmann::json plugins;  // "deep-link" and "updater"
};

BuiltInConfig build_config();
PackageInfo build_package_info();
SemVer parse_version(std::string_view text);

// The updater's endpoint template (no query part) and public key.
std::string updater_endpoint(std::string_view kestro_origin);
extern const std::string_view kUpdaterPublicKey;

}  // namespace pixmora::context
