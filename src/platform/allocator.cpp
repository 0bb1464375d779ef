/*
 * Sets glibc's mmap threshold twice: directly for this process, and through the environment for
 * the ones it starts.
 */
#include "platform/allocator.hpp"

#include <malloc.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/opener.hpp"

namespace pixmora::platform {

void return_freed_blocks() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom));
  if (const char* own = std::getenv("GLIBC_TUNABLES")) {
    keep_person_variable("GLIBC_TUNABLES", std::string(own));
    return;
  }
  // Recorded as unset before setenv below puts this program's own value there.
  keep_person_variable("GLIBC_TUNABLES", std::nullopt);
  const std::string setting = "glibc.malloc.mmap_threshold=" + std::to_string(kOwnMappingFrom);
  ::setenv("GLIBC_TUNABLES", setting.c_str(), 0);
}

}  // namespace pixmora::platform
