#pragma once
// The media library's native half: "media-library.json" (the web UI's list,
// stored as sent) and the managed media folder "media", into which imported
// files are copied and Kestro items downloaded. No managed file that holds
// anything is ever replaced: every new file is written under a private partial
// name (or none) and then claims its final name atomically.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/result.hpp"
#include "project/file_io.hpp"

namespace pixmora::media_library {

namespace fs = std::filesystem;
using app::Result;
using app::Status;

inline constexpr std::string_view kFileName = "media-library.json";
inline constexpr std::string_view kFolderName = "media";
inline constexpr std::string_view kErrInvalid = "mediaErr.invalid";
inline constexpr std::string_view kErrStorage = "mediaErr.storage";
inline constexpr std::string_view kErrUnsupported = "mediaErr.unsupported";
inline constexpr std::string_view kErrTooLarge = "mediaErr.tooLarge";
inline constexpr std::string_view kErrFileMissing = "err.fileMissing";

inline constexpr std::size_t kMaxListItems = 1500;
inline constexpr std::size_t kMaxImportPaths = 200;
inline constexpr std::uint64_t kMaxImportBytes = 2147483648ull;  // 2 GiB; exactly 2 GiB passes
// Where numbering gives up: a folder this full is not something to go on with.
inline constexpr std::uint64_t kMaxNameNumber = 1'000'000;

// One import at a time. Names are claimed atomically, so a writer that does not
// take it (a download) never replaces a file either.
extern std::mutex STORE_LOCK;

// The managed media folder in the data folder (not created), or "mediaErr.storage".
Result<fs::path> managed_media_dir();

// An array of at most 1500 items, each with string "id", "name" and "path".
bool valid_list(std::string_view json);
Result<std::optional<std::string>> read_in(const fs::path& data_dir);
Status write_in(const fs::path& data_dir, std::string_view json);

// Image, video and sound extensions the library takes (compared lower-cased).
bool supported_extension(std::string_view lowered);

// "Photo" and "JPG" of "/x/Photo.JPG": the stem trimmed of white space
// ("media" when nothing is left or it is not UTF-8), the extension as spelt.
struct ManagedName {
  std::string stem;
  std::string extension;
};
std::optional<ManagedName> managed_name_for(const fs::path& source);

enum class NameRule {
  Numbered,        // the first free of stem.ext, stem-2.ext, stem-3.ext, ...
  ExactOrExisting,  // stem.ext, or the file already there under that name
  ExactOrNonEmpty   // stem.ext, or a non-empty file there; an empty one is replaced
};

// A new file being written under a name of its own ("<name>.<pid>-<n>.partial").
struct PartialFile {
  fs::path path;
  ManagedName name;
  project::io::File file;
  bool synced = false;   // its data is on disk already (the whole folder was synced)
  bool unnamed = false;  // not in the folder yet: `path` is the name it gets when claimed
};

enum class Partial {
  Named,   // visible under its partial name while it is written
  Unnamed  // no name until it is claimed, so a killed writer leaves nothing (where the file system can)
};

// Creates the partial file in `dir` and fills it; a failure removes it.
Result<PartialFile> write_partial(const fs::path& dir, const ManagedName& name,
                                  const std::function<Status(project::io::File&)>& fill,
                                  Partial kind = Partial::Named);
// Syncs and closes the partial file and gives it its final name by `rule`,
// never replacing a file; any failure removes it. The answer is the final path.
// Without `sync_folder` the caller syncs the folder once after several claims.
Result<fs::path> claim_partial(PartialFile& partial, const fs::path& dir, NameRule rule, bool sync_folder = true);
void discard_partial(PartialFile& partial);

// write_partial and claim_partial in one: how a download stores its file.
Result<fs::path> store_new_file(const fs::path& dir, const ManagedName& name, NameRule rule,
                                const std::function<Status(project::io::File&)>& fill,
                                Partial kind = Partial::Named);

// Copies each path into `dir` (which exists; `dir_canonical` is its canonical
// path), in order; the first failure ends the call. Holds STORE_LOCK.
Result<std::vector<std::string>> import_into(const fs::path& dir, const fs::path& dir_canonical,
                                             const std::vector<std::string>& paths);

app::Outcome cmd_media_library_read(const app::Call& call);
app::Outcome cmd_media_library_write(const app::Call& call);
app::Outcome cmd_media_library_import(const app::Call& call);

}  // namespace pixmora::media_library
