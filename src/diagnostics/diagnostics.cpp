#include "diagnostics/diagnostics.hpp"

#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/paths.hpp"

namespace pixmora::diagnostics {

namespace fs = std::filesystem;

static std::once_flag g_dir_once;
static std::optional<fs::path> g_dir;

void start(app::App&) {
  std::call_once(g_dir_once, [] {
    auto data = platform::app_data_dir();
    if (!data) return;
    std::error_code ec;
    fs::create_directories(*data / "diagnostics", ec);
    if (!ec) g_dir = *data / "diagnostics";
  });
}

std::optional<fs::path> dir() { return g_dir; }

Consent settings(const fs::path& d) {
  std::ifstream in(d / "settings.json");
  auto j = nlohmann::json::parse(in, nullptr, false);
  Consent c;
  if (!j.is_object()) return c;
  if (auto it = j.find("enabled"); it != j.end() && it->is_boolean()) c.enabled = it->get<bool>();
  if (auto it = j.find("asked"); it != j.end() && it->is_boolean()) c.asked = it->get<bool>();
  return c;
}

void settle_crashes(const fs::path& d, bool sending, bool) {
  // Without a report queue yet, records are kept for sending; declined ones go.
  if (sending) return;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(d / "crash", ec))
    if (e.path().extension() == ".json") fs::remove(e.path(), ec);
}

}  // namespace pixmora::diagnostics
