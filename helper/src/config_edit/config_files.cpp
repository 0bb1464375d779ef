// Reading and replacing a client's configuration file without ever writing
// into it in place: a backup, then a synced temporary sibling renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "config_edit/config_edit.hpp"

namespace pixmora::mcp_host::config_edit {

namespace {

std::string sys_error(std::string_view what, int e) { return std::string(what) + ": " + std::strerror(e); }

std::optional<std::string> write_sibling(const fs::path& target, std::string_view text, mode_t mode) {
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
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("rename");
  ::close(fd);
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
  fs::path target = path;
  // A link (a dotfiles checkout, say) keeps pointing at the file it names.
  if (fs::is_symlink(path, ec)) {
    target = fs::weakly_canonical(path, ec);
    if (ec) return "resolve " + path.string() + ": " + ec.message();
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) return "create " + target.parent_path().string() + ": " + ec.message();

  mode_t mode = 0600;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return target.string() + " is not a regular file";
    mode = st.st_mode & 07777;
    auto old = read_text_file(target);
    if (old.error) return old.error;
    if (old.text) {
      fs::path backup = target;
      backup += ".pixmora-backup";
      if (auto err = write_sibling(backup, *old.text, 0600)) return "backup: " + *err;
    }
  } else if (errno != ENOENT) {
    return sys_error("stat " + target.string(), errno);
  }
  return write_sibling(target, text, mode);
}

}  // namespace pixmora::mcp_host::config_edit
