/*
 * Reads and writes the brand kit through the shared JSON store, adding only the check of its
 * outline. Both write paths run valid_kit before the store is touched, so refused text leaves the
 * old file as it was. Reads hand back the stored text without that check.
 */
#include "library/brand_profiles.hpp"

#include <nlohmann/json.hpp>

#include "library/json_store.hpp"

namespace pixmora::brand_profiles {

using app::Error;
using app::Outcome;
using nlohmann::json;

bool valid_kit(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line refuses.
  json kit = json::parse(text, nullptr, false);
  if (kit.is_discarded() || !kit.is_object()) return false;
  auto v = kit.find("v");
  auto profiles = kit.find("profiles");
  // A number written with a fraction or an exponent parses as a float.
  bool integer_two = v != kit.end() && (v->is_number_integer() || v->is_number_unsigned()) && *v == 2;
  return integer_two && profiles != kit.end() && profiles->is_array();
}

Result<std::optional<std::string>> read_in(const fs::path& data_dir) {
  return library::read_text(data_dir, kFileName, kErrStorage);
}

Status write_in(const fs::path& data_dir, std::string_view text) {
  if (!valid_kit(text)) return Error(kErrInvalid);
  if (!library::write_store(data_dir / kFileName, text)) return Error(kErrStorage);
  return app::done();
}

Outcome cmd_brand_profiles_read(const app::Call&) { return library::read_command(kFileName, kErrStorage); }

Outcome cmd_brand_profiles_write(const app::Call& call) {
  return library::write_command(call, kFileName, valid_kit, kErrInvalid, kErrStorage);
}

}  // namespace pixmora::brand_profiles
