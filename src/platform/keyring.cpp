/*
 * Stores passwords behind one interface with two backends, libsecret calls and files in a folder.
 * system_keyring picks the backend on its first call by asking the session bus for a Secret
 * Service, and later calls get the same object. The file backend passes through ready_dir before
 * it touches an item, and item_path alone decides which file belongs to a service and account.
 * Failures come back as return values, and a read tells a missing item apart from one that could
 * not be fetched.
 */
#include "platform/keyring.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "context/config.hpp"
#include "platform/paths.hpp"

namespace pixmora::platform {

namespace fs = std::filesystem;

// --- Secret Service -------------------------------------------------------------

// Items are matched by service and account alone, so items another program
// stored under the same pair are found as well.
static const SecretSchema* generic_schema() {
  // The list of attributes ends at the entry with a null name. The schema is static because its
  // address is handed out and used by each libsecret call here.
  static const SecretSchema schema = {
      "se.quarn.pixmora.GenericPassword",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

// Asks the bus daemon to start the service, which also succeeds when it is already running. The
// wait is capped at 10000 ms, and only whether a reply came matters, not the number in it.
bool SecretServiceKeyring::available() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Running, or startable by the bus.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
      g_variant_new("(su)", "org.freedesktop.secrets", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000,
      nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

KeyringRead SecretServiceKeyring::read(std::string_view service, std::string_view account) {
  // A string_view need not end in NUL, while libsecret takes C strings, so the arguments are
  // copied first.
  const std::string s(service), a(account);
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(generic_schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  // A null secret has two meanings, so the error is checked first: with an error the lookup
  // failed, without one nothing matched.
  if (error) {
    g_clear_error(&error);
    if (secret) secret_password_free(secret);
    return {KeyringRead::State::Failed, {}};
  }
  if (!secret) return {KeyringRead::State::Missing, {}};
  KeyringRead out{KeyringRead::State::Found, std::string(secret)};
  // The string in the result is a copy. libsecret's own buffer must go back through
  // secret_password_free, not g_free.
  secret_password_free(secret);
  return out;
}

bool SecretServiceKeyring::write(std::string_view service, std::string_view account, std::string_view secret) {
  const std::string s(service), a(account), value(secret);
  const std::string label = std::string(context::kProductName) + ": " + a;
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(generic_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                           nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (error) g_clear_error(&error);
  return ok;
}

bool SecretServiceKeyring::remove(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  // The return value is false when nothing matched, which counts as success here, so only the
  // error decides.
  secret_password_clear_sync(generic_schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (error) {
    g_clear_error(&error);
    return false;
  }
  return true;
}

bool SecretServiceKeyring::exists(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  // No unlocking and no secrets loaded: locked items are listed all the same.
  GList* items = secret_password_search_sync(generic_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                             s.c_str(), "account", a.c_str(), nullptr);
  if (error) g_clear_error(&error);
  bool any = items != nullptr;
  // The list owns a reference to each item, so both nodes and items are released. An empty list is
  // null and passes through unharmed.
  g_list_free_full(items, g_object_unref);
  return any;
}

// --- the file fallback ----------------------------------------------------------

static constexpr std::size_t kMaxSecretBytes = 1 << 20;

// Turns arbitrary bytes into a file name part. A slash becomes %2F, so "a/b" gives "a%2Fb" and
// cannot name a subfolder. The percent sign and "@" are escaped as well, so different inputs never
// give the same text and the "@" in item_path stays an unambiguous separator.
static std::string encode_part(std::string_view part) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive. With a signed char, c >> 4 could be a
  // negative index into hex.
  for (unsigned char c : part) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                 c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

fs::path FileKeyring::item_path(std::string_view service, std::string_view account) const {
  return dir_ / (encode_part(service) + "@" + encode_part(account) + ".secret");
}

bool FileKeyring::ready_dir() const {
  if (dir_.empty()) return false;
  std::error_code ec;
  // An error here is ignored because the mkdir below then fails too. The last folder is left to
  // mkdir so that it is never created with a wider mode than 0700.
  fs::create_directories(dir_.parent_path(), ec);
  if (mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // With lstat a symbolic link is seen as a link and fails the folder test, instead of being
  // judged by its target.
  if (lstat(dir_.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  // A folder of ours with mode 0755 gives 0055 under the mask, so it is narrowed to 0700. It is
  // refused only if that chmod fails.
  if ((st.st_mode & 0077) != 0 && chmod(dir_.c_str(), 0700) != 0) return false;
  return true;
}

KeyringRead FileKeyring::read(std::string_view service, std::string_view account) {
  if (!ready_dir()) return {KeyringRead::State::Failed, {}};
  const fs::path path = item_path(service, account);
  // O_NOFOLLOW makes a symbolic link fail to open with an error other than ENOENT, so it is
  // reported as Failed, not Missing.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? KeyringRead::State::Missing : KeyringRead::State::Failed, {}};
  struct stat st {};
  // The checks use the open descriptor, so they apply to the very file that is read even if the
  // name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return {KeyringRead::State::Failed, {}};
  }
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The limit is tested before appending. Exactly 1048576 bytes are accepted, one more fails the
    // whole read.
    if (n < 0 || data.size() + static_cast<std::size_t>(n) > kMaxSecretBytes) {
      close(fd);
      return {KeyringRead::State::Failed, {}};
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return {KeyringRead::State::Found, std::move(data)};
}

bool FileKeyring::write(std::string_view service, std::string_view account, std::string_view secret) {
  if (!ready_dir()) return false;
  static std::atomic<unsigned> counter{0};
  const fs::path target = item_path(service, account);
  // The temporary file sits beside the target, so the rename stays on one file system. Process id
  // and counter keep concurrent writers, in this process or another, on separate names.
  const fs::path temp = target.string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  std::string_view rest = secret;
  while (ok && !rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Data must reach the disk before the rename. Otherwise a crash could leave the target's name on
  // an incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  // rename replaces the old item in one step, so a reader finds either the old secret or the new
  // one. A failure up to here leaves the old item untouched.
  if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool FileKeyring::remove(std::string_view service, std::string_view account) {
  if (!ready_dir()) return false;
  const fs::path path = item_path(service, account);
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool FileKeyring::exists(std::string_view service, std::string_view account) {
  if (!ready_dir()) return false;
  struct stat st {};
  // A symbolic link does not count as an item, in line with read, which refuses to open one.
  return lstat(item_path(service, account).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Keyring& system_keyring() {
  static std::once_flag once;
  static std::unique_ptr<Keyring> chosen;
  std::call_once(once, [] {
    if (SecretServiceKeyring::available()) {
      chosen = std::make_unique<SecretServiceKeyring>();
    } else {
      std::fputs("[keyring] no Secret Service answers; keeping secrets in a private file\n", stderr);
      // Without a home folder the path is empty. ready_dir then returns false, so each operation
      // reports failure and nothing is written.
      chosen = std::make_unique<FileKeyring>(secrets_dir().value_or(fs::path()));
    }
  });
  return *chosen;
}

}  // namespace pixmora::platform
