#pragma once
// What the share plugin's commands carry, read strictly from their payloads.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/dispatcher.hpp"

namespace pixmora::share {

struct ShareItem {
  std::string name;
  std::string png_base64;  // base64 or a data URL
};

struct ShareRequest {
  std::vector<ShareItem> items;
  std::vector<std::string> file_paths;
  std::optional<std::string> caption;
};

struct ShareResponse {
  bool completed = false;
};

struct PickPhotosRequest {
  bool multiple = false;
};

struct PickPhotosResponse {
  std::vector<std::string> paths;  // files the web view can load
  int failed = 0;
};

// A request, or why the payload is not one (for the shell's argument error).
template <class T>
using Read = std::variant<T, std::string>;

Read<ShareRequest> read_share_request(const app::json& payload);
Read<PickPhotosRequest> read_pick_photos_request(const app::json& payload);

}  // namespace pixmora::share
