#include "kestro/rechecks.hpp"

namespace pixmora::kestro {

void start_rechecks(app::App&) {}

}  // namespace pixmora::kestro
