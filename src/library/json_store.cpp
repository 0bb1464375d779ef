#include "library/json_store.hpp"

#include <cerrno>

#include "project/codec.hpp"
#include "project/file_io.hpp"

namespace pixmora::library {

namespace io = project::io;

StoreRead read_store(const fs::path& file, std::string& text) {
  int err = 0;
  switch (io::read_whole(file, kMaxStoreBytes, text, &err)) {
    case io::ReadStatus::Ok:
      return project::valid_utf8(text) ? StoreRead::Text : StoreRead::Failed;
    case io::ReadStatus::TooLarge:
      return StoreRead::Failed;
    case io::ReadStatus::Missing:
      return err == ENOENT ? StoreRead::Missing : StoreRead::Failed;
  }
  return StoreRead::Failed;
}

bool write_store(const fs::path& file, std::string_view text) {
  if (!io::make_dirs(file.parent_path())) return false;
  fs::path temp = file;
  temp += ".tmp";
  // A temporary file left by an earlier failure is ours to replace; creating
  // it anew (O_EXCL) never writes through a link planted under that name.
  int err = 0;
  if (!io::unlink(temp, &err) && err != ENOENT) return false;
  auto out = io::create_new(temp, 0644);
  if (!out) return false;
  if (!out->write_all(text.data(), text.size()) || !out->sync() || !out->close()) return false;
  if (!io::rename(temp, file)) return false;
  io::sync_dir(file.parent_path());
  return true;
}

}  // namespace pixmora::library
