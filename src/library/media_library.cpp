/*
 * Keeps the media list as checked JSON text and copies imported files into the managed folder. An
 * import runs on the blocking pool: each path is checked and copied to a partial file by
 * prepare_one, then the data is synced, and claim_partial gives each copy its final name by an
 * atomic rename. STORE_LOCK is held through both phases, so imports do not interleave. Partial
 * names draw on one process-wide counter. A partial file must be either claimed or discarded,
 * since nothing here cleans up its name later.
 */
#include "library/media_library.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/asset_table.hpp"
#include "library/json_store.hpp"
#include "platform/paths.hpp"
#include "project/codec.hpp"

namespace pixmora::media_library {

using app::Error;
using app::Outcome;
using nlohmann::json;
namespace io = project::io;

std::mutex STORE_LOCK;

namespace {

constexpr std::string_view kExtensions[] = {
    "jpg", "jpeg", "png", "webp", "heic", "heif", "tif", "tiff", "bmp", "gif", "avif",  // images
    "mov", "mp4", "m4v", "webm",                                                         // video
    "mp3", "m4a", "aac", "wav", "aif", "aiff", "caf",                                    // sound
};

// Together with the process id this keeps partial names apart, both between threads and between
// running processes.
std::atomic<std::uint64_t> PARTIAL_SEQUENCE{0};

std::string path_text(const fs::path& path) { return context::to_valid_utf8(path.native()); }

// Only ASCII letters change, so multi-byte UTF-8 sequences stay whole and the locale plays no
// part.
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

// Length of the white-space character at the start of `s`, 0 when there is none.
std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = u(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (s.size() >= 2 && c == 0xc2 && (u(1) == 0x85 || u(1) == 0xa0)) return 2;
  if (s.size() >= 3 && c == 0xe1 && u(1) == 0x9a && u(2) == 0x80) return 3;  // U+1680
  if (s.size() >= 3 && c == 0xe2) {
    // `d` needs no lower bound: the text trimmed here has passed valid_utf8, where a third byte is
    // at least 0x80.
    unsigned char b = u(1), d = u(2);
    if (b == 0x80 && (d <= 0x8a || d == 0xa8 || d == 0xa9 || d == 0xaf)) return 3;  // U+2000-200A, 2028, 2029, 202F
    if (b == 0x81 && d == 0x9f) return 3;                                            // U+205F
  }
  if (s.size() >= 3 && c == 0xe3 && u(1) == 0x80 && u(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The start of a white-space character that ends `s`, or npos.
std::size_t space_before_end(std::string_view s) {
  // Tries each possible width and accepts a character only when it fills the whole tail, so an
  // ASCII space followed by other bytes is not taken for the end.
  for (std::size_t len : {1u, 2u, 3u}) {
    if (s.size() < len) break;
    std::size_t at = s.size() - len;
    if (space_at(s.substr(at)) == len) return at;
  }
  return std::string_view::npos;
}

std::string trimmed(std::string_view s) {
  while (std::size_t n = space_at(s)) s.remove_prefix(n);
  for (std::size_t at; (at = space_before_end(s)) != std::string_view::npos;) s = s.substr(0, at);
  return std::string(s);
}

// Number 1 gives "Photo.JPG" and number 2 gives "Photo-2.JPG"; without an extension no dot is
// added.
std::string file_name(const ManagedName& name, std::uint64_t number) {
  std::string out = name.stem;
  if (number > 1) out += "-" + std::to_string(number);
  if (!name.extension.empty()) out += "." + name.extension;
  return out;
}

Error storage_error_from(int err) {
  // An errno of 0 is reported as EIO, so the message cannot describe a failure as a success.
  return Error(std::string(kErrStorage) + ": " + std::strerror(err ? err : EIO));
}

// Copies everything `from` holds into `to`, refusing more than `limit` bytes.
Status copy_bounded(int from, io::File& to, std::uint64_t limit) {
  std::uint64_t copied = 0;
  bool kernel_copy = true;
  std::vector<char> buf;
  for (;;) {
    // Asks for up to one byte more than the limit allows. After exactly `limit` bytes the step is
    // 1: reading 0 bytes then proves the source ended, while reading 1 shows it is too large.
    std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1 - copied, 64u << 20));
    if (step == 0) return Error(kErrTooLarge);
    long long n = -1;
    if (kernel_copy) {
      // The explicit offset leaves the descriptor's own read position alone; the output side uses
      // and advances its file position.
      loff_t in = static_cast<loff_t>(copied);
      n = ::copy_file_range(from, &in, to.fd(), nullptr, step, 0);
      if (n < 0 && errno == EINTR) continue;
      // These errors mean that the kernel cannot copy between these two files. The switch to pread
      // and write_all is made only before the first byte; a later error ends the copy.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) && copied == 0) {
        kernel_copy = false;
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(4u << 20);
      n = ::pread(from, buf.data(), std::min(step, buf.size()), static_cast<off_t>(copied));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 && !to.write_all(buf.data(), static_cast<std::size_t>(n))) return Error(kErrStorage);
    }
    if (n < 0) return Error(kErrStorage);
    if (n == 0) return app::done();
    copied += static_cast<std::uint64_t>(n);
    if (copied > limit) return Error(kErrTooLarge);
  }
}

// Closes the descriptor on every return path. Keep it in the scope that opened it, as a copy would
// close the same descriptor twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The canonical folder holding `path`, or nothing.
std::optional<fs::path> canonical_parent(const std::string& path) {
  // With a null buffer realpath allocates the result, which must be released with free. Links are
  // resolved, so a link elsewhere that points to a managed file yields the managed folder.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return fs::path(real.get()).parent_path();
}

bool sync_file_system(const fs::path& dir) {
  // syncfs flushes the whole file system that holds this folder, not just the folder's files.
  Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  return folder.fd >= 0 && ::syncfs(folder.fd) == 0;
}

// One path of an import, checked and copied into a partial file (not synced
// yet), or already managed and answered as it is.
struct Prepared {
  std::string managed;                // when already in the managed folder
  std::optional<PartialFile> partial;  // else the copy waiting for its name
};

// The name is judged before the file is opened, so an unsupported extension is reported even when
// the file does not exist. A failure leaves no partial file behind, because write_partial removes
// its own.
Result<Prepared> prepare_one(const fs::path& dir, const fs::path& dir_canonical, const std::string& path) {
  fs::path source(path);
  std::string extension = source.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !project::valid_utf8(extension) || !supported_extension(lowered(extension)))
    return Error(kErrUnsupported);
  // c_str() would end at the NUL, and a different, shorter path would be opened.
  if (path.find('\0') != std::string::npos) return Error(kErrFileMissing);

  // One descriptor for the checks and the copy, so nothing can be swapped in
  // between; non-blocking so a FIFO under an image's name cannot hang us.
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (in.fd < 0) {
    // The open failed, so the path is examined only to choose the error: missing, not a regular
    // file or too large, or otherwise unreadable.
    if (::stat(path.c_str(), &st) != 0) return Error(kErrFileMissing);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxImportBytes) return Error(kErrTooLarge);
    return Error(kErrStorage);
  }
  if (::fstat(in.fd, &st) != 0) return Error(kErrFileMissing);
  // A folder named "x.png" opens for reading but is refused here, with the same key as an
  // oversized file.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxImportBytes) return Error(kErrTooLarge);

  // Only files directly in the managed folder match, not those in subfolders. The path is answered
  // as it was given, not in canonical form.
  if (auto parent = canonical_parent(path); parent && *parent == dir_canonical) return Prepared{path, std::nullopt};

  auto name = managed_name_for(source);
  if (!name) return Error(kErrUnsupported);
  // The size limit is applied again while copying, because the source may grow after fstat.
  auto partial = write_partial(dir, *name, [&](io::File& out) -> Status { return copy_bounded(in.fd, out, kMaxImportBytes); });
  if (!partial) return Error(partial.error());
  // The disk starts on it now; the sync before its name is claimed waits less.
  partial->file.start_writeback(0, static_cast<std::uint64_t>(st.st_size));
  return Prepared{{}, std::move(*partial)};
}

}  // namespace

Result<fs::path> managed_media_dir() {
  auto data = platform::app_data_dir();
  if (!data) return Error(kErrStorage);
  return *data / kFolderName;
}

bool valid_list(std::string_view text) {
  json list = json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array() || list.size() > kMaxListItems) return false;
  // Extra keys are allowed, and an empty array passes.
  return std::all_of(list.begin(), list.end(), [](const json& item) {
    if (!item.is_object()) return false;
    for (const char* key : {"id", "name", "path"}) {
      auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return false;
    }
    return true;
  });
}

Result<std::optional<std::string>> read_in(const fs::path& data_dir) {
  return library::read_text(data_dir, kFileName, kErrStorage);
}

Status write_in(const fs::path& data_dir, std::string_view text) {
  if (!valid_list(text)) return Error(kErrInvalid);
  if (!library::write_store(data_dir / kFileName, text)) return Error(kErrStorage);
  return app::done();
}

bool supported_extension(std::string_view lowered_extension) {
  return std::find(std::begin(kExtensions), std::end(kExtensions), lowered_extension) != std::end(kExtensions);
}

std::optional<ManagedName> managed_name_for(const fs::path& source) {
  std::string extension = source.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::string stem = source.stem().string();
  // Trimming needs valid UTF-8, so any other stem is dropped and becomes "media" below. " Photo
  // .JPG" gives the stem "Photo" and the extension "JPG".
  stem = project::valid_utf8(stem) ? trimmed(stem) : std::string();
  // A stem of dots alone would name a hidden file or the folder itself.
  if (stem.empty() || stem.find_first_not_of('.') == std::string::npos) stem = "media";
  return ManagedName{std::move(stem), std::move(extension)};
}

namespace {

fs::path partial_path(const fs::path& dir, const ManagedName& name) {
  // For process 4242 the first partial file of "Photo.JPG" is "Photo.JPG.4242-0.partial".
  return dir / (file_name(name, 1) + "." + std::to_string(::getpid()) + "-" +
                std::to_string(PARTIAL_SEQUENCE.fetch_add(1)) + ".partial");
}

// Links an unnamed partial file into the folder under its partial name.
bool name_partial(PartialFile& partial, const fs::path& dir) {
  // Following the /proc link lets linkat name a file that has no directory entry. It works only
  // while the descriptor is open, so this must come before the close.
  std::string self = "/proc/self/fd/" + std::to_string(partial.file.fd());
  for (int attempt = 0; attempt <= 16; ++attempt) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, partial.path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      partial.unnamed = false;
      return true;
    }
    // linkat does not replace an existing entry; a name already taken leads to a fresh one, any
    // other error ends the attempt.
    if (errno != EEXIST) return false;
    partial.path = partial_path(dir, partial.name);
  }
  return false;
}

}  // namespace

Result<PartialFile> write_partial(const fs::path& dir, const ManagedName& name,
                                  const std::function<Status(io::File&)>& fill, Partial kind) {
  PartialFile partial;
  partial.name = name;
  std::optional<io::File> out;
  if (kind == Partial::Unnamed) {
    partial.path = partial_path(dir, name);
    // Where O_TMPFILE is not supported, `out` stays empty and the loop below creates a named
    // partial file instead.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      out.emplace(fd, partial.path);
      partial.unnamed = true;
    }
  }
  // Skipped when an unnamed file was opened. A taken name is possible because the counter restarts
  // with each process and ids are reused; after 18 tries the call gives up.
  for (int attempt = 0; !out; ++attempt) {
    partial.path = partial_path(dir, name);
    int err = 0;
    out = io::create_new(partial.path, 0644, &err);
    if (!out && (err != EEXIST || attempt > 16)) return Error(kErrStorage);
  }
  partial.file = std::move(*out);
  if (Status filled = fill(partial.file); !filled) {
    discard_partial(partial);
    return Error(filled.error());
  }
  return partial;
}

void discard_partial(PartialFile& partial) {
  partial.file = io::File();
  // An unnamed file has no entry to remove and disappears with its last descriptor; `path` is then
  // only a name it was meant to get.
  if (!partial.unnamed) io::unlink(partial.path);
}

Result<fs::path> claim_partial(PartialFile& partial, const fs::path& dir, NameRule rule, bool sync_folder) {
  // The order matters: the data is synced before any final name can point to it, and an unnamed
  // file is linked before its descriptor closes. `synced` skips the flush when the whole file
  // system has been flushed already.
  if ((!partial.synced && !partial.file.sync()) || (partial.unnamed && !name_partial(partial, dir)) ||
      !partial.file.close()) {
    discard_partial(partial);
    return Error(kErrStorage);
  }
  // Trying the rename itself, rather than looking for a free name first, leaves no gap for another
  // writer. With "Photo.JPG" and "Photo-2.JPG" taken, the file becomes "Photo-3.JPG".
  for (std::uint64_t number = 1; number <= kMaxNameNumber; ++number) {
    fs::path target = dir / file_name(partial.name, number);
    switch (io::rename_noreplace(partial.path, target)) {
      case io::NoReplace::Renamed:
        if (sync_folder) io::sync_dir(dir);
        return target;
      case io::NoReplace::Exists:
        if (rule == NameRule::ExactOrExisting) {
          io::unlink(partial.path);
          return target;
        }
        if (rule == NameRule::ExactOrNonEmpty) {
          auto there = io::stat_path(target);
          if (there && S_ISREG(there->st_mode) && there->st_size > 0) {
            io::unlink(partial.path);
            return target;
          }
          // The file there is empty, so a plain rename may replace it. Anything that is not a
          // regular file ends in the storage error below.
          if (there && S_ISREG(there->st_mode) && io::rename(partial.path, target)) {
            if (sync_folder) io::sync_dir(dir);
            return target;
          }
          io::unlink(partial.path);
          return Error(kErrStorage);
        }
        // Only Numbered gets this far; both exact rules have returned at number 1.
        continue;
      case io::NoReplace::Failed: {
        // Saved first, because the unlink may change errno.
        int err = errno;
        io::unlink(partial.path);
        return storage_error_from(err);
      }
    }
  }
  io::unlink(partial.path);
  return Error(kErrStorage);
}

Result<fs::path> store_new_file(const fs::path& dir, const ManagedName& name, NameRule rule,
                                const std::function<Status(io::File&)>& fill, Partial kind) {
  auto partial = write_partial(dir, name, fill, kind);
  if (!partial) return Error(partial.error());
  return claim_partial(*partial, dir, rule);
}

// Every copy is written first and the copies are then synced and named in
// order: one flush for the lot instead of one wait per file. A failure ends
// the call; the copies made for earlier paths still get their names.
Result<std::vector<std::string>> import_into(const fs::path& dir, const fs::path& dir_canonical,
                                             const std::vector<std::string>& paths) {
  // Held while copying as well as while naming, so a second import waits for the whole of this
  // one.
  std::lock_guard lock(STORE_LOCK);
  std::vector<Prepared> prepared;
  prepared.reserve(paths.size());
  std::optional<Error> failure;
  for (const std::string& path : paths) {
    auto one = prepare_one(dir, dir_canonical, path);
    if (!one) {
      failure.emplace(one.error());
      // Stops further copying, but the copies already prepared still go through the naming loop.
      break;
    }
    prepared.push_back(std::move(*one));
  }
  // One flush of the file system costs what one file's sync does; many
  // copies then need no sync of their own.
  std::size_t copies = std::count_if(prepared.begin(), prepared.end(), [](const Prepared& p) { return p.partial.has_value(); });
  // If the flush fails, `synced` stays false and claim_partial syncs each file itself. A single
  // copy takes that way too.
  if (copies > 1 && sync_file_system(dir))
    for (auto& one : prepared)
      if (one.partial) one.partial->synced = true;

  // Copies before a failed path keep their names, as they would one by one;
  // copies after a failed claim go, as they would never have been made.
  std::vector<std::string> answered;
  answered.reserve(prepared.size());
  bool claim_failed = false;
  for (auto& one : prepared) {
    if (!one.partial) {
      answered.push_back(std::move(one.managed));
    } else if (claim_failed) {
      discard_partial(*one.partial);
    } else if (auto named = claim_partial(*one.partial, dir, NameRule::Numbered, false)) {
      answered.push_back(path_text(*named));
    } else {
      claim_failed = true;
      // Replaces an error from the preparing phase: if path 3 could not be copied and path 1 then
      // cannot be named, path 1's error is reported, as the earlier of the two.
      failure.emplace(named.error());
    }
  }
  // The claims were told not to sync the folder, so this one call covers all the new names.
  if (copies > 0) io::sync_dir(dir);
  // A failure answers with the error alone, although files named before it stay in the folder.
  if (failure) return *failure;
  return answered;
}

Outcome cmd_media_library_read(const app::Call&) { return library::read_command(kFileName, kErrStorage); }

Outcome cmd_media_library_write(const app::Call& call) {
  return library::write_command(call, kFileName, valid_list, kErrInvalid, kErrStorage);
}

// Copies of up to 2 GiB each: on the blocking pool, one import at a time.
Outcome cmd_media_library_import(const app::Call& call) {
  std::vector<std::string> paths = call.strings("paths");
  if (paths.empty() || paths.size() > kMaxImportPaths) return Outcome::err(std::string(kErrInvalid));
  auto dir = managed_media_dir();
  if (!dir) return Outcome::err(dir.error());
  // The captures by reference hold because the result is used right after this call, while `dir`
  // and `paths` are still in scope.
  auto answered = call.app().runtime().blocking([&]() -> Result<std::vector<std::string>> {
    // The folder must exist before fs::canonical, which fails on a missing path. The canonical
    // form is what prepare_one compares with to recognise files that are already managed.
    if (!io::make_dirs(*dir)) return Error(kErrStorage);
    std::error_code ec;
    fs::path canonical = fs::canonical(*dir, ec);
    if (ec) return Error(kErrStorage);
    return import_into(*dir, canonical, paths);
  });
  if (!answered) return Outcome::err(answered.error());
  return Outcome::ok(json(*answered));
}

}  // namespace pixmora::media_library
