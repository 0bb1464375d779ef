/*
 * Turns JSON payloads into the typed requests of the share plugin, stopping at the first value
 * that does not fit. The result holds either the filled request or a text that says what was
 * wrong, which the commands pass on in their argument error. Members with other names are ignored.
 */
#include "pixmora-share/src/models.hpp"

namespace pixmora::share {

using app::json;

static std::string kind_of(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "a sequence";
  return "a map";
}

// A caption of 5 gives "invalid type for `caption`: a number, expected a string".
static std::string mismatch(std::string_view field, const json& v, std::string_view expected) {
  return "invalid type for `" + std::string(field) + "`: " + kind_of(v) + ", expected " + std::string(expected);
}

Read<ShareRequest> read_share_request(const json& payload) {
  if (!payload.is_object()) return mismatch("payload", payload, "a map");
  // An empty object is a valid request with no items, no paths and no caption.
  ShareRequest out;
  // Every member is optional; absent and null read the same.
  if (auto it = payload.find("items"); it != payload.end() && !it->is_null()) {
    if (!it->is_array()) return mismatch("items", *it, "a sequence");
    for (const json& item : *it) {
      // A bad entry is reported under the name of its list: 7 among the items gives "invalid type
      // for `items`: a number, expected a map".
      if (!item.is_object()) return mismatch("items", item, "a map");
      auto name = item.find("name");
      auto png = item.find("pngBase64");
      // Presence is checked before type, so an item with a numeric name and no pngBase64 is
      // reported as missing pngBase64.
      if (name == item.end()) return "missing field `name`";
      if (png == item.end()) return "missing field `pngBase64`";
      if (!name->is_string()) return mismatch("name", *name, "a string");
      if (!png->is_string()) return mismatch("pngBase64", *png, "a string");
      out.items.push_back({name->get<std::string>(), png->get<std::string>()});
    }
  }
  if (auto it = payload.find("filePaths"); it != payload.end() && !it->is_null()) {
    if (!it->is_array()) return mismatch("filePaths", *it, "a sequence");
    for (const json& p : *it) {
      if (!p.is_string()) return mismatch("filePaths", p, "a string");
      out.file_paths.push_back(p.get<std::string>());
    }
  }
  if (auto it = payload.find("caption"); it != payload.end() && !it->is_null()) {
    if (!it->is_string()) return mismatch("caption", *it, "a string");
    out.caption = it->get<std::string>();
  }
  return out;
}

Read<PickPhotosRequest> read_pick_photos_request(const json& payload) {
  if (!payload.is_object()) return mismatch("payload", payload, "a map");
  auto it = payload.find("multiple");
  // Required, unlike the members of a share request; a null here is a wrong type, not a missing
  // field.
  if (it == payload.end()) return "missing field `multiple`";
  if (!it->is_boolean()) return mismatch("multiple", *it, "a boolean");
  return PickPhotosRequest{it->get<bool>()};
}

}  // namespace pixmora::share
