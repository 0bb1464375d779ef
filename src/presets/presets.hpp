#pragma once
// The export preset every exporter takes and the outcome record it answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::presets {

enum class Fit { Width, Height, Cover, Contain };
enum class OutFormat { Jpeg, Png, Webp };

struct ExportPreset {
  std::string id;
  std::string name;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  Fit fit = Fit::Width;
  OutFormat format = OutFormat::Jpeg;
  std::uint8_t quality = 0;
  std::string suffix;
};

struct ExportResult {
  std::string presetId;
  std::string presetName;
  std::string srcPath;
  std::string outPath;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  bool ok = false;
  std::optional<std::string> error;
};

// "jpg", "png", "webp".
std::string_view extension(OutFormat format);

// A preset from its JSON form, or the reason it cannot be read.
std::variant<ExportPreset, std::string> parse_preset(const nlohmann::json& value);
// Every entry of a list; the first unreadable entry names the reason.
std::variant<std::vector<ExportPreset>, std::string> parse_presets(const nlohmann::json& list);

nlohmann::json to_json(const ExportResult& result);
nlohmann::json to_json(const std::vector<ExportResult>& results);

}  // namespace pixmora::presets
