#include "project/safe_write.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/paths.hpp"
#include "project/archive.hpp"
#include "project/codec.hpp"
#include "project/store.hpp"

namespace pixmora::project {

std::atomic<std::uint64_t> TEMP_SEQUENCE{0};

std::uint64_t next_sequence() { return TEMP_SEQUENCE.fetch_add(1); }

std::uint64_t now_nanos() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

namespace {

std::string unique_suffix() {
  return std::to_string(::getpid()) + "." + std::to_string(next_sequence()) + "." + std::to_string(now_nanos());
}

bool usable_file_name(const fs::path& name) {
  const std::string& s = name.native();
  return !s.empty() && s != "." && s != ".." && valid_utf8(s);
}

// Copies the temporary file's bytes onto `target` in place. The target's
// old bytes are first kept as a synced copy in the store's recovery folder,
// and put back when the copy fails, so a failure never leaves a damaged file
// behind without the old content somewhere.
Status copy_onto_target(TempFile& temp, const fs::path& target) {
  auto drop_temp = [&] { io::unlink(temp.path); };
  std::optional<fs::path> kept;
  if (io::stat_path(target)) {
    auto data = app_data();
    fs::path folder = data ? *data / "projects" / "recovery" : fs::path();
    if (!data || !io::make_dirs(folder)) {
      drop_temp();
      return Error(kErrWrite);
    }
    auto copy = preserve_into(target, folder);
    if (!copy) {
      drop_temp();
      return Error(kErrWrite);
    }
    kept = *copy;
  }
  auto copy_from = [&](const fs::path& source) {
    auto in = io::open_read(source);
    if (!in) return false;
    auto out = io::open_truncate(target);
    if (!out) return false;
    bool ok = io::copy_all(*in, *out) && out->sync();
    return out->close() && ok;
  };
  bool ok = copy_from(temp.path);
  drop_temp();
  if (!ok) {
    if (kept) (void)copy_from(*kept);  // best effort; the kept copy stays either way
    return Error(kErrWrite);
  }
  if (kept) io::unlink(*kept);
  sync_parent(target);
  return done();
}

}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& path) {
  auto st = io::stat_path(path);
  if (!st || st->st_mtim.tv_sec < 0) return std::nullopt;
  std::uint64_t ns = static_cast<std::uint64_t>(st->st_mtim.tv_sec) * 1'000'000'000ULL +
                     static_cast<std::uint64_t>(st->st_mtim.tv_nsec);
  return std::to_string(ns) + ":" + std::to_string(static_cast<std::uint64_t>(st->st_size));
}

Result<fs::path> temporary_sibling(const fs::path& target) {
  fs::path name = target.filename();
  if (!target.has_parent_path() || !usable_file_name(name)) return Error(kErrWrite);
  return target.parent_path() / ("." + name.native() + "." + unique_suffix() + ".tmp");
}

Result<TempFile> open_temp(const fs::path& target) {
  auto sibling = temporary_sibling(target);
  if (!sibling) return Error(sibling.error());
  int err = 0;
  if (auto file = io::create_new(*sibling, 0666, &err)) return TempFile{*sibling, std::move(*file), true};
  if (err != EACCES) return Error(kErrWrite);
  // Not allowed to write beside the target: a private file (0600, in a 0700
  // per-user folder) so no other user can read or plant anything there.
  auto dir = platform::private_temp_dir();
  if (!dir) return Error(kErrWrite);
  fs::path elsewhere = *dir / sibling->filename();
  if (auto file = io::create_new(elsewhere, 0600)) return TempFile{elsewhere, std::move(*file), false};
  return Error(kErrWrite);
}

Status finish_temp(TempFile& temp, const fs::path& target) {
  if (io::rename(temp.path, target)) {
    sync_parent(target);
    return done();
  }
  if (temp.sibling) return Error(kErrWrite);
  return copy_onto_target(temp, target);
}

void sync_parent(const fs::path& path) {
  if (path.has_parent_path()) io::sync_dir(path.parent_path());
}

Status write_through_temp(const fs::path& target, const std::function<bool(io::File&)>& fill) {
  auto temp = open_temp(target);
  if (!temp) return Error(temp.error());
  bool ok = fill(temp->file) && temp->file.sync();
  ok = temp->file.close() && ok;
  if (!ok) {
    io::unlink(temp->path);
    return Error(kErrWrite);
  }
  Status finished = finish_temp(*temp, target);
  if (!finished && temp->sibling) io::unlink(temp->path);
  return finished;
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_through_temp(target, [&](io::File& f) { return f.write_all(bytes.data(), bytes.size()); });
}

Result<FileStamp> write_project_checked(std::string_view json, const fs::path& target,
                                        const std::optional<std::string>& expected_stamp) {
  if (expected_stamp) {
    auto current = file_stamp(target);
    if (!current || *current != *expected_stamp) return Error(kErrChangedOnDisk);
  }
  if (Status written = write_archive(json, target); !written) return Error(written.error());
  auto stamp = file_stamp(target);
  if (!stamp) return Error(kErrWrite);
  return *stamp;
}

Result<fs::path> preserve_into(const fs::path& path, const fs::path& folder) {
  fs::path name = path.filename();
  if (!usable_file_name(name)) return Error(kErrWrite);
  fs::path copy = folder / (name.native() + "." + unique_suffix() + ".pixmora");
  auto in = io::open_read(path);
  if (!in) return Error(kErrWrite);
  auto out = io::create_new(copy, 0666);
  if (!out) return Error(kErrWrite);
  bool ok = io::copy_all(*in, *out) && out->sync();
  ok = out->close() && ok;
  if (!ok) {
    io::unlink(copy);  // half a copy would pass for a saved version
    return Error(kErrWrite);
  }
  io::sync_dir(folder);
  return copy;
}

Result<std::optional<fs::path>> preserve_local_project(const fs::path& path) {
  if (!io::stat_path(path)) return std::optional<fs::path>();
  if (!path.has_parent_path() || !usable_file_name(path.filename())) return Error(kErrWrite);
  fs::path folder = path.parent_path() / "recovery";
  if (!io::make_dirs(folder)) return Error(kErrWrite);
  auto copy = preserve_into(path, folder);
  if (!copy) return Error(copy.error());
  return std::optional<fs::path>(*copy);
}

}  // namespace pixmora::project
