// The native half of PDF import: the reader's limits and refusals, and the
// document font store with a fault at each step of a save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "harness.hpp"
#include "pdf_import/document_fonts.hpp"
#include "pdf_import/reader.hpp"
#include "project/file_io.hpp"
#include "project_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace io = pixmora::project::io;
namespace pdf = pixmora::pdf_import;
using pixmora::app::json;
using pixmora::test::b64;
using pixmora::test::EnvGuard;
using pixmora::test::Fault;
using pixmora::test::names_in;
using pixmora::test::slurp;
using pixmora::test::spit;
using pixmora::test::TestApp;

const std::string kPdf = "%PDF-1.7\n1 0 obj <<>> endobj\n%%EOF\n";

// Folds success and failure into one string, so that a table can hold "ok" or an error key in the
// same column.
std::string error_of(const pixmora::app::Result<pixmora::app::Bytes>& r) { return r ? "ok" : r.error(); }

// A file of `size` bytes that holds `head` at `at` and is sparse elsewhere.
void sparse(const fs::path& p, std::uint64_t size, std::string_view head = "%PDF-", std::uint64_t at = 0) {
  // The file gets its full length first and a few bytes afterwards. What is never written reads as
  // zeros and takes hardly any disk space, which makes files of 150 MiB cheap. An ASSERT here
  // leaves only this helper, not the test that called it.
  int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), static_cast<off_t>(at)), static_cast<ssize_t>(head.size()));
  ::close(fd);
}

// Both files carry the marker at offset 0, so their size is the only thing that can tell them
// apart.
TEST(PdfReader, TakesUpTo150MiBAndRefusesOneByteMore) {
  EnvGuard env;
  fs::path at_limit = env.root() / "limit.pdf", over = env.root() / "over.pdf";
  sparse(at_limit, pdf::kMaxPdfBytes);
  sparse(over, pdf::kMaxPdfBytes + 1);
  auto read = pdf::check_pdf(at_limit);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), pdf::kMaxPdfBytes);
  EXPECT_EQ(error_of(pdf::check_pdf(over)), "pdfErr.tooLarge");
}

// The marker "%PDF-" is five bytes long. After 1,019 bytes of junk it fills offsets 1019 to 1023
// and still lies in the window; after 1,020 its last byte lands on offset 1024 and the file is
// refused.
TEST(PdfReader, FindsTheMarkerOnlyWhollyInsideTheFirst1024Bytes) {
  EnvGuard env;
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"plain", kPdf, "ok"},
      {"600 bytes of junk first", std::string(600, 'j') + kPdf, "ok"},
      {"marker ends at byte 1023", std::string(1019, 'j') + kPdf, "ok"},
      {"marker straddles the window", std::string(1020, 'j') + kPdf, "pdfErr.notPdf"},
      {"marker at 1024", std::string(1024, 'j') + kPdf, "pdfErr.notPdf"},
      {"shorter than the marker", "%PDF", "pdfErr.notPdf"},
      {"empty", "", "pdfErr.notPdf"},
      {"another format", "\x89PNG\r\n\x1a\n" + std::string(40, '\0'), "pdfErr.notPdf"},
  };
  for (const auto& c : cases) {
    fs::path p = env.root() / "case.pdf";
    spit(p, c.bytes);
    auto r = pdf::check_pdf(p);
    EXPECT_EQ(error_of(r), c.expected) << c.name;
    // An accepted file comes back whole, with the junk before the marker still in place.
    if (r) EXPECT_EQ(std::string(r->begin(), r->end()), c.bytes) << c.name;
  }
}

// Opening a pipe for reading normally waits until somebody opens it for writing, and nobody does
// here. The reader must turn it away without that wait. A folder, a dangling link and a relative
// path get the same answer as an absent file.
TEST(PdfReader, RefusesWhatIsNoFileWithoutBlocking) {
  EnvGuard env;
  fs::path fifo = env.root() / "pipe.pdf", dir = env.root() / "folder.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir);
  fs::create_symlink(env.root() / "nowhere.pdf", env.root() / "dangling.pdf");
  // The path is a std::string so that the last case keeps its NUL and the tail behind it; a plain
  // C string would end at "x.pdf".
  struct Case {
    std::string path;
    const char* expected;
  } cases[] = {
      {"relative/file.pdf", "pdfErr.missing"},
      {(env.root() / "absent.pdf").string(), "pdfErr.missing"},
      {fifo.string(), "pdfErr.missing"},
      {dir.string(), "pdfErr.missing"},
      {(env.root() / "dangling.pdf").string(), "pdfErr.missing"},
      {(env.root() / "x.pdf").string() + std::string(1, '\0') + "tail", "pdfErr.missing"},
  };
  auto started = std::chrono::steady_clock::now();
  for (const auto& c : cases) EXPECT_EQ(error_of(pdf::check_pdf(c.path)), c.expected) << c.path;
  // A generous bound for a loaded machine; it catches an open that waits for a while and then
  // gives up.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(PdfReader, FollowsALinkOnceButNotOneSwappedInAfterwards) {
  EnvGuard env;
  fs::path real = env.root() / "real.pdf", link = env.root() / "link.pdf", other = env.root() / "other.pdf";
  spit(real, kPdf);
  spit(other, "%PDF- a file the link must not reach");
  fs::create_symlink(real, link);
  auto followed = pdf::check_pdf(link);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(std::string(followed->begin(), followed->end()), kPdf);

  // Between resolving the name and opening it, the file becomes a link.
  Fault swap([&](io::Op op, const fs::path& p) {
    // The hook looks for the resolved name, not for the link, because the reader resolves first
    // and opens the result. That gap between the two steps is where the swap has to happen.
    if (op == io::Op::Open && p == real) {
      fs::remove(real);
      fs::create_symlink(other, real);
    }
    // Zero lets the operation go ahead, so the reader really opens the swapped name.
    return 0;
  });
  // The other file starts with a valid marker. Had the reader followed the new link, the answer
  // would be "ok"; "pdfErr.missing" shows that it did not.
  EXPECT_EQ(error_of(pdf::check_pdf(link)), "pdfErr.missing");
}

TEST(PdfReader, AFileThatGrowsWhileReadIsCutAtTheLimitPlusOne) {
  EnvGuard env;
  fs::path p = env.root() / "growing.pdf";
  spit(p, kPdf);
  // The hook can run for several reads, and this flag makes the file grow at the first of them
  // only.
  bool grown = false;
  Fault grow([&](io::Op op, const fs::path& path) {
    if (op == io::Op::Read && path == p && !grown) {
      grown = true;
      std::FILE* f = std::fopen(p.c_str(), "ab");
      std::string more(4096, 'x');
      std::fwrite(more.data(), 1, more.size(), f);
      // Closing flushes the buffered bytes to the file, so they are there before the hook returns
      // and the read goes on.
      std::fclose(f);
    }
    return 0;
  });
  // The file has 35 bytes when it is opened and 4,131 after the append. A size check at opening
  // would pass with the limit of 1,000, so the refusal must come from counting what is read.
  EXPECT_EQ(error_of(pdf::check_pdf(p, 1000)), "pdfErr.tooLarge");
  // Without this the test could pass for another reason, with the hook never reached.
  EXPECT_TRUE(grown);
}

TEST(PdfReader, AReadFailureIsItsOwnError) {
  EnvGuard env;
  fs::path p = env.root() / "a.pdf";
  spit(p, kPdf);
  // The file is valid and small, so neither the marker nor the size can explain the error; only
  // the failed read can.
  Fault fail(io::Op::Read, 1);
  EXPECT_EQ(error_of(pdf::check_pdf(p)), "pdfErr.read");
}

// The answer carries the bytes as they are instead of wrapping them in JSON. The space and the
// non-ASCII letter in the name must survive the trip through the JSON arguments.
TEST(PdfReader, TheCommandAnswersTheBytesRaw) {
  EnvGuard env;
  TestApp t;
  fs::path p = env.root() / "Inlägg 1.pdf";
  spit(p, kPdf);
  auto ok = t.invoke("pdf_import_read", json{{"path", p.string()}});
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  ASSERT_TRUE(ok.is_raw());
  EXPECT_EQ(std::string(ok.bytes().begin(), ok.bytes().end()), kPdf);
  // The same name without its folder is refused, since the command takes absolute paths only.
  auto relative = t.invoke("pdf_import_read", json{{"path", "Inlägg 1.pdf"}});
  ASSERT_FALSE(relative.is_ok());
  EXPECT_EQ(relative.error(), "pdfErr.missing");
}

// --- document fonts ---------------------------------------------------------

std::string font_bytes(char fill, std::string_view sig = std::string_view("\x00\x01\x00\x00", 4)) {
  // The default signature is built with an explicit length of 4, because it begins with a NUL and
  // would otherwise be empty. With 60 fill bytes the result is 64 bytes long, and another fill
  // character gives another digest and so another file name.
  return std::string(sig) + std::string(60, fill);
}

json save_args(std::string family, int weight, std::string style, std::string_view bytes) {
  return json{{"family", family}, {"weight", weight}, {"style", style}, {"dataBase64", b64(bytes)}};
}

// Members are built in the order they are declared and destroyed in reverse. The environment is
// therefore in place before the application starts and is restored only after it is gone, so keep
// env first.
struct FontStore {
  EnvGuard env;
  TestApp t;
  fs::path folder() const { return env.data() / "se.quarn.pixmora" / "document-fonts"; }
  fs::path index() const { return folder() / "index.json"; }
  pixmora::app::Outcome save(std::string family, int weight, std::string style, std::string_view bytes) {
    return t.invoke("document_font_save", save_args(family, weight, style, bytes));
  }
  json fonts() {
    auto r = t.invoke("document_fonts");
    EXPECT_TRUE(r.is_ok()) << r.error();
    // A failed listing is recorded as a test failure and answered with an empty array, so the
    // caller can go on without touching a missing value.
    return r.is_ok() ? r.value() : json::array();
  }
};

// The name depends on the bytes alone: family, weight and style play no part, and the extension is
// .otf for both the "OTTO" and the 00 01 00 00 signature.
std::string name_of(std::string_view bytes) { return pixmora::project::sha256_hex(bytes) + ".otf"; }

TEST(DocumentFonts, SavesTheFileByItsDigestAndAnswersItAsADataUrl) {
  FontStore s;
  // Before the first save there is no folder and no index; that is an empty list, not an error.
  EXPECT_EQ(s.fonts(), json::array());
  std::string a = font_bytes('a'), b = font_bytes('b', "OTTO");
  ASSERT_TRUE(s.save("  Montserrat PDF 1a2b3c  ", 700, "italic", a).is_ok());
  ASSERT_TRUE(s.save("Inter PDF 00ff00", 400, "normal", b).is_ok());
  EXPECT_EQ(slurp(s.folder() / name_of(a)), a);
  // The whole text is compared, which pins the order of the keys, the indentation and the trimmed
  // family name. The weight is a number here, whereas the command answers it as a string.
  EXPECT_EQ(slurp(s.index()), R"([
  {
    "family": "Montserrat PDF 1a2b3c",
    "weight": 700,
    "style": "italic",
    "file": ")" + name_of(a) + R"("
  },
  {
    "family": "Inter PDF 00ff00",
    "weight": 400,
    "style": "normal",
    "file": ")" + name_of(b) + R"("
  }
])");
  json fonts = s.fonts();
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0]["family"], "Montserrat PDF 1a2b3c");
  EXPECT_EQ(fonts[0]["weight"], "700");
  EXPECT_EQ(fonts[0]["style"], "italic");
  EXPECT_EQ(fonts[0]["src"], "data:font/otf;base64," + b64(a));
  EXPECT_EQ(fonts[1]["family"], "Inter PDF 00ff00");
  // No temporary file is left behind.
  for (const auto& name : names_in(s.folder())) EXPECT_FALSE(name.ends_with(".partial")) << name;
}

TEST(DocumentFonts, TheSameFontTwiceWritesNothingTheSecondTime) {
  FontStore s;
  std::string a = font_bytes('a');
  ASSERT_TRUE(s.save("Lora PDF abcdef", 400, "normal", a).is_ok());
  std::string before = slurp(s.index());
  // Counts the creation and renaming of files, the steps by which a save puts a file in place.
  // Zero means that neither the font nor the index was written again.
  int writes = 0;
  {
    Fault count([&](io::Op op, const fs::path&) {
      if (op == io::Op::Create || op == io::Op::Rename) ++writes;
      return 0;
    });
    ASSERT_TRUE(s.save("Lora PDF abcdef", 400, "normal", a).is_ok());
  }
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(slurp(s.index()), before);
}

// An entry is identified by family, weight and style together, so 700 stands beside 400. Saving
// 400 again drops the old entry and appends the new one at the end, which is why 700 comes first
// in the answer.
TEST(DocumentFonts, ANewFontForAKeyReplacesItsEntryAndKeepsTheOldFile) {
  FontStore s;
  std::string a = font_bytes('a'), b = font_bytes('b');
  ASSERT_TRUE(s.save("Lora PDF abcdef", 400, "normal", a).is_ok());
  ASSERT_TRUE(s.save("Lora PDF abcdef", 700, "normal", a).is_ok());
  ASSERT_TRUE(s.save("Lora PDF abcdef", 400, "normal", b).is_ok());
  json fonts = s.fonts();
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0]["weight"], "700");
  EXPECT_EQ(fonts[1]["weight"], "400");
  EXPECT_EQ(fonts[1]["src"], "data:font/otf;base64," + b64(b));
  // The 700 entry still names this file, so replacing the 400 entry must not delete it.
  EXPECT_TRUE(fs::exists(s.folder() / name_of(a)));
}

TEST(DocumentFonts, RefusesBadFamiliesWeightsStylesAndFontData) {
  FontStore s;
  std::string ok = font_bytes('a');
  // Each case breaks one rule around an otherwise ordinary font. U+0085 is a control character
  // outside ASCII. In "AAB=" the B stands for 000001, whose last two bits belong to no byte and
  // must be zero.
  struct Case {
    const char* name;
    json args;
  } cases[] = {
      {"121 characters", save_args(std::string(121, 'x'), 400, "normal", ok)},
      {"a comma", save_args("Lora, serif", 400, "normal", ok)},
      {"blank after trimming", save_args(" \t ", 400, "normal", ok)},
      {"a control character", save_args("Lo\u0085ra", 400, "normal", ok)},
      {"weight 0", save_args("Lora", 0, "normal", ok)},
      {"weight 1001", save_args("Lora", 1001, "normal", ok)},
      {"style Italic", save_args("Lora", 400, "Italic", ok)},
      {"WOFF", save_args("Lora", 400, "normal", font_bytes('a', "wOFF"))},
      {"WOFF2", save_args("Lora", 400, "normal", font_bytes('a', "wOF2"))},
      {"11 bytes", save_args("Lora", 400, "normal", std::string("\x00\x01\x00\x00", 4) + "1234567")},
      {"base64 with a stray bit", json{{"family", "Lora"}, {"weight", 400}, {"style", "normal"}, {"dataBase64", "AAB="}}},
      {"base64 without padding", json{{"family", "Lora"}, {"weight", 400}, {"style", "normal"}, {"dataBase64", "AAAAAA"}}},
  };
  for (const auto& c : cases) {
    auto r = s.t.invoke("document_font_save", c.args);
    ASSERT_FALSE(r.is_ok()) << c.name;
    EXPECT_EQ(r.error(), "pdfErr.font") << c.name;
  }
  // Checking comes before any writing: twelve refused saves have not even made the folder.
  EXPECT_FALSE(fs::exists(s.folder()));
  // 120 characters, and the edges of the weight range, are fine.
  EXPECT_TRUE(s.save(std::string(119, 'x') + "å", 1, "normal", ok).is_ok());
  // The upper edge of the weight range, together with "true", a third accepted signature.
  EXPECT_TRUE(s.save("Lora", 1000, "italic", font_bytes('a', "true")).is_ok());
}

TEST(DocumentFonts, LeavesOutEntriesWhoseFileIsGoneOrDamaged) {
  FontStore s;
  std::string a = font_bytes('a'), b = font_bytes('b'), c = font_bytes('c');
  ASSERT_TRUE(s.save("A", 400, "normal", a).is_ok());
  ASSERT_TRUE(s.save("B", 400, "normal", b).is_ok());
  ASSERT_TRUE(s.save("C", 400, "normal", c).is_ok());
  fs::remove(s.folder() / name_of(a));
  // The file keeps the name of its old digest but now starts with a refused signature. Only this
  // entry disappears from the list; the listing itself still succeeds.
  spit(s.folder() / name_of(b), "wOF2 not an sfnt any more");
  json fonts = s.fonts();
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0]["family"], "C");
}

TEST(DocumentFonts, AnIndexThatIsNoEntryListGivesNoFonts) {
  // Each text fails as a list: broken JSON, an object instead of an array, a missing file name, a
  // fractional weight, a weight out of range and a repeated key. One such entry discards the whole
  // index.
  const char* indexes[] = {
      "not json",
      R"({"family": "A"})",
      R"([{"family": "A", "weight": 400, "style": "normal"}])",
      R"([{"family": "A", "weight": 400.5, "style": "normal", "file": "x"}])",
      R"([{"family": "A", "weight": 70000, "style": "normal", "file": "x"}])",
      R"([{"family": "A", "family": "B", "weight": 400, "style": "normal", "file": "x"}])",
  };
  for (const char* text : indexes) {
    FontStore s;
    std::string a = font_bytes('a');
    ASSERT_TRUE(s.save("A", 400, "normal", a).is_ok());
    spit(s.index(), text);
    EXPECT_EQ(s.fonts(), json::array()) << text;
    // A save starts the list afresh.
    ASSERT_TRUE(s.save("B", 400, "normal", a).is_ok()) << text;
    // Only B is listed. The font file of A is still in the folder, but without an index entry
    // nothing brings it back.
    EXPECT_EQ(s.fonts().size(), 1u) << text;
  }
  // Unknown keys are ignored; bad names and families are skipped one by one.
  FontStore s;
  std::string a = font_bytes('a');
  ASSERT_TRUE(s.save("A", 400, "normal", a).is_ok());
  // The first entry is valid apart from its extra key. The second has a semicolon in its family,
  // and the third names a file outside the folder; both are dropped without harming the first.
  spit(s.index(), R"([{"family": "A", "weight": 400, "style": "normal", "file": ")" + name_of(a) +
                      R"(", "note": 1}, {"family": "B;", "weight": 400, "style": "normal", "file": ")" + name_of(a) +
                      R"("}, {"family": "C", "weight": 400, "style": "normal", "file": "../escape.otf"}])");
  json fonts = s.fonts();
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0]["family"], "A");
}

TEST(DocumentFonts, AFullIndexRefusesANewKey) {
  FontStore s;
  std::string a = font_bytes('a');
  // This save makes the folder and the font file that all the entries below refer to.
  ASSERT_TRUE(s.save("F0", 400, "normal", a).is_ok());
  std::vector<pdf::FontEntry> entries;
  // Fills the index to its last place, with distinct families sharing one file. Writing the text
  // directly avoids one save for each entry.
  for (std::size_t i = 0; i < pdf::kMaxFontEntries; ++i) entries.push_back({"F" + std::to_string(i), 400, "normal", name_of(a)});
  spit(s.index(), pdf::index_text(entries));
  std::string before = slurp(s.index());
  auto full = s.save("New", 400, "normal", a);
  ASSERT_FALSE(full.is_ok());
  EXPECT_EQ(full.error(), "pdfErr.fontStorage");
  EXPECT_EQ(slurp(s.index()), before);
  // Replacing an existing key still fits.
  EXPECT_TRUE(s.save("F7", 400, "normal", font_bytes('b')).is_ok());
}

TEST(DocumentFonts, AFaultAtAnyStepOfASaveKeepsTheOldIndex) {
  const io::Op steps[] = {io::Op::Mkdir, io::Op::Unlink, io::Op::Create, io::Op::Write,
                          io::Op::Sync,  io::Op::Close,  io::Op::Rename};
  enum Target { FontFile, Index };
  for (Target target : {FontFile, Index}) {
    for (io::Op step : steps) {
      // Making the folder is an operation on the folder's own path, which the Index matcher never
      // accepts, so the fault would not fire and the save would succeed.
      if (target == Index && step == io::Op::Mkdir) continue;
      FontStore s;
      std::string a = font_bytes('a'), b = font_bytes('b');
      ASSERT_TRUE(s.save("Old", 400, "normal", a).is_ok());
      std::string before = slurp(s.index());
      // Comparing only the start of the name also catches temporary files named after the final
      // one. The folder itself is accepted for FontFile because making it belongs to that half of
      // the save.
      auto matches = [&](const fs::path& p) {
        std::string name = p.filename().string();
        return target == Index ? name.starts_with("index.json") : name.starts_with(name_of(b)) || p == s.folder();
      };
      // Declared outside the block so that the result outlives the fault. The fault must be gone
      // before the checks below, since listing the fonts needs working file operations.
      pixmora::app::Outcome r = pixmora::app::Outcome::ok();
      {
        Fault fault(step, 1, EIO, matches);
        r = s.save("New", 400, "normal", b);
      }
      SCOPED_TRACE(std::string(target == Index ? "index" : "font") + " step " + std::to_string(static_cast<int>(step)));
      ASSERT_FALSE(r.is_ok());
      EXPECT_EQ(r.error(), "pdfErr.fontStorage");
      EXPECT_EQ(slurp(s.index()), before);
      // The font file may already be in place when the index fails, but without an entry it is not
      // listed.
      EXPECT_EQ(s.fonts().size(), 1u);
    }
  }
}

TEST(DocumentFonts, AnIndexThatCannotBeReadIsNotReplaced) {
  FontStore s;
  ASSERT_TRUE(s.save("Old", 400, "normal", font_bytes('a')).is_ok());
  std::string before = slurp(s.index());
  pixmora::app::Outcome r = pixmora::app::Outcome::ok();
  {
    // An index that holds nonsense is started afresh, but one that cannot be opened may still be
    // good. Writing a new list in that case would lose the "Old" entry, so the save has to refuse.
    Fault fault(io::Op::Open, 1, EIO, [&](const fs::path& p) { return p == s.index(); });
    r = s.save("New", 400, "normal", font_bytes('b'));
  }
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "pdfErr.fontStorage");
  EXPECT_EQ(slurp(s.index()), before);
}

}  // namespace
