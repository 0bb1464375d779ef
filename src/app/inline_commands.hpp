#pragma once
// The commands the dispatcher handles itself: saving a PNG or a document
// export, calling a quit off, and the thin forwards to other subsystems.
#include <optional>
#include <string_view>

#include "app/dispatcher.hpp"

namespace pixmora::app {

// Standard base64 with required, canonical padding; nothing else is accepted
// (no white space, no URL alphabet, no stray bits in the last character).
std::optional<Bytes> decode_base64(std::string_view text);

Outcome cmd_save_png(const Call& call);
Outcome cmd_save_document_export(const Call& call);
Outcome cmd_quit_cancel(const Call& call);

// Forwards: the arguments are bound by the dispatcher, the owner answers.
Outcome cmd_document_fonts(const Call& call);
Outcome cmd_document_font_save(const Call& call);
Outcome cmd_get_project_sync_state(const Call& call);
Outcome cmd_save_project_sync_state(const Call& call);
Outcome cmd_diagnostics_answer_crash(const Call& call);

}  // namespace pixmora::app
