#pragma once
// The file form of a design: a ZIP with the document text as "document.json",
// or "document.linked.json" once its large images were moved out into
// "assets/<sha256>.<ext>" entries. Same text in, same bytes out.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <cstdint>
#include <string_view>
#include <vector>

#include "project/doc_scan.hpp"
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
// The extension a data URL of this subtype with a base64 run of `run`
// characters is moved out under; nothing when it stays inline.
std::optional<std::string_view> moved_extension(std::string_view subtype, std::size_t run);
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

// What one road may carry, shared by its writer and its reader: whatever
// the writer accepts the reader opens again, and a design the reader would
// refuse is refused with "projErr.tooLarge" before anything is replaced.
struct ArchiveLimits {
  std::size_t text;      // the document text with its images embedded: what the page sends and gets back
  std::size_t document;  // the stored document entry, images moved out
  std::size_t file;      // the archive file
};

// The page hands a design's text over as one JSON string, and the web
// engine quotes a JSON string only while six characters for each of its
// characters fit 2^31 - 1 (357,913,941 characters; bench/project_ipc.mjs
// measures 341 MiB of pictures saving and opening whole, 342 MiB failing).
// The limit stays just below, so whatever is saved can be handed back.
inline constexpr std::size_t kMaxDesignText = std::size_t(341) << 20;
inline constexpr std::size_t kMaxDocumentEntry = std::size_t(256) << 20;
// Designs saved to files and to the project store, opened and listed.
inline constexpr ArchiveLimits kProjectLimits{kMaxDesignText, kMaxDocumentEntry, kMaxDesignText};
// The carousel's working document.
inline constexpr ArchiveLimits kWorkDocLimits{kMaxDesignText, kMaxDocumentEntry, kMaxDesignText};
// Recovery drafts: whatever a save could not put where it belongs.
inline constexpr ArchiveLimits kDraftLimits{kMaxDesignText, kMaxDocumentEntry, kMaxDesignText};

Status write_archive(std::string_view json, const fs::path& target, const std::vector<ExtraEntry>& extras = {},
                     const ArchiveLimits& limits = kProjectLimits);

// A design whose images come as bytes beside its text, so that neither side
// turns them into base64 and back: the text in pieces, and between piece i
// and piece i + 1 the image `order[i]`, standing there as its data URL would.
struct DesignPieces {
  struct Image {
    std::string type;  // "image/<subtype>", lower-case
    std::string_view bytes;
    // When set, the image stands in the text as this reference instead: an
    // opened image found damaged, kept as the text with it inline keeps it.
    std::string reference;
  };
  std::vector<std::string_view> text;  // one more than `order`
  std::vector<std::size_t> order;
  std::vector<Image> images;
  // The text's length with every image inline: what the page's road may carry.
  std::size_t embedded_length() const;
};

// The same file write_archive writes for the text with each image inline.
Status write_archive(const DesignPieces& design, const fs::path& target, const ArchiveLimits& limits = kProjectLimits);

// The document text; "err.fileMissing" when the file cannot be read at all,
// "projErr.read" for anything else. Without `embed`, asset references stay.
Result<std::string> read_project(const fs::path& path, bool embed, const ArchiveLimits& limits = kProjectLimits);

// The same design in parts, for a page that takes its images as bytes: a
// decimal length n and a line feed, n bytes of header
// {"text": bytes, "assets": [{"name", "type", "size"}…]}, the document text
// with its references kept, then each listed asset's bytes in that order.
// Listed are the assets the text names that are present and intact (what
// `embed` would put back inline); the same designs are refused as there.
Result<std::vector<std::uint8_t>> read_project_parts(const fs::path& path, const ArchiveLimits& limits = kProjectLimits);

// The same parts, but stored images of kHeldMinBytes or more stay in the
// archive, kept open in held_designs(): the header names the design
// ("held") and such an asset has "held": true and no bytes in the answer.
// Their checksums are checked each time they are read from there.
Result<std::vector<std::uint8_t>> read_project_held(const fs::path& path, const ArchiveLimits& limits = kProjectLimits);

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

  // Where a stored (not deflated) entry's bytes lie in the archive file.
  struct Span {
    std::uint64_t offset = 0, size = 0;
    std::uint32_t crc = 0;
  };
  // Ok with `span` set for a stored entry, Ok without it for a deflated one.
  Entry locate_stored(std::string_view name, std::size_t limit, std::optional<Span>& span);

  // An entry read in pieces, one entry at a time: read_some answers the next
  // bytes, 0 at the end, -1 on damage or beyond `limit`; close_entry is false
  // when the checksum does not match.
  Entry open_entry(std::string_view name, std::size_t limit);
  long long read_some(char* out, std::size_t n);
  bool close_entry();

  struct Source;

 private:
  Archive() = default;
  Entry locate(std::string_view name, std::size_t limit, void* info);
  std::unique_ptr<Source> source_;
  std::size_t open_left_ = 0;
  void* unz_ = nullptr;
  std::vector<std::unique_ptr<std::string>> owned_;
};

// The entry's bytes; nothing when absent or not readable completely.
std::optional<std::string> read_entry(Archive& archive, std::string_view name);

// The listed fields of an archive's document entry, streamed; nothing when
// it is absent, damaged, longer than `limit` or not JSON.
std::optional<DocumentFields> scan_document_entry(Archive& archive, std::size_t limit,
                                                 const std::optional<std::string>& active_id = std::nullopt);
// The same for the design at `path`: an archive, or a plain JSON file.
std::optional<DocumentFields> scan_design_file(const fs::path& path, std::size_t limit,
                                               const std::optional<std::string>& active_id = std::nullopt);

}  // namespace pixmora::project
