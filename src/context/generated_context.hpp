#pragma once
// The record compiled into the program and handed whole to the shell.
#include <cstdint>
#include <memory>
#include <span>

#include "context/allow_list.hpp"
#include "context/asset_table.hpp"
#include "context/config.hpp"

namespace pixmora::context {

struct WindowIcon {
  int width = 32, height = 32;
  std::span<const std::uint8_t> rgba;  // 32 × 32 × 4, rows from the top
};

WindowIcon default_window_icon();

struct GeneratedContext {
  BuiltInConfig config;
  PackageInfo package;
  WindowIcon icon;
  AssetTable assets;
  ShellAllowList allow_list;
};

// Builds the context from compiled-in data; reads no file or environment.
std::unique_ptr<GeneratedContext> build_generated_context(AssetTable assets);

}  // namespace pixmora::context
