/*
 * Turns a request path into the unpacked bytes and content type of a compiled-in web file.
 * serve_asset drives the work: it percent-decodes the path, tries a short list of keys in
 * AssetTable, decompresses the hit and labels it by its key, or by its first bytes when the
 * extension is unknown. The table holds views and pointers into the caller's entry array, so that
 * array must outlive the table and the pointers find returns.
 */
#include "context/asset_table.hpp"

#include <brotli/decode.h>

#include <array>

namespace pixmora::context {

AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {
  index_.reserve(entries.size());
  // emplace leaves an existing key alone, so with duplicate keys the first entry wins.
  for (const auto& e : entries_) index_.emplace(e.key, &e);
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : it->second;
}

std::optional<std::vector<std::uint8_t>> unpack(const AssetEntry& entry) {
  std::vector<std::uint8_t> out(entry.unpacked_size);
  std::size_t size = out.size();
  // size goes in as the buffer's capacity and comes back as the number of bytes produced. The
  // decoder fails on a stream too long for the buffer, and the second test catches one that ends
  // short.
  if (BrotliDecoderDecompress(entry.stored_size, entry.data, &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.unpacked_size)
    return std::nullopt;
  return out;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) { out += static_cast<char>(c); ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    // len stays 0 for a stray continuation byte or a lead of 0xF8 and above; the length test keeps
    // the loop below from reading past the end.
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      static constexpr std::array<std::uint32_t, 5> min_for_len{0, 0, 0x80, 0x800, 0x10000};
      // For example, C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, and is refused.
      if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // E2 82 41 gives one U+FFFD and then "A": the lead is replaced, 82 is skipped while len
      // falls from 3 to 2, and 41 ends the skip.
      out += "\xEF\xBF\xBD";
      ++i;
      // Skip the continuation bytes of the broken sequence as one unit.
      while (i < n && (p[i] & 0xC0) == 0x80 && len > 1) { ++i; --len; }
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the sign, so "%4" at the end stays literal, as does
    // "%zz".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    raw += s[i];
  }
  // Validated after all escapes are decoded, since one character may span several: %C3%A5 becomes
  // the two bytes of "å".
  return to_valid_utf8(raw);
}

static bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes) {
  struct Type { std::string_view ext, type; };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},          {".png", "image/png"},
      {".jpg", "image/jpeg"},                 {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},                {".svg", "image/svg+xml"},
      {".gif", "image/gif"},                  {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},                   {".otf", "font/otf"},
      {".woff", "font/woff"},                 {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},  {".wasm", "application/wasm"},
      {".mp4", "video/mp4"},                  {".mp3", "audio/mpeg"},
  };
  for (const auto& t : kTypes)
    if (ends_with(key, t.ext)) return std::string(t.type);
  // No known extension: tell HTML and PNG apart by their content.
  auto starts = [&](std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) == magic;
  };
  if (starts("\x89PNG")) return "image/png";
  if (starts("<!doctype html") || starts("<!DOCTYPE html") || starts("<html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view path = request_path;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string_view rel = decoded;
  if (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  if (rel.empty()) rel = "index.html";

  const std::string base = "/" + std::string(rel);
  const AssetEntry* entry = nullptr;
  // "/docs/" tries /docs, /docs.html, /docs/index.html and then /index.html, so an unknown path
  // still gets the page document.
  for (const std::string& key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if ((entry = table.find(key))) break;
  }
  if (!entry) return std::nullopt;
  auto bytes = unpack(*entry);
  if (!bytes) return std::nullopt;
  ServedAsset out{std::string(entry->key), std::move(*bytes), {}};
  // Typed by the key that was found, so a fallback to /index.html is labelled as HTML whatever
  // extension the request had.
  out.content_type = content_type_for(out.key, out.bytes);
  return out;
}

}  // namespace pixmora::context
