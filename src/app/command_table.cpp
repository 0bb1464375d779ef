/*
 * Declares the commands the application offers as one table of rows, each tying a name to a kind,
 * a body form, its arguments and the handler that serves it. The handlers come from the subsystems
 * whose headers are included here; the table only refers to them and calls none. command_table
 * builds the rows on its first call and hands out a view of the same rows from then on. Readers
 * can share that list without a lock, because it is const once built. A new command needs its row
 * here and a header that declares its handler.
 */
#include "app/command_table.hpp"

#include "app/core_commands.hpp"
#include "app/inline_commands.hpp"
#include "quit_guard/quit_guard.hpp"
#include "kestro/commands.hpp"
#include "kestro/social/commands.hpp"
#include "kestro/sync/commands.hpp"
#include "workspace_sync/commands.hpp"
#include "app_update/app_update.hpp"
#include "version_gate/version_gate.hpp"
#include "project/commands.hpp"
#include "batch/batch.hpp"
#include "bg/bg.hpp"
#include "export/export.hpp"
#include "imaging/font_families.hpp"
#include "imaging/previews.hpp"
#include "photos/photos.hpp"
#include "mcp_files/mcp_files.hpp"
#include "mcp_host/commands.hpp"
#include "diagnostics/diagnostics.hpp"
#include "library/brand_profiles.hpp"
#include "library/media_library.hpp"
#include "library/templates/commands.hpp"
#include "pdf_import/reader.hpp"
#include "ai_engines/commands.hpp"
#include "kestro/ai/carousel.hpp"
#include "delivery_files/delivery_files.hpp"
#include "delivery_files/publication_journal.hpp"
#include "clipvane/automation.hpp"
#include "clipvane/clipvane.hpp"
#include "clipvane/incoming.hpp"
#include "agent_bridge/agent_bridge.hpp"
#include "reel_files/reel_files.hpp"

namespace pixmora::app {

using enum Kind;
using enum ArgType;

namespace {
// Body isn't opened with using enum as Kind and ArgType are, because its Json would then clash
// with the Json argument type. The row of ai_engine_run shows both: J in third place says how the
// request body is read, while the bare Json inside arg("request", Json) gives the type of one
// argument. The two can't be swapped by mistake, since one enum type doesn't convert to another
// and the row would not compile.
constexpr Body J = Body::Json;
// Five rows use R: image_to_web, publication_jobs_write, reel_write_file, clipvane_write and
// video_cover_write. Each is Async and has an empty argument list, so whatever the handler needs
// besides the bytes has to travel outside the body, as the x-reel-token and x-reel-part headers do
// for reel_write_file. A row that declares arguments is J throughout the table, even when one of
// them carries a whole image as base64, as in save_png.
constexpr Body R = Body::Raw;
}  // namespace

// After the handler a row may give two more values, matched by position. The template_ rows and
// private_template_fonts fill the first with templates::kLane. A row that needs only the second
// writes {} to hold the first one's place, as save_project_checked does before "json". That second
// value repeats the key of one of the row's own arguments, so renaming the argument means changing
// both. Optional arguments need not come last: ks_brand_kit_update lists the optional workspace
// before the required id, kit and expectedRevision, so don't sort them when editing a row.
std::span<const Command> command_table() {
  // name, kind, body, arguments in declaration order (key, type; opt = may be
  // missing or null), handler.
  static const std::vector<Command> table = {
      // Application core: start-up, language, quit guard
      {"app_language", Sync, J, {}, cmd_app_language},
      {"app_platform", Sync, J, {}, cmd_app_platform},
      {"download_dir", Sync, J, {}, cmd_download_dir},
      {"take_pending_open", Sync, J, {}, cmd_take_pending_open},
      {"sandbox_keep_access", Async, J, {arg("paths", StringList)}, cmd_sandbox_keep_access},
      {"quit_guard_ready", Sync, J, {}, quit_guard::cmd_quit_guard_ready},
      {"quit_progress", Sync, J, {}, quit_guard::cmd_quit_progress},
      {"quit_ready", Sync, J, {}, quit_guard::cmd_quit_ready},
      {"quit_cancel", Inline, J, {}, cmd_quit_cancel},

      // Local projects
      {"open_project", Async, J, {arg("path")}, project::cmd_open_project},
      {"save_project", Async, J, {arg("json"), arg("path")}, project::cmd_save_project},
      {"save_project_checked", Async, J, {arg("json"), arg("path"), opt("expectedStamp")}, project::cmd_save_project_checked, {}, "json"},
      {"save_project_local", Async, J, {arg("json"), arg("id"), opt("preserveExisting", Bool)}, project::cmd_save_project_local},
      {"save_project_local_checked", Async, J, {arg("json"), arg("id"), opt("expectedStamp")}, project::cmd_save_project_local_checked, {}, "json"},
      {"project_file_stamp", Sync, J, {arg("path")}, project::cmd_project_file_stamp},
      {"local_project_state", Sync, J, {arg("id")}, project::cmd_local_project_state},
      {"list_local_projects", Async, J, {}, project::cmd_list_local_projects},
      {"app_projects_dir", Sync, J, {}, project::cmd_app_projects_dir},
      {"retire_local_project", Async, J, {arg("id")}, project::cmd_retire_local_project},
      {"backup_project_file", Async, J, {arg("path"), arg("id")}, project::cmd_backup_project_file},
      {"recovery_write", Async, J, {arg("id"), arg("json"), arg("meta", Record)}, project::cmd_recovery_write},
      {"recovery_list", Async, J, {}, project::cmd_recovery_list},
      {"recovery_read", Async, J, {arg("id")}, project::cmd_recovery_read},
      {"recovery_clear", Sync, J, {arg("id")}, project::cmd_recovery_clear},
      {"work_doc_write", Async, J, {arg("json")}, project::cmd_work_doc_write},
      {"work_doc_read", Async, J, {}, project::cmd_work_doc_read},
      {"work_doc_set_aside", Async, J, {}, project::cmd_work_doc_set_aside},
      {"get_project_sync_state", Inline, J, {arg("id")}, cmd_get_project_sync_state},
      {"save_project_sync_state", Inline, J, {arg("id"), arg("state", Record)}, cmd_save_project_sync_state},

      // Canvas editor and imaging
      {"import_image", Async, J, {arg("path")}, imaging::cmd_import_image},
      {"image_to_web", Async, R, {}, imaging::cmd_image_to_web},
      {"make_thumb", Async, J, {arg("path")}, imaging::cmd_make_thumb},
      {"create_doc_from_png", Async, J, {arg("pngBase64"), arg("name")}, imaging::cmd_create_doc_from_png},
      {"save_png", Inline, J, {arg("pngBase64"), arg("baseName"), arg("outDir")}, cmd_save_png},
      {"save_png_at_path", Sync, J, {arg("path"), arg("pngBase64")}, export_::cmd_save_png_at_path},
      {"save_document_export", Inline, J, {arg("path"), arg("dataBase64")}, cmd_save_document_export},
      {"export_canvas", Async, J, {arg("pngBase64"), arg("baseName"), arg("outDir"), arg("presets", List)}, export_::cmd_export_canvas},
      {"export_files", Async, J,
       {arg("paths", StringList), arg("presets", List), opt("outDir"), opt("removeBg", Bool)}, batch::cmd_export_files},
      {"cancel_batch", Sync, J, {}, batch::cmd_cancel_batch},
      {"remove_bg", Async, J, {arg("pngBase64"), arg("trim", Bool)}, bg::cmd_remove_bg},
      {"select_subject", Async, J, {arg("pngBase64")}, bg::cmd_select_subject},
      {"subject_pick", Async, J, {arg("x", U32), arg("y", U32), arg("action"), opt("color")}, bg::cmd_subject_pick},
      {"photos_import_pngs", Async, J, {arg("items", List)}, photos::cmd_photos_import_pngs},
      {"photos_import_video", Async, J, {arg("path")}, photos::cmd_photos_import_video},
      {"font_families", Sync, J, {}, imaging::cmd_font_families},

      // Home, templates and library
      {"template_list", Async, J, {}, templates::cmd_template_list, templates::kLane},
      {"template_read", Async, J, {arg("id")}, templates::cmd_template_read, templates::kLane},
      {"template_save", Async, J, {arg("name"), arg("json")}, templates::cmd_template_save, templates::kLane},
      {"template_delete", Async, J, {arg("id")}, templates::cmd_template_delete, templates::kLane},
      {"template_import_pack", Async, J, {arg("path")}, templates::cmd_template_import_pack, templates::kLane},
      {"private_template_fonts", Async, J, {}, templates::cmd_private_template_fonts, templates::kLane},
      {"brand_profiles_read", Sync, J, {}, brand_profiles::cmd_brand_profiles_read},
      {"brand_profiles_write", Sync, J, {arg("json")}, brand_profiles::cmd_brand_profiles_write},
      {"media_library_read", Sync, J, {}, media_library::cmd_media_library_read},
      {"media_library_write", Sync, J, {arg("json")}, media_library::cmd_media_library_write},
      {"media_library_import", Async, J, {arg("paths", StringList)}, media_library::cmd_media_library_import},
      {"pdf_import_read", Async, J, {arg("path")}, pdf_import::cmd_pdf_import_read},
      {"document_fonts", Inline, J, {}, cmd_document_fonts},
      {"document_font_save", Inline, J,
       {arg("family"), arg("weight", U16), arg("style"), arg("dataBase64")}, cmd_document_font_save},

      // Kestro account
      {"ks_login", Async, J, {opt("locale")}, kestro::cmd_ks_login},
      {"ks_login_complete", Async, J, {arg("callbackUrl")}, kestro::cmd_ks_login_complete},
      {"ks_cancel_login", Sync, J, {}, kestro::cmd_ks_cancel_login},
      {"ks_logout", Async, J, {}, kestro::cmd_ks_logout},
      {"ks_account", Async, J, {arg("refresh", Bool)}, kestro::cmd_ks_account},
      {"ks_recheck", Async, J, {}, kestro::cmd_ks_recheck},
      {"ks_forget_old_sign_in", Async, J, {}, kestro::cmd_ks_forget_old_sign_in},

      // Kestro workspace sync
      {"ks_project_list", Async, J, {opt("workspace")}, kestro::cmd_ks_project_list},
      {"ks_project_get", Async, J, {arg("id"), opt("workspace")}, kestro::cmd_ks_project_get},
      {"ks_project_create", Async, J, {arg("id"), arg("document"), arg("deviceId"), opt("workspace")},
       kestro::cmd_ks_project_create},
      {"ks_project_update", Async, J,
       {arg("id"), arg("baseRevision", Int), arg("document"), arg("deviceId"), opt("workspace")},
       kestro::cmd_ks_project_update},
      {"ks_templates", Async, J, {opt("workspace")}, workspace_sync::cmd_ks_templates},
      {"ks_template_get", Async, J, {arg("id"), opt("workspace")}, workspace_sync::cmd_ks_template_get},
      {"ks_template_push", Async, J,
       {arg("localId"), arg("document"), arg("deviceId"), arg("workspace"), arg("private", Bool)},
       workspace_sync::cmd_ks_template_push},
      {"ks_brand_kits", Async, J, {opt("workspace")}, workspace_sync::cmd_ks_brand_kits},
      {"ks_brand_kit_create", Async, J, {opt("workspace"), arg("kit", Json)}, workspace_sync::cmd_ks_brand_kit_create},
      {"ks_brand_kit_update", Async, J,
       {opt("workspace"), arg("id"), arg("kit", Json), arg("expectedRevision", Int)},
       workspace_sync::cmd_ks_brand_kit_update},
      {"ks_brand_kit_delete", Async, J, {opt("workspace"), arg("id"), opt("expectedRevision", Int)},
       workspace_sync::cmd_ks_brand_kit_delete},
      {"ks_font_upload", Async, J,
       {arg("family"), arg("weight"), arg("style"), arg("workspace"), arg("consent", Bool)},
       workspace_sync::cmd_ks_font_upload},
      {"ks_font_download", Async, J,
       {arg("id"), arg("family"), arg("weight"), arg("style"), opt("workspace")},
       workspace_sync::cmd_ks_font_download},
      {"workspace_fonts", Async, J, {}, workspace_sync::cmd_workspace_fonts},
      {"ks_media_list", Async, J,
       {opt("workspace"), opt("kind"), opt("q"), opt("tag"), opt("folder"), opt("page", U32), opt("limit", U32)},
       kestro::cmd_ks_media_list},
      {"ks_media_download", Async, J, {arg("url"), arg("mediaId")}, kestro::cmd_ks_media_download},
      {"ks_upload", Async, J, {arg("path"), opt("workspace"), opt("role")}, kestro::cmd_ks_upload},

      // Publishing and delivery
      {"ks_social_accounts", Async, J, {arg("workspace")}, kestro::cmd_ks_social_accounts},
      {"ks_social_capabilities", Async, J, {arg("id"), arg("workspace")}, kestro::cmd_ks_social_capabilities},
      {"ks_best_times", Async, J, {arg("workspace"), arg("accountId")}, kestro::cmd_ks_best_times},
      {"ks_social_drafts", Async, J, {arg("workspace"), opt("limit", U32), opt("cursor")},
       kestro::cmd_ks_social_drafts},
      {"ks_social_handoff", Async, J, {arg("clientId"), arg("workspace")}, kestro::cmd_ks_social_handoff},
      {"ks_create_social_draft", Async, J,
       {arg("paths", StringList), arg("title"), arg("caption"), opt("format"), opt("projectId"),
        opt("projectRevision", Int), opt("clientHandoffId"), opt("workspace"), opt("accountId"), opt("extras", Json),
        opt("forApproval", Bool)},
       kestro::cmd_ks_create_social_draft},
      {"ks_update_social_draft", Async, J, {arg("id"), arg("workspace"), arg("patch", Json), opt("coverPath")},
       kestro::cmd_ks_update_social_draft},
      {"ks_approve_social_draft", Async, J, {arg("id"), arg("workspace"), arg("expectedContent", Json)},
       kestro::cmd_ks_approve_social_draft},
      {"ks_return_social_draft", Async, J,
       {arg("id"), arg("workspace"), arg("note"), arg("expectedContent", Json)}, kestro::cmd_ks_return_social_draft},
      {"ks_social_delivery", Async, J, {arg("id"), arg("workspace"), opt("payload", Json)},
       kestro::cmd_ks_social_delivery},
      {"ks_social_delivery_change", Async, J,
       {arg("id"), arg("workspace"), arg("action"), arg("payload", Json)}, kestro::cmd_ks_social_delivery_change},
      {"ks_caption_suggestion", Async, J, {arg("workspace"), arg("request", Json)}, kestro::cmd_ks_caption_suggestion},
      {"ks_post_insights", Async, J, {arg("workspace"), arg("id")}, kestro::cmd_ks_post_insights},
      {"ks_recent_media", Async, J, {arg("workspace"), arg("accountId"), opt("limit", U32)},
       kestro::cmd_ks_recent_media},
      {"delivery_write_media", Async, J, {arg("key"), arg("files", List)}, delivery_files::cmd_delivery_write_media},
      {"delivery_stage_video", Async, J, {arg("path")}, delivery_files::cmd_delivery_stage_video},
      {"delivery_prune", Async, J, {arg("keep", StringList)}, delivery_files::cmd_delivery_prune},
      {"finish_cache_prune", Async, J, {}, delivery_files::cmd_finish_cache_prune},
      {"notify_publication", Sync, J, {arg("title"), arg("body")}, delivery_files::cmd_notify_publication},
      {"publication_jobs_write", Async, R, {}, delivery_files::cmd_publication_jobs_write},  // the JSON text as bytes
      {"publication_jobs_read", Async, J, {}, delivery_files::cmd_publication_jobs_read},

      // Reels and Clipvane hand-off
      {"reel_default_dir", Sync, J, {}, reel_files::cmd_reel_default_dir},
      {"reel_choose_dir", Async, J, {opt("current")}, reel_files::cmd_reel_choose_dir},
      {"reel_prepare_files", Sync, J, {opt("dir"), arg("title")}, reel_files::cmd_reel_prepare_files},
      {"reel_release_files", Sync, J, {arg("token")}, reel_files::cmd_reel_release_files},
      {"reel_write_file", Async, R, {}, reel_files::cmd_reel_write_file},  // headers x-reel-token, x-reel-part
      {"reel_share", Async, J, {arg("paths", StringList)}, reel_files::cmd_reel_share},
      {"reel_photos_import", Async, J, {arg("paths", StringList)}, reel_files::cmd_reel_photos_import},
      {"clipvane_status", Sync, J, {}, clipvane::cmd_clipvane_status},
      {"clipvane_connect", Async, J, {}, clipvane::cmd_clipvane_connect},
      {"clipvane_prepare", Sync, J, {arg("title")}, clipvane::cmd_clipvane_prepare},
      {"clipvane_write", Async, R, {}, clipvane::cmd_clipvane_write},  // headers x-handoff-token, x-handoff-name
      {"clipvane_copy_media", Async, J, {arg("token"), arg("source"), arg("name")}, clipvane::cmd_clipvane_copy_media},
      {"clipvane_open", Async, J, {arg("token"), arg("plan", Record)}, clipvane::cmd_clipvane_open},
      {"incoming_video_check", Sync, J, {arg("path")}, clipvane::cmd_incoming_video_check},
      {"video_cover_write", Async, R, {}, clipvane::cmd_video_cover_write},

      // MCP host
      {"mcp_host_status", Sync, J, {}, mcp_host::cmd_mcp_host_status},
      {"mcp_host_set_enabled", Async, J, {arg("enabled", Bool)}, mcp_host::cmd_mcp_host_set_enabled},
      {"mcp_set_allow_chat_publish", Sync, J, {arg("allowed", Bool)}, mcp_host::cmd_mcp_set_allow_chat_publish},
      {"mcp_rotate_token", Async, J, {}, mcp_host::cmd_mcp_rotate_token},
      {"mcp_connection_info", Async, J, {}, mcp_host::cmd_mcp_connection_info},
      {"mcp_add_to_claude_desktop", Async, J, {}, mcp_host::cmd_mcp_add_to_claude_desktop},
      {"mcp_clients_status", Async, J, {}, mcp_host::cmd_mcp_clients_status},
      {"mcp_install_client", Async, J, {arg("client")}, mcp_host::cmd_mcp_install_client},
      {"mcp_uninstall_client", Async, J, {arg("client")}, mcp_host::cmd_mcp_uninstall_client},
      {"mcp_register_tools", Sync, J, {arg("tools", List), opt("instructions")}, mcp_host::cmd_mcp_register_tools},
      {"mcp_call_result", Sync, J, {arg("callId"), arg("result", Json)}, mcp_host::cmd_mcp_call_result},
      {"mcp_export_root", Sync, J, {}, mcp_files::cmd_mcp_export_root},
      {"mcp_write_export", Async, J, {arg("folder"), arg("name"), arg("dataBase64")}, mcp_files::cmd_mcp_write_export, {}, "dataBase64"},
      {"mcp_delivery_folder", Sync, J, {arg("key")}, mcp_files::cmd_mcp_delivery_folder},
      {"mcp_write_delivery", Async, J, {arg("key"), arg("name"), arg("dataBase64")}, mcp_files::cmd_mcp_write_delivery, {}, "dataBase64"},

      // AI tools and engines
      {"ai_engines_status", Async, J, {}, ai_engines::cmd_ai_engines_status},
      {"ai_engine_run", Async, J, {arg("request", Json)}, ai_engines::cmd_ai_engine_run},
      {"ai_engine_cancel", Sync, J, {arg("runId")}, ai_engines::cmd_ai_engine_cancel},
      {"ks_ai_carousel", Async, J, {arg("workspace"), arg("request", Json)}, kestro::ai::cmd_ks_ai_carousel},
      {"agent_bridge_publish_state", Sync, J, {arg("stateJson"), opt("previewBase64")},
       agent_bridge::cmd_agent_bridge_publish_state, {}, "previewBase64"},  // or the PNG's bytes in a parts body
      {"agent_bridge_take_requests", Sync, J, {}, agent_bridge::cmd_agent_bridge_take_requests},
      {"agent_bridge_complete_request", Inline, J, {arg("id"), arg("responseJson")},
       agent_bridge::cmd_agent_bridge_complete_request},
      {"agent_bridge_clear_state", Inline, J, {arg("sessionId")}, agent_bridge::cmd_agent_bridge_clear_state},
      {"agent_path_check", Sync, J, {arg("path")}, agent_bridge::cmd_agent_path_check},

      // Updates and diagnostics
      {"app_update_check", Sync, J, {}, app_update::cmd_app_update_check},
      {"app_update_overview", Sync, J, {}, app_update::cmd_app_update_overview},
      {"version_gate", Async, J, {}, version_gate::cmd_version_gate},
      {"diagnostics_status", Sync, J, {}, diagnostics::cmd_diagnostics_status},
      {"diagnostics_set_enabled", Sync, J, {arg("enabled", Bool)}, diagnostics::cmd_diagnostics_set_enabled},
      {"diagnostics_answer_crash", Inline, J, {arg("send", Bool)}, cmd_diagnostics_answer_crash},
      {"diagnostics_report", Sync, J,
       {opt("kind"), arg("area"), opt("message"), opt("stack"), opt("code")}, diagnostics::cmd_diagnostics_report},
  };
  // The span doesn't own the rows; it stays valid because the vector is a function-local static
  // that lives until static objects are destroyed at exit. With an ordinary local vector it would
  // dangle as soon as this returns. The language builds the static once, even when several threads
  // make the first call together; the others wait until it is complete. Being const, the vector
  // never grows, so its rows keep their addresses and a caller may hold a pointer to a Command
  // from one call to the next.
  return table;
}

}  // namespace pixmora::app
