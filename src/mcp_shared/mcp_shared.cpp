/*
 * Turns a port and token into a JSON connection record, reads such a record back, and derives an
 * HMAC that proves knowledge of the token without revealing it. ConnectionFile::make fills the
 * record, serialize gives its text, write_private_file can put that text on disk, and parse
 * rebuilds the record through make. The proof and digest functions rest on OpenSSL, and the path
 * helpers pass their text through the UTF-8 repair at the end. The functions share no mutable
 * state. File errors come back as an error_code, unacceptable input as an empty optional, and
 * cryptographic failures as exceptions.
 */
#include "mcp_shared/mcp_shared.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace pixmora::mcp_shared {

std::string endpoint_for(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

ConnectionFile ConnectionFile::make(std::uint16_t port, std::string token, std::optional<std::string> app_path,
                                    std::uint64_t updated_at) {
  ConnectionFile f;
  f.endpoint = endpoint_for(port);
  f.port = port;
  f.token = std::move(token);
  f.bundle_id = std::string(kBundleId);
  f.app_path = std::move(app_path);
  f.updated_at = updated_at;
  return f;
}

std::string ConnectionFile::serialize() const {
  // ordered_json keeps insertion order, so the order of these assignments is the key order in the
  // file.
  nlohmann::ordered_json j;
  j["version"] = version;
  j["endpoint"] = endpoint;
  j["port"] = port;
  j["token"] = token;
  j["bundleId"] = bundle_id;
  if (app_path) j["appPath"] = *app_path;
  j["updatedAt"] = updated_at;
  // dump throws on a string that is not valid UTF-8, so app_path must hold clean text, as
  // app_bundle_of returns it.
  return j.dump(2);
}

std::optional<ConnectionFile> ConnectionFile::parse(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which the object test below turns
  // into nullopt.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto port = j.find("port");
  auto token = j.find("token");
  // The range is checked on the 64-bit value before narrowing; otherwise 65537 would become port
  // 1. Negative and fractional numbers fail the unsigned test.
  if (port == j.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 ||
      port->get<std::uint64_t>() > 65535)
    return std::nullopt;
  if (token == j.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) return std::nullopt;
  // The endpoint is rebuilt from the port, so an "endpoint" value in the text is ignored.
  ConnectionFile f = make(static_cast<std::uint16_t>(port->get<std::uint64_t>()), token->get<std::string>(),
                          std::nullopt, 0);
  // From here on the fields are optional: one that is missing or of the wrong type keeps the value
  // set by make.
  if (auto v = j.find("version"); v != j.end() && v->is_number_unsigned()) f.version = v->get<std::uint32_t>();
  if (auto b = j.find("bundleId"); b != j.end() && b->is_string()) f.bundle_id = b->get<std::string>();
  if (auto a = j.find("appPath"); a != j.end() && a->is_string()) f.app_path = a->get<std::string>();
  if (auto u = j.find("updatedAt"); u != j.end() && u->is_number_unsigned()) f.updated_at = u->get<std::uint64_t>();
  return f;
}

fs::path connection_file_path(const fs::path& app_data_dir) { return app_data_dir / "mcp" / "connection.json"; }

static std::uint64_t now_nanos() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  // A clock set before 1970 gives a negative count, which becomes 0 instead of wrapping to a huge
  // number.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::error_code write_private_file(const fs::path& path, std::string_view bytes) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);  // "no parent folder"
  std::error_code ec;
  // Every missing ancestor is made 0700 as it is created.
  std::vector<fs::path> missing;
  // Collects from the deepest folder upwards. With only /a present, parent /a/b/c gives {/a/b/c,
  // /a/b}, and the reverse loop below creates /a/b first. The root is its own parent, hence the
  // break.
  for (fs::path p = parent; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  (void)::chmod(parent.c_str(), 0700);

  // The temporary file sits in the target's folder because rename cannot cross file systems.
  fs::path tmp = parent / ("." + std::to_string(::getpid()) + "." + std::to_string(now_nanos()) + ".tmp");
  // O_EXCL refuses a name that already exists, and the 0600 mode applies from creation, so the
  // content is never readable by others in between.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  std::error_code err;
  // The error number arrives by value, before close and unlink can overwrite errno.
  auto fail = [&](int e) {
    err = {e, std::generic_category()};
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  if (fd < 0) return fail(errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // write may accept only part of the data, so the loop continues with the remainder.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Syncing must precede the rename, or a crash could leave the final name on incomplete data.
  if (::fsync(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  ::close(fd);
  return {};
}

int temporary_location(const fs::path& path) {
  std::string text = lossy_utf8(path.native());
  if (text.find("/AppTranslocation/") != std::string::npos) return 0;
  // Removable and mounted media: the macOS volume folder and its Linux counterparts.
  static constexpr std::string_view kMounts[] = {"/Volumes/", "/media/", "/mnt/", "/run/media/"};
  for (auto prefix : kMounts) {
    if (!text.starts_with(prefix)) continue;
    struct statvfs st {};
    // Only a mount that is confirmed read-only counts; a writable volume or a failed statvfs falls
    // through to 2.
    if (::statvfs(path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY)) return 1;
    break;
  }
  return 2;
}

std::optional<fs::path> real_home() {
  std::vector<char> buf(4096);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry, so found is tested too. pw_dir points
  // into buf and is copied before buf goes away.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(lossy_utf8(found->pw_dir));
  if (const char* h = std::getenv("HOME")) return fs::path(h);
  return std::nullopt;
}

std::optional<std::string> app_bundle_of(const fs::path& exe) {
  // Walks upwards, so the innermost bundle wins: /Apps/X.app/Contents/MacOS/x gives /Apps/X.app.
  for (fs::path p = exe; !p.empty(); p = p.parent_path()) {
    if (p.extension() == ".app") return lossy_utf8(p.native());
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

std::array<std::uint8_t, 32> hmac_sha256(std::string_view key, std::string_view message) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &len) ||
      len != out.size())
    throw std::runtime_error("HMAC-SHA256 failed");
  return out;
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) || len != out.size())
    throw std::runtime_error("SHA-256 failed");
  return out;
}

std::string hex(const std::uint8_t* data, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    // High nibble first: byte 0x3f becomes "3f".
    s[2 * i] = kDigits[data[i] >> 4];
    s[2 * i + 1] = kDigits[data[i] & 15];
  }
  return s;
}

std::optional<std::string> connection_proof(std::string_view token, std::string_view challenge) {
  if (token.empty() || challenge.size() < 32 || challenge.size() > 128) return std::nullopt;
  std::string message(kProofLabel);
  for (char c : challenge) {
    bool digit = c >= '0' && c <= '9';
    bool lower = c >= 'a' && c <= 'f';
    bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !upper) return std::nullopt;
    // Upper-case digits are folded, so "AB" and "ab" in a challenge yield the same proof.
    message += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  auto mac = hmac_sha256(token, message);
  return hex(mac.data(), mac.size());
}

bool digest_equal(std::string_view a, std::string_view b) {
  // Hashing first gives both sides 32 bytes, so texts of different lengths go through the same
  // full comparison.
  auto da = sha256(a);
  auto db = sha256(b);
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < da.size(); ++i) diff |= static_cast<std::uint8_t>(da[i] ^ db[i]);
  return diff == 0;
}

void random_bytes(std::uint8_t* out, std::size_t n) {
  // Throws instead of returning with a buffer that was not filled with random data.
  if (n > 0 && RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("no secure random bytes");
}

std::string random_hex(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  random_bytes(b.data(), n);
  return hex(b.data(), n);
}

// Length of the valid UTF-8 sequence at s[i], or 0.
static std::size_t utf8_len(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t need;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) need = 1, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) need = 2, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) need = 3, cp = c & 0x07;
  else return 0;
  // The sequence would run past the end of the text.
  if (i + need >= s.size()) return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates. ED A0 80, for example, decodes
  // to 0xD800 and is refused.
  if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return need + 1;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_len(s, i);
    if (n == 0) {
      // Skips a single byte and tries again, so a cut-off sequence such as E2 82 at the end
      // becomes two replacement characters.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace pixmora::mcp_shared
