/*
 * Writes files handed over by tools into one of two roots, the export folder or the delivery
 * staging folder, and answers with the resulting path or an error key. Both write commands meet in
 * write_command, which decodes the bytes and passes them to write_into; that checks size, folder,
 * name and extension before it touches the disk. Preparing a delivery folder also clears out old
 * ones. One mutex covers the writes and that clearing, so these commands cannot remove a folder
 * while another of them is writing into it.
 */
#include "mcp_files/mcp_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "app/dispatcher.hpp"
#include "app/inline_commands.hpp"
#include "imaging/out_path.hpp"
#include "language/language.hpp"
#include "mcp_shared/mcp_shared.hpp"
#include "platform/paths.hpp"

namespace pixmora::mcp_files {

using app::Outcome;

std::optional<fs::path> export_root() {
  auto downloads = platform::user_dir(platform::UserDir::Download);
  if (!downloads) return std::nullopt;
  return *downloads / "Pixmora";
}

std::optional<fs::path> delivery_root() {
  auto data = platform::app_data_dir();
  if (!data) return std::nullopt;
  return *data / "mcp-delivery";
}

namespace {

// Decodes one code point of valid UTF-8 at s[i]; advances i.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
  // bytes that follow. For C3 A5, 0xC3 & 0x1F is 3, and (3 << 6) | 0x25 gives 229, which is
  // U+00E5.
  std::uint32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write() may take only part of the bytes, so the loop goes on from where it stopped; an
    // interruption by a signal is simply retried.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The commands keep their one-at-a-time rule wherever they run.
std::mutex g_write_mutex;

}  // namespace

std::optional<std::string> plain_component(std::string_view name) {
  if (!mcp_shared::valid_utf8(name)) return std::nullopt;
  std::string_view t = language::trim_white_space(name);
  // Tested after trimming, so " .." is caught as well. Refusing a leading dot rules out ".", ".."
  // and hidden names at once.
  if (t.empty() || t.front() == '.') return std::nullopt;
  std::size_t count = 0;
  for (std::size_t i = 0; i < t.size();) {
    std::uint32_t cp = next_code_point(t, i);
    // Whole code points are tested because the control characters 128 to 159 take two bytes in
    // UTF-8. It also makes the length limit count characters, not bytes.
    if (cp == '/' || cp == ':' || cp == '\\' || cp < 32 || (cp >= 127 && cp <= 159)) return std::nullopt;
    ++count;
  }
  if (count > kMaxComponent) return std::nullopt;
  return std::string(t);
}

bool delivery_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKey) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

Written write_into(const fs::path& root, std::string_view folder, std::string_view name, std::string_view bytes) {
  if (bytes.size() > kMaxBytes) return {std::nullopt, "mcpErr.tooLarge"};
  auto folder_name = plain_component(folder);
  if (!folder_name) return {std::nullopt, "mcpErr.folder"};
  auto file_name = plain_component(name);
  if (!file_name) return {std::nullopt, "mcpErr.name"};
  auto dot = file_name->rfind('.');
  if (dot == std::string::npos) return {std::nullopt, "mcpErr.extension"};
  // The text after the last dot decides, in lower case: "Bild.v2.PNG" gives the stem "Bild.v2" and
  // "png". A name ending in a dot gives an empty extension, which is not in the list.
  std::string extension = lower_ascii(file_name->substr(dot + 1));
  static constexpr std::string_view kTypes[] = {"png", "jpg", "jpeg", "mp4", "txt"};
  if (std::find(std::begin(kTypes), std::end(kTypes), extension) == std::end(kTypes))
    return {std::nullopt, "mcpErr.extension"};
  std::string stem = file_name->substr(0, dot);
  if (language::trim_white_space(stem).empty()) return {std::nullopt, "mcpErr.name"};

  fs::path dir = root / *folder_name;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return {std::nullopt, "err.outDir"};
  auto claimed = imaging::claim_out_path(dir, stem, "", extension);
  if (!claimed) return {std::nullopt, "err.write"};
  bool ok = write_all(claimed->fd, bytes);
  // close() stands first so that the descriptor is released even after a failed write, and an
  // error it reports also fails the export.
  ok = ::close(claimed->fd) == 0 && ok;
  if (!ok) {
    // A cut-off file under the tool's name would pass for a finished one.
    ::unlink(claimed->path.c_str());
    return {std::nullopt, "err.write"};
  }
  return {claimed->path, {}};
}

Written delivery_folder(const fs::path& root, std::string_view key, std::chrono::system_clock::time_point now) {
  if (!delivery_key(key)) return {std::nullopt, "mcpErr.folder"};
  std::error_code ec;
  auto now_secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // If the root does not exist yet, opening it sets ec and the loop is skipped; the folders are
  // created further down.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // lstat does not follow links, so a link to a folder is passed over and its target is left
    // alone.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (st.st_mtime > now_secs) continue;
    // A folder of exactly 10800 seconds stays and one of 10801 goes. The folder of the requested
    // key is no exception: when old, it is removed here and created empty below.
    if (now_secs - st.st_mtime > kStagingAge.count()) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
  fs::path dir = root / std::string(key);
  std::error_code cec;
  fs::create_directories(dir, cec);
  if (cec || !fs::is_directory(dir, cec)) return {std::nullopt, "err.outDir"};
  return {dir, {}};
}

// --- commands -------------------------------------------------------------------

static Outcome path_answer(const Written& w) {
  if (!w.path) return Outcome::err(w.error);
  return Outcome::ok(imaging::path_text(*w.path));
}

Outcome cmd_mcp_export_root(const app::Call&) {
  auto root = export_root();
  if (!root) return Outcome::err("err.internal");
  return Outcome::ok(imaging::path_text(*root));
}

// Decoding and writing up to 200 MiB runs on the blocking pool. The bytes come
// as base64 text, or as they are after the header of a parts body.
static Outcome write_command(const app::Call& call, std::optional<fs::path> root, std::string folder) {
  const auto& data = call.value("dataBase64").get_ref<const std::string&>();
  std::string name = call.str("name");
  const app::Bytes* body = call.body();
  // The job captures locals by reference, so it relies on blocking() returning only once the job
  // has finished.
  return call.app().runtime().blocking([&]() -> Outcome {
    std::lock_guard lock(g_write_mutex);
    if (!root) return Outcome::err("err.internal");
    if (body) {
      auto parts = app::split_parts_body(*body);
      if (!parts) return Outcome::err("err.decode");
      return path_answer(write_into(*root, folder, name, parts->rest));
    }
    auto bytes = app::decode_base64(data);
    if (!bytes) return Outcome::err("err.decode");
    return path_answer(write_into(*root, folder, name,
                                  std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  });
}

Outcome cmd_mcp_write_export(const app::Call& call) { return write_command(call, export_root(), call.str("folder")); }

Outcome cmd_mcp_delivery_folder(const app::Call& call) {
  auto root = delivery_root();
  if (!root) return Outcome::err("err.internal");
  std::string key = call.str("key");
  return call.app().runtime().blocking([&] {
    std::lock_guard lock(g_write_mutex);
    return path_answer(delivery_folder(*root, key));
  });
}

Outcome cmd_mcp_write_delivery(const app::Call& call) {
  std::string key = call.str("key");
  // This check is stricter than the one in write_into, which would also accept a folder name with
  // spaces or inner dots.
  if (!delivery_key(key)) return Outcome::err("mcpErr.folder");
  return write_command(call, delivery_root(), key);
}

}  // namespace pixmora::mcp_files
