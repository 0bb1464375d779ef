/*
 * Turns image files and posted bytes into bounded images for display, and keeps previews,
 * thumbnails and PNG documents in three folders under the cache root. The commands that use the
 * cache resolve its root first, then run the work through the runtime's blocking call and turn an
 * error key into a failed outcome. Preview and thumbnail files are named by the cache key of their
 * source, so a later request can reuse them. A new document is saved first and then previewed like
 * an imported file.
 */
#include "imaging/previews.hpp"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cmath>
#include <system_error>

#include "app/cache_root.hpp"
#include "app/inline_commands.hpp"
#include "imaging/cache_key.hpp"
#include "imaging/decode.hpp"
#include "imaging/file_write.hpp"
#include "imaging/out_path.hpp"
#include "imaging/resize.hpp"
#include "language/language.hpp"

namespace pixmora::imaging {

namespace fs = std::filesystem;
using nlohmann::json;

json to_json(const ImportedImage& i) {
  return json{{"originalPath", i.originalPath}, {"previewPath", i.previewPath},   {"width", i.width},
              {"height", i.height},             {"previewWidth", i.previewWidth}, {"previewHeight", i.previewHeight},
              {"sizeBytes", i.sizeBytes},       {"hasAlpha", i.hasAlpha},         {"cacheDoc", i.cacheDoc}};
}

// Both sides take the same factor, rounded to the nearest pixel. With side 4096, 6000 x 4000
// becomes 4096 x 2731. The floor of 1 keeps very thin images valid: 10000 x 1 at side 256 would
// otherwise round to a height of 0.
Result<Image> bounded(const Image& image, std::uint32_t side) {
  const std::uint32_t longer = std::max(image.width, image.height);
  if (longer <= side) return image;
  const double s = double(side) / longer;
  auto scaled = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * s))); };
  return resize_to(image, scaled(image.width), scaled(image.height));
}

namespace {

bool make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The result of create_directories is not used, because it is also false when the folder already
  // exists; the error code and the final check decide.
  return !ec && fs::is_directory(folder, ec);
}

std::uint64_t file_size_or_zero(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// A cached JPEG that is complete at both ends; anything else is made again.
bool looks_like_whole_jpeg(const fs::path& p) {
  // O_NONBLOCK keeps the open from hanging on a FIFO under this name; S_ISREG below then rejects
  // it.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Four bytes is the least at which the two-byte head and tail do not overlap, and it keeps the
  // tail offset from going negative.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4;
  std::uint8_t head[2] = {}, tail[2] = {};
  ok = ok && ::pread(fd, head, 2, 0) == 2 && ::pread(fd, tail, 2, st.st_size - 2) == 2;
  ::close(fd);
  return ok && head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
}

// The caller passes the alpha flag of the full-size image, so the format matches the extension
// already chosen, even if scaling has rounded the transparency away. JPEG has no alpha, hence the
// flattening onto white. A JPEG failure is reported as a cache error, while a PNG failure keeps
// its own key.
Result<EncodedBytes> encode_preview(const Image& image, bool alpha) {
  if (alpha) return encode_png(image);
  auto jpeg = encode_jpeg_baseline(flatten_white(image), kPreviewQuality);
  return jpeg.ok() ? std::move(jpeg) : Result<EncodedBytes>(Err{"err.cache"});
}

// Reads a cached preview back; its size, or nothing when it is damaged.
std::optional<std::pair<std::uint32_t, std::uint32_t>> cached_size(const fs::path& p) {
  auto bytes = read_file(p, kMaxSourceBytes);
  if (!bytes) return std::nullopt;
  auto image = decode_builtin_only(*bytes);
  if (!image) return std::nullopt;
  return std::pair{image->width, image->height};
}

}  // namespace

// The source is decoded even when the preview is already cached, because its dimensions and alpha
// are part of the answer and alpha picks the file extension. The cached file is decoded too, which
// both checks it and gives the preview size.
Result<ImportedImage> make_preview(const fs::path& cache, const fs::path& source) {
  ImportedImage out;
  out.sizeBytes = file_size_or_zero(source);
  const fs::path folder = cache / "previews";
  if (!make_folder(folder)) return Err{"err.cache"};
  auto decoded = decode(source);
  if (!decoded) return decoded.err();
  const Image& image = *decoded;
  out.hasAlpha = image.has_alpha();
  out.width = image.width;
  out.height = image.height;
  const fs::path preview = folder / (cache_key(source) + (out.hasAlpha ? ".png" : ".jpg"));

  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  if (path_exists(preview)) size = cached_size(preview);
  if (!size) {
    // Missing, or cut short or damaged: made again rather than failing for good.
    auto scaled = bounded(image, kPreviewSide);
    if (!scaled) return Err{"err.cache"};
    auto encoded = encode_preview(*scaled, out.hasAlpha);
    if (!encoded) return encoded.err();
    if (!write_replacing(preview, *encoded)) return Err{"err.cache"};
    size = std::pair{scaled->width, scaled->height};
  }
  out.originalPath = path_text(source);
  out.previewPath = path_text(preview);
  out.previewWidth = size->first;
  out.previewHeight = size->second;
  return out;
}

// Unlike make_preview, this answers from the cache before decoding the source, since only the path
// is needed. The price is a lighter check: just the first and last two bytes of the thumbnail are
// looked at.
Result<fs::path> make_thumb_file(const fs::path& cache, const fs::path& source) {
  const fs::path folder = cache / "thumbs";
  if (!make_folder(folder)) return Err{"err.cache"};
  const fs::path thumb = folder / (cache_key(source) + ".jpg");
  if (looks_like_whole_jpeg(thumb)) return thumb;
  auto decoded = decode(source);
  if (!decoded) return decoded.err();
  auto scaled = bounded(*decoded, kThumbSide);
  if (!scaled) return Err{"err.cache"};
  auto encoded = encode_jpeg_baseline(flatten_white(*scaled), kThumbQuality);
  if (!encoded) return Err{"err.cache"};
  if (!write_replacing(thumb, *encoded)) return Err{"err.cache"};
  return thumb;
}

Result<EncodedBytes> web_image_from_bytes(std::span<const std::uint8_t> bytes, std::uint32_t cap) {
  auto decoded = decode_posted(bytes, cap);
  if (!decoded) return decoded.err();
  auto scaled = bounded(*decoded, std::max<std::uint32_t>(cap, 1));
  if (!scaled) return scaled.err();
  // Alpha is tested after scaling, on the very pixels that get encoded.
  if (scaled->has_alpha()) return encode_png(*scaled);
  return encode_jpeg(*scaled, kWebQuality);
}

namespace {

// Letters and digits of any script, by the C.UTF-8 character classes.
bool is_alnum(char32_t c) {
  // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61), while '['
  // (0x5B) becomes 0x7B, just past 'z'.
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  // Created once and kept for the life of the process, so the result does not depend on the locale
  // the process runs in. If it cannot be created, every character outside ASCII counts as a letter
  // or digit.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (!utf8) return true;
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

}  // namespace

std::string clean_doc_name(std::string_view name) {
  std::string_view trimmed = language::trim_white_space(name);
  std::string out;
  for (std::size_t i = 0; i < trimmed.size();) {
    auto [cp, n] = next_char(trimmed, i);
    // U+FFFD is ruled out by name, so it becomes a dash even when is_alnum accepts everything.
    // "a/b.c" turns into "a-b-c", and "***" into "---", so the fallback name below is for blank
    // input only.
    if (cp == ' ' || cp == '-' || cp == '_' || (cp != 0xFFFD && is_alnum(cp))) out.append(trimmed.substr(i, n));
    else out += '-';
    i += n;
  }
  std::string result(language::trim_white_space(out));
  return result.empty() ? "bild" : result;
}

Result<ImportedImage> make_doc_from_png(const fs::path& cache, std::string_view png_base64, std::string_view name) {
  auto bytes = app::decode_base64(strip_png_data_url(png_base64));
  if (!bytes) return Err{"err.decode"};
  const fs::path folder = cache / "docs";
  if (!make_folder(folder)) return Err{"err.cache"};
  auto written = write_new_file(folder, clean_doc_name(name), "", "png", *bytes);
  if (!written) return written.err();
  // The saved file is now the source, so originalPath points into the docs folder and not at
  // anything the caller had.
  auto preview = make_preview(cache, *written);
  if (!preview) return preview;
  preview->cacheDoc = true;
  return preview;
}

// --- commands -------------------------------------------------------------------

namespace {

template <class T>
app::Outcome answer(const Result<T>& r) {
  if (!r) return app::Outcome::err(r.error());
  return app::Outcome::ok(to_json(*r));
}

}  // namespace

app::Outcome cmd_import_image(const app::Call& call) {
  auto cache = app::cache_root(call.app());
  if (auto* e = std::get_if<std::string>(&cache)) return app::Outcome::err(*e);
  fs::path root = std::get<fs::path>(cache), source = call.str("path");
  // The lambda borrows the locals by reference; that holds because the result is back before this
  // function returns.
  auto r = call.app().runtime().blocking([&] { return make_preview(root, source); });
  return answer(r);
}

app::Outcome cmd_make_thumb(const app::Call& call) {
  auto cache = app::cache_root(call.app());
  if (auto* e = std::get_if<std::string>(&cache)) return app::Outcome::err(*e);
  fs::path root = std::get<fs::path>(cache), source = call.str("path");
  auto r = call.app().runtime().blocking([&] { return make_thumb_file(root, source); });
  if (!r) return app::Outcome::err(r.error());
  return app::Outcome::ok(path_text(*r));
}

app::Outcome cmd_image_to_web(const app::Call& call) {
  const app::Bytes* body = call.body();
  if (!body) return app::Outcome::err("err.decode");
  auto r = call.app().runtime().blocking([&] { return web_image_from_bytes(*body, kWebSide); });
  if (!r) return app::Outcome::err(r.error());
  app::Bytes bytes;
  // Trades buffers with the result, so the encoded image is not copied.
  bytes.swap(r.value());
  return app::Outcome::raw(std::move(bytes));
}

app::Outcome cmd_create_doc_from_png(const app::Call& call) {
  auto cache = app::cache_root(call.app());
  if (auto* e = std::get_if<std::string>(&cache)) return app::Outcome::err(*e);
  fs::path root = std::get<fs::path>(cache);
  // get_ref throws if the JSON value is not a string, so both arguments must be strings by this
  // point.
  const std::string& data = call.value("pngBase64").get_ref<const std::string&>();
  const std::string& name = call.value("name").get_ref<const std::string&>();
  auto r = call.app().runtime().blocking([&] { return make_doc_from_png(root, data, name); });
  return answer(r);
}

}  // namespace pixmora::imaging
