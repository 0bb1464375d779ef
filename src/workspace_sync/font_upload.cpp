/*
 * Sends one font of an installed template pack to the workspace as a multipart form. The face is
 * checked first, then the pack's manifest leads to a file, which is read only after its place,
 * kind and size have been checked. The leading bytes decide the format, and with it the extension
 * and media type. The request is built by a lambda so that a 401 can be answered once with a
 * renewed token, and font_ref_from reads the final answer into an id and an optional address.
 */
#include "workspace_sync/font_upload.hpp"

#include <sys/stat.h>

#include "diagnostics/text.hpp"
#include "kestro/errors.hpp"
#include "kestro/http.hpp"
#include "kestro/sync/uploads.hpp"
#include "kestro/tokens.hpp"
#include "library/templates/template_pack.hpp"
#include "library/templates/templates.hpp"
#include "project/file_io.hpp"
#include "workspace_sync/brand_kits.hpp"
#include "workspace_sync/common.hpp"
#include "workspace_sync/fonts.hpp"

namespace pixmora::workspace_sync {

using json = nlohmann::json;
using kestro::Error;
using kestro::Result;
namespace io = project::io;

static constexpr std::chrono::seconds kUploadTimeout{120};

// `url` is written as null when absent, so the page finds both members every time.
json to_json(const FontRef& ref) { return {{"id", ref.id}, {"url", ref.url ? json(*ref.url) : json(nullptr)}}; }

Result<FontRef> font_ref_from(std::uint16_t status, std::string_view body) {
  if (status == 404) return Error{kUnsupported};
  if (status < 200 || status >= 300) return Error{kestro::error_code(status, body)};
  json value = json::parse(body, nullptr, false);
  // Also covers a failed parse, since a discarded value is no object.
  if (!value.is_object()) return Error{kestro::err::kServer};
  auto id = value.find("id");
  if (id == value.end()) return Error{kestro::err::kServer};
  auto text = id_field(*id);
  if (!text) return Error{kestro::err::kServer};
  FontRef ref{*text, std::nullopt};
  // The id is required but the address is not: one that is missing, blank or no string leaves
  // `url` empty, and the upload still counts as done.
  if (auto url = value.find("url"); url != value.end() && url->is_string()) {
    std::string cleaned = clean_text(url->get_ref<const std::string&>(), 2000);
    if (!cleaned.empty()) ref.url = std::move(cleaned);
  }
  return ref;
}

// Works by characters, not bytes, so a two-byte letter gives one hyphen: "Open Sans", "700",
// "normal", "ttf" becomes "Open-Sans-700-normal.ttf", and "Zoë" becomes "Zo-".
std::string upload_file_name(std::string_view family, std::string_view weight, std::string_view style,
                             std::string_view extension) {
  std::string out;
  for (std::size_t i = 0; i < family.size();) {
    auto c = static_cast<unsigned char>(family[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    out += alnum ? static_cast<char>(c) : '-';
    // The step is held to what is left, so a sequence cut off at the end cannot carry the index
    // past the family; a byte that is no valid lead counts as one.
    i += std::min(n, family.size() - i);
  }
  out += "-" + std::string(weight) + "-" + std::string(style) + "." + std::string(extension);
  return out;
}

// Names the file by face and lets the manifest supply the path, then checks that path, since the
// manifest is data from a pack. "Missing" stands for a file that cannot be found or read,
// "invalid" for one that is in the wrong place or of the wrong kind.
Result<std::string> read_pack_font(const std::filesystem::path& templates_dir, const std::string& family,
                                   const std::string& weight, const std::string& style) {
  auto path = template_pack::pack_font_file(templates_dir, family, weight, style);
  if (!path) return Error{kFontMissing};
  // The manifest's name must stay a plain name inside its pack folder, also
  // once the folders on the way are resolved.
  std::error_code ec;
  auto packs = std::filesystem::weakly_canonical(templates_dir / "packs", ec);
  // Links in the folders are resolved here, so a pack folder that is a link to elsewhere no longer
  // has `packs` as its parent.
  auto folder = std::filesystem::weakly_canonical(path->parent_path(), ec);
  std::string name = path->filename().string();
  if (ec || name.empty() || name == "." || name == ".." ||
      folder.parent_path() != packs)
    return Error{kFontInvalid};
  for (const auto& part : path->lexically_relative(templates_dir))
    if (part == "..") return Error{kFontInvalid};

  int err = 0;
  // Opens by the resolved folder, the one just compared, and not by the path from the manifest.
  auto file = io::open_untrusted(folder / name, &err);
  if (!file) return Error{err == ELOOP || err == ENXIO ? kFontInvalid : kFontMissing};
  // Kind and size are taken from the open file, so they describe what will be read even if the
  // name is replaced meanwhile.
  auto st = io::stat_open(*file);
  if (!st) return Error{kFontMissing};
  if (!S_ISREG(st->st_mode)) return Error{kFontInvalid};
  // Tested before the buffer is allocated, because the buffer's length comes from this size.
  if (static_cast<std::uint64_t>(st->st_size) > kMaxFontBytes) return Error{kestro::err::kTooLarge};
  // At most the limit + 1 bytes, whatever the size said.
  std::string bytes(static_cast<std::size_t>(st->st_size) + 1, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    auto n = file->pread_some(bytes.data() + have, bytes.size() - have, have);
    if (n < 0) return Error{kFontMissing};
    // A file that ends early is no error; the buffer is cut to the bytes received.
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > kMaxFontBytes) return Error{kestro::err::kTooLarge};
  }
  bytes.resize(have);
  return bytes;
}

Result<FontRef> font_upload(const std::string& family, const std::string& weight, const std::string& style,
                            const std::string& workspace, bool consent) {
  // The cheap refusals come first: without consent nothing is read from disk and no token is asked
  // for.
  if (!consent) return Error{kFontConsent};
  if (!valid_face(family, weight, style)) return Error{kFontInvalid};
  auto templates_dir = templates::templates_dir();
  if (!templates_dir) return Error{templates_dir.error()};
  auto bytes = read_pack_font(*templates_dir, family, weight, style);
  if (!bytes) return Error{bytes.error()};
  // Goes by the font's content, so the file's own extension has no say in the name or media type
  // sent.
  auto format = font_format(*bytes);
  if (!format) return Error{kFontInvalid};
  const std::string file_name = upload_file_name(family, weight, style, format->extension);

  auto token = kestro::access_token();
  if (!token) return Error{token.error()};
  auto client = kestro::client();
  if (!client) return Error{client.error()};
  // Builds a whole request per attempt, because the bearer token differs and the body is moved
  // into the request. `bytes`, `format` and `file_name` are only read, so it can run twice.
  auto build = [&](const kestro::Token& t) {
    // The same boundary must appear in the header and before each part, so it is drawn once per
    // request.
    const std::string boundary = kestro::random_boundary();
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                       kestro::quoted_file_name(file_name) + "\"\r\nContent-Type: " +
                       std::string(format->media_type) + "\r\n\r\n";
    body += *bytes;
    // The closing delimiter is the boundary with two hyphens on both sides; the line break in
    // front of it belongs to the delimiter, not to the style's value.
    body += kestro::text_part(boundary, "role", "font") + kestro::text_part(boundary, "family", family) +
            kestro::text_part(boundary, "weight", weight) + kestro::text_part(boundary, "style", style) + "\r\n--" +
            boundary + "--\r\n";
    kestro::Request request(kestro::Method::Post, endpoint("/fonts"));
    request.bearer(t);
    std::optional<std::string> ws = workspace;
    kestro::with_workspace(request, ws);
    request.body(std::move(body), "multipart/form-data; boundary=" + boundary);
    request.timeout(kUploadTimeout);
    return request;
  };
  auto answer = client->send(build(*token));
  if (!answer) return Error{answer.error()};
  // One renewal and one retry. A second 401 falls through to font_ref_from and is reported as an
  // error, so there is no loop.
  if (answer->status == 401) {
    auto renewed = kestro::rotate_after_401(*token);
    if (!renewed) return Error{renewed.error()};
    answer = client->send(build(*renewed));
    if (!answer) return Error{answer.error()};
  }
  auto [status, text] = read_answer(*answer);
  return font_ref_from(status, text);
}

}  // namespace pixmora::workspace_sync
