#pragma once
// The AI clients this helper can add itself to, and their state.
#include <string_view>

#include <nlohmann/json.hpp>

namespace pixmora::helper {

// {"clients": [{"id", "detected", "configured", "current"}]}
nlohmann::json clients_status();
// {"results": [{"id", "ok", "restartNeeded", "code"?}]}
nlohmann::json change_client(bool install, std::string_view id);

}  // namespace pixmora::helper
