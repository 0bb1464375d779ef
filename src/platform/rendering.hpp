#pragma once
// Whether the web view draws without a GPU. Effects that are cheap on a GPU
// (a backdrop blur over the whole window) cost a full software redraw here.
#include <functional>
#include <string_view>

namespace pixmora::platform {

struct RenderingFacts {
  // An environment variable's value, or null when it is not set.
  std::function<const char*(const char*)> env;
  // Whether a DRM render node (/dev/dri/renderD*) can be opened: hardware GL needs one.
  std::function<bool()> has_render_node;
};

// Mesa told to draw in software, WebKit's compositing turned off, or no GPU to draw with.
bool renders_in_software(const RenderingFacts& facts);
// The same for this process's environment and devices.
bool web_view_renders_in_software();

}  // namespace pixmora::platform
