#include "pixmora-share/src/desktop.hpp"

namespace pixmora::share {

// The request is read, then let go: nothing is written and nothing is shown.
Result<ShareResponse> PixmoraShare::share(ShareRequest) const { return Error::Unavailable; }

Result<PickPhotosResponse> PixmoraShare::pick_photos(PickPhotosRequest) const { return Error::Unavailable; }

}  // namespace pixmora::share
