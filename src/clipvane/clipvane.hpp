#pragma once
#include <map>
#include <mutex>
#include <string>

namespace pixmora::clipvane {

// Prepared hand-off packages by token.
struct ClipvaneHandoffs {
  std::mutex mutex;
  std::map<std::string, std::string> packages;
};

}  // namespace pixmora::clipvane
