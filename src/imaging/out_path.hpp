#pragma once
// Output naming for exports: "<stem><suffix>.<ext>", then "<stem><suffix> 2.<ext>",
// " 3" and so on. A name is taken by creating the file exclusively, so two
// writers in one folder never end up with the same file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pixmora::imaging {

namespace fs = std::filesystem;

struct ClaimedPath {
  fs::path path;
  int fd = -1;  // open for writing on the new, empty file; the caller closes it
};

// Claims the first free name with open(O_CREAT|O_EXCL), moving on while names
// are taken. Empty when no file can be created in the folder; `error` then
// holds the errno of the failing create.
std::optional<ClaimedPath> claim_out_path(const fs::path& folder, std::string_view stem, std::string_view suffix,
                                          std::string_view extension, int* error = nullptr);

// The first free name, claimed as an empty file for the caller to fill. When
// the folder takes no new file it still answers the first name not in use,
// so the writer meets the failure and reports it in its own words.
fs::path out_path(const fs::path& folder, std::string_view stem, std::string_view suffix,
                  std::string_view extension);

// A path as the page is given it: bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const fs::path& path);

}  // namespace pixmora::imaging
