/*
 * Keeps the archives of opened designs available under random names and answers requests for
 * single images in them. Holding a design stores its open file and an index of its entries in a
 * table guarded by a mutex; reading looks the entry up, fetches its bytes from the descriptor and
 * checks them against the stored checksum. The request function validates the path, then either
 * releases a design or returns an image, reduced in size when the query asks for that. Designs are
 * shared pointers, so a release during a read does not close the file under it.
 */
#include "project/held.hpp"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <span>

#include "imaging/decode.hpp"
#include "imaging/encode.hpp"

namespace pixmora::project {

namespace {

constexpr std::size_t kDesignChars = 32;
constexpr std::size_t kMaxExtension = 8;

bool lower_hex(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Accepts 64 lower-case hex digits, a dot and an extension of 1 to 8 letters or digits, which
// makes 66 to 73 characters. The length test comes first because s[64] and the substrings depend
// on it.
bool asset_name(std::string_view s) {
  if (s.size() < 66 || s.size() > 65 + kMaxExtension || s[64] != '.' || !lower_hex(s.substr(0, 64), 64)) return false;
  for (char c : s.substr(65))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string new_design_name() {
  unsigned char bytes[kDesignChars / 2];
  std::size_t got = 0;
  // getrandom may be interrupted or deliver fewer bytes than asked for, so it is called until all
  // 16 are there.
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// "eighths=N" with N 1..8; 0 for anything else.
unsigned eighths_of(std::string_view query) {
  constexpr std::string_view key = "eighths=";
  // The exact length admits a single digit: "eighths=3" gives 3, while "eighths=12" is refused
  // rather than read as 1.
  if (!query.starts_with(key) || query.size() != key.size() + 1) return 0;
  const char n = query.back();
  return n >= '1' && n <= '8' ? unsigned(n - '0') : 0;
}

// Quality of a scaled answer: it is only ever drawn smaller than the stored image.
constexpr unsigned kScaledQuality = 90;

bool scale_down(HeldAnswer& out, unsigned eighths) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(out.bytes.data()), out.bytes.size());
  imaging::DecodeOptions options;
  options.need = [eighths](std::uint32_t w, std::uint32_t h) {
    // Adding 7 before the division rounds up: a side of 1001 at 3 eighths is (3003 + 7) / 8 = 376,
    // and a side of 1 never becomes 0.
    return std::pair{(w * eighths + 7) / 8, (h * eighths + 7) / 8};
  };
  auto image = imaging::decode_builtin_only(bytes, options);
  if (!image) return false;
  auto encoded = imaging::encode_jpeg(*image, kScaledQuality);
  if (!encoded) return false;
  // Replaced only now, because `bytes` above is a view into this very buffer and the decoder reads
  // through it.
  out.bytes.assign(encoded->begin(), encoded->end());
  return true;
}

}  // namespace

// hold() does not test the limit itself, so a caller that wants it kept has to ask here first.
bool HeldDesigns::has_room() const {
  std::lock_guard lock(mutex_);
  return designs_.size() < kMaxHeldDesigns;
}

std::string HeldDesigns::hold(io::File file, std::vector<Entry> entries) {
  auto design = std::make_shared<Design>();
  design->file = std::make_shared<const io::File>(std::move(file));
  for (auto& e : entries) {
    // Copied before the entry is moved, so the key does not depend on a string that has been moved
    // from. With repeated names the first entry stays, as try_emplace leaves an existing one
    // alone.
    std::string name = e.name;
    design->entries.try_emplace(std::move(name), std::move(e));
  }
  std::lock_guard lock(mutex_);
  std::string name;
  // Drawn under the same lock as the insertion, so two threads cannot settle on one name.
  do name = new_design_name();
  while (designs_.contains(name));
  designs_.emplace(name, std::move(design));
  return name;
}

bool HeldDesigns::release(std::string_view design) {
  std::lock_guard lock(mutex_);
  auto it = designs_.find(std::string(design));
  if (it == designs_.end()) return false;
  designs_.erase(it);  // the descriptor closes once no read holds it any more
  return true;
}

HeldDesigns::Image HeldDesigns::read(std::string_view design, std::string_view name) const {
  std::shared_ptr<const Design> held;
  {
    // The lock is held only for the lookup; the disk read and the checksum run without it and do
    // not hold up other requests.
    std::lock_guard lock(mutex_);
    auto it = designs_.find(std::string(design));
    if (it != designs_.end()) held = it->second;
  }
  Image out;
  if (!held) return out;
  auto it = held->entries.find(std::string(name));
  if (it == held->entries.end()) return out;
  const Entry& e = it->second;
  out.type = e.type;
  // Set ahead of the read, so the early exit below already carries the right answer; only a full,
  // matching read turns it into Ok.
  out.got = Got::Damaged;
  out.bytes.resize(e.size);
  std::size_t done = 0;
  while (done < out.bytes.size()) {
    long long n = held->file->pread_some(out.bytes.data() + done, out.bytes.size() - done, e.offset + done);
    if (n <= 0) break;  // the file shrank under us
    done += static_cast<std::size_t>(n);
  }
  if (done != out.bytes.size() ||
      crc32_z(0L, reinterpret_cast<const Bytef*>(out.bytes.data()), out.bytes.size()) != e.crc) {
    out.bytes.clear();
    return out;
  }
  out.got = Got::Ok;
  return out;
}

std::size_t HeldDesigns::size() const {
  std::lock_guard lock(mutex_);
  return designs_.size();
}

HeldDesigns& held_designs() {
  static HeldDesigns designs;
  return designs;
}

// Both views point into `text`, which must outlive them. The split is at the first slash, and a
// second one fails the name check.
std::optional<std::pair<std::string_view, std::string_view>> held_reference(std::string_view text) {
  auto slash = text.find('/');
  if (slash == text.npos) return std::nullopt;
  std::string_view design = text.substr(0, slash), name = text.substr(slash + 1);
  if (!lower_hex(design, kDesignChars) || !asset_name(name)) return std::nullopt;
  return std::pair{design, name};
}

HeldAnswer answer_held_request(std::string_view path, std::string_view method, std::string_view query) {
  HeldAnswer out;
  // No query means 8 eighths, the stored image as it is.
  const unsigned eighths = query.empty() ? 8 : eighths_of(query);
  if (eighths == 0) return out;
  if (!path.starts_with(kHeldPath)) return out;
  std::string_view rest = path.substr(kHeldPath.size());
  if (method == "POST") {
    if (!lower_hex(rest, kDesignChars)) return out;
    // The result is ignored: letting go of an unknown or already released design is answered with
    // 204 as well.
    held_designs().release(rest);
    out.status = 204;
    return out;
  }
  if (method != "GET" && method != "HEAD") {
    out.status = 405;
    return out;
  }
  auto ref = held_reference(rest);
  if (!ref) return out;
  auto image = held_designs().read(ref->first, ref->second);
  // Damaged and unknown images both end as 404.
  if (image.got != HeldDesigns::Got::Ok) return out;
  out.type = std::move(image.type);
  out.bytes = std::move(image.bytes);
  // "eighths=8" skips this and returns the stored bytes for whatever type. On failure a fresh
  // answer is returned, so the 404 does not carry the type and bytes set just above.
  if (eighths < 8 && (out.type != "image/jpeg" || !scale_down(out, eighths))) return HeldAnswer{};
  out.status = 200;
  return out;
}

}  // namespace pixmora::project
