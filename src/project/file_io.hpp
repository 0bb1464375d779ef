#pragma once
// The project module's only door to the file system. Every step goes through
// one fault hook so tests can make any single call fail (CI runs as root,
// where permissions cannot provoke failures).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixmora::project::io {

namespace fs = std::filesystem;

enum class Op { Create, Open, Write, Read, Sync, Close, Rename, Unlink, Mkdir, Stat, SyncDir, Chmod };

// Answers the errno that the step on `path` fails with, or 0 to let it run.
using FaultHook = std::function<int(Op, const fs::path&)>;
void set_fault_hook(FaultHook hook);  // an empty hook removes it

// An open descriptor that knows its path (for the hook) and closes itself.
class File {
 public:
  File() = default;
  File(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }

  bool write_all(const void* data, std::size_t size);
  bool pwrite_all(const void* data, std::size_t size, std::uint64_t offset);
  // Reads up to `size` bytes at `offset`; the count read, or -1.
  long long pread_some(void* data, std::size_t size, std::uint64_t offset) const;
  // Starts writing a range out to the disk without waiting; sync() still decides.
  void start_writeback(std::uint64_t offset, std::uint64_t size);
  bool sync();   // the full sync: fsync, retried while interrupted
  bool close();  // reports the close failure the destructor would swallow

 private:
  int fd_ = -1;
  fs::path path_;
};

// Creates `path`, failing when anything exists under that name. `err` gets the errno.
std::optional<File> create_new(const fs::path& path, mode_t mode, int* err = nullptr);
std::optional<File> open_read(const fs::path& path, int* err = nullptr);
// Opens an existing file for writing, emptying it first.
std::optional<File> open_truncate(const fs::path& path, int* err = nullptr);

// Opens a file named by outside input: a link is not followed (ELOOP) and a
// FIFO does not block the open; check what it is with stat_open.
std::optional<File> open_untrusted(const fs::path& path, int* err = nullptr);
std::optional<struct stat> stat_open(const File& file);

// Follows links, like the stamp.
std::optional<struct stat> stat_path(const fs::path& path);

// The file a path names once symbolic links in its last component are
// followed (a link to a link too); the path itself when it is no link, and
// the link's target when that does not exist yet. Relative links resolve
// against the folder of the link.
fs::path final_target(const fs::path& path);

// Gives an open file the permission bits (not the owner) of another.
bool copy_mode(File& file, mode_t mode);

// The names in a folder; empty when it cannot be read.
std::vector<std::string> list_names(const fs::path& dir);

bool rename(const fs::path& from, const fs::path& to, int* err = nullptr);
enum class NoReplace { Renamed, Exists, Failed };
// Renames only when nothing is at `to`.
NoReplace rename_noreplace(const fs::path& from, const fs::path& to);
bool unlink(const fs::path& path, int* err = nullptr);
bool make_dirs(const fs::path& path);
// One new folder; fails when anything exists under that name.
bool make_dir(const fs::path& path, mode_t mode);
bool set_mode(const fs::path& path, mode_t mode);
// Flushes a folder's entries; errors are ignored.
void sync_dir(const fs::path& dir);

// Copies every byte of `from` to `to` (both open), in large steps.
bool copy_all(const File& from, File& to);

enum class ReadStatus { Ok, Missing, TooLarge };
// The whole content of a regular file of at most `limit` bytes; `err` gets
// the errno of a failed open.
ReadStatus read_whole(const fs::path& path, std::size_t limit, std::string& out, int* err = nullptr);

}  // namespace pixmora::project::io
