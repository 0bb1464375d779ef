/*
 * Loads and replaces whole JSON text files in the data folder. The two commands find that folder
 * and go through read_text or write_store, turning failures into the error keys their caller
 * passes in. The meaning of the text is left to the `valid` callback, which runs on writes only;
 * reads check just size and UTF-8.
 */
#include "library/json_store.hpp"

#include <cerrno>

#include "project/codec.hpp"
#include "platform/paths.hpp"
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
      // Only ENOENT counts as absent. A file that exists but cannot be opened must not pass for an
      // empty store, or a caller might start afresh and overwrite it.
      return err == ENOENT ? StoreRead::Missing : StoreRead::Failed;
  }
  return StoreRead::Failed;
}

bool write_store(const fs::path& file, std::string_view text, std::string_view temp_suffix) {
  if (!io::make_dirs(file.parent_path())) return false;
  fs::path temp = file;
  temp += temp_suffix;
  // A temporary file left by an earlier failure is ours to replace; creating
  // it anew (O_EXCL) never writes through a link planted under that name.
  int err = 0;
  if (!io::unlink(temp, &err) && err != ENOENT) return false;
  auto out = io::create_new(temp, 0644);
  if (!out) return false;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (!out->write_all(text.data(), text.size()) || !out->sync() || !out->close()) return false;
  if (!io::rename(temp, file)) return false;
  // The new text is already in place here; syncing the folder makes the changed entry itself last
  // through a crash.
  io::sync_dir(file.parent_path());
  return true;
}

app::Result<std::optional<std::string>> read_text(const fs::path& data_dir, std::string_view name,
                                                  std::string_view storage_error) {
  std::string text;
  switch (read_store(data_dir / name, text)) {
    case StoreRead::Text:
      return std::optional<std::string>(std::move(text));
    case StoreRead::Missing:
      return std::optional<std::string>();
    case StoreRead::Failed:
      break;
  }
  return app::Error(storage_error);
}

app::Outcome read_command(std::string_view name, std::string_view storage_error) {
  auto data = platform::app_data_dir();
  if (!data) return app::Outcome::err(std::string(storage_error));
  auto text = read_text(*data, name, storage_error);
  if (!text) return app::Outcome::err(text.error());
  // The outer value is the result, the inner one the optional text: a missing file is a success
  // without a value.
  return *text ? app::Outcome::ok(**text) : app::Outcome::ok();
}

app::Outcome write_command(const app::Call& call, std::string_view name, bool (*valid)(std::string_view),
                           std::string_view invalid_error, std::string_view storage_error) {
  const std::string& text = call.value("json").get_ref<const std::string&>();
  if (!valid(text)) return app::Outcome::err(std::string(invalid_error));
  auto data = platform::app_data_dir();
  if (!data || !write_store(*data / name, text)) return app::Outcome::err(std::string(storage_error));
  return app::Outcome::ok();
}

}  // namespace pixmora::library
