#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pixmora::reel_files {

// Reserved and written reel files, and the folders the person chose; each behind its own lock.
struct ReelFiles {
  std::mutex reservations_mutex;
  std::map<std::string, std::vector<std::string>> reservations;
  std::mutex written_mutex;
  std::vector<std::string> written;
  std::mutex folders_mutex;
  std::optional<std::vector<std::string>> folders;  // not loaded yet
};

}  // namespace pixmora::reel_files
