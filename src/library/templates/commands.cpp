/*
 * Answers the page's template calls, holding the store's mutex from before the folder is looked up
 * until the Outcome is built. The work goes to the user template functions or to template_pack,
 * and their results come back as JSON, plain text or an error. Listing, reading, saving and
 * deleting find the folder through templates_dir(), whose error is passed on as it is; import and
 * fonts use library_dir() and answer a missing folder with a template_pack message.
 */
#include "library/templates/commands.hpp"

#include <mutex>

#include "platform/paths.hpp"
#include "library/templates/template_pack.hpp"
#include "library/templates/templates.hpp"

namespace pixmora::templates {

using app::Call;
using app::Outcome;
using template_pack::Msg;

namespace {

template_pack::Store& store_of(const Call& call) { return call.app().manage<template_pack::Store>(); }

// get_ref throws when the value is not a string, so a handler never goes on with a converted
// number or null.
const std::string& text_arg(const Call& call, std::string_view key) {
  return call.value(key).get_ref<const std::string&>();
}

// The templates folder for the pack commands, whose failures are sentences.
std::optional<fs::path> library_dir() {
  auto data = platform::app_data_dir();
  if (!data) return std::nullopt;
  return *data / "templates";
}

template <class T>
Outcome answer(const Result<T>& r) {
  return r ? Outcome::ok(to_json(*r)) : Outcome::err(r.error());
}

}  // namespace

Outcome cmd_template_list(const Call& call) {
  auto& store = store_of(call);
  std::lock_guard lock(store.mutex);
  auto dir = templates_dir();
  if (!dir) return Outcome::err(dir.error());
  auto list = list_user_templates(*dir);
  if (!list) return Outcome::ok(json::array());  // no folder yet: no packs either
  for (auto& s : template_pack::list(store, *dir)) list->push_back(std::move(s));
  // Packs were appended behind the user templates, so sorting has to come last to mix both kinds
  // by age.
  sort_newest_first(*list);
  return Outcome::ok(to_json(*list));
}

Outcome cmd_template_read(const Call& call) {
  auto& store = store_of(call);
  std::lock_guard lock(store.mutex);
  const std::string& id = text_arg(call, "id");
  // The prefix picks the source: a pack id goes to template_pack::read, any other id must pass
  // safe_id before read_user_template gets it.
  bool pack = id.starts_with(kPackPrefix);
  if (!pack && !safe_id(id)) return Outcome::err(std::string(kErrInvalid));
  auto dir = templates_dir();
  if (!dir) return Outcome::err(dir.error());
  auto text = pack ? template_pack::read(store, *dir, id) : read_user_template(*dir, id);
  return text ? Outcome::ok(std::move(*text)) : Outcome::err(text.error());
}

Outcome cmd_template_save(const Call& call) {
  auto& store = store_of(call);
  std::lock_guard lock(store.mutex);
  // The folder Result is handed over unopened, which is why there is no check of it here.
  return answer(save_user_template(templates_dir(), text_arg(call, "name"), text_arg(call, "json")));
}

Outcome cmd_template_delete(const Call& call) {
  auto& store = store_of(call);
  std::lock_guard lock(store.mutex);
  const std::string& id = text_arg(call, "id");
  if (!safe_id(id)) return Outcome::err(std::string(kErrInvalid));
  auto dir = templates_dir();
  if (!dir) return Outcome::err(dir.error());
  auto removed = delete_user_template(*dir, id);
  return removed ? Outcome::ok() : Outcome::err(removed.error());
}

Outcome cmd_template_import_pack(const Call& call) {
  auto& store = store_of(call);
  std::lock_guard lock(store.mutex);
  auto dir = library_dir();
  if (!dir) return Outcome::err(template_pack::text(Msg::LibraryUnavailable));
  const std::string& path = text_arg(call, "path");
  // A NUL would cut the path short at the system call.
  if (path.find('\0') != path.npos) return Outcome::err(template_pack::text(Msg::FileUnreadable));
  return answer(template_pack::import_pack(store, *dir, path));
}

Outcome cmd_private_template_fonts(const Call& call) {
  auto& store = store_of(call);
  std::lock_guard lock(store.mutex);
  auto dir = library_dir();
  if (!dir) return Outcome::err(template_pack::text(Msg::LibraryUnavailable));
  // Starts as an array because a default json is null: with no fonts the page gets [] and not
  // null.
  json out = json::array();
  for (const auto& font : template_pack::private_fonts(store, *dir)) out.push_back(template_pack::to_json(font));
  return Outcome::ok(std::move(out));
}

}  // namespace pixmora::templates
