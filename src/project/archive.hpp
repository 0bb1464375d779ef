#pragma once
// The file form of a design: a ZIP with the document text as "document.json",
// or "document.linked.json" once its large images were moved out into
// "assets/<sha256>.<ext>" entries. Same text in, same bytes out.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/file_io.hpp"
#include "project/result.hpp"

namespace pixmora::project_assets {

struct Asset {
  std::string name;  // "<sha256 hex>.<ext>"
  std::string bytes;
};

struct ExtractedDocument {
  std::string text;           // with "pxm-asset:<name>" where the data URLs stood
  std::vector<Asset> assets;  // distinct names, in order of first occurrence
};

ExtractedDocument extract(std::string_view text);
// The extension a data URL subtype is stored under ("jpeg" -> "jpg"); lower-case input.
std::optional<std::string_view> extension_for_subtype(std::string_view subtype);
// The MIME type an asset is embedded again with; exact, case-sensitive.
std::optional<std::string_view> mime_for_extension(std::string_view ext);

}  // namespace pixmora::project_assets

namespace pixmora::project {

namespace fs = std::filesystem;

inline constexpr std::string_view kDocumentEntry = "document.json";
inline constexpr std::string_view kLinkedDocumentEntry = "document.linked.json";

struct ExtraEntry {
  std::string name;
  std::string bytes;
};

Status write_archive(std::string_view json, const fs::path& target, const std::vector<ExtraEntry>& extras = {});

// What a crafted file can make the reader produce.
struct ReadLimits {
  std::size_t document = std::size_t(256) << 20;  // the decompressed document entry
  std::size_t text = std::size_t(512) << 20;      // the answered text, images embedded
};

// The document text; "err.fileMissing" when the file cannot be read at all,
// "projErr.read" for anything else. Without `embed`, asset references stay.
Result<std::string> read_project(const fs::path& path, bool embed, const ReadLimits& limits = {});

// An open ZIP archive, read from memory or through a descriptor.
class Archive {
 public:
  static std::unique_ptr<Archive> from_memory(std::string_view bytes);
  static std::unique_ptr<Archive> from_file(io::File file);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  enum class Entry { Ok, Absent, TooLarge };
  // A checksum left for the caller to compare (to check many entries side by side).
  struct PendingCheck {
    bool pending = false;
    unsigned long crc = 0;
  };
  // The entry's content in `out` (which may point into the archive's own memory).
  Entry read(std::string_view name, std::size_t limit, std::string_view& out, PendingCheck* check = nullptr);
  // Looks names up in a table from now on (many lookups in one archive).
  void index_entries();

  struct Source;

 private:
  Archive() = default;
  std::unique_ptr<Source> source_;
  void* unz_ = nullptr;
  std::vector<std::unique_ptr<std::string>> owned_;
};

// The entry's bytes; nothing when absent or not readable completely.
std::optional<std::string> read_entry(Archive& archive, std::string_view name);

}  // namespace pixmora::project
