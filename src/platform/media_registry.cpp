#include "platform/media_registry.hpp"

#include <dlfcn.h>
#include <gio/gio.h>

#include <cstdio>

namespace pixmora::platform {

void prepare_media_registry() {
  // WebKit links GStreamer already; opening it here only finds it. The handle stays
  // open: GStreamer is not meant to be shut down and started again in one process.
  void* gst = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!gst) return;
  using InitCheck = int (*)(int*, char***, void**);
  if (auto init = reinterpret_cast<InitCheck>(dlsym(gst, "gst_init_check"))) init(nullptr, nullptr, nullptr);
}

void prepare_media_registry_apart(const char* program) {
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, program,
                                        kPrepareMediaRegistryArgument, nullptr);
  if (!child) {
    // Only a head start is lost: the page's first media start scans the plugins itself.
    std::fprintf(stderr, "pixmora: media registry not prepared: %s\n", error->message);
    g_error_free(error);
    return;
  }
  g_subprocess_wait_async(
      child, nullptr, [](GObject* source, GAsyncResult* result, gpointer) {
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        g_object_unref(source);
      },
      nullptr);
}

}  // namespace pixmora::platform
