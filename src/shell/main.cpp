// Process entry: build the generated context on its own thread, then hand the
// main thread to the shell's event loop.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "context/generated_context.hpp"
#include "platform/allocator.hpp"
#include "platform/media_registry.hpp"
#include "shell/shell.hpp"

namespace {

// Passes one ContextBuild from main to the build thread, which fills in either the context or the
// failure flag. Main reads it only after the join, so it needs no lock and can live on main's
// stack. The context then moves into the Shell, whose run result is the exit code.
struct ContextBuild {
  std::unique_ptr<pixmora::context::GeneratedContext> context;
  bool failed = false;
};

void* build_context(void* data) {
  auto* build = static_cast<ContextBuild*>(data);
  // An exception leaving a thread's start function would terminate the process, so it becomes a
  // flag that main reports.
  try {
    build->context = pixmora::context::build_generated_context(
        pixmora::context::AssetTable(pixmora::context::embedded_asset_entries()));
  } catch (...) {
    build->failed = true;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // As the sole argument, this does the registry work and exits before any context or window
  // exists.
  if (argc == 2 && std::strcmp(argv[1], pixmora::platform::kPrepareMediaRegistryArgument) == 0) {
    pixmora::platform::prepare_media_registry();
    return 0;
  }
  pixmora::platform::return_freed_blocks();
  // 8 × 1,048,576 = 8,388,608 bytes.
  constexpr std::size_t kStack = 8u << 20;
  ContextBuild build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context, &build) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (build.failed || !build.context) {
    std::fputs("failed to create the generated context\n", stderr);
    return 101;
  }

  pixmora::shell::ShellOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

  pixmora::shell::Shell shell(std::move(build.context), options);
  return shell.run(argc, argv);
}
