#include "platform/opener.hpp"

#include <gio/gio.h>

#include <string>

namespace pixmora::platform {

bool open_uri(std::string_view uri) {
  const std::string u(uri);
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error);
  if (error) g_clear_error(&error);
  return ok;
}

}  // namespace pixmora::platform
