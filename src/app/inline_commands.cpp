/*
 * Decodes base64 from a command's arguments and writes it to disk as a PNG or a document, next to
 * one-line forwards into other subsystems. Both savers read string arguments, check the data, make
 * the folder, write the file and answer with its path or an error key. The data is checked before
 * any folder is made, so input that does not decode leaves the disk untouched.
 */
#include "app/inline_commands.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "diagnostics/diagnostics.hpp"
#include "imaging/file_write.hpp"
#include "imaging/out_path.hpp"
#include "language/language.hpp"
#include "pdf_import/document_fonts.hpp"
#include "project/commands.hpp"
#include "quit_guard/quit_guard.hpp"

namespace pixmora::app {

namespace fs = std::filesystem;

// Every four characters add six bits each to a 24-bit group, which yields up to three bytes.
// Padding is counted once from the end, so a "=" anywhere else is looked up as a digit and fails.
// "TWE=" has one pad: 19, 22 and 4 make the group 0x4D6100, hence the bytes 0x4D and 0x61. Empty
// text gives empty bytes, not a failure.
std::optional<Bytes> decode_base64(std::string_view text) {
  // Built at compile time, with -1 for characters outside the alphabet. It is indexed through
  // unsigned char so that bytes above 127 cannot become negative indexes.
  static constexpr auto kValues = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = i;
    return v;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::size_t digits = last ? 4 - pad : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int v = 0;
      if (k < digits) {
        v = kValues[static_cast<unsigned char>(text[i + k])];
        if (v < 0) return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    // Canonical form: the bits the padding leaves over must be zero.
    if (last && pad == 1 && (group & 0xFF) != 0) return std::nullopt;
    // Two digits carry 12 bits for one byte, so four must be zero: "TR==" makes 0x4D1000 and is
    // refused, "TQ==" makes 0x4D0000 and passes.
    if (last && pad == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (digits > 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (digits > 3) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

namespace {

constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool has_nul(std::string_view s) { return s.find('\0') != s.npos; }

}  // namespace

Outcome cmd_save_png(const Call& call) {
  std::string_view data = call.value("pngBase64").get_ref<const std::string&>();
  if (data.starts_with(kPngDataUrl)) data.remove_prefix(kPngDataUrl.size());
  auto bytes = decode_base64(data);
  // Anything but a PNG would land in a ".png" file the person cannot open.
  if (!bytes || bytes->size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes->begin()))
    return Outcome::err("err.decode");

  std::string stem(language::trim_white_space(call.value("baseName").get_ref<const std::string&>()));
  // A name of nothing but white space ends up here too, because it was trimmed first.
  if (stem.empty()) stem = "bild";
  const std::string& out_dir = call.value("outDir").get_ref<const std::string&>();
  // A NUL would cut the path short in the system call and create a different folder from the one
  // named.
  if (has_nul(out_dir)) return Outcome::err("err.outDir");
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  // A folder that already exists is no error to create_directories; the second test confirms that
  // a folder is really there before a file goes into it.
  if (ec || !fs::is_directory(out_dir, ec)) return Outcome::err("err.outDir");
  if (has_nul(stem)) return Outcome::err("err.write");

  auto written = imaging::write_new_file(out_dir, stem, "", "png", *bytes);
  if (!written.ok()) return Outcome::err(written.error());
  // The answer is the path the writer reports, not one put together here from the folder and the
  // stem.
  return Outcome::ok(imaging::path_text(*written));
}

// The extension is looked for after the last slash, so a dot in a folder name does not count:
// "/a.pdf/b" is refused. Only a copy of it is lower-cased, so "Plan.PPTX" passes and keeps its
// spelling on disk.
Outcome cmd_save_document_export(const Call& call) {
  const std::string& path = call.value("path").get_ref<const std::string&>();
  std::string_view name = path;
  if (auto slash = name.rfind('/'); slash != name.npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  if (dot == name.npos) return Outcome::err("err.extension");
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext != "pdf" && ext != "pptx") return Outcome::err("err.extension");

  auto bytes = decode_base64(call.value("dataBase64").get_ref<const std::string&>());
  if (!bytes) return Outcome::err("err.decode");
  if (has_nul(path)) return Outcome::err("err.write");

  fs::path target(path);
  fs::path parent = target.parent_path();
  // A bare file name has an empty parent, which is no folder and would fail the check, so the step
  // is left out.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec || !fs::is_directory(parent, ec)) return Outcome::err("err.outDir");
  }

  // The person's existing file is replaced only by a complete, synced copy.
  if (!imaging::write_replacing(target, *bytes, true)) return Outcome::err("err.write");
  return Outcome::ok(imaging::path_text(target));
}

Outcome cmd_quit_cancel(const Call&) {
  quit_guard::cancel();
  return Outcome::ok();
}

// The owners of these are not built yet; each line becomes a call of the
// owner's operation with the application handle and the bound arguments.
Outcome cmd_document_fonts(const Call& call) { return pdf_import::document_fonts(call); }
Outcome cmd_document_font_save(const Call& call) { return pdf_import::document_font_save(call); }
Outcome cmd_get_project_sync_state(const Call& call) { return project::cmd_get_project_sync_state(call); }
Outcome cmd_save_project_sync_state(const Call& call) { return project::cmd_save_project_sync_state(call); }
Outcome cmd_diagnostics_answer_crash(const Call& call) { return diagnostics::cmd_diagnostics_answer_crash(call); }

}  // namespace pixmora::app
