// The command vocabulary: an independent transcription of every command the
// page may call, checked entry by entry against the dispatcher's table.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "app/command_table.hpp"
#include "harness.hpp"

namespace {

using pixmora::app::ArgType;
using pixmora::app::Body;
using pixmora::app::Command;
using pixmora::app::json;
using pixmora::app::Kind;

// "# owner" starts a group; then one command a line: name, kind ("raw" after
// the kind marks a byte body), arguments in order as key[:type][?].
// A key without a type is a string; "?" means it may be missing or null.
constexpr const char* kExpected = R"(
# 1 application core
app_language sync
app_platform sync
download_dir sync
take_pending_open sync
sandbox_keep_access async paths:strings
quit_guard_ready sync
quit_progress sync
quit_ready sync
quit_cancel inline
# 3 local projects
open_project async path
save_project async json path
save_project_checked async json path expectedStamp?
save_project_local async json id preserveExisting:bool?
save_project_local_checked async json id expectedStamp?
project_file_stamp sync path
local_project_state sync id
list_local_projects async
app_projects_dir sync
retire_local_project async id
backup_project_file async path id
recovery_write async id json meta:record
recovery_list async
recovery_read async id
recovery_clear sync id
work_doc_write async json
work_doc_read async
work_doc_set_aside async
get_project_sync_state inline id
save_project_sync_state inline id state:record
# 4 canvas editor and imaging
import_image async path
image_to_web async raw
make_thumb async path
create_doc_from_png async pngBase64 name
save_png inline pngBase64 baseName outDir
save_png_at_path sync path pngBase64
save_document_export inline path dataBase64
export_canvas async pngBase64 baseName outDir presets:list
export_files async paths:strings presets:list outDir? removeBg:bool?
cancel_batch sync
remove_bg async pngBase64 trim:bool
select_subject async pngBase64
subject_pick async x:u32 y:u32 action color?
photos_import_pngs async items:list
photos_import_video async path
font_families sync
# 5 home, templates and library
template_list async
template_read async id
template_save async name json
template_delete async id
template_import_pack async path
private_template_fonts async
brand_profiles_read sync
brand_profiles_write sync json
media_library_read sync
media_library_write sync json
media_library_import async paths:strings
pdf_import_read async path
document_fonts inline
document_font_save inline family weight:u16 style dataBase64
# 7 kestro account
ks_login async locale?
ks_login_complete async callbackUrl
ks_cancel_login sync
ks_logout async
ks_account async refresh:bool
ks_recheck async
ks_forget_old_sign_in async
# 8 kestro workspace sync
ks_project_list async workspace?
ks_project_get async id workspace?
ks_project_create async id document deviceId workspace?
ks_project_update async id baseRevision:int document deviceId workspace?
ks_templates async workspace?
ks_template_get async id workspace?
ks_template_push async localId document deviceId workspace private:bool
ks_brand_kits async workspace?
ks_brand_kit_create async workspace? kit:json
ks_brand_kit_update async workspace? id kit:json expectedRevision:int
ks_brand_kit_delete async workspace? id expectedRevision:int?
ks_font_upload async family weight style workspace consent:bool
ks_font_download async id family weight style workspace?
workspace_fonts async
ks_media_list async workspace? kind? q? tag? folder? page:u32? limit:u32?
ks_media_download async url mediaId
ks_upload async path workspace? role?
# 9 publishing and delivery
ks_social_accounts async workspace
ks_social_capabilities async id workspace
ks_best_times async workspace accountId
ks_social_drafts async workspace limit:u32? cursor?
ks_social_handoff async clientId workspace
ks_create_social_draft async paths:strings title caption format? projectId? projectRevision:int? clientHandoffId? workspace? accountId? extras:json? forApproval:bool?
ks_update_social_draft async id workspace patch:json coverPath?
ks_approve_social_draft async id workspace expectedContent:json
ks_return_social_draft async id workspace note expectedContent:json
ks_social_delivery async id workspace payload:json?
ks_social_delivery_change async id workspace action payload:json
ks_caption_suggestion async workspace request:json
ks_post_insights async workspace id
ks_recent_media async workspace accountId limit:u32?
delivery_write_media async key files:list
delivery_stage_video async path
delivery_prune async keep:strings
finish_cache_prune async
notify_publication sync title body
publication_jobs_write async raw
publication_jobs_read async
# 10 reels and clipvane hand-off
reel_default_dir sync
reel_choose_dir async current?
reel_prepare_files sync dir? title
reel_release_files sync token
reel_write_file async raw
reel_share async paths:strings
reel_photos_import async paths:strings
clipvane_status sync
clipvane_connect async
clipvane_prepare sync title
clipvane_write async raw
clipvane_copy_media async token source name
clipvane_open async token plan:record
incoming_video_check sync path
video_cover_write async raw
# 11 mcp host
mcp_host_status sync
mcp_host_set_enabled async enabled:bool
mcp_set_allow_chat_publish sync allowed:bool
mcp_rotate_token async
mcp_connection_info async
mcp_add_to_claude_desktop async
mcp_clients_status async
mcp_install_client async client
mcp_uninstall_client async client
mcp_register_tools sync tools:list instructions?
mcp_call_result sync callId result:json
mcp_export_root sync
mcp_write_export async folder name dataBase64
mcp_delivery_folder sync key
mcp_write_delivery async key name dataBase64
# 12 ai tools and engines
ai_engines_status async
ai_engine_run async request:json
ai_engine_cancel sync runId
ks_ai_carousel async workspace request:json
agent_bridge_publish_state sync stateJson previewBase64?
agent_bridge_take_requests sync
agent_bridge_complete_request inline id responseJson
agent_bridge_clear_state inline sessionId
agent_path_check sync path
# 13 updates and diagnostics
app_update_check sync
app_update_overview sync
version_gate async
diagnostics_status sync
diagnostics_set_enabled sync enabled:bool
diagnostics_answer_crash inline send:bool
diagnostics_report sync kind? area message? stack? code?
)";

// One argument as transcribed. The type is kept as the list spells it and is compared with what
// type_name() returns.
struct ExpectedParam {
  std::string key;
  std::string type;
  bool optional;
};

// One line of the list. The owner is the group's number kept as text, and it exists only here: it
// is not compared with a field of Command.
struct Expected {
  std::string owner;
  std::string name;
  std::string kind;
  bool raw = false;
  std::vector<ExpectedParam> params;
};

// Reads kExpected line by line. A heading sets the owner for the commands after it, so a command
// has to stand under its own group. Malformed lines are not reported here; they show up later as a
// mismatch with the table.
std::vector<Expected> expected_table() {
  std::vector<Expected> out;
  std::istringstream lines(kExpected);
  std::string line, owner;
  while (std::getline(lines, line)) {
    // The raw string opens with a line break, so its first line is empty.
    if (line.empty()) continue;
    if (line.starts_with("# ")) {
      // Keeps the text between "# " and the next space: in "# 10 reels and clipvane hand-off" that
      // space is at index 4, which leaves the two characters "10".
      owner = line.substr(2, line.find(' ', 2) - 2);
      continue;
    }
    std::istringstream words(line);
    Expected e;
    e.owner = owner;
    words >> e.name >> e.kind;
    std::string word;
    while (words >> word) {
      // The word is a marker wherever it follows the kind, so no argument in the list can be
      // called "raw".
      if (word == "raw") {
        e.raw = true;
        continue;
      }
      // Without a suffix the word is a key of type string. A bare "json", as in save_project, is
      // thus a string argument named json, while "kit:json" is an argument named kit of type json.
      ExpectedParam p{word, "string", false};
      // The question mark goes first because it stands at the very end: "limit:u32?" becomes
      // "limit:u32", then key "limit" and type "u32". In the other order the type would be "u32?".
      if (p.key.ends_with('?')) {
        p.optional = true;
        p.key.pop_back();
      }
      if (auto colon = p.key.find(':'); colon != std::string::npos) {
        // The type must be copied out before resize() cuts the key at the colon.
        p.type = p.key.substr(colon + 1);
        p.key.resize(colon);
      }
      e.params.push_back(p);
    }
    out.push_back(e);
  }
  return out;
}

// Gives the spelling used in kExpected. The switch has no default, so a compiler can warn when a
// kind is added, and "?" matches no kind in the list, so such a command would fail the comparison.
std::string kind_name(Kind k) {
  switch (k) {
    case Kind::Sync: return "sync";
    case Kind::Async: return "async";
    case Kind::Inline: return "inline";
  }
  return "?";
}

// The spellings must stay the same as those in kExpected: StringList is "strings" and List is
// "list". An unhandled type gives "?", which the list does not use.
std::string type_name(ArgType t) {
  switch (t) {
    case ArgType::String: return "string";
    case ArgType::Bool: return "bool";
    case ArgType::Int: return "int";
    case ArgType::U16: return "u16";
    case ArgType::U32: return "u32";
    case ArgType::List: return "list";
    case ArgType::StringList: return "strings";
    case ArgType::Record: return "record";
    case ArgType::Json: return "json";
  }
  return "?";
}

// Returns the first command of that name, or null if there is none. A second entry with the same
// name would go unseen here, which is why NamesAreUnique checks for it.
const Command* find(std::string_view name) {
  for (const auto& c : pixmora::app::command_table())
    if (c.name == name) return &c;
  return nullptr;
}

// Compares both ways: each transcribed command must be in the table with the same kind, body and
// arguments, and each command in the table must be in the transcription. The totals at the end
// then have to be changed by hand whenever a command is added, removed or moved.
TEST(CommandTable, MatchesTheTranscribedTableEntryByEntry) {
  auto expected = expected_table();
  // by_owner is counted from the transcription, by_kind and raw from the table itself.
  std::map<std::string, int> by_kind, by_owner;
  int raw = 0;
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    ++by_owner[e.owner];
    const Command* c = find(e.name);
    // A missing command is recorded and the loop goes on, so one run names all that are missing
    // and the null pointer is not used.
    if (!c) {
      ADD_FAILURE() << "missing from the table";
      continue;
    }
    EXPECT_EQ(kind_name(c->kind), e.kind);
    EXPECT_EQ(c->body == Body::Raw, e.raw);
    // Two rules for byte bodies: the command is async, and it declares no arguments, because the
    // body takes the place of the JSON object that would carry them.
    if (e.raw) {
      EXPECT_EQ(e.kind, "async");
      EXPECT_TRUE(c->params.empty()) << "a byte body has no JSON arguments";
    }
    // This has to stop the test, since the loop below indexes both lists by the same i. The
    // commands after this one are then not compared in that run.
    ASSERT_EQ(c->params.size(), e.params.size());
    // Arguments are compared by position, so the same keys in another order fail too.
    for (std::size_t i = 0; i < e.params.size(); ++i) {
      EXPECT_EQ(c->params[i].key, e.params[i].key) << "argument " << i;
      EXPECT_EQ(type_name(c->params[i].type), e.params[i].type) << e.params[i].key;
      EXPECT_EQ(c->params[i].optional, e.params[i].optional) << e.params[i].key;
    }
  }
  // Names of the transcription, for the check in the other direction: a command added to the table
  // alone is reported by name and not just as a wrong total.
  std::set<std::string> known;
  for (const auto& e : expected) known.insert(e.name);
  for (const auto& c : pixmora::app::command_table()) {
    EXPECT_TRUE(known.contains(std::string(c.name))) << c.name << " is not a command of the page";
    ++by_kind[kind_name(c.kind)];
    // The comparison counts as 0 or 1, so this adds one for each byte body.
    raw += c.body == Body::Raw;
  }

  // Printed before the totals are checked, so the figures are at hand when an expectation below
  // has to be updated.
  std::cout << "commands: " << pixmora::app::command_table().size() << " (";
  for (const auto& [k, n] : by_kind) std::cout << k << " " << n << ", ";
  std::cout << raw << " with a byte body)\nby owning subsystem:";
  for (const auto& [o, n] : by_owner) std::cout << " " << o << ":" << n;
  std::cout << "\n";

  // Both sizes are fixed, and the groupings below add up to the same figure: 41 sync, 99 async and
  // 10 inline make 150. Changing a command's kind moves one between these counts and leaves the
  // total alone.
  EXPECT_EQ(expected.size(), 150u);
  EXPECT_EQ(pixmora::app::command_table().size(), 150u);
  // subject_pick, retire_local_project, the two MCP writes, the media import
  // the template commands and the workspace font listing run off the main
  // thread: a cut-out, copying a large design, a 200 MiB write, a 2 GiB copy,
  // a 1 GiB pack import or encoding every stored font can take a while.
  EXPECT_EQ(by_kind, (std::map<std::string, int>{{"sync", 41}, {"async", 99}, {"inline", 10}}));
  EXPECT_EQ(raw, 5);
  // The keys are strings, so the map sorts "10" before "3". That affects the printed order but not
  // this comparison, and the rows may be written in any order.
  EXPECT_EQ(by_owner, (std::map<std::string, int>{{"1", 9},
                                                  {"3", 20},
                                                  {"4", 16},
                                                  {"5", 14},
                                                  {"7", 7},
                                                  {"8", 17},
                                                  {"9", 21},
                                                  {"10", 15},
                                                  {"11", 15},
                                                  {"12", 9},
                                                  {"13", 7}}));
}

TEST(CommandTable, NamesAreUnique) {
  std::set<std::string_view> seen;
  // insert() reports false in its second value when the name is already there, so each repeat is
  // named.
  for (const auto& c : pixmora::app::command_table()) EXPECT_TRUE(seen.insert(c.name).second) << c.name;
}

TEST(CommandTable, IllTypedArgumentsFailInBindingBeforeTheCommandRuns) {
  // key is the argument the error must blame. In each row it is the only bad one and the other
  // required arguments are well typed, so no other argument can cause the refusal.
  struct Case {
    std::string command;
    json args;
    std::string key;
  };
  // A JSON string holding the text {}, not an object, because document is declared as a string.
  const json doc = "{}";
  // The numbers sit outside their types: 4294967296 is one more than a u32 can hold, 70000 is
  // above the 65535 of a u16, and -1 fits neither. Values are not converted, so "3" is no int,
  // "true" no bool and 1 no bool. Being optional excuses a missing limit but not one of the wrong
  // type, and a null state is refused because that argument is required.
  const std::vector<Case> cases = {
      {"ks_project_update", {{"id", "p"}, {"baseRevision", "3"}, {"document", doc}, {"deviceId", "d"}}, "baseRevision"},
      {"ks_project_update", {{"id", "p"}, {"baseRevision", 3.5}, {"document", doc}, {"deviceId", "d"}}, "baseRevision"},
      {"subject_pick", {{"x", -1}, {"y", 0}, {"action", "keep"}}, "x"},
      {"subject_pick", {{"x", 0}, {"y", 4294967296LL}, {"action", "keep"}}, "y"},
      {"document_font_save", {{"family", "A"}, {"weight", 70000}, {"style", "normal"}, {"dataBase64", ""}}, "weight"},
      {"document_font_save", {{"family", "A"}, {"weight", -1}, {"style", "normal"}, {"dataBase64", ""}}, "weight"},
      {"ks_social_drafts", {{"workspace", "w"}, {"limit", "10"}}, "limit"},
      {"ks_account", {{"refresh", "true"}}, "refresh"},
      {"export_files", {{"paths", {"a", 1}}, {"presets", json::array()}}, "paths"},
      {"save_project_sync_state", {{"id", "p"}, {"state", json::array()}}, "state"},
      {"save_project_sync_state", {{"id", "p"}, {"state", nullptr}}, "state"},
      {"diagnostics_answer_crash", {{"send", 1}}, "send"},
  };
  pixmora::test::EnvGuard env;
  pixmora::test::TestApp t;
  for (const auto& c : cases) {
    // Some commands appear in several rows, so the arguments are added to tell them apart.
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto r = t.invoke(c.command, c.args);
    ASSERT_FALSE(r.is_ok());
    // The expected text is built with an empty last part and used as a prefix. The test thus pins
    // the command and the key but leaves the explanation after them free to change.
    EXPECT_TRUE(r.error().starts_with(pixmora::app::invalid_arg_text(c.command, c.key, ""))) << r.error();
  }
}

}  // namespace
