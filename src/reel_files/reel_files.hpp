#pragma once
// Where finished reels go on disk and how their bytes get there: the default
// folder and the folders the person chose, reservations of file-name pairs,
// raw-body writes through a synced temporary sibling, and the set of files
// this run wrote (the only ones that may be shared or added to the Pictures
// folder afterwards).
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "imaging/image.hpp"

namespace pixmora::reel_files {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
template <class T>
using Result = imaging::Result<T>;
using imaging::Done;
using imaging::Err;

inline constexpr std::string_view kFolderName = "Pixmora";
inline constexpr std::string_view kPlace = "movies";
inline constexpr std::string_view kChosenDirsFile = "reel-folders.json";
inline constexpr std::size_t kChosenDirsKept = 20;
inline constexpr std::chrono::seconds kReservationLife{3600};
inline constexpr std::size_t kStemChars = 100;
inline constexpr int kLastNumber = 9999;
inline constexpr std::size_t kMaxFilmBytes = 209715200;   // 200 MiB
inline constexpr std::size_t kMaxCoverBytes = 20971520;   // 20 MiB
inline constexpr std::size_t kMinCoverBytes = 5;
inline constexpr std::size_t kMaxPhotosPaths = 4;
inline constexpr std::size_t kMaxSharePaths = 2;

// A file this module put in place, known by its identity so that a file
// someone else puts under the same name is never taken for it (the change
// time tells a new file apart from one that got a freed inode number).
struct Claimed {
  fs::path path;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec ctime{};
};

struct Reservation {
  Claimed film;
  Claimed cover;
  Clock::time_point created;
  bool film_written = false;
};

struct PreparedReelFiles {
  std::string token;
  fs::path dir;
  fs::path mp4_path;
  fs::path cover_path;
};

enum class Part { Mp4, Cover };

// One managed object of the application; its three parts each have their own
// lock and no two are ever held at once.
class ReelFiles {
 public:
  ReelFiles() = default;
  // Where the chosen-folder list is kept; by default "reel-folders.json" in the data folder.
  explicit ReelFiles(std::optional<fs::path> chosen_dirs_file);
  // Empty placeholders of reservations still open are taken away.
  ~ReelFiles();
  ReelFiles(const ReelFiles&) = delete;
  ReelFiles& operator=(const ReelFiles&) = delete;

  // The remembered folders, newest first (loaded on first use).
  std::vector<fs::path> chosen_dirs();
  // Moves `folder` to the front of the list and stores the list.
  void add_chosen(const fs::path& folder);

  // Picks the folder and claims a free pair of names in it; `now` for tests.
  Result<PreparedReelFiles> prepare(const std::optional<std::string>& dir, std::string_view title,
                                    Clock::time_point now = Clock::now());
  // Writes one part of a reservation; the written path.
  Result<fs::path> write(std::string_view token, Part part, std::span<const std::uint8_t> bytes);
  // Ends a reservation; what it left on disk that is still its own and holds
  // no finished export goes with it. An unknown token is no error.
  void release(std::string_view token);

  // The paths, when every one was written in this run and is still a regular file.
  std::optional<std::vector<fs::path>> written_files(const std::vector<std::string>& paths);

  std::size_t live_reservations();

 private:
  std::vector<fs::path>& loaded_dirs();  // under folders_mutex_
  bool is_chosen(const fs::path& dir);

  std::optional<fs::path> chosen_file_;
  bool chosen_file_set_ = false;

  std::mutex reservations_mutex_;
  std::map<std::string, Reservation, std::less<>> reservations_;
  std::mutex written_mutex_;
  std::set<fs::path> written_;
  std::mutex folders_mutex_;
  std::optional<std::vector<fs::path>> folders_;
};

// The Videos folder joined with "Pixmora"; "reelErr.folder" when there is none.
Result<fs::path> default_dir();
// An existing folder where a file can be created.
bool writable_dir(const fs::path& folder);
// "reel-folders.json" in the data folder, when the data folder can be named.
std::optional<fs::path> chosen_dirs_file();
// The list stored in `file`; a missing, unreadable or invalid file is empty.
std::vector<fs::path> read_chosen_dirs(const fs::path& file);

// The file-name stem a title gives ("Reel" when nothing is left of it).
std::string stem_for(std::string_view title);
// "cover" in English, "omslag" in Swedish.
std::string_view cover_word();
// The pair for `n` (0: the plain names).
std::pair<std::string, std::string> names_for(std::string_view stem, std::uint64_t n, std::string_view cover);

// A part's bytes as they must begin and the limits they must keep.
Result<Done> validate(Part part, std::span<const std::uint8_t> bytes);
// A whole file through a synced temporary sibling and a rename (the program's own files).
Result<Done> write_atomically(const fs::path& target, std::span<const std::uint8_t> bytes);

// For tests: the next write of a part fails at this step, as a full disk or a
// lost folder would make it fail.
enum class WriteStep { Create, Write, Sync, Rename };
void fail_next_write_at(std::optional<WriteStep> step);

app::Outcome cmd_reel_default_dir(const app::Call& call);
app::Outcome cmd_reel_choose_dir(const app::Call& call);
app::Outcome cmd_reel_prepare_files(const app::Call& call);
app::Outcome cmd_reel_write_file(const app::Call& call);
app::Outcome cmd_reel_release_files(const app::Call& call);
app::Outcome cmd_reel_share(const app::Call& call);
app::Outcome cmd_reel_photos_import(const app::Call& call);

}  // namespace pixmora::reel_files
