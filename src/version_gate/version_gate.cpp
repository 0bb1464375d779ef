/*
 * Answers the version command with the default verdict, supported and without an update address,
 * written as JSON for the page.
 */
#include "version_gate/version_gate.hpp"

namespace pixmora::version_gate {

nlohmann::json to_json(const VersionGateResult& result) {
  nlohmann::json j = {{"supported", result.supported}};
  if (result.update_url) j["updateUrl"] = *result.update_url;
  return j;
}

VersionGateResult verdict() { return {}; }

app::Outcome cmd_version_gate(const app::Call&) { return app::Outcome::ok(to_json(verdict())); }

}  // namespace pixmora::version_gate
