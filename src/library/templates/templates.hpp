#pragma once
// User templates: one compact JSON design per file in the folder "templates"
// of the data folder, listed together with the templates of installed packs.
// The store's documents are read by scanning, never built in memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/result.hpp"
#include "library/templates/document_scan.hpp"

namespace pixmora::templates {

namespace fs = std::filesystem;
using json = nlohmann::json;
using app::Error;
using app::Result;
using app::Status;

inline constexpr std::string_view kErrInvalid = "templateErr.invalid";
inline constexpr std::string_view kErrMissing = "templateErr.missing";
inline constexpr std::string_view kErrStorage = "templateErr.storage";

inline constexpr std::string_view kDefaultName = "Min mall";
inline constexpr std::uint32_t kDefaultSide = 1080;
inline constexpr std::size_t kMaxNameChars = 120;
inline constexpr std::string_view kPackPrefix = "pack:";

// One listed template (UserTemplateSummary).
struct Summary {
  std::string id;
  std::string name;
  std::uint32_t width = kDefaultSide;
  std::uint32_t height = kDefaultSide;
  std::uint64_t page_count = 1;
  std::uint64_t image_slots = 0;
  std::optional<std::string> thumbnail;
  std::uint64_t updated_at = 0;
  std::optional<std::string> pack_name;
};

json to_json(const Summary& s);
json to_json(const std::vector<Summary>& list);

// The folder "templates" of the data folder (not created), or "templateErr.storage".
Result<fs::path> templates_dir();
// At least one character, each of A-Z, a-z, 0-9, "-" and "_"; no upper limit.
bool safe_id(std::string_view id);

// Unicode scalar values of valid UTF-8 text.
std::size_t char_count(std::string_view s);
// Milliseconds since 1970 of the system clock; nothing when it reads earlier.
std::optional<std::uint64_t> now_millis();

// How many distinct image slots the pages' canvases carry; pages whose
// canvas is not JSON are passed over. `buffer` is scratch space.
std::size_t count_image_slots(const DocumentOutline& doc, std::string& buffer);
Summary summary_of(std::string id, const DocumentOutline& doc, std::size_t image_slots, std::uint64_t updated_at);
// The summary of a document's text, or nothing when it is not JSON.
std::optional<Summary> summarize(std::string id, std::string_view document, std::uint64_t updated_at);

// The user templates in `dir`, in directory order; unreadable files are left out.
// Nothing when the folder cannot be opened.
std::optional<std::vector<Summary>> list_user_templates(const fs::path& dir);
Result<std::string> read_user_template(const fs::path& dir, std::string_view id);
// `dir` is looked at only once the name and the document passed their checks.
Result<Summary> save_user_template(const Result<fs::path>& dir, std::string_view name, std::string_view document);
Status delete_user_template(const fs::path& dir, std::string_view id);

// Calls fn(i) for every item, several at once on a few threads while the
// sizes of those in flight stay within `budget` bytes (one item always runs).
inline constexpr std::uint64_t kParallelReadBudget = 256ull << 20;
void for_each_within(const std::vector<std::uint64_t>& sizes, std::uint64_t budget,
                     const std::function<void(std::size_t)>& fn);

// Newest first; equal times keep their order.
void sort_newest_first(std::vector<Summary>& list);

}  // namespace pixmora::templates
