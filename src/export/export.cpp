/*
 * Turns base64 PNG data into files for two commands. One decodes the page once and runs it through
 * a list of presets, the other checks the PNG signature and writes the bytes unchanged to a given
 * path. The command functions unpack arguments and wrap results, while the functions beneath them
 * do the work and report failures as error keys.
 */
#include "export/export.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "app/inline_commands.hpp"
#include "imaging/cache_key.hpp"
#include "imaging/decode.hpp"
#include "imaging/file_write.hpp"
#include "imaging/out_path.hpp"
#include "imaging/run_preset.hpp"
#include "language/language.hpp"
#include "platform/paths.hpp"

namespace pixmora::export_ {

namespace fs = std::filesystem;
using imaging::Err;

imaging::Result<std::vector<presets::ExportResult>> export_canvas(std::string_view png_base64,
                                                                  std::string_view base_name, const fs::path& out_dir,
                                                                  const std::vector<presets::ExportPreset>& list) {
  auto bytes = app::decode_base64(imaging::strip_png_data_url(png_base64));
  if (!bytes) return Err{"err.decode"};
  // A page as the editor rendered it: any size the decoders' allowance holds, without the size guard.
  imaging::DecodeOptions decoding;
  decoding.size_guard = false;
  auto image = imaging::decode_builtin_only(*bytes, decoding);
  if (!image) return Err{"err.decode"};
  // A base name that is blank after trimming falls back to the default stem, so the presets get a
  // non-empty one.
  std::string stem(language::trim_white_space(base_name));
  if (stem.empty()) stem = kDefaultStem;
  std::vector<presets::ExportResult> results;
  results.reserve(list.size());
  // The loop has no early exit, so results match the presets by index. The size passed on is that
  // of the decoded PNG bytes, not of the base64 text.
  for (const auto& preset : list)
    results.push_back(imaging::run_preset(*image, preset, "canvas", bytes->size(), out_dir, stem));
  return results;
}

// Extension, data and path text are checked before the folder is prepared, so a call rejected for
// one of these leaves no new folder behind.
imaging::Result<fs::path> save_png_at_path(const fs::path& path, std::string_view png_base64) {
  std::string ext = path.extension().string();
  // Lower-cases ASCII letters only, whatever the locale: 'P' is 80 and becomes 112, 'p', so ".PNG"
  // passes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  if (ext != ".png") return Err{"err.extension"};
  auto bytes = app::decode_base64(imaging::strip_png_data_url(png_base64));
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The length test must come first, because the comparison reads eight bytes from the start of
  // the data.
  if (!bytes || bytes->size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), bytes->begin()))
    return Err{"err.decode"};
  // System calls take the path as a C string and would stop at an embedded NUL, naming a different
  // file.
  if (path.native().find('\0') != std::string::npos) return Err{"err.write"};
  // A bare name such as "page.png" has an empty parent; it counts as outside the private folder
  // and skips folder creation.
  const fs::path parent = path.parent_path();
  // Finished pages wait in the private temporary folder for the finish flow:
  // no other user may plant a folder or a link there to swap them.
  const auto place = parent.empty() ? platform::PrivateFolder::Outside : platform::prepare_private_folder(parent);
  if (place == platform::PrivateFolder::Refused) return Err{"err.outDir"};
  if (place == platform::PrivateFolder::Outside && !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    // With an error code passed in, filesystem failures come back as err.outDir instead of an
    // exception.
    if (ec || !fs::is_directory(parent, ec)) return Err{"err.outDir"};
  }
  // The person's existing file is replaced only by a complete, synced copy.
  if (!imaging::write_replacing(path, *bytes, true)) return Err{"err.write"};
  return path;
}

app::Outcome cmd_export_canvas(const app::Call& call) {
  auto list = presets::parse_presets(call.value("presets"));
  // The parser answers with either the list or the reason it was rejected; returning here on a
  // reason is what lets the std::get below succeed.
  if (auto* why = std::get_if<std::string>(&list))
    return app::Outcome::err(app::invalid_arg_text(call.name(), "presets", *why));
  const std::string& data = call.value("pngBase64").get_ref<const std::string&>();
  const std::string& base = call.value("baseName").get_ref<const std::string&>();
  fs::path out_dir = call.str("outDir");
  const auto& presets = std::get<std::vector<presets::ExportPreset>>(list);
  // The lambda borrows the locals by reference, so they must stay alive until the work is done;
  // its result is taken here, before they go out of scope.
  auto r = call.app().runtime().blocking([&] { return export_canvas(data, base, out_dir, presets); });
  if (!r) return app::Outcome::err(r.error());
  return app::Outcome::ok(presets::to_json(*r));
}

app::Outcome cmd_save_png_at_path(const app::Call& call) {
  auto r = save_png_at_path(call.str("path"), call.value("pngBase64").get_ref<const std::string&>());
  if (!r) return app::Outcome::err(r.error());
  return app::Outcome::ok(imaging::path_text(*r));
}

}  // namespace pixmora::export_
