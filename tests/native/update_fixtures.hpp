/*
 * Builds signed update packages in memory and serves them over HTTPS, so update code can run
 * against real signatures, archives and sockets. Bytes from make_package can be signed by TestKey,
 * with a trusted comment from claims, and put into a FeedReply that FeedServer hands out by path.
 * The server's threads share routes, recorded requests and the stop and release state under one
 * mutex and one condition variable. snapshot turns a folder into a comparable map, and
 * install_fake_app lays out a folder to start from.
 */
#pragma once
// What the update tests need, made at test time: a minisign key pair, a test
// certificate authority with a certificate for 127.0.0.1, a TLS feed and file
// server on loopback, and tar packages of an application folder.
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_update/minisign.hpp"
#include "test_ca.hpp"

namespace pixmora::test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// --- minisign keys -------------------------------------------------------------------

struct SignOptions {
  // Signs the BLAKE2b-512 digest instead of the data itself and marks the signature line ED rather
  // than Ed.
  bool prehashed = false;
  std::string trusted_comment;
  std::optional<app_update::minisign::KeyId> key_id;  // another key id in the signature line
  bool break_global = false;  // the trusted comment is changed after signing
};

// Owns the OpenSSL key and frees it once, hence no copying. Each object generates a new key pair,
// but the default id is fixed: two default keys carry the same id and still cannot verify each
// other's signatures.
class TestKey {
 public:
  explicit TestKey(app_update::minisign::KeyId id = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) : id_(id) {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key_) throw std::runtime_error("no Ed25519 key");
  }
  ~TestKey() { EVP_PKEY_free(key_); }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  const app_update::minisign::KeyId& id() const { return id_; }

  // The setting's form: the base64 of the two-line public-key file.
  std::string public_key_setting() const {
    std::array<std::uint8_t, 32> pk{};
    std::size_t len = pk.size();
    EVP_PKEY_get_raw_public_key(key_, pk.data(), &len);
    // The line is the two letters, the 8-byte id and the 32-byte raw key, 42 bytes in all. It is
    // encoded once inside the file's text, and then the whole text is encoded again.
    std::vector<std::uint8_t> line = {'E', 'd'};
    line.insert(line.end(), id_.begin(), id_.end());
    line.insert(line.end(), pk.begin(), pk.end());
    std::string file = "untrusted comment: minisign public key " + app_update::minisign::key_id_hex(id_) + "\n" +
                       app_update::minisign::base64_encode(line) + "\n";
    return app_update::minisign::base64_encode(bytes_of(file));
  }

  // The text of a .minisig file for `data`.
  std::string signature_file(std::span<const std::uint8_t> data, const SignOptions& o) const {
    // Two signatures are made: one over the data or its digest, and a global one over that
    // signature followed by the trusted comment. The second ties the comment to this particular
    // signature.
    std::vector<std::uint8_t> message(data.begin(), data.end());
    if (o.prehashed) {
      std::array<std::uint8_t, 64> digest{};
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_blake2b512(), nullptr);
      message.assign(digest.begin(), digest.end());
    }
    auto sig = sign(message);
    std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(o.prehashed ? 'D' : 'd')};
    // Only the id written in the line changes; the signature is still made with this object's key.
    const auto& id = o.key_id ? *o.key_id : id_;
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    std::vector<std::uint8_t> bound(sig.begin(), sig.end());
    bound.insert(bound.end(), o.trusted_comment.begin(), o.trusted_comment.end());
    auto global = sign(bound);
    // The global signature was made over the original comment, so the added x invalidates it while
    // the signature over the data still holds.
    std::string comment = o.break_global ? o.trusted_comment + "x" : o.trusted_comment;
    return "untrusted comment: signature from minisign secret key\n" + app_update::minisign::base64_encode(line) +
           "\ntrusted comment: " + comment + "\n" + app_update::minisign::base64_encode(global) + "\n";
  }

  // The manifest's form of a signature: the base64 of the file's text.
  std::string manifest_signature(std::span<const std::uint8_t> data, const SignOptions& o) const {
    return app_update::minisign::base64_encode(bytes_of(signature_file(data, o)));
  }

 private:
  // Ed25519 hashes internally, so no digest is named and the message goes through in a single
  // call. The result is 64 bytes whatever the message length.
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const {
    std::vector<std::uint8_t> sig(64);
    std::size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
  app_update::minisign::KeyId id_;
  EVP_PKEY* key_ = nullptr;
};

// Gives tab-separated name:value fields on one line, fit for a trusted comment. claims("1.2.0")
// ends in arch:x86_64, a tab and version:1.2.0; the defaults can be replaced to produce a mismatch
// in one field.
inline std::string claims(std::string_view version, std::string_view product = "pixmora-linux",
                          std::string_view target = "linux", std::string_view arch = "x86_64") {
  return "timestamp:1700000000\tfile:pixmora.tar.gz\tproduct:" + std::string(product) + "\ttarget:" +
         std::string(target) + "\tarch:" + std::string(arch) + "\tversion:" + std::string(version);
}

// --- the feed and file server ------------------------------------------------------------

struct FeedRequest {
  // target is kept as sent. For /feed?v=1 the path is /feed and the query is v=1; nothing is
  // percent-decoded.
  std::string method, target, path, query;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct FeedReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool stall = false;  // holds the connection until released or stopped
};

// HTTPS on 127.0.0.1; one thread per connection, every wait bounded.
class FeedServer {
 public:
  // The TLS context is borrowed and must stay alive as long as the server. The socket is already
  // listening before the accept thread starts, so clients can connect as soon as the constructor
  // returns.
  explicit FeedServer(SSL_CTX* tls) : tls_(tls) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test run
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port is left at zero, so the system picks a free one, and getsockname reads it back for
    // origin().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("feed server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  // The accept thread is joined first, after which no worker can be added. The workers are then
  // moved out and joined without the lock, because a worker still needs the mutex to finish its
  // answer. The listener is closed last, when nothing polls it any more.
  ~FeedServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    accept_thread_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listener_);
  }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }

  // May be called while the server runs; a later reply for the same path replaces the earlier one.
  // The path is matched exactly and without the query.
  void route(const std::string& path, FeedReply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
  }
  // Lets every held connection go (they close without an answer).
  void release() {
    std::lock_guard lock(mutex_);
    // A counter rather than a flag, so a release affects only connections already held. One that
    // saw 0 wakes when the count becomes 1; one that stalls afterwards sees 1 and waits for 2.
    ++releases_;
    cv_.notify_all();
  }

  std::vector<FeedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : requests_) n += r.path == path;
    return n;
  }
  // Waits (bounded) until `path` has been asked `n` times.
  bool wait_for_requests(const std::string& path, int n) const {
    // Gives false after ten seconds. Requests are recorded before they are answered, so true means
    // that they arrived, not that the client has its reply.
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      int seen = 0;
      for (const auto& r : requests_) seen += r.path == path;
      return seen >= n;
    });
  }

 private:
  void accept_loop() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit brings the loop back to the stop check even when nobody connects. Timeouts
      // and poll errors are handled alike.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Limits each blocking read and write to five seconds, so a silent client cannot hold its
      // worker, and with it the destructor, indefinitely.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      std::lock_guard lock(mutex_);
      // Finished threads stay in the list until the destructor joins them.
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Handles one request per connection and owns both the descriptor and the TLS object. A client
  // that breaks off the handshake, for example over the certificate, leaves no recorded request.
  // SSL_free does not close a descriptor set with SSL_set_fd, so it is closed separately.
  void serve(int fd) {
    SSL* ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buf[4096];
      // Reads until the blank line that ends the headers, or until 64 KiB have come in. A request
      // body is not waited for.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      if (auto request = parse(head)) answer(ssl, *request);
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  }

  static std::optional<FeedRequest> parse(const std::string& head) {
    std::istringstream in(head);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    FeedRequest r;
    std::istringstream first(line);
    first >> r.method >> r.target;
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
    // getline removes only the newline, so the blank line that ends the headers shows up as a lone
    // carriage return.
    while (std::getline(in, line) && line != "\r") {
      // Splits at the first colon, so a value that contains colons itself, such as a host with a
      // port, stays whole. A repeated header keeps its last value.
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      // tolower is undefined for negative values, and char may be signed, hence the cast.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      r.headers[name] = value;
    }
    return r;
  }

  void answer(SSL* ssl, const FeedRequest& request) {
    // A path without a route gets this 404, and its request is recorded all the same.
    FeedReply reply{404, "not found", {}, false};
    {
      std::unique_lock lock(mutex_);
      requests_.push_back(request);
      cv_.notify_all();
      // The reply is copied under the lock, so it can be sent after unlocking while a test changes
      // the route.
      if (auto it = routes_.find(request.path); it != routes_.end()) reply = it->second;
      if (reply.stall) {
        const int seen = releases_;
        // Waiting gives up the mutex, so other connections are still served. It ends on a release,
        // on shutdown or after 30 seconds, and nothing is written in any of these cases.
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return stopping_ || releases_ != seen; });
        return;
      }
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n";
    // A 204 response has no body, so both the length and the body are left out.
    if (reply.status != 204) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (reply.status != 204) out += reply.body;
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  }

  SSL_CTX* tls_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;
  // Mutable, as is the condition variable, so that the const queries can lock and wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  int releases_ = 0;
  std::map<std::string, FeedReply> routes_;
  std::vector<FeedRequest> requests_;
  std::vector<std::thread> workers_;
};

// --- packages -----------------------------------------------------------------------------

struct TarEntry {
  enum Kind { File, Dir, Symlink, Hardlink, Fifo } kind = File;
  std::string path;
  std::string content;  // a file's bytes, or a link's target
  int mode = 0644;
};

enum class Compression { Gzip, Xz };

inline std::vector<std::uint8_t> make_package(const std::vector<TarEntry>& entries,
                                              Compression compression = Compression::Gzip) {
  std::vector<std::uint8_t> out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);  // no padding after the compressed stream
  if (compression == Compression::Gzip) archive_write_add_filter_gzip(a);
  else archive_write_add_filter_xz(a);
  // The archive is collected in out through the write callback, which must return the number of
  // bytes it took, since libarchive treats a negative result as failure.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, std::size_t n) -> la_ssize_t {
        auto* v = static_cast<std::vector<std::uint8_t>*>(user);
        v->insert(v->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& t : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, t.path.c_str());
    archive_entry_set_perm(e, static_cast<mode_t>(t.mode));
    // A fixed time keeps the entries' metadata independent of when the test runs.
    archive_entry_set_mtime(e, 1700000000, 0);
    switch (t.kind) {
      case TarEntry::File:
        archive_entry_set_filetype(e, AE_IFREG);
        // The size belongs to the header, so it has to be set before the header is written and
        // must match the data that follows.
        archive_entry_set_size(e, static_cast<la_int64_t>(t.content.size()));
        break;
      case TarEntry::Dir:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, t.content.c_str());
        break;
      case TarEntry::Hardlink:
        // A hard link is a regular entry with a link target and size zero; its content is that of
        // the earlier entry it names.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, t.content.c_str());
        archive_entry_set_size(e, 0);
        break;
      case TarEntry::Fifo:
        archive_entry_set_filetype(e, AE_IFIFO);
        break;
    }
    archive_write_header(a, e);
    if (t.kind == TarEntry::File && !t.content.empty()) archive_write_data(a, t.content.data(), t.content.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive and flushes the compressor through the callback, so out
  // is complete only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// A whole application folder of `version`: the program, a library folder and a link into it.
inline std::vector<TarEntry> app_folder(const std::string& version, const std::string& top = "") {
  // top is put in front as it stands and needs its own slash: "app/" gives app/lib, while "app"
  // would give applib. The link target is relative to lib and therefore takes no prefix.
  return {{TarEntry::Dir, top + "lib", "", 0755},
          {TarEntry::File, top + "pixmora", "#!/bin/sh\necho " + version + "\n", 0755},
          {TarEntry::File, top + "lib/libpixmora.so." + version, "library " + version, 0644},
          {TarEntry::Symlink, top + "lib/libpixmora.so", "libpixmora.so." + version, 0777},
          {TarEntry::File, top + "VERSION", version, 0644},
          {TarEntry::File, top + ".pixmora-folder", "se.quarn.pixmora\n", 0644}};
}

// --- folder snapshots ------------------------------------------------------------------

// Every entry below `root`: its kind, mode and content or link target.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // symlink_status does not follow a link at root, and a missing root gives an empty map.
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  // Directory links are not entered, so they appear as links and not as copies of their target. A
  // read error ends the walk instead of throwing.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto& p = it->path();
    struct stat st;
    ::lstat(p.c_str(), &st);
    // The permission bits are printed in decimal: a file of mode 0644 containing 1.0 becomes "420
    // file 1.0", and a directory of mode 0755 becomes "493 dir".
    std::string what = std::to_string(st.st_mode & 07777) + " ";
    if (S_ISLNK(st.st_mode)) what += "link " + fs::read_symlink(p).string();
    else if (S_ISDIR(st.st_mode)) what += "dir";
    else {
      std::ifstream in(p, std::ios::binary);
      what += "file " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Keys are relative to root and sorted by the map, so trees in different places can be
    // compared whatever order the directory is read in.
    out[p.lexically_relative(root).string()] = what;
  }
  return out;
}

// Lays out an installed application folder of `version` at `dir`.
inline void install_fake_app(const fs::path& dir, const std::string& version) {
  // Writes the same names and text as app_folder without a prefix. The directory must not hold an
  // earlier layout, because create_symlink throws when the link is already there.
  fs::create_directories(dir / "lib");
  {
    std::ofstream(dir / "pixmora") << "#!/bin/sh\necho " << version << "\n";
  }
  // A new file gets no execute bit from ofstream, so the mode is set explicitly; replace makes it
  // exactly 0755 whatever the umask.
  fs::permissions(dir / "pixmora", fs::perms(0755), fs::perm_options::replace);
  std::ofstream(dir / "lib" / ("libpixmora.so." + version)) << "library " << version;
  // The target is relative, so the link still resolves after the whole folder is moved or renamed.
  fs::create_symlink("libpixmora.so." + version, dir / "lib" / "libpixmora.so");
  std::ofstream(dir / "VERSION") << version;
  std::ofstream(dir / ".pixmora-folder") << "se.quarn.pixmora\n";
}

}  // namespace pixmora::test
