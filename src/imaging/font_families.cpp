/*
 * Answers a command with the platform's list of installed font families, ignoring the call's
 * arguments.
 */
#include "imaging/font_families.hpp"

#include "platform/font_families.hpp"

namespace pixmora::imaging {

app::Outcome cmd_font_families(const app::Call&) { return app::Outcome::ok(platform::installed_font_families()); }

}  // namespace pixmora::imaging
