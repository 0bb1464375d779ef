/*
 * Copies PNG pictures and videos into an album folder below the user's Pictures directory.
 * Pictures arrive as base64, are checked and written to a temporary folder in the cache, and are
 * copied from there; a video is checked and copied from where it lies. Both routes meet in
 * run_import_script, which copies one file after another and takes the batch back if one fails.
 * Errors travel as message keys, and the two command functions run the file work through the
 * runtime's blocking call.
 */
#include "photos/photos.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <system_error>

#include "app/cache_root.hpp"
#include "app/inline_commands.hpp"
#include "imaging/cache_key.hpp"
#include "imaging/file_write.hpp"
#include "language/language.hpp"
#include "platform/paths.hpp"

namespace pixmora::photos {

namespace fs = std::filesystem;
using imaging::Err;
using imaging::next_char;

namespace {


std::string two_digits(std::size_t n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// Turns a caller's name into a file stem: "/trip/a:b.png" gives "a-b". The result can be empty,
// which file_name_for handles.
std::string clean_name(std::string_view raw) {
  // The last path component without its extension.
  while (raw.size() > 1 && raw.back() == '/') raw.remove_suffix(1);
  fs::path p{std::string(raw)};
  // "." and ".." name directories, so they count as having no name at all.
  std::string stem = p.filename() == ".." || p.filename() == "." ? std::string() : p.stem().string();
  std::string out;
  for (std::size_t i = 0; i < stem.size();) {
    auto [cp, n] = next_char(stem, i);
    // Path separators, colons and NUL become hyphens, and control characters become spaces. U+FFFD
    // with a length of one byte marks a malformed byte, since the real character takes three; it
    // is written out in full so that the result stays valid UTF-8.
    if (cp == '/' || cp == ':' || cp == '\\' || cp == 0) out += '-';
    else if (cp < 32 || (cp >= 127 && cp <= 159)) out += ' ';
    else if (cp == 0xFFFD && n == 1) out += "\xEF\xBF\xBD";
    else out.append(stem, i, n);
    i += n;
  }
  // Trimming comes after the replacement, so spaces made from control characters at the ends go
  // too.
  std::string_view v = language::trim_white_space(out);
  while (!v.empty() && v.front() == '.') v.remove_prefix(1);
  while (!v.empty() && v.back() == '.') v.remove_suffix(1);
  // The limit counts characters, while end advances by each one's byte length, so the cut never
  // splits a UTF-8 sequence.
  std::size_t end = 0, chars = 0;
  while (end < v.size() && chars < kMaxNameChars) end += next_char(v, end).second, ++chars;
  return std::string(v.substr(0, end));
}

std::string error_for(int err) {
  return err == EACCES || err == EPERM || err == EROFS ? "photosErr.permission" : "photosErr.import";
}

// Copies `source` into `folder` under its own name (" 2", " 3" … when taken):
// written to a hidden temporary first and then moved onto a free name
// without replacing anything. The new path, or the failure's key.
imaging::Result<fs::path> copy_in(const fs::path& source, const fs::path& folder) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Err{"photosErr.import"};
  struct stat st {};
  // Checks the open descriptor rather than the path, so the file tested is the one that is read.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return Err{"photosErr.import"};
  }
  thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path temp;
  int out = -1;
  // O_EXCL refuses a name that exists, and only then is another random one tried; any other error
  // ends the loop at once.
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = folder / (".pixmora-" + std::to_string(rng()) + ".partial");
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    // errno is saved first because close may change it.
    int e = errno;
    ::close(in);
    return Err{error_for(e)};
  }
  bool ok = true;
  int failure = 0;
  // The size at opening sets how much is copied; bytes appended to the source later are left out.
  off_t left = st.st_size;
  while (ok && left > 0) {
    // With null offsets both descriptors' own positions advance, so after a partial copy the next
    // round, or the sendfile fallback, carries on where the last one stopped.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      n = ::sendfile(out, in, nullptr, static_cast<std::size_t>(left));
    // Zero with bytes still left means the source has become shorter. errno says nothing then, so
    // EIO stands in for it, and error_for turns that into the general import error.
    if (n <= 0) {
      ok = false;
      failure = n < 0 ? errno : EIO;
      break;
    }
    left -= n;
  }
  // Flushed before the file gets its final name, so that name does not appear before the data has
  // been written out.
  if (ok && ::fsync(out) != 0) ok = false, failure = errno;
  // close can report a late write error. It runs in every case, but an earlier failure is kept.
  if (::close(out) != 0 && ok) ok = false, failure = errno;
  ::close(in);
  if (!ok) {
    ::unlink(temp.c_str());
    return Err{error_for(failure)};
  }
  const std::string stem = source.stem().string(), ext = source.extension().string();
  // "clip.mp4" is tried first, then "clip 2.mp4" and so on up to number 99999.
  for (unsigned n = 1; n < 100000; ++n) {
    fs::path candidate = folder / (n == 1 ? stem + ext : stem + " " + std::to_string(n) + ext);
    // The kernel tests for the name and claims it in one step, so a file created meanwhile by
    // another program is not overwritten.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A filesystem without the no-replace rename: a hard link claims the name as well.
      if (::link(temp.c_str(), candidate.c_str()) == 0) {
        ::unlink(temp.c_str());
        return candidate;
      }
      if (errno == EEXIST) continue;
    }
    int e = errno;
    ::unlink(temp.c_str());
    return Err{error_for(e)};
  }
  ::unlink(temp.c_str());
  return Err{"photosErr.import"};
}

}  // namespace

// Number 3 with "cat.png" gives "03-cat.png"; with an unusable name it gives "03-Pixmora-03.png".
// The leading number keeps equal names in a batch apart.
std::string file_name_for(std::size_t number, std::string_view name) {
  std::string cleaned = clean_name(name);
  if (cleaned.empty()) cleaned = "Pixmora-" + two_digits(number);
  return two_digits(number) + "-" + cleaned + ".png";
}

imaging::Result<imaging::Done> run_import_script(const std::vector<fs::path>& paths) {
  auto pictures = platform::user_dir(platform::UserDir::Pictures);
  if (!pictures) return Err{"photosErr.unavailable"};
  const fs::path folder = *pictures / kAlbumFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    int e = ec.value();
    return Err{e == EACCES || e == EPERM || e == EROFS ? "photosErr.permission" : "photosErr.unavailable"};
  }
  // Holds the paths in the album, not the sources, so taking a batch back leaves the originals
  // alone.
  std::vector<fs::path> added;
  for (const auto& path : paths) {
    auto copied = copy_in(path, folder);
    if (!copied) {
      // One batch: what this call added so far is taken back.
      for (const auto& p : added) ::unlink(p.c_str());
      return copied.err();
    }
    added.push_back(*copied);
  }
  return imaging::Done{};
}

imaging::Result<std::size_t> import_pngs(const fs::path& cache, const std::vector<PhotosPng>& items) {
  if (items.size() < kMinItems || items.size() > kMaxItems) return Err{"photosErr.count"};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  const fs::path temp = cache / "photos-export" / (std::to_string(::getpid()) + "-" + std::to_string(rng()));
  std::error_code ec;
  fs::create_directories(temp, ec);
  if (ec) return Err{"err.cache"};
  fs::permissions(temp, fs::perms::owner_all, fs::perm_options::replace, ec);
  // Wrapped in a lambda so that each early return inside it still reaches the removal of the
  // temporary folder below.
  auto outcome = [&]() -> imaging::Result<std::size_t> {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<fs::path> written;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto bytes = app::decode_base64(imaging::strip_png_data_url(items[i].pngBase64));
      // The length is tested before the signature because std::equal reads eight bytes;
      // kMinPngBytes must not fall below that.
      if (!bytes || bytes->size() < kMinPngBytes || bytes->size() > kMaxPngBytes ||
          !std::equal(kSignature.begin(), kSignature.end(), bytes->begin()))
        return Err{"photosErr.invalid"};
      fs::path file = temp / file_name_for(i + 1, items[i].name);
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) return Err{"err.cache"};
      bool ok = imaging::write_all(fd, *bytes);
      // close stands on the left so that it runs even when the write failed.
      ok = ::close(fd) == 0 && ok;
      if (!ok) return Err{"err.cache"};
      written.push_back(std::move(file));
    }
    // Reached only when every picture has been checked and written, so one invalid item leaves the
    // album untouched.
    auto done = run_import_script(written);
    if (!done) return done.err();
    return written.size();
  }();
  // A failed clean-up lands in ec and does not change the outcome.
  fs::remove_all(temp, ec);
  return outcome;
}

imaging::Result<fs::path> checked_video(const fs::path& path) {
  std::string ext = path.extension().string();
  // Lowers ASCII letters only, independent of the locale, so ".MOV" passes as ".mov".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  if (ext != ".mp4" && ext != ".mov" && ext != ".m4v") return Err{"photosErr.invalid"};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Err{"err.fileMissing"};
  return path;
}

app::Outcome cmd_photos_import_pngs(const app::Call& call) {
  auto cache = app::cache_root(call.app());
  if (auto* e = std::get_if<std::string>(&cache)) return app::Outcome::err(*e);
  std::vector<PhotosPng> items;
  const auto& list = call.value("items");
  // All entries are checked before any file work starts; the index in the error text counts from
  // 0.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& item = list[i];
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("pngBase64") ||
        !item["pngBase64"].is_string())
      return app::Outcome::err(app::invalid_arg_text(call.name(), "items",
                                                     "invalid entry " + std::to_string(i) +
                                                         ": expected a map with the strings `name` and `pngBase64`"));
    items.push_back({item["name"].get<std::string>(), item["pngBase64"].get<std::string>()});
  }
  fs::path root = std::get<fs::path>(cache);
  // The lambda refers to locals of this function, which is sound because the result is awaited
  // here.
  auto r = call.app().runtime().blocking([&] { return import_pngs(root, items); });
  if (!r) return app::Outcome::err(r.error());
  return app::Outcome::ok(*r);
}

app::Outcome cmd_photos_import_video(const app::Call& call) {
  fs::path path = call.str("path");
  auto r = call.app().runtime().blocking([&]() -> imaging::Result<imaging::Done> {
    auto video = checked_video(path);
    if (!video) return video.err();
    return run_import_script({*video});
  });
  if (!r) return app::Outcome::err(r.error());
  // Reports the number of items added, as the picture command does.
  return app::Outcome::ok(1);
}

}  // namespace pixmora::photos
