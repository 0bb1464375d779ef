/*
 * Puts finished bytes on disk in two ways, both through write_all and both deleting their file
 * when a write or close fails. write_new_file fills a name that claim_out_path has reserved and
 * returns its path, while write_replacing fills a temporary file and renames it over the target.
 * The text helpers clean name parts and step through UTF-8.
 */
#include "imaging/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "imaging/out_path.hpp"

namespace pixmora::imaging {

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure; retrying it could loop forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// i must be below s.size(). For C3 A9 the lead byte gives n = 2 and C3 & 1F = 3, then (3 << 6) |
// 29 = E9. A sequence that is cut short also yields length 1, so the caller resumes at the very
// next byte.
std::pair<char32_t, std::size_t> next_char(std::string_view s, std::size_t i) {
  unsigned char c = s[i];
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (cc & 0x3F);
  }
  return {cp, n};
}

std::string file_name_part(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c == '/' || c == '\0') c = '-';
  return out;
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& folder, std::string_view stem,
                                             std::string_view suffix, std::string_view extension,
                                             std::span<const std::uint8_t> bytes) {
  auto claimed = claim_out_path(folder, file_name_part(stem), file_name_part(suffix), extension);
  if (!claimed) return Err{"err.write"};
  bool ok = write_all(claimed->fd, bytes);
  // close comes first in the expression so that the descriptor is released even after a failed
  // write; its own error counts as a failure too.
  ok = ::close(claimed->fd) == 0 && ok;
  if (!ok) {
    ::unlink(claimed->path.c_str());
    return Err{"err.write"};
  }
  return std::move(claimed->path);
}

bool write_replacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, bool durable) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target;
    // Staying in the target's folder keeps the rename within one file system, where it replaces
    // the target in one step.
    temp.replace_filename("." + target.filename().string() + "." + std::to_string(rng()) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A name already taken or an interrupted open draws a new random name; other errors end the
    // attempt.
    if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
  }
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes);
  if (ok && durable) ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  if (durable) {
    std::filesystem::path folder = target.parent_path();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already happened, so a folder that cannot be opened or synced does not turn
    // the result into a failure.
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
  return true;
}

}  // namespace pixmora::imaging
