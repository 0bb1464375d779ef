#pragma once
// What the template store reads of a design without building it in memory:
// the few fields of the document and its pages that summaries and the pack
// checks look at, and the facts of each page canvas. Strings stay views into
// the scanned text, so a template of 128 MiB costs little more than its bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "library/templates/json_reader.hpp"

namespace pixmora::templates {

// One member as the scan found it.
struct Field {
  enum class Type : std::uint8_t { Absent, String, Unsigned, Other } type = Type::Absent;
  std::string_view raw;  // a string's text, still escaped
  bool escaped = false;
  std::uint64_t number = 0;  // a non-negative integer

  bool is_string() const { return type == Type::String; }
  bool is_unsigned() const { return type == Type::Unsigned; }
  std::string text() const;  // a string's unescaped text
  std::string text_prefix(std::size_t n) const;
};

struct PageOutline {
  bool object = false;
  Field id, width, height;  // width and height: "doc"."w" and "doc"."h"
  Field canvas, thumbnail;
};

struct DocumentOutline {
  Field v, title, active_page_id;
  enum class Pages : std::uint8_t { Absent, Array, Other } pages = Pages::Absent;
  std::vector<PageOutline> page_list;
};

// The outline of a whole document, or nothing when the text is not JSON.
std::optional<DocumentOutline> scan_document(std::string_view text, JsonReader::Failure* why = nullptr);

// The image prefixes a pack may carry, exactly as written.
bool embedded_image(std::string_view text);

struct CanvasFacts {
  bool objects_array = false;  // the canvas is an object with an "objects" array
  bool resources_embedded = true;  // every "src" anywhere is an embedded image
  std::vector<std::uint64_t> slots;  // image slot numbers, in the order met
};

// The facts of one page canvas (the unescaped canvas text), or nothing when it is not JSON.
std::optional<CanvasFacts> scan_canvas(std::string_view text);

// Unescapes one page's canvas into `buffer` and scans it.
std::optional<CanvasFacts> scan_page_canvas(const Field& canvas, std::string& buffer);

}  // namespace pixmora::templates
