#pragma once
// The native half of PDF import: a file the person (or an agent) named is
// checked and read whole for the web view's PDF reader, which does the rest.
#include <cstdint>
#include <filesystem>

#include "app/dispatcher.hpp"
#include "app/result.hpp"

namespace pixmora::pdf_import {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kMaxPdfBytes = 157286400;  // 150 MiB
// "%PDF-" must lie wholly within the first this many bytes.
inline constexpr std::size_t kMarkerWindow = 1024;

// The bytes of the PDF at `path`, or "pdfErr.missing", "pdfErr.tooLarge",
// "pdfErr.read" or "pdfErr.notPdf". `limit` is lowered only by tests.
app::Result<app::Bytes> check_pdf(const fs::path& path, std::uint64_t limit = kMaxPdfBytes);

// Whether the marker lies within the window of `bytes`.
bool has_pdf_marker(const app::Bytes& bytes);

app::Outcome cmd_pdf_import_read(const app::Call& call);

}  // namespace pixmora::pdf_import
