/*
 * Passes on the platform's cache folder, or an error key when there is none.
 */
#include "app/cache_root.hpp"

#include "platform/paths.hpp"

namespace pixmora::app {

std::variant<std::filesystem::path, std::string> cache_root(App&) {
  if (auto dir = platform::app_cache_dir()) return *dir;
  return std::string("err.cache");
}

}  // namespace pixmora::app
