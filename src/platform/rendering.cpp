/*
 * Decides once whether the web view is drawn on the CPU, checking the environment variables first
 * and probing for a usable render node only if none of them settles it.
 */
#include "platform/rendering.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace pixmora::platform {

namespace {

// An empty value or exactly "0" counts as off, and anything else as on, so "1" and "false" both
// turn software rendering on.
bool set_and_not_zero(const char* value) { return value && *value && std::string_view(value) != "0"; }

bool any_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

}  // namespace

bool renders_in_software(const RenderingFacts& facts) {
  if (set_and_not_zero(facts.env("LIBGL_ALWAYS_SOFTWARE"))) return true;
  if (set_and_not_zero(facts.env("WEBKIT_DISABLE_COMPOSITING_MODE"))) return true;
  if (const char* driver = facts.env("GALLIUM_DRIVER")) {
    std::string_view d(driver);
    if (d == "llvmpipe" || d == "softpipe" || d == "swr") return true;
  }
  return !facts.has_render_node();
}

bool web_view_renders_in_software() {
  // Computed on the first call and kept, so later environment or device changes go unnoticed.
  static const bool software = renders_in_software({[](const char* name) { return std::getenv(name); }, any_render_node});
  return software;
}

}  // namespace pixmora::platform
