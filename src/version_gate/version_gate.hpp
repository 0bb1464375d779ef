#pragma once
// The verdict on whether this version may still be used; the page blocks the
// window with the gate sheet when it is negative.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"

namespace pixmora::version_gate {

struct VersionGateResult {
  bool supported = true;
  std::optional<std::string> update_url;  // left out of the JSON when absent
};

nlohmann::json to_json(const VersionGateResult& result);

// This version has no rule that retires it.
VersionGateResult verdict();

app::Outcome cmd_version_gate(const app::Call& call);

}  // namespace pixmora::version_gate
