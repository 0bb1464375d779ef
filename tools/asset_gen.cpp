// Build-time generator: every file of the web build becomes one Brotli stream
// linked into the executable, plus a C++ table that names them by key.
// Compression at the highest quality takes seconds, so a file whose bytes are
// unchanged since the last run keeps its stream, and nothing is rewritten that
// did not change: an unchanged web build recompiles nothing.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

static bool write_if_changed(const fs::path& p, const std::string& data) {
  if (fs::exists(p) && read_file(p) == data) return true;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

// FNV-1a: the generated table names each stream's checksum, so a changed stream
// changes the table's text and the object that includes the streams is rebuilt.
static std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A file name for a key: letters, digits, '.', '-' and '_' kept, the rest as '_' and a hex code.
static std::string blob_name(const std::string& key) {
  std::string out;
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out += static_cast<char>(c);
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "_%02x", c);
      out += buf;
    }
  }
  return out;
}

static std::string cxx_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
    else if (c < 0x20 || c >= 0x7f) { char buf[8]; std::snprintf(buf, sizeof buf, "\\%03o", c); out += buf; }
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_gen DIST_DIR OUT_DIR\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path out = argv[2];
  fs::create_directories(out / "assets");

  std::vector<fs::path> files;
  if (fs::is_directory(dist)) {
    for (auto& e : fs::recursive_directory_iterator(dist))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());

  std::ostringstream asm_part, table;
  size_t total_in = 0, total_out = 0;
  size_t reused = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string data = read_file(files[i]);
    std::string key = "/" + fs::relative(files[i], dist).generic_string();
    const fs::path blob = out / "assets" / (blob_name(key) + ".br");
    const fs::path source = out / "assets" / (blob_name(key) + ".src");
    std::string packed;
    if (fs::exists(source) && fs::exists(blob) && read_file(source) == data) {
      packed = read_file(blob);
      ++reused;
    } else {
      size_t cap = BrotliEncoderMaxCompressedSize(data.size());
      if (cap == 0) cap = data.size() + 1024;
      packed.assign(cap, '\0');
      size_t size = cap;
      if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                 reinterpret_cast<const uint8_t*>(data.data()), &size,
                                 reinterpret_cast<uint8_t*>(packed.data()))) {
        std::cerr << "asset_gen: could not compress " << files[i] << "\n";
        return 1;
      }
      packed.resize(size);
      // The stream first: a source copy beside a stale stream would be trusted next time.
      if (!write_if_changed(blob, packed) || !write_if_changed(source, data)) {
        std::cerr << "asset_gen: could not write " << blob << "\n";
        return 1;
      }
    }
    const size_t packed_size = packed.size();
    asm_part << "  \".globl pixmora_asset_" << i << "\\n .hidden pixmora_asset_" << i << "\\n .balign 16\\n pixmora_asset_" << i << ":\\n .incbin \\\"" << blob.string() << "\\\"\\n\"\n";
    char sum[24];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(fnv1a(packed)));
    table << "  {" << cxx_string(key) << ", pixmora_asset_" << i << ", " << packed_size << "u, " << data.size()
          << "u},  // " << sum << "\n";
    total_in += data.size();
    total_out += packed_size;
  }

  // Streams of files the web build no longer has.
  std::vector<fs::path> kept;
  for (const auto& f : files) {
    const std::string name = blob_name("/" + fs::relative(f, dist).generic_string());
    kept.push_back(out / "assets" / (name + ".br"));
    kept.push_back(out / "assets" / (name + ".src"));
  }
  for (auto& e : fs::directory_iterator(out / "assets"))
    if (std::find(kept.begin(), kept.end(), e.path()) == kept.end()) fs::remove(e.path());

  std::ostringstream cpp;
  cpp << "// Generated by tools/asset_gen from the web build. Do not edit.\n"
         "#include \"context/asset_table.hpp\"\n\n";
  if (!files.empty()) {
    cpp << "__asm__(\".section .rodata\\n\"\n" << asm_part.str() << "  \".previous\\n\");\n\n";
    cpp << "extern \"C\" {\n";
    for (size_t i = 0; i < files.size(); ++i) cpp << "extern const unsigned char pixmora_asset_" << i << "[];\n";
    cpp << "}\n\n";
  }
  cpp << "namespace pixmora::context {\n";
  if (!files.empty()) {
    cpp << "static const AssetEntry kEntries[] = {\n" << table.str() << "};\n";
    cpp << "std::span<const AssetEntry> embedded_asset_entries() { return kEntries; }\n";
  } else {
    cpp << "std::span<const AssetEntry> embedded_asset_entries() { return {}; }\n";
  }
  cpp << "}  // namespace pixmora::context\n";
  if (!write_if_changed(out / "asset_table_data.cpp", cpp.str())) return 1;
  std::cout << "asset_gen: " << files.size() << " files (" << reused << " unchanged), " << total_in << " bytes, "
            << total_out << " stored\n";
  return 0;
}
