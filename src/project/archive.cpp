/*
 * Stores a design's JSON text as a ZIP archive and reads it back, with large inline images kept as
 * separate entries. When writing, data URLs become "pxm-asset:" references named by content hash,
 * the archive is planned and measured in memory, and then it is written. When reading, the text
 * comes from a plain JSON file or an archive, its references are resolved, and the images are
 * embedded again, sent beside the text, or left in the file for later. Much of this passes views,
 * so the text, images and archive must outlive whatever points into them.
 */
#include "project/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "project/codec.hpp"
#include "project/held.hpp"
#include "project/parallel.hpp"
#include "project/safe_write.hpp"

namespace pixmora::project_assets {

namespace {

constexpr std::string_view kDataImage = "data:image/";
constexpr std::string_view kBase64Marker = ";base64,";
// Counted in base64 characters: a run shorter than 1024, or 768 bytes of image, stays inline.
constexpr std::size_t kMinMovedRun = 1024;
// The semicolon must turn up within this many characters after "data:image/", so a subtype has at
// most 23.
constexpr std::size_t kSubtypeWindow = 24;


}  // namespace

// Matches lowercase only, so moved_extension folds the case first. The JPEG spellings share "jpg",
// which gives the same bytes the same asset name under any of them.
std::optional<std::string_view> extension_for_subtype(std::string_view subtype) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"jpg", "jpg"},   {"jpeg", "jpg"},  {"pjpeg", "jpg"}, {"png", "png"},   {"gif", "gif"},     {"bmp", "bmp"},
      {"webp", "webp"}, {"avif", "avif"}, {"heic", "heic"}, {"heif", "heif"}, {"tiff", "tiff"}, {"svg+xml", "svg"},
  };
  for (const auto& [sub, ext] : kTable)
    if (sub == subtype) return ext;
  return std::nullopt;
}

// Every extension the table above can produce needs a row here, because resolve_references skips a
// reference whose extension has no MIME type and the image would stay unresolved.
std::optional<std::string_view> mime_for_extension(std::string_view ext) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"jpg", "image/jpeg"}, {"png", "image/png"},   {"gif", "image/gif"},   {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},  {"webp", "image/webp"}, {"avif", "image/avif"}, {"heic", "image/heic"},
      {"heif", "image/heif"}, {"tiff", "image/tiff"},
  };
  for (const auto& [e, mime] : kTable)
    if (e == ext) return mime;
  return std::nullopt;
}

// Both extract() and the piecewise write_archive ask here, so an image is moved out or left inline
// by the same rule on either path. `run` is the length in base64 characters, not in bytes.
std::optional<std::string_view> moved_extension(std::string_view subtype, std::size_t run) {
  if (subtype.size() >= kSubtypeWindow || run < kMinMovedRun) return std::nullopt;
  std::string lower(subtype);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension_for_subtype(lower);
}

ExtractedDocument extract(std::string_view text) {
  // "data:image/" holds a colon, which no base64 run does: every occurrence
  // starts a candidate of its own, found through its colon so long runs are
  // skipped quickly, and candidates are decoded side by side.
  std::vector<std::size_t> starts;
  constexpr std::size_t kColon = 4;  // "data" before it
  for (std::size_t pos = 0; (pos = text.find(':', pos)) != text.npos; ++pos) {
    // For a colon at offset 104 the comparison starts at 100, where "data" would begin.
    if (pos >= kColon && text.compare(pos - kColon, kDataImage.size(), kDataImage) == 0) starts.push_back(pos - kColon);
  }
  struct Moved {
    std::size_t run_end = 0;
    std::string name;
    std::string bytes;
  };
  // One slot per candidate: each task writes only its own, so no lock is needed. A slot left empty
  // means that URL stays inline.
  std::vector<std::optional<Moved>> moved(starts.size());
  project::parallel_for(starts.size(), 2, [&](std::size_t i) {
    std::size_t after = starts[i] + kDataImage.size();
    std::size_t semi = text.substr(after, kSubtypeWindow).find(';');
    // The first semicolon must open ";base64,", so a URL with another parameter before it, such as
    // "image/png;charset=x;base64,", is left as it is.
    if (semi == text.npos || text.substr(after + semi, kBase64Marker.size()) != kBase64Marker) return;
    std::size_t run_start = after + semi + kBase64Marker.size();
    std::size_t run_end = run_start + project::base64_run(text, run_start);
    auto ext = moved_extension(text.substr(after, semi), run_end - run_start);
    if (!ext) return;
    auto bytes = project::base64_decode(text.substr(run_start, run_end - run_start));
    // A run that does not decode stays in the text unchanged.
    if (!bytes) return;
    // Naming by content makes equal images with equal extensions fall together into one asset.
    std::string name = project::sha256_hex(*bytes) + "." + std::string(*ext);
    moved[i] = Moved{run_end, std::move(name), std::move(*bytes)};
  });

  ExtractedDocument doc;
  std::unordered_set<std::string> seen;
  std::size_t copied = 0;  // text before this offset is in doc.text already
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // A run may swallow the "data" of a URL right behind it: that candidate is gone.
    if (!moved[i] || starts[i] < copied) continue;
    doc.text.append(text.substr(copied, starts[i] - copied));
    doc.text.append("pxm-asset:").append(moved[i]->name);
    copied = moved[i]->run_end;
    // Each URL is replaced, but equal images are kept once. The name is moved away here, so it has
    // to be in the text and in `seen` first.
    if (seen.insert(moved[i]->name).second)
      doc.assets.push_back(Asset{std::move(moved[i]->name), std::move(moved[i]->bytes)});
  }
  doc.text.append(text.substr(copied));
  return doc;
}

}  // namespace pixmora::project_assets

namespace pixmora::project {

namespace {

constexpr std::uint32_t kDosDate1980 = 0x0021u << 16;  // time 0, then date: 1 January 1980, 00:00:00
constexpr std::uint32_t kUnixRegular0644 = 0100644u << 16;
constexpr std::uint32_t kMadeByUnix = (3u << 8) | 20;  // Unix, ZIP 2.0
// An entry that declares more than 2 GiB is treated as absent by locate().
constexpr std::size_t kMaxEntry = std::size_t(1) << 31;
// A declared size reserves at most 64 MiB up front. Beyond that the buffer grows with the data
// that really arrives.
constexpr std::size_t kMaxReserve = std::size_t(64) << 20;
constexpr std::size_t kMaxIndexed = 65535;
constexpr std::string_view kAssetRef = "pxm-asset:";

// --- writing: the ZIP container is laid out here, byte for byte, so the
// same text always gives the same file and large assets go straight from
// memory to the disk without another copy ---

constexpr std::uint16_t kMethodStored = 0, kMethodDeflate = 8;
constexpr std::size_t kZipLimit = 0xFFFFFFFFu;  // no ZIP64: sizes and offsets fit 32 bits
// The end record counts entries in 16-bit fields.
constexpr std::size_t kMaxEntries = 0xFFFF;
constexpr std::uint64_t kWritebackStep = std::uint64_t(8) << 20;

// One file of the archive to be written. `data` is only a view, so the text and images must live
// until write_zip is done, while `compressed` is owned by the entry.
struct ZipEntry {
  std::string name;
  std::string_view data;     // the raw bytes
  std::string compressed;    // the deflated bytes of deflated entries
  std::uint16_t method = kMethodStored;
  std::string_view stored() const { return method == kMethodDeflate ? std::string_view(compressed) : data; }
  std::uint32_t crc = 0;
  std::size_t size = 0;      // uncompressed
  std::uint32_t offset = 0;  // of the local header
};

// ZIP numbers are little-endian, so the low byte goes first.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low half goes first: 0x04034b50 is written as the bytes 50 4b 03 04, the "PK" mark of a
// local header.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The fields the local and the central header share, from "version needed" on.
void put_common(std::string& out, const ZipEntry& e) {
  put16(out, 20);  // version needed to extract: 2.0
  put16(out, 0);   // flags: no data descriptor, no encryption
  put16(out, e.method);
  put32(out, kDosDate1980);
  put32(out, e.crc);
  put32(out, static_cast<std::uint32_t>(e.stored().size()));
  put32(out, static_cast<std::uint32_t>(e.size));
  put16(out, static_cast<std::uint32_t>(e.name.size()));
  put16(out, 0);  // no extra field
}

// Fills `compressed` and switches `method` only on success, so stored() keeps answering the raw
// bytes if compression fails.
bool deflate_into(ZipEntry& e, std::string_view bytes) {
  z_stream z{};
  // Negative window bits ask for a bare deflate stream: ZIP entries carry no zlib header or
  // trailer.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // With room for the worst case, one deflate call with Z_FINISH can take in the whole input, so
  // no loop is needed. The buffer is cut to the real length afterwards.
  e.compressed.resize(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(e.compressed.data());
  z.avail_out = static_cast<uInt>(e.compressed.size());
  int rc = deflate(&z, Z_FINISH);
  e.compressed.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return false;
  e.method = kMethodDeflate;
  return true;
}

// Every entry's checksum and stored bytes, before a byte is written: the
// archive's size is known in advance and checked against the road's limit.
struct ZipPlan {
  std::vector<ZipEntry> entries;
  std::uint64_t size = 0;  // of the whole archive
};

// Fixed lengths without names. put_common writes 26 bytes: a 4-byte signature makes 30 for the
// local header, and the central one adds 16 more. A field added to either header must be counted
// here too.
constexpr std::size_t kLocalHeader = 30, kCentralHeader = 46, kEndRecord = 22;

// An asset's name and its bytes, wherever they are held.
struct AssetView {
  std::string_view name;
  std::string_view bytes;
};

// Lists the document first, then images, then extras, and compresses and checksums them side by
// side. Answers nullopt when there are too many entries, one is too large, or compression fails.
std::optional<ZipPlan> plan_zip(std::string_view text, const std::vector<AssetView>& assets,
                                const std::vector<ExtraEntry>& extras) {
  ZipPlan plan;
  auto& entries = plan.entries;
  entries.reserve(1 + assets.size() + extras.size());
  // The tasks below only read these flags. Writing them there would race, because vector<bool>
  // packs neighbouring flags into shared bytes.
  std::vector<bool> deflated;
  auto add = [&](std::string name, std::string_view bytes, bool deflate) {
    ZipEntry e;
    e.name = std::move(name);
    e.size = bytes.size();
    e.data = bytes;
    entries.push_back(std::move(e));
    deflated.push_back(deflate);
  };
  // The entry's name tells a reader whether the text carries references: the linked name is used
  // as soon as there is one asset.
  add(std::string(assets.empty() ? kDocumentEntry : kLinkedDocumentEntry), text, true);
  // Images are stored without compression, which lets readers use them in place or fetch them
  // later by offset.
  for (const auto& a : assets) add("assets/" + std::string(a.name), a.bytes, false);
  for (const auto& x : extras) add(x.name, x.bytes, true);
  if (entries.size() > kMaxEntries) return std::nullopt;

  // Tasks cannot return an error, so they raise this flag, and the whole plan is dropped once they
  // have finished.
  std::atomic<bool> failed{false};
  parallel_for(entries.size(), 2, [&](std::size_t i) {
    ZipEntry& e = entries[i];
    std::string_view raw = e.data;
    if (raw.size() > kZipLimit) failed = true;
    e.crc = static_cast<std::uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
    if (deflated[i] && !deflate_into(e, raw)) failed = true;
  });
  if (failed) return std::nullopt;
  // The name counts twice because both headers repeat it. One entry with a 10-byte name and 100
  // stored bytes gives 30 + 46 + 20 + 100, and the end record brings it to 218.
  for (const auto& e : entries) plan.size += kLocalHeader + kCentralHeader + 2 * e.name.size() + e.stored().size();
  plan.size += kEndRecord;
  return plan;
}

// Writes each local header with its data, then the central directory and the end record. `at`
// follows the position in the file, and the first failed write ends the work.
bool write_zip(io::File& file, ZipPlan& plan) {
  auto& entries = plan.entries;
  std::uint64_t at = 0, written_back = 0;
  auto emit = [&](std::string_view bytes) {
    if (!file.write_all(bytes.data(), bytes.size())) return false;
    at += bytes.size();
    // Counts from the last hand-over, so a large image is passed on in one piece as soon as 8 MiB
    // or more have gathered.
    if (at - written_back >= kWritebackStep) {  // the disk starts on this while the rest follows
      file.start_writeback(written_back, at - written_back);
      written_back = at;
    }
    return true;
  };
  for (auto& e : entries) {
    if (at > kZipLimit) return false;
    // Must be noted before the header is written, since the central directory points at the header
    // and not at the data.
    e.offset = static_cast<std::uint32_t>(at);
    std::string header;
    put32(header, 0x04034b50);
    put_common(header, e);
    header += e.name;
    if (!emit(header) || !emit(e.stored())) return false;
  }
  std::string central;
  for (const auto& e : entries) {
    put32(central, 0x02014b50);
    put16(central, kMadeByUnix);
    put_common(central, e);
    put16(central, 0);  // comment length
    put16(central, 0);  // disk number
    put16(central, 0);  // internal attributes
    put32(central, kUnixRegular0644);
    put32(central, e.offset);
    central += e.name;
  }
  if (at > kZipLimit || central.size() > kZipLimit) return false;
  // Taken before the end record is appended to the same string. `at` also still marks where the
  // directory starts, because `central` has not been written yet.
  auto dir_size = static_cast<std::uint32_t>(central.size());
  put32(central, 0x06054b50);
  put16(central, 0);  // this disk
  put16(central, 0);  // the disk the directory starts on
  put16(central, static_cast<std::uint32_t>(entries.size()));
  put16(central, static_cast<std::uint32_t>(entries.size()));
  put32(central, dir_size);
  put32(central, static_cast<std::uint32_t>(at));
  put16(central, 0);  // no comment
  return emit(central);
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Judges by the first character that is not whitespace. Empty or blank input answers false and is
// then tried as an archive.
bool looks_like_plain_json(std::string_view head) {
  for (char c : head) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '{';
  }
  return false;
}

}  // namespace

// --- reading: minizip pulls from memory or through a descriptor ---

struct Archive::Source {
  std::string_view memory;  // set for in-memory archives
  std::optional<io::File> file;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  // Raised by source_read when a read fails, and reported to minizip through source_error.
  bool error = false;
  // minizip reads its headers a byte at a time: keep a window of the file.
  std::string window;
  std::uint64_t window_start = 0;
  // Entry name to its place in the central directory, filled by index_entries.
  std::unordered_map<std::string, unz64_file_pos> index;
  bool indexed = false;

  // Answers the number of bytes copied, 0 at or past the end, or -1 when the file cannot be read.
  // It may give fewer than asked, which source_read makes up for by calling again.
  long long read_at(void* out, std::size_t n, std::uint64_t at) {
    if (at >= size) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - at));
    if (!file) {
      std::memcpy(out, memory.data() + at, n);
      return static_cast<long long>(n);
    }
    constexpr std::size_t kWindow = 64 * 1024;
    // Large reads go straight to the caller's buffer and leave the window as it was.
    if (n >= kWindow) return file->pread_some(out, n, at);
    // The request must lie wholly inside the window, else the window is refilled from `at`. After
    // a 4-byte read at 100 fills it, the next bytes from 104 on come from memory.
    if (at < window_start || at + n > window_start + window.size()) {
      window.resize(kWindow);
      long long got = file->pread_some(window.data(), kWindow, at);
      if (got < 0) {
        // The buffer was already resized while `window_start` is still the old one, so keeping it
        // would let a later call take wrong bytes for valid ones.
        window.clear();
        return -1;
      }
      window.resize(static_cast<std::size_t>(got));
      window_start = at;
      // A short read can bring less than was asked for, so copy no more than arrived.
      n = std::min<std::size_t>(n, window.size());
    }
    std::memcpy(out, window.data() + (at - window_start), n);
    return static_cast<long long>(n);
  }
};

namespace {

using Source = Archive::Source;

// The path argument is ignored: the Source given as `opaque` becomes the stream that the other
// callbacks receive.
voidpf ZCALLBACK source_open(voidpf opaque, const void*, int) { return opaque; }
// Keeps reading until the request is filled, the data ends or an error occurs, because minizip
// takes a short count for a failure or the end.
uLong ZCALLBACK source_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<Source*>(stream);
  auto* out = static_cast<char*>(buf);
  uLong done = 0;
  while (done < size) {
    long long n = s->read_at(out + done, size - done, s->pos);
    if (n < 0) {
      s->error = true;
      break;
    }
    if (n == 0) break;
    done += static_cast<uLong>(n);
    s->pos += static_cast<std::uint64_t>(n);
  }
  return done;
}
// Archives are opened for reading only, so a write reports zero bytes.
uLong ZCALLBACK source_write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK source_tell(voidpf, voidpf stream) { return static_cast<Source*>(stream)->pos; }
// Only moves `pos`, and no input is touched until the next read. The end itself is a valid
// position, but anything past it is refused.
long ZCALLBACK source_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Source*>(stream);
  std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos : origin == ZLIB_FILEFUNC_SEEK_END ? s->size : 0;
  if (base + offset > s->size) return -1;
  s->pos = base + offset;
  return 0;
}
// Nothing to release: the Source belongs to the Archive and goes with it.
int ZCALLBACK source_close(voidpf, voidpf) { return 0; }
int ZCALLBACK source_error(voidpf, voidpf stream) { return static_cast<Source*>(stream)->error ? 1 : 0; }

}  // namespace

// The bytes are viewed, not copied, and must outlive the archive along with every view that read()
// gives out. Answers null when minizip finds no archive in them.
std::unique_ptr<Archive> Archive::from_memory(std::string_view bytes) {
  std::unique_ptr<Archive> a(new Archive());
  a->source_ = std::make_unique<Source>();
  a->source_->memory = bytes;
  a->source_->size = bytes.size();
  zlib_filefunc64_def funcs{source_open,  source_read,  source_write,      source_tell,
                            source_seek,  source_close, source_error,      a->source_.get()};
  a->unz_ = unzOpen2_64("", &funcs);
  if (!a->unz_) return nullptr;
  return a;
}

// Takes over the file. Only a regular file is accepted, since its size bounds every read and seek.
std::unique_ptr<Archive> Archive::from_file(io::File file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::unique_ptr<Archive> a(new Archive());
  a->source_ = std::make_unique<Source>();
  // Size and type come from the descriptor before the file is moved into the Source.
  a->source_->size = static_cast<std::uint64_t>(st.st_size);
  a->source_->file.emplace(std::move(file));
  zlib_filefunc64_def funcs{source_open,  source_read,  source_write,      source_tell,
                            source_seek,  source_close, source_error,      a->source_.get()};
  a->unz_ = unzOpen2_64("", &funcs);
  if (!a->unz_) return nullptr;
  return a;
}

Archive::~Archive() {
  // Runs before the members are destroyed, so source_ is still there for the callbacks minizip
  // makes while closing.
  if (unz_) unzClose(static_cast<unzFile>(unz_));
}

// Finds an entry, checks its header and opens it. After Ok the entry is open in minizip and the
// caller must close it; after any other answer nothing was opened.
Archive::Entry Archive::locate(std::string_view name, std::size_t limit, void* info_out) {
  auto* uf = static_cast<unzFile>(unz_);
  auto& info = *static_cast<unz_file_info64*>(info_out);
  std::string key(name);
  // Once the index exists it is the only way to find a name: what is not in it is Absent, with no
  // second search through the directory.
  if (source_->indexed) {
    auto it = source_->index.find(key);
    if (it == source_->index.end() || unzGoToFilePos64(uf, &it->second) != UNZ_OK) return Entry::Absent;
  } else if (unzLocateFile(uf, key.c_str(), 1) != UNZ_OK) {
    return Entry::Absent;
  }
  if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return Entry::Absent;
  if (info.flag & 1) return Entry::Absent;  // encrypted
  // This test comes before the caller's limit: with a limit of 1 GiB, an entry declaring 3 GiB is
  // Absent and one declaring 1.5 GiB is TooLarge.
  if (info.uncompressed_size > kMaxEntry) return Entry::Absent;
  if (info.uncompressed_size > limit) return Entry::TooLarge;
  if (unzOpenCurrentFile(uf) != UNZ_OK) return Entry::Absent;
  return Entry::Ok;
}

// Starts reading an entry in pieces: read_some then draws on the limit kept in open_left_, and
// close_entry ends it. When opening fails, the allowance is zero.
Archive::Entry Archive::open_entry(std::string_view name, std::size_t limit) {
  unz_file_info64 info{};
  Entry got = locate(name, limit, &info);
  open_left_ = got == Entry::Ok ? limit : 0;
  return got;
}

long long Archive::read_some(char* out, std::size_t n) {
  // Asks for one byte more than is left, so that an overrun shows. With 10 bytes allowed and read,
  // the next call asks for 1: getting 0 is the proper end, getting 1 is an error. The second cap
  // keeps the count within minizip's int result.
  n = std::min<std::size_t>(n, std::min<std::size_t>(open_left_ + 1, std::size_t(1) << 30));
  int got = unzReadCurrentFile(static_cast<unzFile>(unz_), out, static_cast<unsigned>(n));
  if (got < 0) return -1;
  if (static_cast<std::size_t>(got) > open_left_) return -1;  // longer than its limit
  open_left_ -= static_cast<std::size_t>(got);
  return got;
}

// minizip compares the checksum here, but only if the entry was read to its end.
bool Archive::close_entry() { return unzCloseCurrentFile(static_cast<unzFile>(unz_)) == UNZ_OK; }

// Gives a view that stays valid as long as the archive and, for an archive in memory, the bytes
// behind it. With `check`, the checksum of an entry used in place is left to the caller; copied
// entries are verified here in either case.
Archive::Entry Archive::read(std::string_view name, std::size_t limit, std::string_view& out, PendingCheck* check) {
  auto* uf = static_cast<unzFile>(unz_);
  unz_file_info64 info{};
  if (Entry got = locate(name, limit, &info); got != Entry::Ok) return got;

  // Stored entries of an archive in memory are used where they lie.
  if (!source_->file && info.compression_method == 0 && info.compressed_size == info.uncompressed_size) {
    // The data offset is known only while the entry is open, so it is asked for before closing.
    ZPOS64_T at = unzGetCurrentFileZStreamPos64(uf);
    unzCloseCurrentFile(uf);
    // Written as a subtraction so that a huge declared size cannot wrap around in a sum.
    if (at > source_->size || info.uncompressed_size > source_->size - at) return Entry::Absent;
    std::string_view data = source_->memory.substr(at, info.uncompressed_size);
    // Handing the checksum over lets resolve_references verify many images in parallel.
    if (check) {
      *check = {true, info.crc};
    } else if (crc32_z(0L, reinterpret_cast<const Bytef*>(data.data()), data.size()) != info.crc) {
      return Entry::Absent;
    }
    out = data;
    return Entry::Ok;
  }

  auto content = std::make_unique<std::string>();
  content->reserve(std::min<std::size_t>(info.uncompressed_size, kMaxReserve));
  constexpr std::size_t kChunk = std::size_t(1) << 20;
  for (;;) {
    std::size_t have = content->size();
    // Reads up to one byte past the limit, because the size in the header may be wrong. With a
    // limit of 10, an 11th byte proves the entry too large, while exactly 10 passes.
    std::size_t want = std::min<std::size_t>(kChunk, limit + 1 - have);
    content->resize(have + want);
    int n = unzReadCurrentFile(uf, content->data() + have, static_cast<unsigned>(want));
    if (n < 0) {
      unzCloseCurrentFile(uf);
      return Entry::Absent;
    }
    content->resize(have + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (content->size() > limit) {
      unzCloseCurrentFile(uf);
      return Entry::TooLarge;
    }
  }
  if (unzCloseCurrentFile(uf) != UNZ_OK) return Entry::Absent;  // checksum mismatch
  // The view points into the heap-held string. Only its pointer moves into owned_, so the view
  // survives when that vector grows.
  out = *content;
  owned_.push_back(std::move(content));
  return Entry::Ok;
}

// Finds where an uncompressed entry's bytes lie without reading them. Ok with an empty span means
// the entry exists but is compressed, and the caller must use read(). The checksum is passed on
// unverified.
Archive::Entry Archive::locate_stored(std::string_view name, std::size_t limit, std::optional<Span>& span) {
  auto* uf = static_cast<unzFile>(unz_);
  unz_file_info64 info{};
  span.reset();
  if (Entry got = locate(name, limit, &info); got != Entry::Ok) return got;
  if (info.compression_method == 0 && info.compressed_size == info.uncompressed_size) {
    ZPOS64_T at = unzGetCurrentFileZStreamPos64(uf);
    if (at > source_->size || info.uncompressed_size > source_->size - at) {
      unzCloseCurrentFile(uf);
      return Entry::Absent;
    }
    span = Span{at, info.uncompressed_size, static_cast<std::uint32_t>(info.crc)};
  }
  unzCloseCurrentFile(uf);
  return Entry::Ok;
}

// Walks the central directory once, so looking up many images does not search it from the start
// each time.
void Archive::index_entries() {
  auto* uf = static_cast<unzFile>(unz_);
  source_->index.clear();
  char name[257];
  std::size_t count = 0;
  for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK && count < kMaxIndexed; rc = unzGoToNextFile(uf), ++count) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // Longer names would be cut off in the buffer, so they are left out of the index. The longest
    // name kept has 256 bytes.
    if (info.size_filename >= sizeof name) continue;
    unz64_file_pos at{};
    // try_emplace keeps the first of several entries with the same name, the one that a search
    // from the start of the directory would find too.
    if (unzGetFilePos64(uf, &at) == UNZ_OK) source_->index.try_emplace(std::string(name, info.size_filename), at);
  }
  source_->indexed = true;
}

std::optional<std::string> read_entry(Archive& archive, std::string_view name) {
  std::string_view data;
  if (archive.read(name, kMaxEntry, data) != Archive::Entry::Ok) return std::nullopt;
  // Copied, so the answer does not depend on the archive staying open.
  return std::string(data);
}

// Scans the document in pieces as it is unpacked, without holding all its text here.
std::optional<DocumentFields> scan_document_entry(Archive& archive, std::size_t limit,
                                                 const std::optional<std::string>& active_id) {
  Archive::Entry got = archive.open_entry(kLinkedDocumentEntry, limit);
  // Only a missing linked document leads to the plain one. A linked one that is too large ends the
  // scan.
  if (got == Archive::Entry::Absent) got = archive.open_entry(kDocumentEntry, limit);
  if (got != Archive::Entry::Ok) return std::nullopt;
  auto fields = scan_document([&](char* buf, std::size_t n) { return archive.read_some(buf, n); }, limit, active_id);
  // Read to its end only when the scan succeeded: a failed scan stops early, checksum unknown.
  if (!archive.close_entry() || !fields) return std::nullopt;
  return fields;
}

// Looks past leading whitespace to tell plain JSON from an archive, then feeds either one to the
// same scanner.
std::optional<DocumentFields> scan_design_file(const fs::path& path, std::size_t limit,
                                               const std::optional<std::string>& active_id) {
  auto file = io::open_read(path);
  struct stat st {};
  if (!file || ::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char head[4096];
  bool plain = false;
  for (std::uint64_t at = 0;; at += sizeof head) {
    long long n = file->pread_some(head, sizeof head, at);
    // The end of the file or a read error leaves `plain` false, so the file is then tried as an
    // archive.
    if (n <= 0) break;
    std::string_view chunk(head, static_cast<std::size_t>(n));
    if (auto first = chunk.find_first_not_of(" \t\n\r"); first != chunk.npos) {
      plain = chunk[first] == '{';
      break;
    }
  }
  if (plain) {
    // The scan begins again at offset 0. Reads name their own offset, so the look at the start has
    // not used anything up.
    std::uint64_t at = 0;
    return scan_document(
        [&](char* buf, std::size_t n) {
          long long got = file->pread_some(buf, n, at);
          if (got > 0) at += static_cast<std::uint64_t>(got);
          return got;
        },
        limit, active_id);
  }
  auto archive = Archive::from_file(std::move(*file));
  if (!archive) return std::nullopt;
  return scan_document_entry(*archive, limit, active_id);
}

namespace {

// Tests sizes and builds the whole plan before any directory or file is made, so a design that is
// refused here leaves the disk as it was.
Status write_linked(std::string_view text, const std::vector<AssetView>& assets, const fs::path& target,
                    const std::vector<ExtraEntry>& extras, const ArchiveLimits& limits) {
  if (text.size() > limits.document) return Error(kErrTooLarge);
  auto plan = plan_zip(text, assets, extras);
  if (!plan) return Error(kErrWrite);
  if (plan->size > limits.file || plan->size > kZipLimit) return Error(kErrTooLarge);
  if (target.has_parent_path() && !io::make_dirs(target.parent_path())) return Error(kErrWrite);
  return write_through_temp(target, [&](io::File& f) { return write_zip(f, *plan); });
}

}  // namespace

Status write_archive(std::string_view json, const fs::path& target, const std::vector<ExtraEntry>& extras,
                     const ArchiveLimits& limits) {
  // What the reader of this road would refuse is refused here, before anything is touched.
  if (json.size() > limits.text) return Error(kErrTooLarge);
  try {
    auto doc = project_assets::extract(json);
    // Views into `doc`, which stays alive until write_linked returns.
    std::vector<AssetView> assets;
    assets.reserve(doc.assets.size());
    for (const auto& a : doc.assets) assets.push_back({a.name, a.bytes});
    return write_linked(doc.text, assets, target, extras, limits);
  } catch (const std::exception&) {
    // Out of memory on the way: the target is untouched.
    return Error(kErrWrite);
  }
}

// The text length if each image stood in it as a data URL: 5 for "data:", the type, 8 for
// ";base64," and the encoded bytes. A 3-byte "image/png" gives 5 + 9 + 8 + 4 = 26. An image that
// is already a reference counts as it is written.
std::size_t DesignPieces::embedded_length() const {
  std::size_t total = 0;
  for (auto piece : text) total += piece.size();
  for (std::size_t i : order)
    total += images[i].reference.empty() ? 5 + images[i].type.size() + 8 + base64_length(images[i].bytes.size())
                                         : images[i].reference.size();
  return total;
}

// Writes a design that comes as text pieces with images between them, so images need not pass
// through base64 first. `order` says which image follows each piece and may name one several
// times.
Status write_archive(const DesignPieces& design, const fs::path& target, const ArchiveLimits& limits) {
  // Text pieces and images alternate, beginning and ending with text: two images need three
  // pieces, some of them possibly empty.
  if (design.text.size() != design.order.size() + 1) return Error(kErrInvalid);
  for (std::size_t i : design.order)
    if (i >= design.images.size()) return Error(kErrInvalid);
  if (design.embedded_length() > limits.text) return Error(kErrTooLarge);
  try {
    // Each image is what extract() makes of its data URL: moved out under the
    // SHA-256 of its bytes, or left inline; the text between them is extracted
    // piece by piece (no data URL spans an image).
    constexpr std::string_view kImage = "image/";
    // Worked out once per image, however often it occurs. An empty slot means the image is a
    // reference already or stays inline.
    std::vector<std::optional<std::string>> names(design.images.size());
    parallel_for(design.images.size(), 1, [&](std::size_t i) {
      const auto& image = design.images[i];
      if (!image.type.starts_with(kImage) || !image.reference.empty()) return;
      auto ext = project_assets::moved_extension(std::string_view(image.type).substr(kImage.size()),
                                                 base64_length(image.bytes.size()));
      if (ext) names[i] = sha256_hex(image.bytes) + "." + std::string(*ext);
    });
    // Keeps every extracted piece until the archive is written, as `assets` holds views of the
    // names and bytes inside.
    std::vector<project_assets::ExtractedDocument> pieces;
    pieces.reserve(design.text.size());
    std::string text;
    std::vector<AssetView> assets;
    std::unordered_set<std::string_view> seen;
    // An image found in a text piece and the same one handed over as bytes get the same name, so
    // they share one entry.
    auto take = [&](std::string_view name, std::string_view bytes) {
      if (seen.insert(name).second) assets.push_back({name, bytes});
    };
    for (std::size_t p = 0; p < design.text.size(); ++p) {
      auto& piece = pieces.emplace_back(project_assets::extract(design.text[p]));
      text += piece.text;
      for (const auto& a : piece.assets) take(a.name, a.bytes);
      // The last piece has no image after it.
      if (p == design.order.size()) break;
      std::size_t i = design.order[p];
      const auto& image = design.images[i];
      // Copied as given: the text keeps the reference and no bytes are added to the archive for
      // it.
      if (!image.reference.empty()) {
        text.append(image.reference);
      } else if (names[i]) {
        text.append(kAssetRef).append(*names[i]);
        take(*names[i], image.bytes);
      } else {
        // Too short or of a type that is not moved out, so it is written back as an ordinary data
        // URL.
        text.append("data:").append(image.type).append(";base64,");
        base64_append(text, image.bytes);
      }
    }
    return write_linked(text, assets, target, {}, limits);
  } catch (const std::exception&) {
    return Error(kErrWrite);
  }
}

namespace {

// One stored image a document names, looked up once however often it is named.
struct Resolved {
  // Stays false for an entry that is missing or fails its checksum, and its references then remain
  // in the text as they are.
  bool found = false;
  std::string_view bytes;
  std::string_view mime;
  Archive::PendingCheck check;
  std::optional<Archive::Span> held;  // left in the archive: its bytes are not read
  std::size_t size() const { return held ? static_cast<std::size_t>(held->size) : bytes.size(); }
};

struct Ref {
  std::size_t start, end;  // the reference's place in the document text
  // Points into the asset map, as does `name`. Growing an unordered_map does not move its
  // elements, so both stay valid while more assets are added.
  Resolved* asset;
  const std::string* name;  // "<sha256 hex>.<ext>"
};

// Every valid reference of `doc`, with the assets present in the archive and
// intact. What is read never exceeds what the text embedded with them may be.
struct References {
  std::unordered_map<std::string, Resolved> assets;
  std::vector<Ref> refs;
};

// With `hold`, stored assets of kHeldMinBytes or more are only located; their
// checksums are checked whenever they are read later.
Status resolve_references(std::string_view doc, Archive& archive, std::size_t text_limit, References& out,
                          bool hold = false) {
  std::size_t read_so_far = 0;
  std::size_t pos = 0;
  while ((pos = doc.find(kAssetRef, pos)) != doc.npos) {
    std::size_t start = pos;
    std::size_t hex = start + kAssetRef.size();
    // After a false match the search goes on right behind the prefix, not behind the whole
    // candidate.
    pos = hex;
    // The shortest reference has 64 hex digits, a dot and one extension character after the
    // prefix.
    if (hex + 66 > doc.size()) continue;
    bool valid = true;
    for (std::size_t i = 0; i < 64 && valid; ++i) valid = is_lower_hex(doc[hex + i]);
    if (!valid || doc[hex + 64] != '.') continue;
    // Takes the whole run of letters and digits, so ".pngx" is looked up as "pngx" and refused,
    // not cut down to "png".
    std::size_t ext_end = hex + 65;
    while (ext_end < doc.size() && is_alnum(doc[ext_end])) ++ext_end;
    if (ext_end == hex + 65) continue;
    auto mime = project_assets::mime_for_extension(doc.substr(hex + 65, ext_end - hex - 65));
    if (!mime) continue;
    // A name seen before keeps its first result, found or not, and the archive is not asked again.
    auto [it, fresh] = out.assets.try_emplace(std::string(doc.substr(hex, ext_end - hex)));
    if (fresh) {
      // Base64 makes 4 characters of 3 bytes. With a limit of 1000 and 200 bytes read so far, 800
      // characters are left, which is room for 600 bytes.
      std::size_t room = read_so_far > text_limit ? 0 : (text_limit - read_so_far) / 4 * 3;
      std::string entry = "assets/" + it->first;
      std::optional<Archive::Span> span;
      if (hold) {
        if (archive.locate_stored(entry, room, span) == Archive::Entry::TooLarge) return Error(kErrRead);
        // Small images are not worth a later read: clearing the span sends them to the ordinary
        // read below.
        if (span && span->size < kHeldMinBytes) span.reset();
      }
      if (span) {
        it->second.found = true;
        it->second.held = span;
        it->second.mime = *mime;
        read_so_far += span->size;
      } else {
        std::string_view bytes;
        auto got = archive.read(entry, room, bytes, &it->second.check);
        // Too large fails the whole document, while a missing or damaged image only leaves its
        // reference unresolved.
        if (got == Archive::Entry::TooLarge) return Error(kErrRead);
        if (got == Archive::Entry::Ok) {
          it->second.found = true;
          it->second.bytes = bytes;
          it->second.mime = *mime;
          read_so_far += bytes.size();
        }
      }
    }
    out.refs.push_back({start, ext_end, &it->second, &it->first});
  }

  // Stored assets are checked against their checksums side by side.
  std::vector<Resolved*> pending;
  // Only images used in place are still unchecked. Compressed ones were verified by read(), and
  // held ones are not read here.
  for (auto& [name, r] : out.assets)
    if (r.found && !r.held && r.check.pending) pending.push_back(&r);
  parallel_for(pending.size(), 1, [&](std::size_t i) {
    Resolved& r = *pending[i];
    if (crc32_z(0L, reinterpret_cast<const Bytef*>(r.bytes.data()), r.bytes.size()) != r.check.crc) r.found = false;
  });
  return done();
}

// The length of the document text once every resolved reference is its data URL.
Result<std::size_t> embedded_length(std::string_view doc, const References& found, std::size_t text_limit) {
  // Repeated references count each time, as each becomes a full data URL. A 78-character PNG
  // reference to 300 bytes turns into 5 + 9 + 8 + 400 = 422 characters, so the total grows by 344.
  std::size_t total = doc.size();
  for (const Ref& r : found.refs) {
    if (!r.asset->found) continue;
    total = total - (r.end - r.start) + 5 + r.asset->mime.size() + 8 + base64_length(r.asset->size());
    // Tested inside the loop, so many references to one large image stop at the limit instead of
    // adding up further.
    if (total > text_limit) return Error(kErrRead);
  }
  return total;
}

// Replaces every valid reference whose asset is present by its data URL.
Result<std::string> embed_assets(std::string_view doc, Archive& archive, std::size_t text_limit) {
  References found;
  if (Status s = resolve_references(doc, archive, text_limit, found); !s) return Error(s.error());
  auto total = embedded_length(doc, found, text_limit);
  if (!total) return Error(total.error());

  // Lay out the answer exactly, then fill its parts side by side.
  struct Part {
    std::size_t from, to;  // the document text copied before the reference
    const Resolved* asset;
    std::size_t at;  // where the part starts in the answer
  };
  // Each part is a stretch of text with the data URL after it. Positions are fixed beforehand, so
  // the tasks fill separate ranges of the answer.
  std::vector<Part> parts;
  std::size_t at = 0, copied = 0;
  for (const Ref& r : found.refs) {
    if (!r.asset->found) continue;
    parts.push_back({copied, r.start, r.asset, at});
    // Must add up exactly as embedded_length does, since the answer is allocated from that total
    // and filled without further checks.
    at += (r.start - copied) + 5 + r.asset->mime.size() + 8 + base64_length(r.asset->bytes.size());
    copied = r.end;
  }
  std::size_t tail_at = at;
  std::string out(*total, '\0');
  parallel_for(parts.size(), 2, [&](std::size_t i) {
    const Part& p = parts[i];
    char* o = out.data() + p.at;
    std::memcpy(o, doc.data() + p.from, p.to - p.from);
    o += p.to - p.from;
    std::memcpy(o, "data:", 5);
    std::memcpy(o + 5, p.asset->mime.data(), p.asset->mime.size());
    std::memcpy(o + 5 + p.asset->mime.size(), ";base64,", 8);
    // 13 is "data:" plus ";base64,", which stand on either side of the type.
    base64_encode_into(o + 13 + p.asset->mime.size(), p.asset->bytes);
  });
  // The text behind the last replaced reference, or the whole document if none was replaced.
  std::memcpy(out.data() + tail_at, doc.data() + copied, doc.size() - copied);
  return out;
}

// The document entry of the design at `path`: `whole_file` reads the file into
// memory (the archive's entries then point into it), else entries are read
// through the descriptor. A plain JSON file has no archive.
struct DocumentSource {
  // Declared before `archive`, so it is destroyed after it: an archive in memory points into this
  // string, as `doc` may too.
  std::string whole;
  std::unique_ptr<Archive> archive;
  std::string_view doc;
  std::optional<io::File> file;  // the archive's own file, read through a descriptor
};

// Leaves `out.doc` viewing the document text, checked to be UTF-8. An empty `out.archive`
// afterwards means the file was plain JSON.
Status open_document(const fs::path& path, bool whole_file, const ArchiveLimits& limits, DocumentSource& out) {
  std::string& whole = out.whole;
  if (whole_file) {
    switch (io::read_whole(path, std::min(limits.file, limits.text), whole)) {
      case io::ReadStatus::Missing: return Error(kErrFileMissing);
      case io::ReadStatus::TooLarge: return Error(kErrRead);
      case io::ReadStatus::Ok: break;
    }
    if (looks_like_plain_json(whole)) {
      if (!valid_utf8(whole)) return Error(kErrRead);
      out.doc = whole;
      return done();
    }
    out.archive = Archive::from_memory(whole);
  } else {
    auto file = io::open_read(path);
    struct stat st {};
    if (!file || ::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return Error(kErrFileMissing);
    // Only the start tells a plain JSON file from an archive.
    std::string head(4096, '\0');
    bool plain = false;
    // Goes on block by block while there is only whitespace. A file with nothing else is not plain
    // JSON and ends in the archive branch.
    for (std::uint64_t at = 0;; at += head.size()) {
      long long n = file->pread_some(head.data(), head.size(), at);
      if (n < 0) return Error(kErrFileMissing);
      std::string_view chunk(head.data(), static_cast<std::size_t>(n));
      if (n == 0) break;
      auto first = chunk.find_first_not_of(" \t\n\r");
      if (first != chunk.npos) {
        plain = chunk[first] == '{';
        break;
      }
    }
    if (plain) {
      switch (io::read_whole(path, limits.document, whole)) {
        case io::ReadStatus::Missing: return Error(kErrFileMissing);
        case io::ReadStatus::TooLarge: return Error(kErrRead);
        case io::ReadStatus::Ok: break;
      }
      if (!valid_utf8(whole)) return Error(kErrRead);
      out.doc = whole;
      return done();
    }
    // The archive takes over the first descriptor, so a duplicate is made for reading held images
    // later. It refers to the same open file even if the path is replaced meanwhile.
    int copy = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return Error(kErrRead);
    out.file.emplace(copy, path);
    out.archive = Archive::from_file(std::move(*file));
  }
  if (!out.archive) return Error(kErrRead);

  auto got = out.archive->read(kLinkedDocumentEntry, limits.document, out.doc);
  // Falls back to the unlinked name only when the linked document is absent, not when it is too
  // large.
  if (got == Archive::Entry::Absent) got = out.archive->read(kDocumentEntry, limits.document, out.doc);
  if (got != Archive::Entry::Ok || !valid_utf8(out.doc)) return Error(kErrRead);
  return done();
}

// Without `embed` the text is returned with its references as they stand, and the file is not
// loaded whole.
Result<std::string> read_project_text(const fs::path& path, bool embed, const ArchiveLimits& limits) {
  DocumentSource source;
  if (Status s = open_document(path, embed, limits, source); !s) return Error(s.error());
  if (!source.archive || !embed || source.doc.find(kAssetRef) == source.doc.npos) return std::string(source.doc);
  // The document is read by a plain search, so the index is built only when there are references
  // to look up.
  source.archive->index_entries();
  return embed_assets(source.doc, *source.archive, limits.text);
}

void append_text(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Builds one buffer: the header's length and a newline, a JSON header, the document text, then the
// images in the order listed. A document "{}" without images gives "22", a newline,
// {"text":2,"assets":[]} and {}. With `held`, large stored images are listed but their bytes are
// left out.
Result<std::vector<std::uint8_t>> read_parts(const fs::path& path, const ArchiveLimits& limits, HeldDesigns* held) {
  DocumentSource source;
  // Held images are read through the descriptor later: only what is sent now is read.
  if (Status s = open_document(path, held == nullptr, limits, source); !s) return Error(s.error());
  References found;
  if (source.archive && source.doc.find(kAssetRef) != source.doc.npos) {
    source.archive->index_entries();
    if (Status s = resolve_references(source.doc, *source.archive, limits.text, found, held && source.file); !s)
      return Error(s.error());
  }
  // The same designs open this way as embedded: none that open_project would refuse.
  auto embedded = embedded_length(source.doc, found, limits.text);
  if (!embedded) return Error(embedded.error());

  std::vector<const Ref*> listed;  // each present asset once, in order of its first reference
  // Each name has one Resolved, so comparing addresses is enough to list an image once.
  std::unordered_set<const Resolved*> seen;
  std::vector<HeldDesigns::Entry> kept;
  std::size_t payload = source.doc.size();
  for (const Ref& r : found.refs) {
    if (!r.asset->found || !seen.insert(r.asset).second) continue;
    listed.push_back(&r);
    if (r.asset->held)
      kept.push_back({*r.name, std::string(r.asset->mime), r.asset->held->offset, r.asset->held->size, r.asset->held->crc});
    else
      payload += r.asset->bytes.size();
  }
  std::string header = "{\"text\":" + std::to_string(source.doc.size());
  // `kept` has entries only if images were held, which needs both `held` and `source.file`, so
  // using them here is sound. The descriptor moves to the holder, and the string it returns goes
  // into the header.
  if (!kept.empty()) header += ",\"held\":\"" + held->hold(std::move(*source.file), std::move(kept)) + "\"";
  header += ",\"assets\":[";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Ref& r = *listed[i];
    if (i) header += ',';
    // No JSON escaping is needed: a name is hex digits, a dot and a known extension, and the type
    // comes from the fixed table.
    header += "{\"name\":\"" + *r.name + "\",\"type\":\"" + std::string(r.asset->mime) +
              "\",\"size\":" + std::to_string(r.asset->size()) + (r.asset->held ? ",\"held\":true}" : "}");
  }
  header += "]}";
  std::string prefix = std::to_string(header.size()) + "\n";

  std::vector<std::uint8_t> out;
  out.reserve(prefix.size() + header.size() + payload);
  append_text(out, prefix);
  append_text(out, header);
  append_text(out, source.doc);
  // Same order as in the header, so a reader can cut the images apart by their sizes, skipping
  // those marked as held.
  for (const Ref* r : listed)
    if (!r->asset->held) append_text(out, r->asset->bytes);
  return out;
}

}  // namespace

Result<std::string> read_project(const fs::path& path, bool embed, const ArchiveLimits& limits) {
  try {
    return read_project_text(path, embed, limits);
  } catch (const std::exception&) {
    return Error(kErrRead);  // out of memory on the way
  }
}

// Passing no holder makes every image come back in the answer itself.
Result<std::vector<std::uint8_t>> read_project_parts(const fs::path& path, const ArchiveLimits& limits) {
  try {
    return read_parts(path, limits, nullptr);
  } catch (const std::exception&) {
    return Error(kErrRead);
  }
}

Result<std::vector<std::uint8_t>> read_project_held(const fs::path& path, const ArchiveLimits& limits) {
  try {
    HeldDesigns& held = held_designs();
    // When the holder has no room, this quietly becomes read_project_parts: the images are sent at
    // once and none is marked as held.
    return read_parts(path, limits, held.has_room() ? &held : nullptr);
  } catch (const std::exception&) {
    return Error(kErrRead);
  }
}

}  // namespace pixmora::project
