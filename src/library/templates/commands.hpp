#pragma once
// The page's template commands. They run on the blocking pool in one lane
// (one at a time, in the order invoked) and hold the store's lock, so an
// import of a large pack never freezes the window nor overlaps a listing.
#include <string_view>

#include "app/dispatcher.hpp"

namespace pixmora::templates {

inline constexpr std::string_view kLane = "templates";

app::Outcome cmd_template_list(const app::Call& call);
app::Outcome cmd_template_read(const app::Call& call);
app::Outcome cmd_template_save(const app::Call& call);
app::Outcome cmd_template_delete(const app::Call& call);
app::Outcome cmd_template_import_pack(const app::Call& call);
app::Outcome cmd_private_template_fonts(const app::Call& call);

}  // namespace pixmora::templates
