/*
 * Keeps one process-wide folder dialog callback behind a mutex and turns a picked string into a
 * local path. Setting swaps the callback and getting copies it out, so the lock covers only that
 * copy and not the time a dialog is open. The path decoder shares no state with either.
 */
#include "app/folder_picker.hpp"

#include <cctype>
#include <mutex>

namespace pixmora::app {

namespace {
std::mutex g_mutex;
FolderPicker g_picker;
}  // namespace

void set_folder_picker(FolderPicker picker) {
  std::lock_guard lock(g_mutex);
  g_picker = std::move(picker);
}

FolderPicker folder_picker() {
  std::lock_guard lock(g_mutex);
  return g_picker;
}

std::optional<std::filesystem::path> picked_path(const std::string& choice) {
  if (choice.starts_with("/")) return std::filesystem::path(choice);
  if (!choice.starts_with("file://")) return std::nullopt;
  std::string rest = choice.substr(7);
  if (rest.starts_with("localhost/")) rest = rest.substr(9);
  if (!rest.starts_with("/")) return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      decoded += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  // Tested after decoding, since "%00" turns into a NUL only there, and a system call would end
  // the path at it.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded);
}

}  // namespace pixmora::app
