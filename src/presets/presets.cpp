/*
 * Reads export presets from JSON with hand-written checks, and writes export results back as JSON.
 * A parser answers a variant holding either the finished value or a sentence saying why the input
 * was refused, so bad input is reported without an exception from these checks. Lists are parsed
 * entry by entry through the single-preset parser and converted back the same way.
 */
#include "presets/presets.hpp"

namespace pixmora::presets {

using nlohmann::json;

std::string_view extension(OutFormat format) {
  switch (format) {
    case OutFormat::Jpeg: return "jpg";
    case OutFormat::Png: return "png";
    case OutFormat::Webp: return "webp";
  }
  // Reached only by a value outside the three enumerators, which then falls back to JPEG's
  // extension.
  return "jpg";
}

namespace {

// A word as a string, or as an object whose only key is the word with null.
std::optional<std::string> word_of(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return v.begin().key();
  return std::nullopt;
}

// Returns the error text, so nullopt means success. A missing or null key also succeeds and leaves
// `out` unset.
std::optional<std::string> read_u32(const json& obj, const char* key, std::optional<std::uint32_t>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) return std::string("invalid type for `") + key + "`, expected u32";
  // The library keeps signed and unsigned integers apart, so each is compared in its own type:
  // 4294967296 fails the first test and -1 the second, while 4294967295 passes.
  if (it->is_number_unsigned() ? it->get<std::uint64_t>() > 0xFFFFFFFFull : it->get<std::int64_t>() < 0 ||
                                                                                 it->get<std::int64_t>() > 0xFFFFFFFFll)
    return std::string("invalid value for `") + key + "`, expected u32";
  out = static_cast<std::uint32_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::variant<ExportPreset, std::string> parse_preset(const json& v) {
  if (!v.is_object()) return std::string("invalid type: expected a preset map");
  ExportPreset p;
  // This must run before the lookups below: operator[] on a const json object requires that the
  // key exists.
  for (const char* key : {"id", "name", "fit", "format", "quality"})
    if (!v.contains(key)) return std::string("missing field `") + key + "`";
  if (!v["id"].is_string()) return std::string("invalid type for `id`, expected a string");
  if (!v["name"].is_string()) return std::string("invalid type for `name`, expected a string");
  p.id = v["id"].get<std::string>();
  p.name = v["name"].get<std::string>();
  if (auto e = read_u32(v, "width", p.width)) return *e;
  if (auto e = read_u32(v, "height", p.height)) return *e;

  auto fit = word_of(v["fit"]);
  if (!fit) return std::string("invalid type for `fit`, expected a variant name");
  if (*fit == "width") p.fit = Fit::Width;
  else if (*fit == "height") p.fit = Fit::Height;
  else if (*fit == "cover") p.fit = Fit::Cover;
  else if (*fit == "contain") p.fit = Fit::Contain;
  else return "unknown variant `" + *fit + "`, expected one of `width`, `height`, `cover`, `contain`";

  auto format = word_of(v["format"]);
  if (!format) return std::string("invalid type for `format`, expected a variant name");
  // The accepted word is "jpeg", although extension() answers "jpg" for it.
  if (*format == "jpeg") p.format = OutFormat::Jpeg;
  else if (*format == "png") p.format = OutFormat::Png;
  else if (*format == "webp") p.format = OutFormat::Webp;
  else return "unknown variant `" + *format + "`, expected one of `jpeg`, `png`, `webp`";

  const json& q = v["quality"];
  if (!q.is_number_integer()) return std::string("invalid type for `quality`, expected u8");
  // 0 to 255 pass. The check comes before the cast below, which would turn 256 into 0.
  if (q.is_number_unsigned() ? q.get<std::uint64_t>() > 255 : q.get<std::int64_t>() < 0 || q.get<std::int64_t>() > 255)
    return std::string("invalid value for `quality`, expected u8");
  p.quality = static_cast<std::uint8_t>(q.get<std::int64_t>());

  // Optional, but unlike width and height an explicit null is refused here.
  if (auto it = v.find("suffix"); it != v.end()) {
    if (!it->is_string()) return std::string("invalid type for `suffix`, expected a string");
    p.suffix = it->get<std::string>();
  }
  return p;
}

// One bad entry fails the whole list, and the presets already parsed are dropped.
std::variant<std::vector<ExportPreset>, std::string> parse_presets(const json& list) {
  if (!list.is_array()) return std::string("invalid type: expected a sequence");
  std::vector<ExportPreset> out;
  out.reserve(list.size());
  for (const auto& entry : list) {
    auto p = parse_preset(entry);
    if (auto* why = std::get_if<std::string>(&p)) return *why;
    out.push_back(std::move(std::get<ExportPreset>(p)));
  }
  return out;
}

json to_json(const ExportResult& r) {
  return json{{"presetId", r.presetId}, {"presetName", r.presetName}, {"srcPath", r.srcPath},
              {"outPath", r.outPath},   {"width", r.width},           {"height", r.height},
              {"bytesIn", r.bytesIn},   {"bytesOut", r.bytesOut},     {"ok", r.ok},
              {"error", r.error ? json(*r.error) : json(nullptr)}};
}

json to_json(const std::vector<ExportResult>& results) {
  // Starting from an array makes an empty result list come out as [] and not as null.
  json out = json::array();
  for (const auto& r : results) out.push_back(to_json(r));
  return out;
}

}  // namespace pixmora::presets
