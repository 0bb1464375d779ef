#include "app/command_table.hpp"

#include "app/core_commands.hpp"

namespace pixmora::app {

using enum Kind;
using enum ArgType;

std::span<const Command> command_table() {
  // name, kind, body, arguments in declaration order, handler
  static const std::vector<Command> table = {
      // Application core
      {"app_platform", Sync, Body::Json, {}, cmd_app_platform},
      {"download_dir", Sync, Body::Json, {}, cmd_download_dir},
      {"take_pending_open", Sync, Body::Json, {}, cmd_take_pending_open},
      {"sandbox_keep_access", Async, Body::Json, {arg("paths", StringList)}, cmd_sandbox_keep_access},
  };
  return table;
}

}  // namespace pixmora::app
