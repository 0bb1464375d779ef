#include "library/brand_profiles.hpp"

#include <nlohmann/json.hpp>

#include "library/json_store.hpp"
#include "platform/paths.hpp"

namespace pixmora::brand_profiles {

using app::Error;
using app::Outcome;
using nlohmann::json;

bool valid_kit(std::string_view text) {
  json kit = json::parse(text, nullptr, false);
  if (kit.is_discarded() || !kit.is_object()) return false;
  auto v = kit.find("v");
  auto profiles = kit.find("profiles");
  // A number written with a fraction or an exponent parses as a float.
  bool integer_two = v != kit.end() && (v->is_number_integer() || v->is_number_unsigned()) && *v == 2;
  return integer_two && profiles != kit.end() && profiles->is_array();
}

Result<std::optional<std::string>> read_in(const fs::path& data_dir) {
  std::string text;
  switch (library::read_store(data_dir / kFileName, text)) {
    case library::StoreRead::Text:
      return std::optional<std::string>(std::move(text));
    case library::StoreRead::Missing:
      return std::optional<std::string>();
    case library::StoreRead::Failed:
      break;
  }
  return Error(kErrStorage);
}

Status write_in(const fs::path& data_dir, std::string_view text) {
  if (!valid_kit(text)) return Error(kErrInvalid);
  if (!library::write_store(data_dir / kFileName, text)) return Error(kErrStorage);
  return app::done();
}

Outcome cmd_brand_profiles_read(const app::Call&) {
  auto data = platform::app_data_dir();
  if (!data) return Outcome::err(std::string(kErrStorage));
  auto text = read_in(*data);
  if (!text) return Outcome::err(text.error());
  return *text ? Outcome::ok(**text) : Outcome::ok();
}

Outcome cmd_brand_profiles_write(const app::Call& call) {
  const std::string& text = call.value("json").get_ref<const std::string&>();
  if (!valid_kit(text)) return Outcome::err(std::string(kErrInvalid));
  auto data = platform::app_data_dir();
  if (!data) return Outcome::err(std::string(kErrStorage));
  return library::write_store(*data / kFileName, text) ? Outcome::ok() : Outcome::err(std::string(kErrStorage));
}

}  // namespace pixmora::brand_profiles
