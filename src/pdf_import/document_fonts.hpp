#pragma once
// Fonts kept from imported PDFs: the rebuilt fonts, named by the SHA-256 of
// their bytes, and one index of which family, weight and style each serves.
// Private to this device; the web view registers them at every start.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/result.hpp"

namespace pixmora::pdf_import {

namespace fs = std::filesystem;

inline constexpr std::string_view kFontFolder = "document-fonts";
inline constexpr std::string_view kIndexName = "index.json";
inline constexpr std::string_view kPartialSuffix = ".partial";
inline constexpr std::size_t kMaxFontEntries = 2000;
inline constexpr std::size_t kMinFontBytes = 12;
inline constexpr std::size_t kMaxFontBytes = 8388608;
// Far above 2000 entries; a larger index is not ours.
inline constexpr std::size_t kMaxIndexBytes = 8u << 20;

struct FontEntry {
  std::string family;
  std::uint16_t weight = 400;
  std::string style;
  std::string file;
  bool operator==(const FontEntry&) const = default;
};

struct DocumentFont {
  std::string family, weight, style, src;
};

// The family rule of fonts the web view registers, shared with template packs.
bool valid_family(std::string_view family);
// TrueType or OpenType outlines: 00 01 00 00, "OTTO" or "true".
bool accepted_font(std::string_view bytes);

enum class IndexRead { Entries, Missing, Invalid, Failed };
// The entries of `folder`'s index; `entries` is empty unless Entries.
IndexRead read_index(const fs::path& folder, std::vector<FontEntry>& entries);
// Pretty-printed, two spaces, fields in their fixed order.
std::string index_text(const std::vector<FontEntry>& entries);

// The fonts of the store in index order; entries whose file is missing or
// damaged are left out silently.
std::vector<DocumentFont> document_fonts_in(const fs::path& data_dir);
// Keeps one font (its decoded bytes): "pdfErr.font" for bad input,
// "pdfErr.fontStorage" when it cannot be stored. A failure leaves the
// previous index in place.
app::Status document_font_save_in(const fs::path& data_dir, std::string_view family, std::uint32_t weight,
                                  std::string_view style, std::string_view bytes);

app::Outcome document_fonts(const app::Call& call);
app::Outcome document_font_save(const app::Call& call);

}  // namespace pixmora::pdf_import
