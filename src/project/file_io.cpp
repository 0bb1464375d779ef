/*
 * Wraps the POSIX file calls so that interrupted calls are retried, partial writes are continued
 * and failures come back as return values. Most steps first ask one process-wide fault hook,
 * guarded by a mutex, and an injected errno leaves by the same kind of exit as a real one. The
 * open functions hand out a File that owns its descriptor, and the copy and read loops are built
 * on its methods. Writing, syncing and closing report failure separately, so a caller that needs
 * the data on disk has to check each result in that order.
 */
#include "project/file_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace pixmora::project::io {

namespace {

std::mutex hook_mutex;
std::shared_ptr<FaultHook> hook;

// The injected errno for this step, or 0; sets errno like the real call would.
int fault(Op op, const fs::path& path) {
  std::shared_ptr<FaultHook> h;
  {
    // The lock covers only the copy of the pointer. The hook then runs unlocked, so it may call
    // set_fault_hook itself, and the copy keeps it alive if another thread replaces it meanwhile.
    std::lock_guard lock(hook_mutex);
    h = hook;
  }
  if (!h) return 0;
  int e = (*h)(op, path);
  if (e) errno = e;
  return e;
}

constexpr std::size_t kStep = 1 << 20;

}  // namespace

void set_fault_hook(FaultHook h) {
  std::lock_guard lock(hook_mutex);
  hook = h ? std::make_shared<FaultHook>(std::move(h)) : nullptr;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so only one of the two destructors closes the descriptor.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the new one is taken over, and its close result
    // is dropped; call close() first when that result matters.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

// Writes at the descriptor's current position in steps of at most 64 MiB: 150 MiB goes out as 64,
// 64 and 22 when each call is taken whole. On failure the part already written stays in the file.
bool File::write_all(const void* data, std::size_t size) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    if (fault(Op::Write, path_)) return false;
    ssize_t n = ::write(fd_, p, size < kStep * 64 ? size : kStep * 64);
    if (n < 0 && errno == EINTR) continue;
    // A count of 0 is treated as failure too, since retrying without progress could loop forever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Like write_all, but at an explicit offset that moves on with each partial write; the
// descriptor's own position is neither used nor changed.
bool File::pwrite_all(const void* data, std::size_t size, std::uint64_t offset) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    if (fault(Op::Write, path_)) return false;
    ssize_t n = ::pwrite(fd_, p, size < kStep * 64 ? size : kStep * 64, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The hook is asked once per call, not per retry. The count may be smaller than asked for, and 0
// means the end of the file, so callers loop.
long long File::pread_some(void* data, std::size_t size, std::uint64_t offset) const {
  if (fault(Op::Read, path_)) return -1;
  for (;;) {
    ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Only a hint: the result is ignored, and the call covers neither file metadata nor the disk's own
// cache, so it cannot stand in for sync().
void File::start_writeback(std::uint64_t offset, std::uint64_t size) {
  (void)::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(size), SYNC_FILE_RANGE_WRITE);
}

bool File::sync() {
  if (fault(Op::Sync, path_)) return false;
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool File::close() {
  // Closing twice, or closing an empty File, counts as success.
  if (fd_ < 0) return true;
  int fd = fd_;
  // Forgotten before the real close, so the destructor cannot close the same number again after
  // another open has been given it.
  fd_ = -1;
  // An injected failure still releases the real descriptor, so a test does not leak it.
  if (fault(Op::Close, path_)) {
    ::close(fd);
    return false;
  }
  // A failed close (EIO on a network folder) means the data may not be there.
  return ::close(fd) == 0 || errno == EINTR;
}

std::optional<File> create_new(const fs::path& path, mode_t mode, int* err) {
  if (int e = fault(Op::Create, path)) {
    if (err) *err = e;
    return std::nullopt;
  }
  // O_EXCL makes the check and the creation one step, and a symbolic link at that name also counts
  // as existing. The process umask still trims `mode`.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return File(fd, path);
}

std::optional<File> open_read(const fs::path& path, int* err) {
  if (int e = fault(Op::Open, path)) {
    if (err) *err = e;
    return std::nullopt;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return File(fd, path);
}

std::optional<File> open_truncate(const fs::path& path, int* err) {
  if (int e = fault(Op::Open, path)) {
    if (err) *err = e;
    return std::nullopt;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return File(fd, path);
}

std::optional<File> open_untrusted(const fs::path& path, int* err) {
  if (int e = fault(Op::Open, path)) {
    if (err) *err = e;
    return std::nullopt;
  }
  // O_NOFOLLOW concerns the last component only; links among the parent folders are still
  // followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return File(fd, path);
}

std::optional<struct stat> stat_open(const File& file) {
  if (fault(Op::Stat, file.path())) return std::nullopt;
  struct stat st {};
  // Asks the descriptor, not the path, so the answer describes the opened file even if the name
  // has since been given to another.
  if (::fstat(file.fd(), &st) != 0) return std::nullopt;
  return st;
}

std::optional<struct stat> stat_path(const fs::path& path) {
  if (fault(Op::Stat, path)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

fs::path final_target(const fs::path& path) {
  constexpr int kMaxHops = 40;  // as the kernel's own limit on a chain of links
  fs::path at = path;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat st {};
    // A name that cannot be examined ends the walk as well, which is how the missing target of a
    // dangling link gets returned.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    // One byte more than the reported length, so that a completely filled buffer reveals a cut-off
    // target: a length of 5 gives 6 bytes, a result of 5 is accepted and 6 is not. Some file
    // systems report a length of 0 for links, hence the 256.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return at;
    target.resize(static_cast<std::size_t>(n));
    fs::path next(target);
    // A link /a/b to ../c becomes /a/../c; the dots are left for the kernel to resolve, because
    // collapsing them as text goes wrong when a folder is itself a link.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

// The mask drops the setuid, setgid and sticky bits. Unlike the mode given at creation, fchmod is
// not trimmed by the umask.
bool copy_mode(File& file, mode_t mode) { return ::fchmod(file.fd(), mode & 0777) == 0; }

std::vector<std::string> list_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error during the walk ends it quietly, and the names gathered up to then are returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().native());
  return names;
}

bool rename(const fs::path& from, const fs::path& to, int* err) {
  // The hook is given the destination, not the source, so a test selects a rename by the name it
  // produces.
  if (int e = fault(Op::Rename, to)) {
    if (err) *err = e;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (err) *err = errno;
    return false;
  }
  return true;
}

NoReplace rename_noreplace(const fs::path& from, const fs::path& to) {
  if (fault(Op::Rename, to)) return NoReplace::Failed;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return NoReplace::Renamed;
  if (errno == EEXIST) return NoReplace::Exists;
  // EINVAL and ENOSYS mean that the file system or the kernel lacks the flag; other errors are
  // real failures. The fallback suits files only, as Linux refuses hard links to folders, and for
  // a moment both names refer to the same file.
  if (errno != EINVAL && errno != ENOSYS) return NoReplace::Failed;
  // File systems without the flag: a hard link claims the name just as atomically.
  if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? NoReplace::Exists : NoReplace::Failed;
  ::unlink(from.c_str());
  return NoReplace::Renamed;
}

bool unlink(const fs::path& path, int* err) {
  if (int e = fault(Op::Unlink, path)) {
    if (err) *err = e;
    return false;
  }
  if (::unlink(path.c_str()) != 0) {
    if (err) *err = errno;
    return false;
  }
  return true;
}

bool make_dirs(const fs::path& path) {
  if (fault(Op::Mkdir, path)) return false;
  std::error_code ec;
  // The returned bool is false for a folder that already exists, so success is judged by the error
  // code and the check below instead.
  fs::create_directories(path, ec);
  if (ec) return false;
  return fs::is_directory(path, ec);
}

bool make_dir(const fs::path& path, mode_t mode) {
  if (fault(Op::Mkdir, path)) return false;
  return ::mkdir(path.c_str(), mode) == 0;
}

bool set_mode(const fs::path& path, mode_t mode) {
  if (fault(Op::Chmod, path)) return false;
  return ::chmod(path.c_str(), mode) == 0;
}

void sync_dir(const fs::path& dir) {
  if (fault(Op::SyncDir, dir)) return;
  // An empty path is what parent_path() gives for a bare file name, and it stands for the current
  // folder.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// Reads by its own offset from the start of `from`, whose position stays untouched, and writes at
// the current position of `to`. A failure leaves a partial copy behind.
bool copy_all(const File& from, File& to) {
  std::vector<char> buf(kStep * 4);
  std::uint64_t offset = 0;
  for (;;) {
    long long n = from.pread_some(buf.data(), buf.size(), offset);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!to.write_all(buf.data(), static_cast<std::size_t>(n))) return false;
    offset += static_cast<std::uint64_t>(n);
  }
}

// Missing also covers something that is not a regular file and a read that fails midway; `out` may
// then hold partial content, so use it only on Ok.
ReadStatus read_whole(const fs::path& path, std::size_t limit, std::string& out, int* err) {
  auto file = open_read(path, err);
  if (!file) return ReadStatus::Missing;
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::Missing;
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(st.st_size) > limit) return ReadStatus::TooLarge;
  out.clear();
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < out.size()) {
    long long n = file->pread_some(out.data() + have, out.size() - have, have);
    if (n < 0) return ReadStatus::Missing;
    // The file became shorter after fstat; the resize below cuts off the unfilled zero bytes.
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  // The file may have grown since fstat: read on to the end, up to the limit + 1.
  char more[65536];
  for (;;) {
    long long n = file->pread_some(more, sizeof more, have);
    if (n < 0) return ReadStatus::Missing;
    if (n == 0) break;
    out.append(more, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
    // With a limit of 100, a file that measured 60 and grew to 120 passes the size check above but
    // is refused here; exactly 100 bytes is still accepted.
    if (have > limit) return ReadStatus::TooLarge;
  }
  return ReadStatus::Ok;
}

}  // namespace pixmora::project::io
