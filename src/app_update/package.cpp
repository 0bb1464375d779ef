/*
 * Unpacks a tar archive held in memory into a temporary folder beside the installed application,
 * then exchanges the two. Control runs from install_package through unpack, which hands the
 * archive's entries one by one to unpack_entry, and then through the checks for the program, the
 * marker and the links before the installed path changes. Entries are created relative to open
 * folder descriptors without following links, so an earlier entry cannot redirect a later one. A
 * running byte total is shared by the entries of one archive. Up to the swap, install_package
 * answers a failure by deleting the temporary folder.
 */
#include "app_update/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "context/config.hpp"

namespace pixmora::app_update {

namespace fs = std::filesystem;

namespace {

// Owns one file descriptor and closes it on destruction. A negative value means none, so the
// result of a failed open can be wrapped directly and tested; wrapping does not touch errno, which
// errno_text() can still report.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // The swap hands the old descriptor to the moved-from object, which closes it when it dies. In
  // `current = Fd(fd)` that object is a temporary, so the folder above is closed at the end of the
  // statement.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Reads errno at the moment of the call, so it must run before cleanup or any other call that may
// change it.
std::string errno_text() { return std::strerror(errno); }

Failure refused(std::string_view why, std::string_view path) {
  return Failure{"the update package " + std::string(why) + ": " + std::string(path)};
}

// The path's components without "." and empty ones; nothing for "..", absolute paths or NUL.
std::optional<std::vector<std::string>> components(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  // "./app//bin/" gives {"app", "bin"}. "./" gives an empty list, which is not the same as
  // nullopt: unpack_entry accepts the first for a folder entry and refuses the second.
  std::vector<std::string> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view c = path.substr(0, slash);
    if (c == "..") return std::nullopt;
    if (!c.empty() && c != ".") out.emplace_back(c);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// A relative target whose ".." parts all lead (climbing no higher than the
// link's depth) resolves inside the folder: every link in it was checked the
// same way at its own real place, since nothing is written through a link.
bool link_stays_inside(std::string_view target, std::size_t depth) {
  if (target.empty() || target.front() == '/') return false;
  // For a link in a folder at depth 1, "../lib/x" climbs once and passes, while "../../x" climbs
  // twice and is refused.
  std::size_t climbs = 0;
  bool named = false;
  while (!target.empty()) {
    auto slash = target.find('/');
    std::string_view c = target.substr(0, slash);
    if (c == "..") {
      // "a/../b" is refused although it reads as staying inside: "a" may itself be a link, and
      // ".." would then start from that link's target.
      if (named) return false;
      ++climbs;
    } else if (!c.empty() && c != ".") {
      named = true;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return climbs <= depth;
}

// Opens the folder `parts` below `root` without following any link, making missing folders.
Result<Fd> open_folder(int root, std::span<const std::string> parts, bool create, std::string_view path) {
  // A duplicate lets the loop close each folder as it descends while the caller's root stays open.
  // With no parts, as for an entry at the top, the duplicate itself is returned.
  Fd current(::dup(root));
  if (!current) return Failure{"the update could not be unpacked: " + errno_text()};
  for (const auto& part : parts) {
    // O_NOFOLLOW guards only the last component of a path, so the walk takes one part at a time.
    // Opening "a/b/c" in one call would follow a link at "a" or "b".
    int fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST means that something took the name after the failed open; the second open decides
      // whether it is a real folder.
      if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
        return Failure{"the update could not be unpacked: " + errno_text()};
      fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR) return refused("writes through a link or a file", path);
      return Failure{"the update could not be unpacked: " + errno_text()};
    }
    current = Fd(fd);
  }
  return current;
}

// Makes room for a new entry: an existing file or link goes, a folder may only stay a folder.
Status clear_leaf(int parent, const std::string& leaf, bool want_dir, std::string_view path) {
  struct stat st;
  // A failed look counts as nothing being there; if the cause was something else, the caller's own
  // create call reports it.
  if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Done{};
  if (S_ISDIR(st.st_mode)) {
    if (want_dir) return Done{};
    return refused("replaces a folder with a file", path);
  }
  // Removing the name, instead of truncating what it leads to, leaves other hard links and a
  // link's target unchanged. It also lets a later entry of the same name replace an earlier one.
  if (::unlinkat(parent, leaf.c_str(), 0) != 0) return Failure{"the update could not be unpacked: " + errno_text()};
  return Done{};
}

// The owner keeps enough access to read and rewrite the file or to enter and fill the folder. A
// file's 04777 becomes 0755, its 0444 becomes 0644, and a folder's 0555 becomes 0755.
mode_t safe_mode(mode_t perm, bool dir) { return (perm & 0755) | (dir ? 0700 : 0600); }

// Writes the current entry's data to a new file. `total` grows by the bytes really unpacked, not
// by a size the archive declares, and is tested before each block is written, so a block that
// crosses the limit never reaches the disk.
Status write_file(archive* a, int parent, const std::string& leaf, mode_t mode, std::uint64_t& total,
                  std::string_view path) {
  // O_EXCL fails if anything holds the name, even a dangling link, so clear_leaf has to run first.
  // The file stays at 0600 until its contents are complete.
  Fd out(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return Failure{"the update could not be unpacked: " + errno_text()};
  std::vector<char> buffer(1 << 16);
  for (;;) {
    la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) return Failure{std::string("the update package could not be read: ") + archive_error_string(a)};
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxUnpackedBytes) return refused("unpacks to more than its limit", path);
    // write may take fewer bytes than asked, so the loop resumes after the part already written.
    for (la_ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Failure{"the update could not be unpacked: " + errno_text()};
      }
      done += w;
    }
  }
  // fchmod sets the exact mode, whereas a mode given to open is cut by the umask. The contents are
  // synced here, before unpack syncs the folders.
  if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0)
    return Failure{"the update could not be unpacked: " + errno_text()};
  return Done{};
}

// Checks the name, opens or creates the parent folder, then creates the leaf by kind. A refusal
// can leave folders and earlier entries behind; deleting them is left to the caller.
Status unpack_entry(archive* a, archive_entry* e, int root, std::uint64_t& total) {
  const char* raw = archive_entry_pathname(e);
  if (!raw) return Failure{"the update package holds an entry without a name"};
  const std::string_view path(raw);
  auto parts = components(path);
  if (!parts) return refused("holds an absolute path or \"..\"", path);
  const char* hardlink = archive_entry_hardlink(e);
  const auto type = archive_entry_filetype(e);
  if (parts->empty()) {
    if (type == AE_IFDIR && !hardlink) return Done{};  // the archive's "./"
    return refused("holds an entry without a name", path);
  }
  const std::string leaf = parts->back();
  const std::span<const std::string> dirs(parts->data(), parts->size() - 1);
  auto parent = open_folder(root, dirs, true, path);
  if (!parent) return parent.failure();
  const int pfd = parent->get();

  // Tested before the type, because this entry is another name for an earlier file whatever type
  // it reports, and must not reach the switch as content of its own.
  if (hardlink) {
    auto target = components(hardlink);
    if (!target || target->empty()) return refused("holds a hard link that leaves the folder", path);
    // Nothing is created on this walk: the target has to come from an entry that was already
    // unpacked.
    auto tparent = open_folder(root, std::span<const std::string>(target->data(), target->size() - 1), false, hardlink);
    if (!tparent) return refused("holds a hard link to a missing file", path);
    struct stat st;
    if (::fstatat(tparent->get(), target->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      return refused("holds a hard link to something other than one of its files", path);
    if (auto s = clear_leaf(pfd, leaf, false, path); !s) return s;
    if (::linkat(tparent->get(), target->back().c_str(), pfd, leaf.c_str(), 0) != 0)
      return Failure{"the update could not be unpacked: " + errno_text()};
    return Done{};
  }

  switch (type) {
    case AE_IFDIR: {
      if (auto s = clear_leaf(pfd, leaf, true, path); !s) return s;
      // EEXIST is expected when the folder was made earlier, either by its own entry or as the
      // parent of another; its mode is then set below.
      if (::mkdirat(pfd, leaf.c_str(), 0755) != 0 && errno != EEXIST)
        return Failure{"the update could not be unpacked: " + errno_text()};
      Fd dir(::openat(pfd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!dir || ::fchmod(dir.get(), safe_mode(archive_entry_perm(e), true)) != 0)
        return Failure{"the update could not be unpacked: " + errno_text()};
      return Done{};
    }
    case AE_IFREG:
      if (auto s = clear_leaf(pfd, leaf, false, path); !s) return s;
      return write_file(a, pfd, leaf, safe_mode(archive_entry_perm(e), false), total, path);
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(e);
      // The depth is that of the folder holding the link: "app/lib/x" has two folders above it and
      // may climb at most two levels.
      if (!target || !link_stays_inside(target, dirs.size()))
        return refused("holds a link that leads outside the folder", path);
      if (auto s = clear_leaf(pfd, leaf, false, path); !s) return s;
      if (::symlinkat(target, pfd, leaf.c_str()) != 0)
        return Failure{"the update could not be unpacked: " + errno_text()};
      return Done{};
    }
    default:
      return refused("holds a device, pipe or socket", path);
  }
}

// Asks for a regular file that its owner may execute; a link to such a file does not count.
bool is_program(int dir, const std::string& program) {
  struct stat st;
  return ::fstatat(dir, program.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & S_IXUSR);
}

// The marker is a plain file (not a link) that names the application.
bool holds_marker(int dir) {
  // O_NONBLOCK keeps the open from waiting if a pipe holds the name. The type and size are then
  // checked on the open descriptor, so they describe the same file that is read.
  Fd fd(::openat(dir, std::string(kFolderMarker).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096) return false;
  char buf[4096];
  ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n <= 0) return false;
  std::string_view text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return text == context::kIdentifier;
}

bool is_new_folder(int dir, const std::string& program) { return is_program(dir, program) && holds_marker(dir); }

// The package's contents, or its single top folder, must start with the program and the marker.
Result<fs::path> new_folder_in(const fs::path& staging, const std::string& program) {
  Fd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root && is_new_folder(root.get(), program)) return staging;
  std::error_code ec;
  std::vector<fs::path> children;
  for (const auto& entry : fs::directory_iterator(staging, ec)) children.push_back(entry.path());
  // One stray file beside the top folder makes the count two and the package is refused.
  // symlink_status keeps a link to a folder from counting as one.
  if (!ec && children.size() == 1 && fs::is_directory(fs::symlink_status(children[0]))) {
    Fd child(::open(children[0].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child && is_new_folder(child.get(), program)) return children[0];
  }
  return Failure{"the update package holds no program \"" + program + "\" and folder marker at its top"};
}

// Links were checked against the unpacking folder; the new folder may be one
// level below it, so each link is checked again against the folder that is swapped in.
Status links_stay_inside(const fs::path& folder) {
  // With "app" as the single top folder, the link "app/lib/x" to "../../y" passes while unpacking,
  // with two climbs at depth 2. Here its path is "lib/x", the depth is 1, and it is refused.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path relative = it->path().lexically_relative(folder);
    std::size_t depth = 0;
    for (auto part = relative.begin(); part != relative.end(); ++part) ++depth;
    const std::string target = fs::read_symlink(it->path(), ec).string();
    // `depth` counts the link's own name too, hence the minus one. It is at least 1, since the
    // walk reports only what lies below `folder`.
    if (ec || !link_stays_inside(target, depth - 1)) return refused("holds a link that leads outside the folder", relative.string());
  }
  if (ec) return Failure{"the update could not be unpacked: " + ec.message()};
  return Done{};
}

// Ignores failures: it runs after the swap, when the new version is already in place.
void sync_folder(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

Status unpack(std::span<const std::uint8_t> bytes, const fs::path& dir) {
  Fd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return Failure{"the update could not be unpacked: " + errno_text()};
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a) return Failure{"the update could not be unpacked: no archive reader"};
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_format_tar(a.get());
  // The filters and the format have to be registered before opening. The reader works on `bytes`
  // in place, so they must outlive it.
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return Failure{std::string("the update package is not a tar archive: ") + archive_error_string(a.get())};
  std::uint64_t total = 0;
  std::size_t entries = 0;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    // libarchive's codes fall as they get worse. ARCHIVE_WARN still delivers a usable entry, so
    // only codes below it stop the unpacking.
    if (rc < ARCHIVE_WARN)
      return Failure{std::string("the update package could not be read: ") + archive_error_string(a.get())};
    if (++entries > kMaxPackageEntries) return Failure{"the update package holds too many entries"};
    if (auto s = unpack_entry(a.get(), e, root.get(), total); !s) return s;
  }
  if (entries == 0) return Failure{"the update package is empty"};
  // The files were synced as written; their folders hold the names.
  std::error_code ec;
  // `dir` is put in by hand because the walk does not report its own starting folder.
  std::vector<fs::path> folders{dir};
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  if (ec) return Failure{"the update could not be unpacked: " + ec.message()};
  for (const auto& folder : folders) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return Failure{"the update could not be written to disk: " + errno_text()};
  }
  return Done{};
}

bool is_pixmora_folder(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd && holds_marker(fd.get());
}

// Needs a path without a trailing "/": "/opt/app" gives "/opt/app.previous", but "/opt/app/" would
// give "/opt/app/.previous".
fs::path previous_folder(const fs::path& installed) {
  return installed.parent_path() / (installed.filename().string() + ".previous");
}

Status install_package(std::span<const std::uint8_t> archive, const fs::path& installed_in, const std::string& program) {
  fs::path installed = installed_in;
  if (installed.filename().empty()) installed = installed.parent_path();  // a trailing "/"
  struct stat st;
  if (::lstat(installed.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Failure{"the installed application folder is missing: " + installed.string()};
  // Taken now because `st` is reused below. mkdtemp creates its folder as 0700, so the new folder
  // is given this mode before the swap.
  const mode_t mode = st.st_mode & 07777;
  if (!is_pixmora_folder(installed)) return Failure{std::string(kNotPixmorasFolder) + ": " + installed.string()};
  const fs::path previous = previous_folder(installed);
  // Checked before any work, because whatever stands at this path is deleted during the swap.
  if (::lstat(previous.c_str(), &st) == 0 && !is_pixmora_folder(previous))
    return Failure{"the update cannot keep the previous version: " + previous.string() + " is in the way"};
  const fs::path parent = installed.parent_path();
  const std::string name = installed.filename().string();

  const std::string staging_prefix = "." + name + ".update-";
  {
    // Left behind by an install that the end of the process cut short.
    std::error_code ec;
    // The names are collected first, so the parent folder is not changed while it is being listed.
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(parent, ec))
      if (entry.path().filename().string().starts_with(staging_prefix)) stale.push_back(entry.path());
    for (const auto& p : stale) fs::remove_all(p, ec);
  }
  // A sibling of the installed folder, since rename cannot cross filesystems. mkdtemp overwrites
  // the X's in place, so `tmpl` then holds the real name.
  std::string tmpl = (parent / (staging_prefix + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data()))
    return Failure{"the application folder's parent cannot be written: " + errno_text()};
  const fs::path staging = tmpl;
  auto discard = [&] {
    std::error_code ec;
    fs::remove_all(staging, ec);
  };

  if (auto s = unpack(archive, staging); !s) {
    discard();
    return s;
  }
  auto fresh = new_folder_in(staging, program);
  if (!fresh) {
    discard();
    return fresh.failure();
  }
  if (auto s = links_stay_inside(*fresh); !s) {
    discard();
    return s;
  }
  ::chmod(fresh->c_str(), mode);

  // One exchange: the installed path never stops holding a whole application.
  if (::renameat2(AT_FDCWD, fresh->c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
    // After the exchange `fresh` names the old version, which moves on to `previous`. The older
    // copy there is deleted only now, so a failed exchange does not cost it.
    std::error_code ec;
    fs::remove_all(previous, ec);
    // Should this fail, the previous version stays where the new one was unpacked.
    if (::rename(fresh->c_str(), previous.c_str()) == 0 && *fresh != staging) ::rmdir(staging.c_str());
  } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    // Filesystems without exchange: two renames, undone when the second fails.
    std::error_code ec;
    fs::remove_all(previous, ec);
    if (::rename(installed.c_str(), previous.c_str()) != 0) {
      // Saved before discard(), whose own system calls may change errno.
      std::string why = errno_text();
      discard();
      return Failure{"the application folder could not be replaced: " + why};
    }
    if (::rename(fresh->c_str(), installed.c_str()) != 0) {
      std::string why = errno_text();
      ::rename(previous.c_str(), installed.c_str());
      discard();
      return Failure{"the application folder could not be replaced: " + why};
    }
  } else {
    std::string why = errno_text();
    discard();
    return Failure{"the application folder could not be replaced: " + why};
  }
  // With a top folder in the package, the staging folder remains as a shell. rmdir removes only an
  // empty folder, so an old version still held in it survives.
  if (*fresh != staging) ::rmdir(staging.c_str());
  sync_folder(parent);
  return Done{};
}

}  // namespace pixmora::app_update
