#pragma once
// Opens an address in the person's default handler (the web browser for
// http and https) through GIO; no GTK involved, callable from any thread.
#include <string_view>

namespace pixmora::platform {

// True when a handler was launched.
bool open_uri(std::string_view uri);

}  // namespace pixmora::platform
