/*
 * Stores font files named by their content and hands them back as data URLs, with a JSON index
 * that ties family, weight and style to a file. Saving checks its input, writes the font and only
 * then rewrites the whole index, so a new entry is not recorded before its file is in place.
 * Loading reads the index first and then each file, repeating the size and signature tests made
 * when saving. The index is read from disk on every call, and the two command functions at the end
 * supply the data directory and translate arguments and results.
 */
#include "pdf_import/document_fonts.hpp"

#include <cerrno>

#include "language/language.hpp"
#include "library/json_store.hpp"
#include "library/templates/json_reader.hpp"
#include "library/templates/template_pack.hpp"
#include "platform/paths.hpp"
#include "project/codec.hpp"
#include "project/file_io.hpp"

namespace pixmora::pdf_import {

namespace io = project::io;

bool valid_family(std::string_view family) { return template_pack::valid_family(family); }

bool accepted_font(std::string_view bytes) {
  if (bytes.size() < 4) return false;
  std::string_view sig = bytes.substr(0, 4);
  // The explicit length is needed: without it the view would end at the first NUL and be empty, so
  // no TrueType font with this signature would match.
  return sig == std::string_view("\x00\x01\x00\x00", 4) || sig == "OTTO" || sig == "true";
}

namespace {

bool font_file_name(std::string_view name) {
  return name.size() == 68 && name.ends_with(".otf");
}

// Needs all four fields with the right types; additional fields are ignored. An empty result makes
// read_index reject the whole index.
std::optional<FontEntry> entry_of(const templates::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto family = v.find("family"), weight = v.find("weight"), style = v.find("style"), file = v.find("file");
  if (family == v.end() || weight == v.end() || style == v.end() || file == v.end()) return std::nullopt;
  if (!family->is_string() || !style->is_string() || !file->is_string()) return std::nullopt;
  // The range is tested on the 64-bit value before narrowing; otherwise 65936 would wrap round to
  // 400. Negative numbers and fractions fail the unsigned test.
  if (!weight->is_number_unsigned() || weight->get<std::uint64_t>() > 0xFFFF) return std::nullopt;
  return FontEntry{family->get<std::string>(), static_cast<std::uint16_t>(weight->get<std::uint64_t>()),
                   style->get<std::string>(), file->get<std::string>()};
}

// With an empty directory the joined path would be relative and land in the current working
// directory.
std::optional<fs::path> font_folder(const fs::path& data_dir) {
  if (data_dir.empty()) return std::nullopt;
  return data_dir / kFontFolder;
}

}  // namespace

IndexRead read_index(const fs::path& folder, std::vector<FontEntry>& entries) {
  entries.clear();
  std::string text;
  int err = 0;
  switch (io::read_whole(folder / kIndexName, kMaxIndexBytes, text, &err)) {
    case io::ReadStatus::Ok: break;
    case io::ReadStatus::TooLarge: return IndexRead::Invalid;
    // Only ENOENT means there is no index yet. Any other error may hide an existing one, and
    // document_font_save_in stops on Failed so as not to overwrite it.
    case io::ReadStatus::Missing: return err == ENOENT ? IndexRead::Missing : IndexRead::Failed;
  }
  auto doc = templates::parse_json(text);
  if (!doc || !doc->is_array()) return IndexRead::Invalid;
  // Entries are gathered aside and handed over only when every one has parsed, so the caller never
  // sees part of an index.
  std::vector<FontEntry> out;
  out.reserve(doc->size());
  for (const auto& v : *doc) {
    auto e = entry_of(v);
    if (!e) return IndexRead::Invalid;
    out.push_back(std::move(*e));
  }
  entries = std::move(out);
  return IndexRead::Entries;
}

std::string index_text(const std::vector<FontEntry>& entries) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : entries)
    out.push_back({{"family", e.family}, {"weight", e.weight}, {"style", e.style}, {"file", e.file}});
  // dump throws when a string is not valid UTF-8, so callers must be ready for an exception.
  return out.dump(2);
}

std::vector<DocumentFont> document_fonts_in(const fs::path& data_dir) {
  std::vector<DocumentFont> fonts;
  auto folder = font_folder(data_dir);
  if (!folder) return fonts;
  std::vector<FontEntry> entries;
  if (read_index(*folder, entries) != IndexRead::Entries) return fonts;
  std::string bytes;
  for (const auto& e : entries) {
    if (!valid_family(e.family) || !font_file_name(e.file)) continue;
    if (io::read_whole(*folder / e.file, kMaxFontBytes, bytes) != io::ReadStatus::Ok) continue;
    // A file may have changed since it was saved, so its contents are tested again before being
    // encoded.
    if (bytes.size() < kMinFontBytes || !accepted_font(bytes)) continue;
    std::string src = "data:font/otf;base64,";
    project::base64_append(src, bytes);
    fonts.push_back({e.family, std::to_string(e.weight), e.style, std::move(src)});
  }
  return fonts;
}

app::Status document_font_save_in(const fs::path& data_dir, std::string_view family, std::uint32_t weight,
                                  std::string_view style, std::string_view bytes) {
  auto folder = font_folder(data_dir);
  if (!folder) return app::Error("pdfErr.fontStorage");
  // The upper bound of 1000 also makes the later narrowing of the weight to 16 bits lossless.
  if (!valid_family(family) || weight < 1 || weight > 1000 || (style != "normal" && style != "italic"))
    return app::Error("pdfErr.font");
  if (bytes.size() < kMinFontBytes || bytes.size() > kMaxFontBytes || !accepted_font(bytes))
    return app::Error("pdfErr.font");
  if (!io::make_dirs(*folder)) return app::Error("pdfErr.fontStorage");

  // The same bytes give the same name, so several entries can share one file.
  std::string name = project::sha256_hex(bytes) + ".otf";
  fs::path font = *folder / name;
  // Named by their content: a file of that name already holds these bytes.
  if (!io::stat_path(font) && !library::write_store(font, bytes, kPartialSuffix))
    return app::Error("pdfErr.fontStorage");

  std::vector<FontEntry> entries;
  // An index that exists but cannot be read is not replaced by a shorter one.
  if (read_index(*folder, entries) == IndexRead::Failed) return app::Error("pdfErr.fontStorage");
  // The family is trimmed before comparing, so " Lato " and "Lato" count as the same family.
  FontEntry entry{std::string(language::trim_white_space(family)), static_cast<std::uint16_t>(weight),
                  std::string(style), name};
  // When an entry matches in all four fields, the index is already right and is not rewritten.
  for (const auto& e : entries)
    if (e == entry) return app::done();
  // Keeps at most one entry for this family, weight and style. Only the index entry goes; its font
  // file stays, and another entry may still name it.
  std::erase_if(entries, [&](const FontEntry& e) {
    return e.family == entry.family && e.weight == entry.weight && e.style == entry.style;
  });
  // Tested after the removal, so a full index still accepts a replacement: 2000 entries drop to
  // 1999 and return to 2000. A new combination is refused at 2000.
  if (entries.size() >= kMaxFontEntries) return app::Error("pdfErr.fontStorage");
  entries.push_back(std::move(entry));
  std::string text;
  try {
    text = index_text(entries);
  } catch (...) {
    return app::Error("err.internal");
  }
  // The last step: if it fails, the font file may already be on disk, but no entry has been added
  // for it.
  if (!library::write_store(*folder / kIndexName, text, kPartialSuffix)) return app::Error("pdfErr.fontStorage");
  return app::done();
}

app::Outcome document_fonts(const app::Call&) {
  auto data = platform::app_data_dir();
  if (!data) return app::Outcome::err("pdfErr.fontStorage");
  app::json out = app::json::array();
  for (auto& f : document_fonts_in(*data))
    out.push_back({{"family", f.family}, {"weight", f.weight}, {"style", f.style}, {"src", std::move(f.src)}});
  return app::Outcome::ok(std::move(out));
}

app::Outcome document_font_save(const app::Call& call) {
  // Borrows the encoded text without copying it; get_ref throws if the value is not a JSON string.
  auto bytes = project::base64_decode(call.value("dataBase64").get_ref<const std::string&>());
  if (!bytes) return app::Outcome::err("pdfErr.font");
  auto data = platform::app_data_dir();
  if (!data) return app::Outcome::err("pdfErr.fontStorage");
  auto saved = document_font_save_in(*data, call.str("family"), static_cast<std::uint32_t>(call.integer("weight")),
                                     call.str("style"), *bytes);
  if (!saved) return app::Outcome::err(saved.error());
  return app::Outcome::ok();
}

}  // namespace pixmora::pdf_import
