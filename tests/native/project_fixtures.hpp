#pragma once
// Small builders shared by the project tests: image data URLs, documents,
// archive listings and a fault hook that fails chosen steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "project/codec.hpp"
#include "project/file_io.hpp"

namespace pixmora::test {

namespace fs = std::filesystem;

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

inline std::string b64(std::string_view bytes) {
  std::string out;
  project::base64_append(out, bytes);
  return out;
}

// A data URL whose base64 run is long enough to move out (more than 1,024 characters).
inline std::string data_url(std::string_view subtype, unsigned seed, std::size_t bytes = 1500) {
  return "data:image/" + std::string(subtype) + ";base64," + b64(random_bytes(bytes, seed));
}

// A design with one page per given image source.
inline std::string design_with(const std::vector<std::string>& sources, std::string_view id = "d1") {
  std::string pages;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i) pages += ",";
    std::string canvas = R"({\"version\":\"7.4.0\",\"objects\":[{\"type\":\"image\",\"src\":\")" + sources[i] +
                         R"(\"}],\"background\":\"#ffffff\"})";
    pages += R"({"id":"p)" + std::to_string(i) + R"(","name":"Sida","doc":{"w":1080,"h":1350},"canvas":")" + canvas +
             R"("})";
  }
  return R"({"v":2,"id":")" + std::string(id) + R"(","title":"T","kind":"image","pages":[)" + pages +
         R"(],"activePageId":"p0"})";
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void spit(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string run(const std::string& command) {
  std::string out;
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  int status = ::pclose(f);
  if (status != 0) out += "\n<exit " + std::to_string(status) + ">";
  return out;
}

// Entry names in archive order, as `unzip` lists them.
inline std::vector<std::string> entry_names(const fs::path& zip) {
  std::vector<std::string> names;
  std::string out = run("unzip -Z1 '" + zip.string() + "'");
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != out.npos; start = nl + 1)
    names.push_back(out.substr(start, nl - start));
  return names;
}

inline bool unzip_accepts(const fs::path& zip) {
  return run("unzip -tqq '" + zip.string() + "' >/dev/null 2>&1; echo $?") == "0\n";
}

inline std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// Fails the `nth` (from 1) call of `op` whose path satisfies `match`; removed on destruction.
class Fault {
 public:
  Fault(project::io::Op op, int nth, int err = EIO, std::function<bool(const fs::path&)> match = {}) {
    project::io::set_fault_hook([=, this](project::io::Op o, const fs::path& p) {
      if (o != op || (match && !match(p))) return 0;
      std::lock_guard lock(mutex_);
      return ++seen_ == nth ? err : 0;
    });
  }
  explicit Fault(project::io::FaultHook hook) { project::io::set_fault_hook(std::move(hook)); }
  ~Fault() { project::io::set_fault_hook({}); }
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;

 private:
  std::mutex mutex_;
  int seen_ = 0;
};

}  // namespace pixmora::test
