/*
 * Gathers configuration, package information, icon, the moved-in asset table and a default allow
 * list into one heap record.
 */
#include "context/generated_context.hpp"

namespace pixmora::context {

std::unique_ptr<GeneratedContext> build_generated_context(AssetTable assets) {
  return std::make_unique<GeneratedContext>(
      GeneratedContext{build_config(), build_package_info(), default_window_icon(), std::move(assets), ShellAllowList{}});
}

}  // namespace pixmora::context
