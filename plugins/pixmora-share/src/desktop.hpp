#pragma once
// The desktop side of the share plugin: no share sheet and no photo picker.
#include <variant>

#include "app/app.hpp"
#include "pixmora-share/src/error.hpp"
#include "pixmora-share/src/models.hpp"

namespace pixmora::share {

template <class T>
using Result = std::variant<T, Error>;

// The plugin's managed state.
class PixmoraShare {
 public:
  explicit PixmoraShare(app::App& app) : app_(&app) {}

  Result<ShareResponse> share(ShareRequest request) const;
  Result<PickPhotosResponse> pick_photos(PickPhotosRequest request) const;

 private:
  app::App* app_;  // the application outlives its managed state
};

}  // namespace pixmora::share
