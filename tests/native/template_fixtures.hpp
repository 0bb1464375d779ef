#pragma once
// Builders for the template tests: designs with tiny embedded PNGs, packs
// written into a folder, and fonts taken from the application's own web build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/asset_table.hpp"

namespace pixmora::test {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A 1 × 1 PNG.
inline const std::string kTinyPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

inline json image_object(std::optional<json> slot = std::nullopt) {
  json o = {{"type", "image"}, {"left", 10}, {"top", 10}, {"src", kTinyPng}};
  if (slot) o["pxmImageSlot"] = *slot;
  return o;
}

inline json canvas_of(json objects) {
  return {{"version", "7.4.0"}, {"objects", std::move(objects)}, {"background", "#ffffff"}};
}

inline json page_of(std::string id, json canvas, unsigned w = 1080, unsigned h = 1350) {
  return {{"id", std::move(id)},
          {"name", "Sida"},
          {"doc", {{"w", w}, {"h", h}}},
          {"canvas", canvas.dump()},
          {"thumbnail", kTinyPng}};
}

// A design that passes every pack check: `pages` pages, each with an image.
inline json design(std::string title = "Kampanj", int pages = 1) {
  json list = json::array();
  for (int i = 0; i < pages; ++i) list.push_back(page_of("p" + std::to_string(i), canvas_of({image_object()})));
  return {{"v", 2}, {"id", "d"}, {"title", std::move(title)}, {"kind", "social"}, {"pages", list}, {"activePageId", "p0"}};
}

inline void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A carried font of the web build whose key ends in `ending` (".ttf", ".woff2").
inline std::string app_font(std::string_view ending) {
  for (const auto& e : context::embedded_asset_entries()) {
    if (!e.key.ends_with(ending)) continue;
    auto bytes = context::unpack(e);
    if (bytes) return std::string(bytes->begin(), bytes->end());
  }
  ADD_FAILURE() << "no " << ending << " font in the web build";
  return {};
}

// A pack folder with its manifest; files are written as they are added.
class Pack {
 public:
  explicit Pack(fs::path dir, std::string id = "brand_pack", std::string name = "Varumärke")
      : dir_(std::move(dir)),
        manifest_({{"format", "pixmora-template-pack"}, {"version", 1}, {"id", std::move(id)}, {"name", std::move(name)},
                   {"templates", json::array()}}) {
    fs::create_directories(dir_);
  }

  Pack& add_template(const std::string& id, const std::string& text, std::string file = {}) {
    if (file.empty()) file = id + ".json";
    manifest_["templates"].push_back({{"id", id}, {"file", file}});
    put(dir_ / file, text);
    return *this;
  }
  Pack& add_template(const std::string& id, const json& doc = design()) { return add_template(id, doc.dump()); }

  Pack& add_font(const std::string& file, const std::string& bytes, std::string family = "Brand Sans",
                 std::string weight = "400", std::string style = "normal") {
    if (!manifest_.contains("fonts")) manifest_["fonts"] = json::array();
    manifest_["fonts"].push_back({{"file", file}, {"family", family}, {"weight", weight}, {"style", style}});
    put(dir_ / file, bytes);
    return *this;
  }

  Pack& add_licence(const std::string& file, const std::string& text = "SIL Open Font License 1.1\n") {
    if (!manifest_.contains("licenses")) manifest_["licenses"] = json::array();
    manifest_["licenses"].push_back(file);
    put(dir_ / file, text);
    return *this;
  }

  json& manifest() { return manifest_; }
  const fs::path& dir() const { return dir_; }
  // Writes manifest.json and answers the folder.
  const fs::path& write() const {
    put(dir_ / "manifest.json", manifest_.dump());
    return dir_;
  }

 private:
  fs::path dir_;
  json manifest_;
};

}  // namespace pixmora::test
