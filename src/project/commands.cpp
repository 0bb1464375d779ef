/*
 * Adapts the page's calls to the functions that read and write projects, drafts and the working
 * document, and turns their results into an `Outcome`. A handler typically checks its arguments
 * first and then runs the slow part through `blocking`; the lambdas capture locals by reference,
 * so they must finish before the handler returns. The checked saves also accept a binary body:
 * `design_in_parts` cuts it into pieces, `take_held` fills in the images the page never received,
 * and `write_project_checked` gets the completed design. That order matters, because until
 * `take_held` has run those images are empty placeholders.
 */
#include "project/commands.hpp"

#include <mutex>

#include "project/archive.hpp"
#include "project/cloud_link.hpp"
#include "project/codec.hpp"
#include "project/held.hpp"
#include "project/parallel.hpp"
#include "project/recovery.hpp"
#include "project/safe_write.hpp"
#include "project/store.hpp"
#include "project/work_doc.hpp"

namespace pixmora::project {

using app::Call;
using app::Outcome;

namespace {

// `get_ref` gives a reference to the string inside the JSON value, which spares a copy of a whole
// design, and throws if the value is not a string.
const std::string& text_arg(const Call& call, std::string_view key) {
  return call.value(key).get_ref<const std::string&>();
}

// A NUL would cut the path short at the system call: refuse it instead.
std::optional<fs::path> path_arg(const Call& call, std::string_view key) {
  const std::string& s = text_arg(call, key);
  // Callers choose what a refused path means: the saves answer a write error, `cmd_open_project` a
  // missing file, `cmd_project_file_stamp` null, and `cmd_backup_project_file` plain success.
  if (s.empty() || s.find('\0') != s.npos) return std::nullopt;
  return fs::path(s);
}

std::optional<std::string> stamp_arg(const Call& call) { return call.opt_str("expectedStamp"); }

Outcome answer(const Status& s) { return s ? Outcome::ok() : Outcome::err(s.error()); }

// A success carries its value converted to JSON, while a `Status` takes the overload above and
// answers without one.
template <class T>
Outcome answer(const Result<T>& r) {
  return r ? Outcome::ok(json(*r)) : Outcome::err(r.error());
}

// Accepts only a lower-case subtype without parameters: "image/svg+xml" passes, while "image/",
// "image/PNG" and "image/png;q=1" are refused.
bool image_type(std::string_view type) {
  constexpr std::string_view kImage = "image/";
  if (!type.starts_with(kImage) || type.size() == kImage.size()) return false;
  for (char c : type.substr(kImage.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-')) return false;
  return true;
}

// Checks the JSON type first because `get` would convert other numbers silently: -1 and 2.5 give
// nothing here instead of a wrapped or truncated size.
std::optional<std::size_t> size_of(const json& v) {
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<std::size_t>();
}

// A design as a parts body carries it, with the images that stayed in the
// archive it was opened from still to be taken from there.
struct SentDesign {
  DesignPieces design;
  std::vector<std::pair<std::size_t, std::string>> held;  // image index, "<design>/<name>"
  std::vector<std::string> bytes;                         // what was read for them
};

// The design a parts body carries: its header names the text pieces' sizes
// ("text"), the images ("images": type and size, or "held": the design and
// name of an image the page never received) and which image stands between
// two pieces ("order"); the pieces' bytes follow, then the images'.
std::optional<SentDesign> design_in_parts(const Call& call) {
  // The body is dereferenced unchecked, so callers must have tested `call.body()` first.
  auto parts = app::split_parts_body(*call.body());
  if (!parts) return std::nullopt;
  const json& header = parts->header;
  auto text = header.find("text"), images = header.find("images"), order = header.find("order");
  // Text pieces surround the images, so there is one more of them than there are entries in
  // "order". Three texts with order [1, 0] read as text 0, image 1, text 1, image 0, text 2; a
  // design that shows no image has one text and an empty order.
  if (text == header.end() || images == header.end() || order == header.end() || !text->is_array() ||
      !images->is_array() || !order->is_array() || text->size() != order->size() + 1)
    return std::nullopt;
  std::string_view rest = parts->rest;
  std::size_t at = 0;
  auto take = [&](std::size_t n) -> std::optional<std::string_view> {
    // Compared by subtraction because `at + n` could wrap for a huge `n`. `at` never passes
    // `rest.size()`, so the difference is exact: with 10 bytes and `at` 4, a size of 7 is refused
    // since only 6 remain.
    if (n > rest.size() - at) return std::nullopt;
    std::string_view piece = rest.substr(at, n);
    at += n;
    return piece;
  };
  SentDesign sent;
  DesignPieces& design = sent.design;
  for (const json& size : *text) {
    auto n = size_of(size);
    auto piece = n ? take(*n) : std::nullopt;
    // Each piece must be valid UTF-8 by itself, so a character cannot be split around an image.
    if (!piece || !valid_utf8(*piece)) return std::nullopt;
    design.text.push_back(*piece);
  }
  for (const json& image : *images) {
    if (image.is_object() && image.contains("held")) {
      // A held entry must have no other member: a "size" beside it would suggest bytes in the
      // body, and none are taken for it.
      if (image.size() != 1 || !image["held"].is_string()) return std::nullopt;
      const std::string& ref = image["held"].get_ref<const std::string&>();
      // Checked here because `take_held` dereferences the same lookup without testing it.
      if (!held_reference(ref)) return std::nullopt;
      // The index is taken before the placeholder is added, so it names that placeholder. The
      // empty entry keeps later images at the positions "order" refers to.
      sent.held.emplace_back(design.images.size(), ref);
      design.images.push_back({});
      continue;
    }
    if (!image.is_object() || !image.contains("type") || !image["type"].is_string()) return std::nullopt;
    const std::string& type = image["type"].get_ref<const std::string&>();
    auto n = image.contains("size") ? size_of(image["size"]) : std::nullopt;
    auto bytes = n ? take(*n) : std::nullopt;
    if (!image_type(type) || !bytes) return std::nullopt;
    design.images.push_back({type, *bytes});
  }
  for (const json& index : *order) {
    auto i = size_of(index);
    // Runs after the images are collected, since their number bounds the index. An index may come
    // up more than once, for an image that stands in several places.
    if (!i || *i >= design.images.size()) return std::nullopt;
    design.order.push_back(*i);
  }
  // The announced sizes must use up the body exactly; leftover bytes mean that header and body
  // disagree.
  if (at != rest.size()) return std::nullopt;
  return sent;
}

// Reads each held image from the file its design was opened from (never
// from the file a save is about to replace, and all before writing starts).
// A damaged one keeps its reference; one no longer held refuses the save.
Status take_held(SentDesign& sent) {
  // Both vectors get their full size before the parallel loop, so each iteration writes only its
  // own elements and needs no lock. The image slots are distinct too, as each held entry was given
  // its own placeholder.
  sent.bytes.resize(sent.held.size());
  std::vector<HeldDesigns::Got> got(sent.held.size());
  parallel_for(sent.held.size(), 1, [&](std::size_t i) {
    auto [design, name] = *held_reference(sent.held[i].second);
    auto image = held_designs().read(design, name);
    got[i] = image.got;
    auto& slot = sent.design.images[sent.held[i].first];
    slot.type = std::move(image.type);
    // Only the name goes into the reference: "d1/a.png" held for design d1 becomes
    // "pxm-asset:a.png".
    if (image.got == HeldDesigns::Got::Damaged) slot.reference = "pxm-asset:" + std::string(name);
    sent.bytes[i] = std::move(image.bytes);
  });
  for (std::size_t i = 0; i < sent.held.size(); ++i) {
    // Outcomes are gathered in `got` and judged here because a `return` inside the loop body would
    // only leave the lambda.
    if (got[i] == HeldDesigns::Got::Unknown) return Error(kErrInvalid);
    // The bytes themselves stay owned by `sent.bytes`, so `sent` has to live until the design has
    // been written.
    sent.design.images[sent.held[i].first].bytes = sent.bytes[i];
  }
  return done();
}

// The store's file for `id`, its folder created.
Result<fs::path> store_target(const fs::path& data, std::string_view id) {
  // `id` becomes a file name, so callers must have passed it through `valid_project_id`. An id
  // "a1" gives "projects/a1.pixmora" under the data folder.
  fs::path folder = data / "projects";
  if (!io::make_dirs(folder)) return Error(kErrWrite);
  return folder / (std::string(id) + ".pixmora");
}

}  // namespace

// Takes no expected stamp and answers none, unlike the checked save below.
Outcome cmd_save_project(const Call& call) {
  auto path = path_arg(call, "path");
  if (!path) return Outcome::err(std::string(kErrWrite));
  const std::string& doc = text_arg(call, "json");
  return answer(call.app().runtime().blocking([&] { return write_archive(doc, *path); }));
}

Outcome cmd_save_project_checked(const Call& call) {
  auto path = path_arg(call, "path");
  if (!path) return Outcome::err(std::string(kErrWrite));
  auto expected = stamp_arg(call);
  if (call.body()) {
    auto sent = design_in_parts(call);
    if (!sent) return Outcome::err(std::string(kErrInvalid));
    return answer(call.app().runtime().blocking([&]() -> Result<FileStamp> {
      // File reading, so it belongs on the pool with the write. An error here returns before
      // `write_project_checked` is reached.
      if (Status taken = take_held(*sent); !taken) return Error(taken.error());
      return write_project_checked(sent->design, *path, expected);
    }));
  }
  const std::string& doc = text_arg(call, "json");
  return answer(call.app().runtime().blocking([&] { return write_project_checked(doc, *path, expected); }));
}

Outcome cmd_save_project_local(const Call& call) {
  std::string id = call.str("id");
  if (!valid_project_id(id)) return Outcome::err(std::string(kErrInvalid));
  auto data = app_data();
  if (!data) return Outcome::err(data.error());
  bool preserve = call.opt_bool("preserveExisting").value_or(false);
  const std::string& doc = text_arg(call, "json");
  return answer(call.app().runtime().blocking([&]() -> Result<std::string> {
    auto target = store_target(*data, id);
    if (!target) return Error(target.error());
    if (preserve) {
      // Must come before `write_archive`, which writes to the same path; if the existing project
      // cannot be kept, the save stops here.
      if (auto kept = preserve_local_project(*target); !kept) return Error(kept.error());
    }
    if (Status written = write_archive(doc, *target); !written) return Error(written.error());
    return path_text(*target);
  }));
}

Outcome cmd_save_project_local_checked(const Call& call) {
  std::string id = call.str("id");
  if (!valid_project_id(id)) return Outcome::err(std::string(kErrInvalid));
  auto data = app_data();
  if (!data) return Outcome::err(data.error());
  auto expected = stamp_arg(call);
  std::optional<SentDesign> sent;
  // `sent` stays empty when the call has no body, and that later selects the "json" argument
  // instead. A body that cannot be read is an error and never falls back to the text.
  if (call.body() && !(sent = design_in_parts(call))) return Outcome::err(std::string(kErrInvalid));
  return answer(call.app().runtime().blocking([&]() -> Result<json> {
    if (sent) {
      if (Status taken = take_held(*sent); !taken) return Error(taken.error());
    }
    auto target = store_target(*data, id);
    if (!target) return Error(target.error());
    auto stamp = sent ? write_project_checked(sent->design, *target, expected)
                      : write_project_checked(text_arg(call, "json"), *target, expected);
    if (!stamp) return Error(stamp.error());
    // The path is answered along with the stamp because it was derived here from the id.
    return json{{"path", path_text(*target)}, {"stamp", *stamp}};
  }));
}

Outcome cmd_open_project(const Call& call) {
  auto path = path_arg(call, "path");
  if (!path) return Outcome::err(std::string(kErrFileMissing));
  // A page that takes the images as bytes is spared their base64 both ways.
  auto road = call.header(kAnswerHeader);
  // A missing or unknown header value falls through to the answer as one JSON text.
  if (road == kAnswerInParts || road == kAnswerHeld) {
    auto parts = call.app().runtime().blocking(
        [&] { return road == kAnswerHeld ? read_project_held(*path) : read_project_parts(*path); });
    if (!parts) return Outcome::err(parts.error());
    return Outcome::raw(std::move(*parts));
  }
  auto text = call.app().runtime().blocking([&] { return read_project(*path, true); });
  if (!text) return Outcome::err(text.error());
  return Outcome::ok(json(std::move(*text)));
}

Outcome cmd_project_file_stamp(const Call& call) {
  auto path = path_arg(call, "path");
  // A refused path and a file without a stamp both answer null rather than an error.
  auto stamp = path ? file_stamp(*path) : std::nullopt;
  return Outcome::ok(stamp ? json(*stamp) : json(nullptr));
}

Outcome cmd_backup_project_file(const Call& call) {
  std::string id = call.str("id");
  // The id names the backup folder, so it is checked even when the path turns out to be unusable.
  if (!valid_project_id(id)) return Outcome::err(std::string(kErrInvalid));
  auto data = app_data();
  if (!data) return Outcome::err(data.error());
  auto path = path_arg(call, "path");
  if (!path) return Outcome::ok();  // names no file: nothing to back up
  return answer(call.app().runtime().blocking([&] { return backup_project_file(*path, *data / "backups" / id); }));
}

Outcome cmd_app_projects_dir(const Call&) { return answer(app_projects_dir()); }

Outcome cmd_list_local_projects(const Call& call) {
  auto folder = projects_folder();
  if (!folder) return Outcome::err(folder.error());
  return Outcome::ok(call.app().runtime().blocking([&] { return list_projects_in(*folder); }));
}

Outcome cmd_local_project_state(const Call& call) { return answer(local_project_state(call.str("id"))); }

Outcome cmd_retire_local_project(const Call& call) {
  // Copying a large design takes seconds: on the blocking pool, one retirement at a time.
  static std::mutex one_at_a_time;
  std::string id = call.str("id");
  return answer(call.app().runtime().blocking([&] {
    // Locked inside the pool job, so a retirement that has to wait does not hold up the calling
    // thread. The mutex is static and therefore shared by all calls.
    std::lock_guard lock(one_at_a_time);
    return retire_local_project(id);
  }));
}

Outcome cmd_get_project_sync_state(const Call& call) {
  auto state = get_project_sync_state(call.app(), call.str("id"));
  if (!state) return Outcome::err(state.error());
  // Two layers: a failed lookup is an error, while a successful one without a stored state answers
  // null.
  return Outcome::ok(*state ? to_json(**state) : json(nullptr));
}

Outcome cmd_save_project_sync_state(const Call& call) {
  auto state = cloud_state_from(call.value("state"));
  if (!state)
    return Outcome::err(app::invalid_arg_text(call.name(), "state",
                                              "expected {workspaceId: string, revision: i64, updatedAt: string}"));
  return answer(save_project_sync_state(call.app(), call.str("id"), *state));
}

Outcome cmd_recovery_write(const Call& call) {
  // The record's shape is part of the argument binding, checked before anything else.
  auto meta = recovery_meta_from(call.value("meta"));
  if (!meta)
    return Outcome::err(app::invalid_arg_text(
        call.name(), "meta", "expected {savedAt: u64, projectPath?: string, baseStamp?: string, reason?: string}"));
  std::string id = call.str("id");
  // The legacy autosave's id is reserved for the entry that `cmd_recovery_list` adds from its own
  // file, so no draft may take it.
  if (!valid_project_id(id) || id == kLegacyAutosaveId) return Outcome::err(std::string(kErrInvalid));
  auto data = app_data();
  if (!data) return Outcome::err(data.error());
  const std::string& doc = text_arg(call, "json");
  return answer(call.app().runtime().blocking([&] { return write_draft(*data / "drafts", id, doc, *meta); }));
}

Outcome cmd_recovery_list(const Call& call) {
  auto data = app_data();
  if (!data) return Outcome::err(data.error());
  auto legacy = legacy_autosave_path(call.app());
  return Outcome::ok(call.app().runtime().blocking([&] {
    json list = list_drafts(*data / "drafts");
    if (legacy) {
      // The legacy entry goes after the drafts, and its absence is no error.
      if (auto entry = legacy_autosave_info(*legacy)) list.push_back(std::move(*entry));
    }
    return list;
  }));
}

Outcome cmd_recovery_read(const Call& call) {
  std::string id = call.str("id");
  auto text = call.app().runtime().blocking([&] { return recovery_read(call.app(), id); });
  if (!text) return Outcome::err(text.error());
  return Outcome::ok(json(std::move(*text)));
}

Outcome cmd_recovery_clear(const Call& call) { return answer(recovery_clear(call.app(), call.str("id"))); }

Outcome cmd_work_doc_read(const Call& call) {
  auto text = call.app().runtime().blocking([] { return work_doc_read(); });
  if (!text) return Outcome::err(text.error());
  // Null stands for no working document; an empty document would still be a string.
  return Outcome::ok(*text ? json(std::move(**text)) : json(nullptr));
}

Outcome cmd_work_doc_write(const Call& call) {
  const std::string& doc = text_arg(call, "json");
  return answer(call.app().runtime().blocking([&] { return work_doc_write(doc); }));
}

Outcome cmd_work_doc_set_aside(const Call& call) {
  return answer(call.app().runtime().blocking([] { return work_doc_set_aside(); }));
}

}  // namespace pixmora::project
