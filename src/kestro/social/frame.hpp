#pragma once
// The social request frame of the Kestro API: what request bodies share
// before they are sent.
#include <nlohmann/json.hpp>

namespace pixmora::kestro {

// The object without its top-level null members; anything else unchanged.
nlohmann::json without_null_options(nlohmann::json value);

}  // namespace pixmora::kestro
