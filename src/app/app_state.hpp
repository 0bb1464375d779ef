#pragma once
// Files the system asked the application to open, kept until the page takes them.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace pixmora::app {

struct AppState {
  std::mutex mutex;
  std::vector<std::string> pending_open;
};

inline constexpr std::string_view kOpenFileEvent = "open-file";

// A `file:` URL with an empty or "localhost" host becomes its decoded path;
// anything else (deep links of the application's scheme included) is dropped.
std::optional<std::string> path_from_opened_url(std::string_view url);

// Queues the paths of one batch of opened URLs and announces them as "open-file".
void handle_opened_urls(App& app, const std::vector<std::string>& urls);

// Everything pending, oldest first; the queue is left empty.
std::vector<std::string> take_pending_open(AppState& state);

}  // namespace pixmora::app
