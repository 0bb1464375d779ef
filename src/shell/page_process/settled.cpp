// Loaded into the web engine's page process (a web extension). Once the shell
// says the start has settled, the page process gives the heap pages the start
// freed back to the system: glibc keeps them, pinned by live blocks around
// them, until it is asked to trim.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/page_process/settled.hpp"

namespace {

gboolean on_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), pixmora::shell::kStartSettledMessage) != 0) return FALSE;
  malloc_trim(0);
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}
