/*
 * Reads, writes and moves aside the one working document in the data folder's "work" folder. A
 * failed read leaves the file where it is; the caller decides whether to call work_doc_set_aside,
 * after which a read finds no document. Reading and writing pass the same kWorkDocLimits, so the
 * two must change together.
 */
#include "project/work_doc.hpp"

#include <chrono>

#include "project/archive.hpp"
#include "project/file_io.hpp"
#include "project/store.hpp"

namespace pixmora::project {

namespace {
constexpr int kMaxSetAsideTries = 1000;
}

Result<fs::path> work_doc_path() {
  auto data = app_data();
  if (!data) return Error(data.error());
  return *data / "work" / std::string(kWorkDocName);
}

Result<std::optional<std::string>> work_doc_read() {
  auto path = work_doc_path();
  if (!path) return Error(path.error());
  if (!io::stat_path(*path)) return std::optional<std::string>();
  auto text = read_project(*path, true, kWorkDocLimits);
  if (!text) return Error(text.error());
  return std::optional<std::string>(std::move(*text));
}

Status work_doc_write(std::string_view json) {
  auto path = work_doc_path();
  if (!path) return Error(path.error());
  return write_archive(json, *path, {}, kWorkDocLimits);
}

Status work_doc_set_aside() {
  auto path = work_doc_path();
  if (!path) return Error(path.error());
  return set_aside_unreadable(*path);
}

Status set_aside_unreadable(const fs::path& file) {
  if (!io::stat_path(file)) return done();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock before 1970 counts as 0.
  std::string base = file.filename().native() + std::string(kSetAsideMark) + std::to_string(ms < 0 ? 0 : ms);
  // A plain rename would replace a set-aside file from the same millisecond.
  for (int n = 1; n <= kMaxSetAsideTries; ++n) {
    // The first try takes the bare name, the second adds "-2", the third "-3".
    fs::path aside = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    switch (io::rename_noreplace(file, aside)) {
      case io::NoReplace::Renamed: io::sync_dir(file.parent_path()); return done();
      // The name is taken and nothing has moved, so the next number is tried.
      case io::NoReplace::Exists: continue;
      case io::NoReplace::Failed: return Error(kErrWrite);
    }
  }
  return Error(kErrWrite);
}

}  // namespace pixmora::project
