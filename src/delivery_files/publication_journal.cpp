/*
 * Keeps one JSON text in a file under the application's data folder and hands it back on request.
 * Both commands work out the path first, then run the file work through the runtime's blocking
 * call and turn an exception from it into err.internal. The same shape check guards both
 * directions, so a text that would be refused on writing is also not returned when it is found on
 * disk.
 */
#include "delivery_files/publication_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/paths.hpp"
#include "project/safe_write.hpp"

namespace pixmora::delivery_files {

namespace fs = std::filesystem;
using app::Outcome;

namespace {

// The parse runs with exceptions off: malformed text gives a discarded value, is_object() is false
// for it and the key lookups are not reached. {"savedAt": 5, "jobs": []} passes, {"savedAt": "5",
// "jobs": []} does not.
bool well_formed(std::string_view text) {
  auto j = nlohmann::json::parse(text.data(), text.data() + text.size(), nullptr, false);
  return j.is_object() && j.contains("savedAt") && j["savedAt"].is_number() && j.contains("jobs") && j["jobs"].is_array();
}

}  // namespace

app::Result<fs::path> journal_path() {
  auto data = platform::app_data_dir();
  if (!data) return app::Error("err.cache");
  return *data / std::string(kJournalFolder) / std::string(kJournalName);
}

app::Status write_journal(const fs::path& path, std::string_view text) {
  if (text.size() > kJournalMax || !well_formed(text)) return app::Error("invalid_request");
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return app::Error("err.cache");
  ::chmod(path.parent_path().c_str(), 0700);
  auto written = project::write_through_temp(
      path, [&](project::io::File& f) { return f.write_all(text.data(), text.size()); }, 0600);
  if (!written) return app::Error("err.cache");
  return app::done();
}

std::optional<std::string> read_journal(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the file itself is a symbolic link; that reads as no copy,
  // as a missing file does.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat st {};
  // Type and size come from the open descriptor, so they describe the very file that is read
  // below, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kJournalMax) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A read error or a file that shrank leaves fewer bytes than announced; the shortened text
    // still has to pass well_formed.
    text.resize(got);
  }
  ::close(fd);
  if (text.empty() || !well_formed(text)) return std::nullopt;
  return text;
}

Outcome cmd_publication_jobs_write(const app::Call& call) {
  auto path = journal_path();
  if (!path) return Outcome::err(path.error());
  const app::Bytes* body = call.body();
  if (!body) return Outcome::err("invalid_request");
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  try {
    auto written = call.app().runtime().blocking([&] { return write_journal(*path, text); });
    return written ? Outcome::ok() : Outcome::err(written.error());
  } catch (...) {
    return Outcome::err("err.internal");
  }
}

Outcome cmd_publication_jobs_read(const app::Call& call) {
  auto path = journal_path();
  if (!path) return Outcome::err(path.error());
  try {
    auto text = call.app().runtime().blocking([&] { return read_journal(*path); });
    // Having no usable copy is a success with null, not an error.
    return Outcome::ok(text ? app::json(std::move(*text)) : app::json(nullptr));
  } catch (...) {
    return Outcome::err("err.internal");
  }
}

}  // namespace pixmora::delivery_files
