/*
 * Declares the core handlers with the signature of Handler, so a Command entry can point to them.
 */
#pragma once
#include "app/dispatcher.hpp"

namespace pixmora::app {

Outcome cmd_app_language(const Call& call);
Outcome cmd_app_platform(const Call& call);
Outcome cmd_download_dir(const Call& call);
Outcome cmd_take_pending_open(const Call& call);
Outcome cmd_sandbox_keep_access(const Call& call);

}  // namespace pixmora::app
