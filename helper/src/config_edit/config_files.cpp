// Reading and replacing a client's configuration file without ever writing
// into it in place: a backup, then a synced temporary sibling renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config_edit/config_edit.hpp"

namespace pixmora::mcp_host::config_edit {

namespace {

std::string sys_error(std::string_view what, int e) { return std::string(what) + ": " + std::strerror(e); }

// How the finished temporary file takes the target's name.
enum class Into { Replace, NewNameOnly };

std::optional<std::string> write_sibling(const fs::path& target, std::string_view text, mode_t mode,
                                         Into into = Into::Replace) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  fs::path tmp = target.parent_path() /
                 ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                  std::to_string(nanos) + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return sys_error("create " + tmp.string(), errno);
  auto fail = [&](std::string what) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return sys_error(what, e);
  };
  if (::fchmod(fd, mode) != 0) return fail("chmod");
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync");
  if (into == Into::Replace) {
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("rename");
  } else if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // Where the file system has no such rename, a hard link claims the name just as atomically.
    if (errno != EINVAL || ::link(tmp.c_str(), target.c_str()) != 0) return fail("claim " + target.string());
    ::unlink(tmp.c_str());
  }
  ::close(fd);
  return std::nullopt;
}

bool taken(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The file a path names once its links are followed, also when the last link
// dangles (that target is the one to create).
std::optional<fs::path> link_target(const fs::path& path, std::string& error) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    auto status = fs::symlink_status(current, ec);
    if (ec || !fs::is_symlink(status)) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) {
      error = "resolve " + path.string() + ": " + ec.message();
      return std::nullopt;
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  error = "resolve " + path.string() + ": too many links";
  return std::nullopt;
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// The person's own file, as it was before Pixmora's first change, stays in
// "<file>.pixmora-backup" for good; every later change keeps its own dated copy,
// the newest kDatedBackups of them.
std::optional<std::string> keep_backup(const fs::path& target, std::string_view old_text) {
  fs::path original = target;
  original += ".pixmora-backup";
  if (!taken(original)) {
    auto err = write_sibling(original, old_text, 0600, Into::NewNameOnly);
    if (!err) return std::nullopt;
    if (!taken(original)) return err;  // a real failure, not a name taken meanwhile
  }
  // "<prefix><UTC time>-<nnn>": the names sort in the order the copies were made.
  const std::string dated_prefix = target.filename().string() + ".pixmora-backup-";
  auto existing = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(target.parent_path(), ec))
      if (e.path().filename().string().starts_with(dated_prefix)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string stamp = dated_prefix + utc_stamp() + "-";
  int next = 1;
  for (const auto& name : existing())
    if (name.starts_with(stamp)) next = std::max(next, std::atoi(name.c_str() + stamp.size()) + 1);
  std::optional<std::string> err = "no free backup name";
  for (int n = next; n < next + 100; ++n) {
    char seq[16];
    std::snprintf(seq, sizeof seq, "%03d", n);
    fs::path dated = target.parent_path() / (stamp + seq);
    if (taken(dated)) continue;
    err = write_sibling(dated, old_text, 0600, Into::NewNameOnly);
    if (!err || !taken(dated)) break;
  }
  if (err) return err;
  auto names = existing();
  std::error_code ec;
  for (std::size_t i = 0; i + kDatedBackups < names.size(); ++i) fs::remove(target.parent_path() / names[i], ec);
  return std::nullopt;
}

}  // namespace

ReadFile read_text_file(const fs::path& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {std::nullopt, sys_error("open " + path.string(), errno)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {std::nullopt, path.string() + " is not a regular file"};
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return {std::nullopt, sys_error("read " + path.string(), e)};
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      ::close(fd);
      return {std::nullopt, path.string() + " is too large"};
    }
  }
  ::close(fd);
  return {std::move(text), std::nullopt};
}

std::optional<std::string> replace_file(const fs::path& path, std::string_view text) {
  std::error_code ec;
  // A link (a dotfiles checkout, say) keeps pointing at the file it names.
  std::string why;
  auto resolved = link_target(path, why);
  if (!resolved) return why;
  const fs::path target = *resolved;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return "create " + target.parent_path().string() + ": " + ec.message();

  mode_t mode = 0600;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return target.string() + " is not a regular file";
    mode = st.st_mode & 07777;
    auto old = read_text_file(target);
    if (old.error) return old.error;
    if (old.text)
      if (auto err = keep_backup(target, *old.text)) return "backup: " + *err;
  } else if (errno != ENOENT) {
    return sys_error("stat " + target.string(), errno);
  }
  return write_sibling(target, text, mode);
}

}  // namespace pixmora::mcp_host::config_edit
