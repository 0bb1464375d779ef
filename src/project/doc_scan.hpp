#pragma once
// The few members of a design that the project and draft lists show, read
// from its JSON text in one streaming pass. Memory stays at a few kilobytes
// whatever the text holds (a small archive can inflate to hundreds of MiB of
// nested brackets), while the text is still checked as a whole the way a
// full parse checks it: a text that would not parse is not listed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pixmora::project {

// Fills up to n bytes of `buf`: the count, 0 at the end, -1 on failure.
using ChunkSource = std::function<long long(char* buf, std::size_t n)>;

// A page's (or the document's) "doc" size members, when the "doc" is an
// object and the member a non-negative integer.
struct DocSize {
  std::optional<std::uint64_t> w, h;
};

struct DocumentFields {
  bool is_object = false;
  // Top-level members, when they are strings (the last of repeated keys wins).
  std::optional<std::string> id, title, kind, active_page_id, project_path;
  std::optional<std::uint64_t> saved_at;  // when a non-negative integer
  bool pages_is_array = false;
  std::uint64_t page_count = 0;
  DocSize first_page;
  // The first page whose "id" equals the scan's `active_id`, when asked for.
  bool active_found = false;
  DocSize active_page;
  DocSize root_doc;  // the document's own "doc" (older documents)
  bool reel_is_object = false;
};

// Deeper nesting than any design has counts as unreadable.
inline constexpr std::size_t kMaxScanDepth = 2048;
// Longest string member kept (a title, an id).
inline constexpr std::size_t kMaxScanString = std::size_t(4) << 20;

// The fields of one JSON text of at most `limit` bytes; nothing when the
// text is not one JSON value, is longer or deeper, or the source fails.
std::optional<DocumentFields> scan_document(const ChunkSource& source, std::size_t limit,
                                            const std::optional<std::string>& active_id = std::nullopt);

}  // namespace pixmora::project
