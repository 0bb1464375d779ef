#pragma once
// Images of opened designs that stay in their archive while the design is
// open: the page loads each by URL when a page draws it, and a save takes its
// bytes from here instead of the page sending them back. Each opened design
// keeps the descriptor of the very file it was read from, so a save that
// replaces that file, a move or a deletion changes nothing for it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "project/file_io.hpp"

namespace pixmora::project {

// The path the page loads a held image from, below its own origin:
// "/.held/<design>/<name>"; a POST to "/.held/<design>" lets the design go.
inline constexpr std::string_view kHeldPath = "/.held/";
// Smaller images come with the open's answer: the page keeps those inline.
inline constexpr std::uint64_t kHeldMinBytes = 64 * 1024;
// Past this many open designs the images come with the answer again, so a
// page that never lets designs go cannot run the process out of descriptors.
inline constexpr std::size_t kMaxHeldDesigns = 64;

class HeldDesigns {
 public:
  // A stored (not deflated) archive entry: its bytes lie at `offset`.
  struct Entry {
    std::string name;  // "<sha256 hex>.<ext>", as the document names it
    std::string type;  // the MIME type its data URL has
    std::uint64_t offset = 0, size = 0;
    std::uint32_t crc = 0;
  };

  bool has_room() const;
  // Keeps `entries` of the archive open through `file`; answers the design's name.
  std::string hold(io::File file, std::vector<Entry> entries);
  bool release(std::string_view design);

  enum class Got { Ok, Damaged, Unknown };
  struct Image {
    Got got = Got::Unknown;
    std::string type;
    std::string bytes;  // read again at every ask, checked against the stored checksum
  };
  Image read(std::string_view design, std::string_view name) const;

  std::size_t size() const;

 private:
  struct Design {
    std::shared_ptr<const io::File> file;
    std::unordered_map<std::string, Entry> entries;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Design>> designs_;
};

// The process's one table.
HeldDesigns& held_designs();

// What the page's request for `path` (below kHeldPath) is answered with.
struct HeldAnswer {
  int status = 404;  // 200, 204, 404 or 405
  std::string type;
  std::string bytes;
};
// `query` "eighths=N" (N 1..8) asks for a held JPEG decoded at N/8 of its size,
// each side rounded up (the decoder's own DCT scaling), encoded again as JPEG:
// a page card shows a large photo at a fraction of its pixels. Any other query,
// or that one for another type, is not found.
HeldAnswer answer_held_request(std::string_view path, std::string_view method, std::string_view query = {});

// A save's reference to a held image, "<design>/<name>", split; nothing when malformed.
std::optional<std::pair<std::string_view, std::string_view>> held_reference(std::string_view text);

}  // namespace pixmora::project
