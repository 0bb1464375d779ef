// Whether the web view draws in software, from the environment and the devices.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/rendering.hpp"

namespace {

using pixmora::platform::renders_in_software;

// Runs a table of environments through renders_in_software, which gets its variables and its
// device check as callbacks, so the result does not depend on the machine running the test.
TEST(Rendering, SoftwareWhenMesaIsToldOrNoGpuIsThere) {
  const struct {
    std::map<std::string, std::string> env;
    bool render_node;
    bool software;
  } cases[] = {
      {{}, true, false},
      {{}, false, true},  // no render node: Mesa falls back to llvmpipe
      {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, true},
      {{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, false},
      {{{"LIBGL_ALWAYS_SOFTWARE", ""}}, true, false},
      {{{"GALLIUM_DRIVER", "llvmpipe"}}, true, true},
      {{{"GALLIUM_DRIVER", "softpipe"}}, true, true},
      {{{"GALLIUM_DRIVER", "radeonsi"}}, true, false},
      {{{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env) + (c.render_node ? " with" : " without") + " a render node");
    // Answers like getenv: null for a variable that is not set, an empty string for one set to
    // nothing. The pointer stays valid because the map outlives the call.
    auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(renders_in_software({env, [&] { return c.render_node; }}), c.software);
  }
}

}  // namespace
