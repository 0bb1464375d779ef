/*
 * Reserves, writes and hands on pairs of files, a film and its cover picture. prepare claims both
 * names on disk with empty placeholders and returns a token; write swaps a placeholder for the
 * finished file, and release gives up what is left. The film has to be written before the cover,
 * because writing the cover ends the reservation. Placeholders and films are replaced or removed
 * only while their recorded identity still matches, so files put there by others survive. Paths
 * that write has recorded are the ones the share and photo import commands accept. Folders,
 * reservations and written paths each have their own mutex, and the slow disk work on films and
 * covers runs outside the reservation lock.
 */
#include "reel_files/reel_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/folder_picker.hpp"
#include "imaging/file_write.hpp"
#include "language/language.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "photos/photos.hpp"
#include "pixmora-share/src/desktop.hpp"
#include "platform/paths.hpp"

namespace pixmora::reel_files {

using app::json;
using app::Outcome;

namespace {

std::mutex g_fault_mutex;
std::optional<WriteStep> g_fault;

// Uses the fault up: the first write to reach the chosen step fails, and the next one runs
// normally.
bool fault_at(WriteStep step) {
  std::lock_guard lock(g_fault_mutex);
  if (g_fault != step) return false;
  g_fault.reset();
  return true;
}

// Random numbered names tried once every name up to the last number is taken.
constexpr int kRandomTries = 64;

bool is_space(char32_t c) {
  return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

bool refused_in_name(char32_t c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return is_control(c);
  }
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto [c, n] = imaging::next_char(s, i);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Resolves links so that two spellings of one folder compare equal; a path that cannot be
// resolved, such as one that does not exist, is compared as given.
fs::path canonical_or_given(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return platform::tidy(ec ? p : c);
}

bool same_folder(const fs::path& a, const fs::path& b) { return canonical_or_given(a) == canonical_or_given(b); }

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= 9 && c <= 13); });
}

// File names on Linux are plain bytes, while JSON text must be UTF-8, so a name that is not valid
// UTF-8 comes out altered.
std::string text_of(const fs::path& p) { return mcp_shared::lossy_utf8(p.string()); }

// Device and inode say which file it is, ctime whether it was touched since, and the size whether
// it is still an empty placeholder.
struct Identity {
  dev_t dev;
  ino_t ino;
  timespec ctime;
  off_t size;
};

std::optional<Identity> regular_file_at(const fs::path& p) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the path counts as no regular file, even
  // when it points to one.
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, st.st_ctim, st.st_size};
}

// Leaves ctime out, for use right after a rename, which may itself change the ctime.
bool same_inode(const Claimed& c, const Identity& id) { return id.dev == c.dev && id.ino == c.ino; }
// The ctime also tells a file of ours from a later one that was given the same inode number, and
// from ours after someone wrote to it.
bool is_ours(const Claimed& c, const Identity& id) {
  return same_inode(c, id) && id.ctime.tv_sec == c.ctime.tv_sec && id.ctime.tv_nsec == c.ctime.tv_nsec;
}

// Takes away a file this module put in place, when it is still that file
// (and, with `only_empty`, still the empty placeholder of a reservation).
bool remove_ours(const Claimed& c, bool only_empty) {
  auto id = regular_file_at(c.path);
  // With `only_empty`, a file that has content stays even when its identity matches.
  if (!id || !is_ours(c, *id) || (only_empty && id->size != 0)) return false;
  return ::unlink(c.path.c_str()) == 0;
}

// A new or renamed entry is only sure to survive a power loss once its folder is synced. This is
// best effort: a failure here does not undo the write.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Creates an empty file at `path` that did not exist before; errno on failure.
std::optional<Claimed> claim(const fs::path& path, int& error) {
  // O_EXCL makes the check and the creation one step, so of two callers after the same name just
  // one succeeds and the other gets EEXIST.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close and unlink, which may overwrite errno.
    error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::nullopt;
  }
  ::close(fd);
  return Claimed{path, st.st_dev, st.st_ino, st.st_ctim};
}

// Taken means the next name is worth trying; Failed ends the search in prepare.
enum class PairClaim { Claimed, Taken, Failed };

PairClaim claim_pair(const fs::path& folder, const std::pair<std::string, std::string>& names,
                     const std::set<fs::path>& held, Reservation& out) {
  fs::path film = folder / names.first;
  fs::path cover = folder / names.second;
  // A reserved name stays off limits even if its placeholder was deleted and the name looks free
  // on disk.
  if (held.contains(film) || held.contains(cover)) return PairClaim::Taken;
  int error = 0;
  auto f = claim(film, error);
  if (!f) return error == EEXIST ? PairClaim::Taken : PairClaim::Failed;
  auto c = claim(cover, error);
  // Both names or neither: without the cover's name the film's placeholder goes again, so no lone
  // empty film is left behind.
  if (!c) {
    ::unlink(film.c_str());
    return error == EEXIST ? PairClaim::Taken : PairClaim::Failed;
  }
  out.film = *f;
  out.cover = *c;
  return PairClaim::Claimed;
}

std::uint32_t random_u32() {
  std::uint32_t r = 0;
  mcp_shared::random_bytes(reinterpret_cast<std::uint8_t*>(&r), sizeof r);
  return r;
}

// Writes, syncs and closes a new temporary sibling of `target`; its path and identity.
Result<Claimed> write_temp_sibling(const fs::path& target, std::span<const std::uint8_t> bytes, mode_t mode) {
  const std::string name = target.filename().string();
  for (int attempt = 0; attempt < 8; ++attempt) {
    // In the target's own folder, because a rename cannot cross file systems. The leading dot
    // keeps the unfinished file out of ordinary listings.
    fs::path temp = target.parent_path() / ("." + name + "." + mcp_shared::random_hex(6) + ".partial");
    int fd = -1;
    // EIO rather than EEXIST, so the simulated failure is reported instead of leading to another
    // try.
    if (fault_at(WriteStep::Create)) errno = EIO;
    else fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Err{"reelErr.write"};
    }
    struct stat st {};
    // The data is synced before the caller renames the file, so the final name does not come to
    // stand for content that never reached the disk.
    bool ok = imaging::write_all(fd, bytes) && !fault_at(WriteStep::Write) && ::fsync(fd) == 0 &&
              !fault_at(WriteStep::Sync) && ::fstat(fd, &st) == 0;
    // close comes first in the expression so that it runs even after a failed step; its own error
    // counts as a failed write too.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      ::unlink(temp.c_str());
      return Err{"reelErr.write"};
    }
    return Claimed{temp, st.st_dev, st.st_ino, st.st_ctim};
  }
  return Err{"reelErr.write"};
}

// Moves `temp` to `target` only where `target` is still the file `expected`
// names, or nothing at all: a file someone else put there stays untouched.
// The identity of the file now at `target`, or none when nothing was moved.
std::optional<Claimed> replace_own(const fs::path& temp, const Claimed& expected) {
  const fs::path& target = expected.path;
  // The identity is read again after the move, since the target is now another inode than the
  // placeholder and a rename may change the ctime.
  auto placed = [&]() -> std::optional<Claimed> {
    sync_folder(target.parent_path());
    auto now = regular_file_at(target);
    if (!now) return Claimed{target};  // written, but no longer known well enough to take back
    return Claimed{target, now->dev, now->ino, now->ctime};
  };
  if (fault_at(WriteStep::Rename)) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  auto current = regular_file_at(target);
  if (!current) {
    struct stat st {};
    // regular_file_at gives the same answer for a missing file and for a link or folder; only
    // ENOENT shows that the name is really free.
    if (::lstat(target.c_str(), &st) == 0 || errno != ENOENT) {
      ::unlink(temp.c_str());  // a link, a folder or anything else that is not our file
      return std::nullopt;
    }
    // The placeholder is gone: take the name only while it stays free.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return placed();
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  // The ctime counts here, so a placeholder that someone has written into since it was claimed is
  // left alone.
  if (!is_ours(expected, *current)) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  // The exchange keeps the old file under the name `temp` instead of destroying it, so a file that
  // slipped in after the check can still be recognised and put back.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // `temp` now names what was at the target a moment ago: it must be the file just checked.
    auto previous = regular_file_at(temp);
    if (previous && same_inode(expected, *previous)) {
      ::unlink(temp.c_str());
      return placed();
    }
    // Swaps back, so the other file regains its name, and then deletes ours. If the swap fails,
    // `temp` is not deleted, because it now names the other file.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) ::unlink(temp.c_str());
    return std::nullopt;
  }
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    // A file system without exchange: the check and the rename are as close as they can be.
    if (::rename(temp.c_str(), target.c_str()) == 0) return placed();
  }
  ::unlink(temp.c_str());
  return std::nullopt;
}

}  // namespace

// An empty step clears a fault that is still waiting.
void fail_next_write_at(std::optional<WriteStep> step) {
  std::lock_guard lock(g_fault_mutex);
  g_fault = step;
}

// --- folders -------------------------------------------------------------------

Result<fs::path> default_dir() {
  // Only works out the path; prepare creates the folder when it is needed.
  auto videos = platform::user_dir(platform::UserDir::Videos);
  if (!videos) return Err{"reelErr.folder"};
  return *videos / kFolderName;
}

bool writable_dir(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  // Creating a real file is the test, because permission bits do not show a read-only mount or a
  // full disk. The random name avoids meeting an existing file.
  fs::path probe = folder / (".pixmora-reel-" + mcp_shared::random_hex(8));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::optional<fs::path> chosen_dirs_file() {
  auto data = platform::app_data_dir();
  if (!data) return std::nullopt;
  return *data / kChosenDirsFile;
}

std::vector<fs::path> read_chosen_dirs(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, broken JSON gives a discarded value, which is not an array and so yields
  // an empty list.
  json parsed = json::parse(text.str(), nullptr, false);
  if (!parsed.is_array()) return {};
  std::vector<fs::path> out;
  for (const auto& entry : parsed) {
    // One entry that is not text makes the whole list void, rather than keeping the part before
    // it.
    if (!entry.is_string()) return {};
    out.emplace_back(entry.get<std::string>());
  }
  if (out.size() > kChosenDirsKept) out.resize(kChosenDirsKept);
  return out;
}

// Marks the file as settled even when it is empty, so loaded_dirs does not look up the usual
// place; without a file the list lives in memory only.
ReelFiles::ReelFiles(std::optional<fs::path> chosen_dirs_file)
    : chosen_file_(std::move(chosen_dirs_file)), chosen_file_set_(true) {}

// Clears away placeholders nobody filled. Films already written stay, since only empty files are
// removed.
ReelFiles::~ReelFiles() {
  for (auto& [token, r] : reservations_) {
    remove_ours(r.film, true);
    remove_ours(r.cover, true);
  }
}

// The caller must hold folders_mutex_ and keep it while using the returned reference. The file is
// read on the first call; after that the list in memory counts.
std::vector<fs::path>& ReelFiles::loaded_dirs() {
  if (!chosen_file_set_) {
    chosen_file_ = reel_files::chosen_dirs_file();
    chosen_file_set_ = true;
  }
  if (!folders_) folders_ = chosen_file_ ? read_chosen_dirs(*chosen_file_) : std::vector<fs::path>{};
  return *folders_;
}

std::vector<fs::path> ReelFiles::chosen_dirs() {
  std::lock_guard lock(folders_mutex_);
  return loaded_dirs();
}

void ReelFiles::add_chosen(const fs::path& folder) {
  std::lock_guard lock(folders_mutex_);
  auto& list = loaded_dirs();
  const fs::path tidy = platform::tidy(folder);
  // A folder chosen again moves to the front instead of appearing twice, so the entry dropped at
  // the limit is the one chosen longest ago.
  std::erase_if(list, [&](const fs::path& p) { return platform::tidy(p) == tidy; });
  list.insert(list.begin(), folder);
  if (list.size() > kChosenDirsKept) list.resize(kChosenDirsKept);
  if (!chosen_file_) return;
  json out = json::array();
  for (const auto& p : list) out.push_back(text_of(p));
  std::string text = out.dump();
  std::error_code ec;
  // A failure to save is not reported: the folder still counts as chosen for as long as this
  // object lives.
  fs::create_directories(chosen_file_->parent_path(), ec);
  (void)write_atomically(*chosen_file_,
                         std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool ReelFiles::is_chosen(const fs::path& dir) {
  std::lock_guard lock(folders_mutex_);
  // Links are resolved on every call, for the stored folders as well, so a chosen link also
  // matches the folder it points to.
  const fs::path wanted = canonical_or_given(dir);
  auto& list = loaded_dirs();
  return std::any_of(list.begin(), list.end(), [&](const fs::path& p) { return canonical_or_given(p) == wanted; });
}

// --- names ---------------------------------------------------------------------

std::string stem_for(std::string_view title) {
  // Refused characters become spaces; the words are joined by single spaces.
  std::vector<std::u32string> words(1);
  for (char32_t c : code_points(title)) {
    // A run of refused characters and spaces starts just one new word: "a/b:  c" becomes "a b c".
    // With slashes gone, a title cannot lead into another folder.
    if (refused_in_name(c) || is_space(c)) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  std::u32string joined;
  for (const auto& w : words) {
    if (w.empty()) continue;
    if (!joined.empty()) joined += U' ';
    joined += w;
  }
  // Dots, then white space, from both ends; again while either is left, so the
  // film never becomes a hidden file (". .Reel" would give ".Reel").
  std::size_t begin = 0, end = joined.size();
  auto trimmable = [](char32_t c) { return c == U'.' || is_space(c); };
  while (begin < end && trimmable(joined[begin])) ++begin;
  while (end > begin && trimmable(joined[end - 1])) --end;
  // Counts code points rather than bytes, so the cut never falls inside a UTF-8 sequence.
  end = std::min(end, begin + kStemChars);
  std::string out;
  for (std::size_t i = begin; i < end; ++i) language::append_utf8(out, joined[i]);
  // A title of nothing but dots, spaces or refused characters, such as "...", falls back to
  // "Reel".
  return out.empty() ? std::string("Reel") : out;
}

std::string_view cover_word() { return language::current() == language::Lang::Sv ? "omslag" : "cover"; }

// For the stem "Sea" and the word "cover", 0 gives "Sea.mp4" and "Sea cover.jpg", and 2 gives "Sea
// 2.mp4" and "Sea 2 cover.jpg".
std::pair<std::string, std::string> names_for(std::string_view stem, std::uint64_t n, std::string_view cover) {
  std::string base(stem);
  if (n != 0) base += " " + std::to_string(n);
  return {base + ".mp4", base + " " + std::string(cover) + ".jpg"};
}

// --- reservations --------------------------------------------------------------

Result<PreparedReelFiles> ReelFiles::prepare(const std::optional<std::string>& dir, std::string_view title,
                                             Clock::time_point now) {
  fs::path folder;
  if (dir && !blank(*dir)) {
    fs::path asked(*dir);
    // Only the default folder and folders picked in the dialog; a relative
    // path would be read against whatever the working folder happens to be.
    if (!asked.is_absolute()) return Err{"reelErr.folderUnknown"};
    auto fallback = default_dir();
    bool is_default = fallback && same_folder(asked, *fallback);
    if (!is_default && !is_chosen(asked)) return Err{"reelErr.folderUnknown"};
    // Unlike the default folder below, a chosen folder is not created: if it has been deleted
    // since, the call fails.
    if (!writable_dir(asked)) return Err{"reelErr.folder"};
    folder = asked;
  } else {
    auto fallback = default_dir();
    if (!fallback) return fallback.err();
    std::error_code ec;
    fs::create_directories(*fallback, ec);
    if (ec || !writable_dir(*fallback)) return Err{"reelErr.folder"};
    folder = *fallback;
  }

  // Expired reservations are collected under the lock, and their files are removed after it. This
  // sweep is the only place where age counts, so an old token keeps working in write until the
  // next prepare.
  std::vector<Reservation> expired;
  std::set<fs::path> held;
  {
    std::lock_guard lock(reservations_mutex_);
    for (auto it = reservations_.begin(); it != reservations_.end();) {
      if (now - it->second.created >= kReservationLife) {
        expired.push_back(std::move(it->second));
        it = reservations_.erase(it);
      } else {
        held.insert(it->second.film.path);
        held.insert(it->second.cover.path);
        ++it;
      }
    }
  }
  for (const auto& r : expired) {
    // A film that was already written has content and therefore stays.
    remove_ours(r.film, true);
    remove_ours(r.cover, true);
  }

  const std::string stem = stem_for(title);
  const std::string_view cover = cover_word();
  Reservation reservation;
  bool claimed = false;
  // The numbers run 0, 2, 3 and so on up to kLastNumber; 1 is skipped, so the second pair is
  // called "2". No lock is needed, because claim lets one caller win each name.
  for (int n = 0; n <= kLastNumber && !claimed; n = n == 0 ? 2 : n + 1) {
    auto got = claim_pair(folder, names_for(stem, n, cover), held, reservation);
    if (got == PairClaim::Failed) return Err{"reelErr.folder"};
    claimed = got == PairClaim::Claimed;
  }
  for (int i = 0; i < kRandomTries && !claimed; ++i) {
    std::uint32_t r = random_u32();
    // Numbers up to the last one were tried above; drawing one still uses up a try.
    if (r <= static_cast<std::uint32_t>(kLastNumber)) continue;
    auto got = claim_pair(folder, names_for(stem, r, cover), held, reservation);
    if (got == PairClaim::Failed) return Err{"reelErr.folder"};
    claimed = got == PairClaim::Claimed;
  }
  if (!claimed) return Err{"reelErr.folder"};
  sync_folder(folder);

  reservation.created = now;
  PreparedReelFiles out{mcp_shared::random_hex(16), folder, reservation.film.path, reservation.cover.path};
  std::lock_guard lock(reservations_mutex_);
  reservations_.emplace(out.token, std::move(reservation));
  return out;
}

Result<Done> validate(Part part, std::span<const std::uint8_t> bytes) {
  if (part == Part::Mp4) {
    if (bytes.size() > kMaxFilmBytes) return Err{"reelErr.tooLarge"};
    // The size test comes first and keeps the comparison inside the data. An MP4 file starts with
    // a four-byte box size followed by the type "ftyp".
    if (bytes.size() <= 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return Err{"reelErr.invalid"};
    return Done{};
  }
  // FF D8 FF is how a JPEG file starts; the rest of the picture is not examined.
  if (bytes.size() < kMinCoverBytes || bytes.size() > kMaxCoverBytes || bytes[0] != 0xFF || bytes[1] != 0xD8 ||
      bytes[2] != 0xFF)
    return Err{"reelErr.invalid"};
  return Done{};
}

// Replaces whatever is at the target without an identity check, unlike replace_own. A reader sees
// the old content or the new, never a part of it.
Result<Done> write_atomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const std::string name = target.filename().string();
  if (name.empty() || !mcp_shared::valid_utf8(name)) return Err{"reelErr.write"};
  auto temp = write_temp_sibling(target, bytes, 0644);
  if (!temp) return temp.err();
  if (::rename(temp->path.c_str(), target.c_str()) != 0) {
    ::unlink(temp->path.c_str());
    return Err{"reelErr.write"};
  }
  sync_folder(target.parent_path());
  return Done{};
}

Result<fs::path> ReelFiles::write(std::string_view token, Part part, std::span<const std::uint8_t> bytes) {
  if (auto ok = validate(part, bytes); !ok) return ok.err();
  Claimed target;
  {
    std::lock_guard lock(reservations_mutex_);
    auto it = reservations_.find(token);
    if (it == reservations_.end()) return Err{"reelErr.expired"};
    // Copied so that the lock is free during the slow write; the reservation may change or vanish
    // meanwhile.
    target = part == Part::Mp4 ? it->second.film : it->second.cover;
  }
  const std::string name = target.path.filename().string();
  if (name.empty() || !mcp_shared::valid_utf8(name)) return Err{"reelErr.write"};
  auto temp = write_temp_sibling(target.path, bytes, 0666);
  if (!temp) return temp.err();
  auto placed = replace_own(temp->path, target);
  if (!placed) return Err{"reelErr.write"};
  {
    std::lock_guard lock(written_mutex_);
    // Recorded before the reservation is looked up again, so the file can be shared even if its
    // token has gone in the meantime.
    written_.insert(target.path);
  }
  std::lock_guard lock(reservations_mutex_);
  auto it = reservations_.find(token);
  // The token may have been released or expired during the write. The file is in place all the
  // same, so the call still succeeds.
  if (it != reservations_.end()) {
    if (part == Part::Cover) {
      // The cover completes the pair: from here release no longer finds the token and so cannot
      // delete the finished film.
      reservations_.erase(it);
    } else {
      // The film now has a new identity; with the placeholder's, a second film write or a release
      // would take it for someone else's file.
      it->second.film = *placed;
      it->second.film_written = true;
    }
  }
  return target.path;
}

void ReelFiles::release(std::string_view token) {
  std::optional<Reservation> r;
  {
    std::lock_guard lock(reservations_mutex_);
    auto it = reservations_.find(token);
    // An unknown or already finished token is no error, so releasing twice does no harm.
    if (it == reservations_.end()) return;
    // Taken out of the map before any file is touched, so a second release of the same token finds
    // nothing to do.
    r = std::move(it->second);
    reservations_.erase(it);
  }
  // A film whose export never finished goes too, while it is still the one written here.
  if (remove_ours(r->film, !r->film_written) && r->film_written) {
    std::lock_guard lock(written_mutex_);
    written_.erase(r->film.path);
  }
  remove_ours(r->cover, true);
}

// All or nothing: one path that write did not record, or that is no longer a regular file, refuses
// the whole list. Paths must match the recorded ones as written, as links are not resolved.
std::optional<std::vector<fs::path>> ReelFiles::written_files(const std::vector<std::string>& paths) {
  std::vector<fs::path> out;
  std::lock_guard lock(written_mutex_);
  for (const auto& text : paths) {
    fs::path p(text);
    if (!written_.contains(p) || !regular_file_at(p)) return std::nullopt;
    out.push_back(std::move(p));
  }
  return out;
}

// Includes expired reservations until the next prepare sweeps them out.
std::size_t ReelFiles::live_reservations() {
  std::lock_guard lock(reservations_mutex_);
  return reservations_.size();
}

// --- commands ------------------------------------------------------------------

namespace {

// Allows tab and printable ASCII; an empty value passes too and is left to the later checks.
bool visible_header(const std::string& value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c <= 126);
  });
}

}  // namespace

Outcome cmd_reel_default_dir(const app::Call&) {
  auto dir = default_dir();
  if (!dir) return Outcome::err(dir.error());
  return Outcome::ok(json{{"path", text_of(*dir)}, {"place", kPlace}});
}

Outcome cmd_reel_choose_dir(const app::Call& call) {
  auto current = call.opt_str("current");
  fs::path start;
  std::error_code ec;
  // A folder that is missing or no longer exists leaves `start` empty rather than failing the
  // call.
  if (current && !blank(*current) && fs::is_directory(*current, ec)) start = *current;
  app::FolderPicker picker = app::folder_picker();
  if (!picker) return Outcome::err("err.internal");
  const std::string title =
      language::current() == language::Lang::Sv ? "V\u00e4lj mapp f\u00f6r filmer" : "Choose a folder for videos";
  auto choice = call.app().runtime().blocking([&] { return picker(title, start); });
  // No choice is an ordinary answer, null, and not an error.
  if (!choice) return Outcome::ok(nullptr);
  auto folder = app::picked_path(*choice);
  if (!folder) return Outcome::err("err.internal");
  // This is what lets a later prepare accept the folder.
  call.app().state<ReelFiles>().add_chosen(*folder);
  return Outcome::ok(text_of(*folder));
}

Outcome cmd_reel_prepare_files(const app::Call& call) {
  auto r = call.app().state<ReelFiles>().prepare(call.opt_str("dir"), call.str("title"));
  if (!r) return Outcome::err(r.error());
  return Outcome::ok(json{{"token", r->token},
                          {"dir", text_of(r->dir)},
                          {"mp4Path", text_of(r->mp4_path)},
                          {"coverPath", text_of(r->cover_path)}});
}

Outcome cmd_reel_write_file(const app::Call& call) {
  auto token = call.header("x-reel-token");
  auto part_name = call.header("x-reel-part");
  // The body carries the raw file, so the token and the part travel in headers.
  const app::Bytes* body = call.body();
  if (!token || !part_name || !body || !visible_header(*token) || !visible_header(*part_name) ||
      (*part_name != "mp4" && *part_name != "cover"))
    return Outcome::err("reelErr.invalid");
  const Part part = *part_name == "mp4" ? Part::Mp4 : Part::Cover;
  // Refuses bad content before any blocking work is started; write checks again for callers that
  // come to it directly.
  if (auto ok = validate(part, *body); !ok) return Outcome::err(ok.error());
  auto& files = call.app().state<ReelFiles>();
  auto written = call.app().runtime().blocking([&] { return files.write(*token, part, *body); });
  if (!written) return Outcome::err(written.error());
  return Outcome::ok(text_of(*written));
}

Outcome cmd_reel_release_files(const app::Call& call) {
  call.app().state<ReelFiles>().release(call.str("token"));
  return Outcome::ok(nullptr);
}

Outcome cmd_reel_share(const app::Call& call) {
  auto paths = call.strings("paths");
  if (paths.empty() || paths.size() > kMaxSharePaths) return Outcome::err("shareErr.count");
  // The page's paths go no further unless write recorded them, so this command cannot be used to
  // share other files.
  auto files = call.app().state<ReelFiles>().written_files(paths);
  if (!files) return Outcome::err("reelErr.notOurs");
  share::ShareRequest request;
  for (const auto& p : *files) request.file_paths.push_back(text_of(p));
  auto answer = call.app().runtime().blocking([&] { return share::PixmoraShare(call.app()).share(request); });
  if (std::holds_alternative<share::Error>(answer)) {
    std::string text(share::error_text(std::get<share::Error>(answer)));
    // Only codes starting with "shareErr." reach the page as they are; other error texts become
    // the general one.
    return Outcome::err(text.starts_with("shareErr.") ? text : "shareErr.unavailable");
  }
  return Outcome::ok(nullptr);
}

Outcome cmd_reel_photos_import(const app::Call& call) {
  auto paths = call.strings("paths");
  if (paths.empty() || paths.size() > kMaxPhotosPaths) return Outcome::err("photosErr.count");
  auto files = call.app().state<ReelFiles>().written_files(paths);
  if (!files) return Outcome::err("reelErr.notOurs");
  auto done = call.app().runtime().blocking([&]() -> imaging::Result<imaging::Done> {
    // The import has limits of its own, checked here in addition to the command's limit above.
    if (files->size() < photos::kMinItems || files->size() > photos::kMaxItems) return Err{"photosErr.count"};
    return photos::run_import_script(*files);
  });
  if (!done) return Outcome::err(done.error());
  // The page gets the number of files handed to the import.
  return Outcome::ok(files->size());
}

}  // namespace pixmora::reel_files
