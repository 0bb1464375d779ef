/*
 * Pulls a few facts out of a design by walking reader events, without building a tree.
 * scan_document notes chosen members of the document and its pages as Fields, and scan_canvas does
 * the same for the JSON text that a page's canvas string holds. Each helper is entered with the
 * event that starts its value and returns once that value is read to its end, so the caller's next
 * event is its own next key, element or end. A false from a helper means the reader failed, and
 * the whole scan is given up. Field.raw points into the scanned text, which must outlive the
 * outline.
 */
#include "library/templates/document_scan.hpp"

#include <array>

namespace pixmora::templates {

using Event = JsonReader::Event;

namespace {

// Records the value that follows in `r` as `field`; containers are read past.
bool take(JsonReader& r, Event e, Field& field) {
  // `e` must be the event next() has just returned, since the reader's accessors describe its
  // latest token. Clearing first leaves the field Absent when `e` starts no value.
  field = Field{};
  switch (e) {
    case Event::String:
      field.type = Field::Type::String;
      field.raw = r.raw();
      field.escaped = r.escaped();
      return true;
    case Event::Number:
      // Only non-negative whole numbers keep their value: 800 becomes Unsigned, while -1, 1.5 and
      // 1e3 become Other.
      if (r.number() == JsonReader::Number::Unsigned) {
        field.type = Field::Type::Unsigned;
        field.number = r.unsigned_value();
      } else {
        field.type = Field::Type::Other;
      }
      return true;
    case Event::BeginObject:
    case Event::BeginArray: field.type = Field::Type::Other; return r.skip();
    case Event::True:
    case Event::False:
    case Event::Null: field.type = Field::Type::Other; return true;
    default: return false;
  }
}

// Reads past the value that starts with `e`.
bool pass(JsonReader& r, Event e) {
  Field ignored;
  return take(r, e, ignored);
}

bool scan_doc_object(JsonReader& r, PageOutline& page) {
  for (;;) {
    Event e = r.next();
    if (e == Event::EndObject) return true;
    if (e != Event::Key) return false;
    // The key is matched before next() is called again, because a string value replaces the text
    // that text_is compares.
    Field* target = r.text_is("w") ? &page.width : r.text_is("h") ? &page.height : nullptr;
    e = r.next();
    if (!(target ? take(r, e, *target) : pass(r, e))) return false;
  }
}

bool scan_page(JsonReader& r, PageOutline& page) {
  page.object = true;
  for (;;) {
    Event e = r.next();
    if (e == Event::EndObject) return true;
    if (e != Event::Key) return false;
    Field* target = r.text_is("id")          ? &page.id
                    : r.text_is("canvas")    ? &page.canvas
                    : r.text_is("thumbnail") ? &page.thumbnail
                                             : nullptr;
    bool doc = !target && r.text_is("doc");
    e = r.next();
    if (doc) {
      // Sizes come only from an object: "doc":{"w":800,"h":600} sets both, "doc":3 leaves both
      // Absent and the scan goes on.
      page.width = page.height = Field{};
      if (e == Event::BeginObject) {
        if (!scan_doc_object(r, page)) return false;
      } else if (!pass(r, e)) {
        return false;
      }
      continue;
    }
    if (!(target ? take(r, e, *target) : pass(r, e))) return false;
  }
}

bool scan_pages(JsonReader& r, DocumentOutline& out) {
  for (;;) {
    Event e = r.next();
    if (e == Event::EndArray) return true;
    // Every element gets an entry, even one that is no object (its `object` stays false), so
    // indexes in page_list match the positions in the array.
    PageOutline& page = out.page_list.emplace_back();
    if (e == Event::BeginObject) {
      if (!scan_page(r, page)) return false;
    } else if (!pass(r, e)) {
      return false;
    }
  }
}

}  // namespace

std::string Field::text() const {
  if (!escaped) return std::string(raw);
  std::string out;
  unescape_append(out, raw);
  return out;
}

std::string Field::text_prefix(std::size_t n) const {
  return escaped ? unescape_prefix(raw, n) : std::string(raw.substr(0, n));
}

std::optional<DocumentOutline> scan_document(std::string_view text, JsonReader::Failure* why) {
  JsonReader r(text);
  DocumentOutline out;
  auto refused = [&]() -> std::optional<DocumentOutline> {
    if (why) *why = r.failure();
    return std::nullopt;
  };
  Event e = r.next();
  // A root that is not an object is still accepted if it is valid JSON: [1] gives an outline with
  // everything Absent, not a refusal.
  if (e == Event::BeginObject) {
    for (;;) {
      e = r.next();
      if (e == Event::EndObject) break;
      if (e != Event::Key) return refused();
      Field* target = r.text_is("v")              ? &out.v
                      : r.text_is("title")        ? &out.title
                      : r.text_is("activePageId") ? &out.active_page_id
                                                  : nullptr;
      bool pages = !target && r.text_is("pages");
      e = r.next();
      if (pages) {
        out.page_list.clear();
        // "pages":null gives Other with an empty list, which callers can tell from a missing
        // member (Absent) and from [] (Array).
        out.pages = e == Event::BeginArray ? DocumentOutline::Pages::Array : DocumentOutline::Pages::Other;
        if (!(e == Event::BeginArray ? scan_pages(r, out) : pass(r, e))) return refused();
        continue;
      }
      if (!(target ? take(r, e, *target) : pass(r, e))) return refused();
    }
  } else if (!pass(r, e)) {
    return refused();
  }
  // Text after the root value is noticed only by this extra call, so returning without it would
  // accept trailing data.
  if (r.next() != Event::End) return refused();
  return out;
}

bool embedded_image(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {
      "data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,", "data:image/avif;base64,"};
  for (auto prefix : kPrefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

std::optional<CanvasFacts> scan_canvas(std::string_view text) {
  // Walked with an explicit stack: an object is "reachable" when image slots
  // are counted in it (the canvas itself and, through "objects" arrays, every
  // object and group member below it); an array's flag says whether its
  // elements are.
  struct Frame {
    bool object;
    bool reachable;
  };
  enum class Key : std::uint8_t { Src, Slot, Objects, Other };
  JsonReader r(text);
  CanvasFacts facts;
  std::vector<Frame> frames;
  Key key = Key::Other;
  for (;;) {
    Event e = r.next();
    switch (e) {
      case Event::Error: return std::nullopt;
      case Event::End: return facts;
      case Event::Key:
        key = r.text_is("src")            ? Key::Src
              : r.text_is("pxmImageSlot") ? Key::Slot
              : r.text_is("objects")      ? Key::Objects
                                          : Key::Other;
        continue;
      case Event::EndObject:
      case Event::EndArray: frames.pop_back(); continue;
      default: break;
    }
    // `key` keeps its last value inside arrays, so it counts only when the innermost container is
    // an object. In "src":["x"] the array itself clears resources_embedded; the "x" is not tested
    // as a source.
    bool member = !frames.empty() && frames.back().object;
    Key k = member ? key : Key::Other;
    bool parent_reachable = !frames.empty() && frames.back().reachable;
    // 24 bytes are enough to decide, as the longest prefix has 23, and a large image need not be
    // unescaped whole.
    if (k == Key::Src && (e != Event::String || !embedded_image(r.text_prefix(24))))
      facts.resources_embedded = false;
    if (e == Event::BeginObject) {
      // An object is reachable as the root or as an element of a reachable array, not as a plain
      // member. {"objects":[{"pxmImageSlot":2}],"mask":{"pxmImageSlot":5}} therefore yields slot 2
      // only.
      frames.push_back({true, frames.empty() || (!member && parent_reachable)});
    } else if (e == Event::BeginArray) {
      bool elements = member && parent_reachable && k == Key::Objects;
      if (elements && frames.size() == 1) facts.objects_array = true;
      frames.push_back({false, elements});
    } else if (k == Key::Slot && parent_reachable && e == Event::Number &&
               r.number() == JsonReader::Number::Unsigned) {
      facts.slots.push_back(r.unsigned_value());
    }
  }
}

std::optional<CanvasFacts> scan_page_canvas(const Field& canvas, std::string& buffer) {
  // Text without escapes is scanned in place, with no copy. A field that is not a string has empty
  // raw text, which is not JSON, so the result is nothing.
  if (!canvas.escaped) return scan_canvas(canvas.raw);
  buffer.clear();
  unescape_append(buffer, canvas.raw);
  return scan_canvas(buffer);
}

}  // namespace pixmora::templates
