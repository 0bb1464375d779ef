#include "project/safe_write.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <vector>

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

// "<pid>.<sequence>.<ns>" at the end of `s`, split off; false when it is not there.
bool split_unique_suffix(std::string_view& s, std::uint64_t& pid, std::uint64_t& sequence, std::uint64_t& ns) {
  std::uint64_t* parts[] = {&ns, &sequence, &pid};
  for (std::uint64_t* part : parts) {
    std::size_t dot = s.rfind('.');
    if (dot == s.npos || dot + 1 == s.size() || s.size() - dot - 1 > 20) return false;
    std::uint64_t v = 0;
    for (char c : s.substr(dot + 1)) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *part = v;
    s = s.substr(0, dot);
  }
  return true;
}

// A temporary file of a process that no longer runs. A live process (ours
// included, or another user's) keeps its file; a reused process id only
// makes a leftover wait for a later sweep.
bool left_by_dead_process(std::uint64_t pid) {
  if (pid == 0 || pid > 0x7fffffff || pid == static_cast<std::uint64_t>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The file name a temporary file name ".<name>.<pid>.<seq>.<ns>.tmp" was made for.
std::optional<std::string_view> temp_file_of(std::string_view file, std::uint64_t& pid) {
  constexpr std::string_view kTmp = ".tmp";
  if (file.size() < 2 + kTmp.size() || file[0] != '.' || !file.ends_with(kTmp)) return std::nullopt;
  std::string_view rest = file.substr(1, file.size() - 1 - kTmp.size());
  std::uint64_t sequence, ns;
  if (!split_unique_suffix(rest, pid, sequence, ns) || rest.empty()) return std::nullopt;
  return rest;
}

void remove_leftovers_in(const fs::path& folder, const std::optional<std::string>& only_for) {
  for (const std::string& name : io::list_names(folder)) {
    std::uint64_t pid = 0;
    auto made_for = temp_file_of(name, pid);
    if (!made_for || (only_for && *made_for != *only_for) || !left_by_dead_process(pid)) continue;
    io::unlink(folder / name);
  }
}

// Keeps the newest copies preserved from the file `name` in `folder`.
void prune_preserved(const fs::path& folder, const std::string& name) {
  struct Copy {
    std::uint64_t ns, sequence;
    std::string file;
  };
  std::vector<Copy> copies;
  constexpr std::string_view kExt = ".pixmora";
  for (const std::string& file : io::list_names(folder)) {
    std::string_view s = file;
    if (!s.ends_with(kExt)) continue;
    s.remove_suffix(kExt.size());
    std::uint64_t pid, sequence, ns;
    if (!split_unique_suffix(s, pid, sequence, ns) || s != name) continue;
    copies.push_back({ns, sequence, file});
  }
  if (copies.size() <= kPreservedKept) return;
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return a.ns != b.ns ? a.ns > b.ns : a.sequence > b.sequence;
  });
  for (std::size_t i = kPreservedKept; i < copies.size(); ++i) io::unlink(folder / copies[i].file);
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

Status write_through_temp(const fs::path& target, const std::function<bool(io::File&)>& fill,
                          std::optional<mode_t> mode) {
  // Through a symbolic link the file it names is replaced, and the link stays.
  const fs::path real = io::final_target(target);
  if (real.has_parent_path() && real.has_filename()) remove_leftovers(real);
  if (!mode) {
    if (auto st = io::stat_path(real); st && S_ISREG(st->st_mode)) mode = st->st_mode;
  }
  auto temp = open_temp(real);
  if (!temp) return Error(temp.error());
  // The replaced file's permissions carry over (a private design stays private);
  // the private folder's temporary stays 0600 until it is copied into place.
  bool ok = (!mode || !temp->sibling || io::copy_mode(temp->file, *mode)) && fill(temp->file) && temp->file.sync();
  ok = temp->file.close() && ok;
  if (!ok) {
    io::unlink(temp->path);
    return Error(kErrWrite);
  }
  Status finished = finish_temp(*temp, real);
  if (!finished && temp->sibling) io::unlink(temp->path);
  return finished;
}

void remove_leftovers(const fs::path& target) {
  const std::string name = target.filename().native();
  remove_leftovers_in(target.parent_path(), name);
  if (auto dir = platform::private_temp_dir()) remove_leftovers_in(*dir, name);
}

void sweep_leftovers(const fs::path& folder) { remove_leftovers_in(folder, std::nullopt); }

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_through_temp(target, [&](io::File& f) { return f.write_all(bytes.data(), bytes.size()); });
}

namespace {

template <class Write>
Result<FileStamp> checked(const fs::path& target, const std::optional<std::string>& expected_stamp, Write write) {
  if (expected_stamp) {
    auto current = file_stamp(target);
    if (!current || *current != *expected_stamp) return Error(kErrChangedOnDisk);
  }
  if (Status written = write(); !written) return Error(written.error());
  auto stamp = file_stamp(target);
  if (!stamp) return Error(kErrWrite);
  return *stamp;
}

}  // namespace

Result<FileStamp> write_project_checked(std::string_view json, const fs::path& target,
                                        const std::optional<std::string>& expected_stamp) {
  return checked(target, expected_stamp, [&] { return write_archive(json, target); });
}

Result<FileStamp> write_project_checked(const DesignPieces& design, const fs::path& target,
                                        const std::optional<std::string>& expected_stamp) {
  return checked(target, expected_stamp, [&] { return write_archive(design, target); });
}

Result<fs::path> preserve_into(const fs::path& path, const fs::path& folder) {
  fs::path name = path.filename();
  if (!usable_file_name(name)) return Error(kErrWrite);
  fs::path copy = folder / (name.native() + "." + unique_suffix() + ".pixmora");
  auto in = io::open_read(path);
  if (!in) return Error(kErrWrite);
  struct stat st {};
  const bool regular = ::fstat(in->fd(), &st) == 0 && S_ISREG(st.st_mode);
  // Written under a temporary name first: a copy cut short by a crash must not
  // pass for a saved version, and leftovers are swept like any other.
  auto temp = temporary_sibling(copy);
  if (!temp || !regular) return Error(kErrWrite);
  auto out = io::create_new(*temp, 0666);
  if (!out) return Error(kErrWrite);
  bool ok = io::copy_mode(*out, st.st_mode) && io::copy_all(*in, *out) && out->sync();
  ok = out->close() && ok;
  if (!ok || io::rename_noreplace(*temp, copy) != io::NoReplace::Renamed) {
    io::unlink(*temp);
    return Error(kErrWrite);
  }
  io::sync_dir(folder);
  prune_preserved(folder, name.native());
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
