#include "imaging/out_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "context/asset_table.hpp"

namespace pixmora::imaging {

// Far beyond any real folder; only keeps a filesystem that reports every name
// as taken from looping for ever.
static constexpr unsigned kMaxNumber = 1'000'000;

static fs::path candidate(const fs::path& folder, std::string_view stem, std::string_view suffix,
                          std::string_view extension, unsigned n) {
  // The stem names a file, never a path: a "/" from a design name must not lead out of the folder.
  std::string name(stem);
  name += suffix;
  for (auto& c : name)
    if (c == '/') c = '-';
  if (n > 1) name += " " + std::to_string(n);
  name += '.';
  name += extension;
  return folder / name;
}

std::optional<ClaimedPath> claim_out_path(const fs::path& folder, std::string_view stem, std::string_view suffix,
                                          std::string_view extension, int* error) {
  for (unsigned n = 1; n <= kMaxNumber; ++n) {
    fs::path p = candidate(folder, stem, suffix, extension, n);
    int fd;
    do fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return ClaimedPath{std::move(p), fd};
    if (errno != EEXIST) {
      if (error) *error = errno;
      return std::nullopt;
    }
  }
  if (error) *error = EEXIST;
  return std::nullopt;
}

fs::path out_path(const fs::path& folder, std::string_view stem, std::string_view suffix,
                  std::string_view extension) {
  if (auto claimed = claim_out_path(folder, stem, suffix, extension)) {
    ::close(claimed->fd);
    return std::move(claimed->path);
  }
  for (unsigned n = 1; n <= kMaxNumber; ++n) {
    fs::path p = candidate(folder, stem, suffix, extension, n);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 && errno == ENOENT) return p;
  }
  return candidate(folder, stem, suffix, extension, 1);
}

std::string path_text(const fs::path& path) { return context::to_valid_utf8(path.native()); }

}  // namespace pixmora::imaging
