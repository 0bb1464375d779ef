#include "kestro/social/frame.hpp"

namespace pixmora::kestro {

nlohmann::json without_null_options(nlohmann::json value) {
  if (!value.is_object()) return value;
  for (auto it = value.begin(); it != value.end();) {
    if (it->is_null()) it = value.erase(it);
    else ++it;
  }
  return value;
}

}  // namespace pixmora::kestro
