#include "pdf_import/reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "project/file_io.hpp"

namespace pixmora::pdf_import {

namespace io = project::io;

bool has_pdf_marker(const app::Bytes& bytes) {
  constexpr std::string_view kMarker = "%PDF-";
  std::size_t window = std::min(bytes.size(), kMarkerWindow);
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), window);
  return head.find(kMarker) != std::string_view::npos;
}

app::Result<app::Bytes> check_pdf(const fs::path& path, std::uint64_t limit) {
  // A NUL would cut the path short below the file-system calls.
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return app::Error("pdfErr.missing");
  // Links are followed once, here; the file they lead to is then opened
  // without following anything, so a link swapped in meanwhile is refused
  // instead of read, and a FIFO neither blocks the open nor passes fstat.
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return app::Error("pdfErr.missing");
  int err = 0;
  auto file = io::open_untrusted(canonical, &err);
  if (!file) return app::Error(err == ENOENT || err == ELOOP || err == ENOTDIR || err == ENXIO ? "pdfErr.missing" : "pdfErr.read");
  auto st = io::stat_open(*file);
  if (!st) return app::Error("pdfErr.read");
  if (!S_ISREG(st->st_mode)) return app::Error("pdfErr.missing");
  auto size = static_cast<std::uint64_t>(st->st_size);
  if (size > limit) return app::Error("pdfErr.tooLarge");

  // At most limit + 1 bytes, so a file that grows after fstat cannot pass.
  const std::uint64_t most = limit + 1;
  app::Bytes bytes(static_cast<std::size_t>(std::min(size + 1, most)));
  std::uint64_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have == most) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(have * 2, 65536), most)));
    }
    long long n = file->pread_some(bytes.data() + have, bytes.size() - have, have);
    if (n < 0) return app::Error("pdfErr.read");
    if (n == 0) break;
    have += static_cast<std::uint64_t>(n);
  }
  if (have > limit) return app::Error("pdfErr.tooLarge");
  bytes.resize(static_cast<std::size_t>(have));
  if (!has_pdf_marker(bytes)) return app::Error("pdfErr.notPdf");
  return bytes;
}

app::Outcome cmd_pdf_import_read(const app::Call& call) {
  fs::path path = call.str("path");
  // The relative path is refused before any work is queued.
  if (!path.is_absolute()) return app::Outcome::err("pdfErr.missing");
  auto read = call.app().runtime().blocking([&] { return check_pdf(path); });
  if (!read) return app::Outcome::err(read.error());
  return app::Outcome::raw(std::move(*read));
}

}  // namespace pixmora::pdf_import
