#pragma once
// Project files are never written in place: a new temporary file, a full
// sync, one rename, a folder sync. Stamps guard against overwriting changes
// another program made.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "project/file_io.hpp"
#include "project/result.hpp"

namespace pixmora::project {

namespace fs = std::filesystem;

// "<mtime in ns since 1970>:<size in bytes>".
using FileStamp = std::string;

// Shared by temporary, preserved and backup names; each use takes a new value.
extern std::atomic<std::uint64_t> TEMP_SEQUENCE;
std::uint64_t next_sequence();
std::uint64_t now_nanos();  // 0 before 1970

struct TempFile {
  fs::path path;
  io::File file;
  bool sibling = true;  // false: made in the private temporary folder
};

std::optional<FileStamp> file_stamp(const fs::path& path);
Result<fs::path> temporary_sibling(const fs::path& target);
Result<TempFile> open_temp(const fs::path& target);
// `temp` has been written, synced and closed.
Status finish_temp(TempFile& temp, const fs::path& target);
void sync_parent(const fs::path& path);

// open_temp, `fill`, sync, close, finish_temp; the temporary file never outlives the call.
// A symbolic link is saved through to the file it names; the new file gets
// `mode`'s permission bits, by default those of the file it replaces.
// Temporary files that killed saves of the same target left are removed first.
Status write_through_temp(const fs::path& target, const std::function<bool(io::File&)>& fill,
                          std::optional<mode_t> mode = std::nullopt);
Status write_file_atomic(const fs::path& target, std::string_view bytes);

Result<FileStamp> write_project_checked(std::string_view json, const fs::path& target,
                                        const std::optional<std::string>& expected_stamp);
struct DesignPieces;
Result<FileStamp> write_project_checked(const DesignPieces& design, const fs::path& target,
                                        const std::optional<std::string>& expected_stamp);

// Removes the temporary files of saves of `target` that were killed on the
// way (their process no longer runs), beside it and in the private folder.
void remove_leftovers(const fs::path& target);
// The same for every temporary file of that kind in `folder`.
void sweep_leftovers(const fs::path& folder);

// Preserved copies kept per design in a "recovery" folder, newest first.
inline constexpr std::size_t kPreservedKept = 5;

// A synced copy in "recovery" beside the file; nothing when there is no file.
Result<std::optional<fs::path>> preserve_local_project(const fs::path& path);
// The same copy into `folder` (which must exist).
Result<fs::path> preserve_into(const fs::path& path, const fs::path& folder);

}  // namespace pixmora::project
