/*
 * Ends the process with a readable type name when App::state finds nothing registered.
 */
#include "app/app.hpp"

#include <cxxabi.h>

namespace pixmora::app {

std::string type_name(const std::type_info& t) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : t.name();
  // __cxa_demangle allocates with malloc; free also accepts the null left by a failure.
  std::free(demangled);
  return out;
}

void missing_state(const std::type_info& t) {
  std::fprintf(stderr, "state not managed for type %s; register it before use\n", type_name(t).c_str());
  std::abort();
}

}  // namespace pixmora::app
