// The resolver behind the stubs tools/lazy_stubs.py writes: the first call into a
// library loaded on first use lands here, opens the library and fills the
// function's slot. Runs at most once per function; later calls jump straight on.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Laid out by the generated stubs.
struct LazyLibrary {
  void* handle;
  const char* soname;
  const char* names;  // one NUL-terminated name after the other
  void** slots;
  std::uint64_t count;
};

std::mutex& resolve_mutex() {
  static std::mutex m;
  return m;
}

[[noreturn]] void cannot(const char* what, const char* soname, const char* name) {
  const char* why = dlerror();
  std::fprintf(stderr, "pixmora: %s %s%s%s: %s\n", what, soname, name ? " for " : "", name ? name : "",
               why ? why : "unknown error");
  std::fflush(stderr);
  std::abort();
}

}  // namespace

extern "C" void* pixmora_lazy_resolve(LazyLibrary* lib, std::uint64_t index) {
  std::lock_guard<std::mutex> lock(resolve_mutex());
  if (void* known = __atomic_load_n(&lib->slots[index], __ATOMIC_ACQUIRE)) return known;
  if (!lib->handle) {
    // The library's own dependencies bind inside it; nothing it exports
    // takes the place of another library's symbols.
    lib->handle = dlopen(lib->soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle) cannot("cannot load", lib->soname, nullptr);
  }
  const char* name = lib->names;
  for (std::uint64_t i = 0; i < index; ++i) name += std::strlen(name) + 1;
  void* fn = dlsym(lib->handle, name);
  if (!fn) cannot("cannot find", lib->soname, name);
  __atomic_store_n(&lib->slots[index], fn, __ATOMIC_RELEASE);
  return fn;
}
