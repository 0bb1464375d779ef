#include "platform/media_registry.hpp"

#include <dlfcn.h>

namespace pixmora::platform {

void prepare_media_registry() {
  // WebKit links GStreamer already; opening it here only finds it. The handle stays
  // open: GStreamer is not meant to be shut down and started again in one process.
  void* gst = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!gst) return;
  using InitCheck = int (*)(int*, char***, void**);
  if (auto init = reinterpret_cast<InitCheck>(dlsym(gst, "gst_init_check"))) init(nullptr, nullptr, nullptr);
}

}  // namespace pixmora::platform
