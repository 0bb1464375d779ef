/*
 * Launches programs through GIO for addresses, folders and desktop entries. Launches made here
 * take their environment changes from one shared map, filled by keep_person_variable and turned
 * into a launch context for each launch. Revealing a file first asks the file manager over the bus
 * and falls back to opening the parent folder by the same path as any address. Variables must be
 * registered before the launch they should affect.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

#include <map>
#include <mutex>
#include <cstdlib>
#include <string>
#include <vector>

namespace pixmora::platform {

namespace {
// Limits the wait for the file manager's answer, after which reveal_in_folder takes its fallback.
constexpr int kFileManagerTimeoutMs = 3000;

std::mutex g_kept_mutex;
// A name mapped to nothing is removed from the launched program's environment. A name absent from
// the map is left as this process has it.
std::map<std::string, std::optional<std::string>> g_kept;

// The caller owns the returned context and must unref it. Null means there is nothing to change,
// and GIO accepts it as no context.
GAppLaunchContext* launch_context() {
  std::lock_guard lock(g_kept_mutex);
  if (g_kept.empty()) return nullptr;
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& [name, value] : g_kept) {
    if (value) g_app_launch_context_setenv(context, name.c_str(), value->c_str());
    else g_app_launch_context_unsetenv(context, name.c_str());
  }
  return context;
}
}  // namespace

void keep_person_variable(const std::string& name, std::optional<std::string> value) {
  std::lock_guard lock(g_kept_mutex);
  // A second call for the same name replaces the first value.
  g_kept[name] = std::move(value);
}

std::optional<std::string> open_uri_or_error(std::string_view uri) {
  const std::string u(uri);
  GError* error = nullptr;
  GAppLaunchContext* context = launch_context();
  const bool launched = g_app_info_launch_default_for_uri(u.c_str(), context, &error);
  if (context) g_object_unref(context);
  if (launched) return std::nullopt;
  std::string why = error ? error->message : "could not open the url";
  g_clear_error(&error);
  return why;
}

bool open_uri(std::string_view uri) { return !open_uri_or_error(uri); }

std::optional<std::string> reveal_in_folder(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  bool shown = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const char* uris[] = {uri, nullptr};
    // The "^as" part of the format takes the null-terminated array of addresses, and the last "s"
    // is the startup id, empty here. The call consumes the new variant, so only the reply is
    // unreferenced.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs,
        nullptr, nullptr);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  std::optional<std::string> why;
  if (!shown) {
    // No file manager answers on the bus: open the folder that holds the item.
    GFile* parent = g_file_get_parent(file);
    // The root folder has no parent, so for "/" this stays null and the fixed message is returned.
    char* parent_uri = parent ? g_file_get_uri(parent) : nullptr;
    why = parent_uri ? open_uri_or_error(parent_uri) : std::optional<std::string>("could not reveal the item");
    g_free(parent_uri);
    if (parent) g_object_unref(parent);
  }
  g_free(uri);
  g_object_unref(file);
  return why;
}

std::optional<std::filesystem::path> find_desktop_entry(std::string_view desktop_id) {
  namespace fs = std::filesystem;
  // Refusing a slash keeps the lookup directly inside the applications folders; "../x.desktop"
  // finds nothing.
  if (desktop_id.empty() || desktop_id.find('/') != std::string_view::npos) return std::nullopt;
  std::vector<fs::path> dirs;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is treated as unset. The person's folder goes in first, so an entry
  // there wins over a system one of the same name.
  if (data_home && *data_home == '/') dirs.emplace_back(data_home);
  else if (home && *home == '/') dirs.push_back(fs::path(home) / ".local/share");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  // Splits at colons and skips empty or relative parts. "/a::/b" gives "/a", then an empty part,
  // then "/b"; start is then 7, past the size of 6, and the loop ends.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    start = end + 1;
  }
  for (const fs::path& dir : dirs) {
    fs::path entry = dir / "applications" / std::string(desktop_id);
    std::error_code ec;
    // The error_code form does not throw, so an unreadable folder merely counts as having no
    // entry.
    if (fs::is_regular_file(entry, ec)) return entry;
  }
  return std::nullopt;
}

bool launch_desktop_entry(std::string_view desktop_id, const std::optional<std::filesystem::path>& file) {
  auto entry = find_desktop_entry(desktop_id);
  if (!entry) return false;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry->c_str());
  if (!info) return false;
  GList* uris = nullptr;
  char* uri = nullptr;
  if (file) {
    GFile* f = g_file_new_for_path(file->c_str());
    uri = g_file_get_uri(f);
    g_object_unref(f);
    // The list only borrows the string, which is why g_list_free and g_free are both needed below.
    // Without a file the list stays null, which GLib treats as empty.
    uris = g_list_append(uris, uri);
  }
  GError* error = nullptr;
  GAppLaunchContext* context = launch_context();
  const bool launched = g_app_info_launch_uris(G_APP_INFO(info), uris, context, &error);
  if (context) g_object_unref(context);
  g_clear_error(&error);
  g_list_free(uris);
  g_free(uri);
  g_object_unref(info);
  return launched;
}

}  // namespace pixmora::platform
