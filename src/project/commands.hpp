#pragma once
// The page's commands of the local projects: saving, opening and backing up
// project files, the project store, cloud links, recovery drafts and the
// working document. Async commands do their file work on the blocking pool.
#include <string_view>

#include "app/dispatcher.hpp"

namespace pixmora::project {

// Asked with this request header, `open_project` answers the design in parts
// (read_project_parts) as raw bytes instead of one text with its images inline.
inline constexpr std::string_view kAnswerHeader = "x-pixmora-answer";
inline constexpr std::string_view kAnswerInParts = "parts";
// The same, with the large stored images left in the archive for the page to
// load by URL while the design is open (read_project_held).
inline constexpr std::string_view kAnswerHeld = "held";

app::Outcome cmd_save_project(const app::Call& call);
app::Outcome cmd_save_project_checked(const app::Call& call);
app::Outcome cmd_save_project_local(const app::Call& call);
app::Outcome cmd_save_project_local_checked(const app::Call& call);
app::Outcome cmd_open_project(const app::Call& call);
app::Outcome cmd_project_file_stamp(const app::Call& call);
app::Outcome cmd_backup_project_file(const app::Call& call);

app::Outcome cmd_app_projects_dir(const app::Call& call);
app::Outcome cmd_list_local_projects(const app::Call& call);
app::Outcome cmd_local_project_state(const app::Call& call);
app::Outcome cmd_retire_local_project(const app::Call& call);

app::Outcome cmd_get_project_sync_state(const app::Call& call);
app::Outcome cmd_save_project_sync_state(const app::Call& call);

app::Outcome cmd_recovery_write(const app::Call& call);
app::Outcome cmd_recovery_list(const app::Call& call);
app::Outcome cmd_recovery_read(const app::Call& call);
app::Outcome cmd_recovery_clear(const app::Call& call);

app::Outcome cmd_work_doc_read(const app::Call& call);
app::Outcome cmd_work_doc_write(const app::Call& call);
app::Outcome cmd_work_doc_set_aside(const app::Call& call);

}  // namespace pixmora::project
