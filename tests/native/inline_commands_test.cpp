// The commands the dispatcher answers itself: PNG and document exports,
// output naming, and calling a quit off.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <set>
#include <thread>

#include "app/inline_commands.hpp"
#include "harness.hpp"
#include "imaging/out_path.hpp"
#include "quit_guard/quit_guard.hpp"

namespace {

namespace fs = std::filesystem;
using pixmora::app::Bytes;
using pixmora::app::json;
using pixmora::test::EnvGuard;
using pixmora::test::TestApp;

// A separate encoder to test the decoder against. "Man" is 4D 61 6E, which splits into the 6-bit
// values 19, 22, 5 and 46 and gives "TWFu".
std::string b64(std::string_view bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter for bytes from 0x80 up: a signed char would fill the high bits of v, and v
    // >> 18 would then index outside the alphabet.
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
  }
  // One byte left over gives two characters and two pads: "M" is 4D, split into 19 and 16, hence
  // "TQ==".
  if (bytes.size() - i == 1) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    // Two bytes left over give three characters and one pad: "Ma" becomes 19, 22 and 4, hence
    // "TWE=".
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

// Only the eight signature bytes are genuine. Saves of this data succeed because the command looks
// at the signature and does not decode the picture.
std::string png(std::string_view tail = "IHDR rest of a picture") {
  return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(tail);
}

// Returns no bytes for a file that cannot be opened, so a missing file fails a comparison with
// real content instead of throwing.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Includes dot files, so a forgotten temporary file is noticed. Throws if the folder does not
// exist.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Makes every write past `bytes` fail (EFBIG), as a full disk would; root is not exempt.
class FileSizeLimit {
 public:
  // SIGXFSZ would end the process by default, so it is ignored before the limit drops and write
  // then returns EFBIG. The limit holds for the whole process, so keep the scope to the one call
  // under test.
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    // Lowers just the soft limit. The hard limit stays, which is what lets an ordinary user raise
    // it again afterwards.
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Undone in reverse: the limit goes back before the handler, so there is no moment when a long
  // write could raise a deadly signal.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

TEST(DecodeBase64, AcceptsOnlyCanonicalStandardBase64) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // "TR==" is refused because R is 17, binary 010001, and its last four bits belong to no byte.
  // Dropping them would make it a second spelling of "M". "TWF=" has the same trouble with the
  // last two bits of F.
  const std::vector<Case> cases = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"+/+/", "\xfb\xff\xbf"},
      {"TWF", std::nullopt},      // padding missing
      {"TQ", std::nullopt},
      {"TQ=", std::nullopt},
      {"TR==", std::nullopt},     // stray bits under the padding
      {"TWF=", std::nullopt},
      {"TW E", std::nullopt},     // white space
      {"TWFu\n", std::nullopt},
      {"-_-_", std::nullopt},     // URL alphabet
      {"TQ==TWFu", std::nullopt}, // padding inside
      {"=TWF", std::nullopt},
      {"T===", std::nullopt},
      {"====", std::nullopt},
      {"TW\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = pixmora::app::decode_base64(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(got) << "[" << c.text << "]";
      continue;
    }
    ASSERT_TRUE(got) << "[" << c.text << "]";
    EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << "[" << c.text << "]";
  }
  // Every length of real data survives the round trip.
  std::string data;
  // data grows after the check, so n is its length and 0 to 63 covers each remainder of three many
  // times. The cast wraps large values and gives high bytes too: n = 4 adds 159.
  for (int n = 0; n < 64; ++n) {
    auto got = pixmora::app::decode_base64(b64(data));
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(std::string(got->begin(), got->end()), data);
    data += static_cast<char>(n * 37 + 11);
  }
}

// The out folder is only named here and not created, so a test can tell whether a save made it.
class SavePng : public ::testing::Test {
 protected:
  pixmora::app::Outcome save(const std::string& data, const std::string& base, const fs::path& dir) {
    return t.invoke("save_png", json{{"pngBase64", data}, {"baseName", base}, {"outDir", dir.string()}});
  }
  EnvGuard env;
  TestApp t;
  fs::path out = env.home() / "Pictures" / "export";
};

// The same command takes bare base64 and a data URL. Different tails show that each file holds its
// own picture.
TEST_F(SavePng, WritesTheDecodedBytesWithOrWithoutThePngDataUrl) {
  auto plain = save(b64(png("one")), "a", out);
  ASSERT_TRUE(plain.is_ok()) << plain.error();
  EXPECT_EQ(plain.value(), (out / "a.png").string());
  EXPECT_EQ(read(out / "a.png"), png("one"));

  auto with_url = save("data:image/png;base64," + b64(png("two")), "b", out);
  ASSERT_TRUE(with_url.is_ok()) << with_url.error();
  EXPECT_EQ(read(out / "b.png"), png("two"));
}

TEST_F(SavePng, RefusesWhatIsNotAPngAsDecodeErrorBeforeMakingTheFolder) {
  // The URL prefix must match exactly: a leading space, capitals or another image type is refused
  // even though a PNG follows. The seven-byte row has a signature that is cut one byte short.
  const std::vector<std::string> refused = {
      "data:image/jpeg;base64," + b64(png()),
      " data:image/png;base64," + b64(png()),
      "DATA:image/png;base64," + b64(png()),
      "data:image/png;base64, " + b64(png()),
      b64(png()) + "\n",
      "not base64!",
      b64("GIF89a and so on"),  // valid base64, but not a PNG
      b64(std::string("\x89PNG\r\n\x1a", 7)),
      "",
  };
  for (const auto& data : refused) {
    auto r = save(data, "x", out);
    ASSERT_FALSE(r.is_ok()) << data;
    EXPECT_EQ(r.error(), "err.decode") << data;
    // Checked after each refusal, so the data must be judged before any folder is created.
    EXPECT_FALSE(fs::exists(out)) << data;
  }
}

TEST_F(SavePng, BlankNamesBecomeBildAndWhiteSpaceIsTrimmed) {
  struct Case {
    std::string base;
    std::string file;
  };
  // No-break, ideographic and em spaces are trimmed too, so a trim for ASCII alone would not pass.
  // The space inside "Höst kampanj" stays.
  const std::vector<Case> cases = {
      {"   ", "bild.png"},
      {"", "bild.png"},
      {"\t\u00A0\u3000", "bild.png"},
      {"  Sommar  ", "Sommar.png"},
      {"\u2003Höst kampanj\n", "Höst kampanj.png"},
  };
  for (const auto& c : cases) {
    auto r = save(b64(png()), c.base, out);
    ASSERT_TRUE(r.is_ok()) << r.error();
    EXPECT_EQ(r.value(), (out / c.file).string()) << "[" << c.base << "]";
    // Several rows end in bild.png. Without the removal the second would be answered with "bild
    // 2.png".
    fs::remove(out / c.file);
  }
}

// Numbering starts at 2, after a space. Each save sends different bytes, so the reads at the end
// show that later saves did not overwrite earlier ones.
TEST_F(SavePng, RepeatedSavesTakeTheNextFreeNumber) {
  fs::path nested = env.root() / "a" / "b" / "c";  // missing, with missing parents
  std::vector<std::string> answers;
  for (int i = 0; i < 3; ++i) {
    auto r = save(b64(png(std::to_string(i))), "x", nested);
    ASSERT_TRUE(r.is_ok()) << r.error();
    answers.push_back(r.value().get<std::string>());
  }
  EXPECT_EQ(answers, (std::vector<std::string>{(nested / "x.png").string(), (nested / "x 2.png").string(),
                                               (nested / "x 3.png").string()}));
  EXPECT_EQ(read(nested / "x.png"), png("0"));
  EXPECT_EQ(read(nested / "x 3.png"), png("2"));
}

TEST_F(SavePng, AnOutDirThatIsAFileIsAnOutDirError) {
  // Puts a regular file where the folder should be. The save must report the folder and leave that
  // file as it was.
  pixmora::test::write_file(out, "a file");
  auto r = save(b64(png()), "x", out);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "err.outDir");
  EXPECT_EQ(read(out), "a file");
}

// 12 threads with 5 saves each all ask for the name x. Looking for a free name and creating it
// later would let two threads pick the same one, so finding and claiming must be one step.
TEST_F(SavePng, ConcurrentSavesIntoOneFolderNeverShareAFile) {
  constexpr int kThreads = 12, kEach = 5;
  std::mutex mutex;
  std::map<std::string, std::string> written;  // answered path -> the bytes sent
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int th = 0; th < kThreads; ++th) {
    // th is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, th] {
      for (int k = 0; k < kEach; ++k) {
        std::string bytes = png("thread " + std::to_string(th) + " save " + std::to_string(k));
        pixmora::app::Invocation inv{"save_png",
                                     json{{"pngBase64", b64(bytes)}, {"baseName", "x"}, {"outDir", out.string()}},
                                     {},
                                     [&](pixmora::app::Outcome o) {
                                       // Answers arrive on several threads, and this lock guards
                                       // both written and failures. emplace reports false when a
                                       // path has been answered before.
                                       std::lock_guard lock(mutex);
                                       if (!o.is_ok()) failures.push_back(o.error());
                                       else if (!written.emplace(o.value().get<std::string>(), bytes).second)
                                         failures.push_back("same path twice: " + o.value().get<std::string>());
                                     }};
        t.dispatcher.dispatch(t.app, std::move(inv));
      }
    });
  }
  // written and failures are read without the lock from here on. That relies on each save having
  // answered before dispatch returns.
  for (auto& th : threads) th.join();
  // The message is only evaluated when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(failures.empty()) << failures.front();
  ASSERT_EQ(written.size(), std::size_t{kThreads * kEach});
  // Each file must hold exactly the bytes of the save that was given its path, which would show
  // two writers mixed in one file.
  for (const auto& [path, bytes] : written) EXPECT_EQ(read(path), bytes) << path;
  EXPECT_EQ(names_in(out).size(), written.size());
}

// The data is 65544 bytes against a limit of 4096, so the file can be started but not finished.
// The folder is made beforehand because names_in needs it.
TEST_F(SavePng, AFailedWriteLeavesNoFileBehind) {
  fs::create_directories(out);
  std::string big = png(std::string(64 * 1024, 'p'));
  // Declared outside the block so that the result outlives the limit. The checks then run with
  // normal file sizes, where test output cannot be cut off.
  pixmora::app::Outcome r = pixmora::app::Outcome::ok();
  {
    FileSizeLimit limit(4096);
    r = save(b64(big), "x", out);
  }
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "err.write");
  EXPECT_TRUE(names_in(out).empty());
}

// A file, a dangling link and a folder each occupy a name, so the first free one is number 4.
TEST(OutPath, ClaimsTheFirstFreeNameAsAnEmptyFile) {
  EnvGuard env;
  fs::path dir = env.root() / "out";
  fs::create_directories(dir);
  pixmora::test::write_file(dir / "x-web.jpg", "taken");
  // A test that follows links would call this name free, and creating the file through the link
  // would make "nowhere".
  fs::create_symlink(dir / "nowhere", dir / "x-web 2.jpg");  // a dangling link is an entry too
  fs::create_directory(dir / "x-web 3.jpg");

  fs::path p = pixmora::imaging::out_path(dir, "x", "-web", "jpg");
  EXPECT_EQ(p, dir / "x-web 4.jpg");
  EXPECT_TRUE(fs::is_regular_file(p));
  EXPECT_EQ(fs::file_size(p), 0u);
  // The file left by the first call is what takes number 4, so a second call moves on without
  // anything having been written.
  EXPECT_EQ(pixmora::imaging::out_path(dir, "x", "-web", "jpg"), dir / "x-web 5.jpg");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(read(dir / "x-web.jpg"), "taken");

  // This form also hands over an open descriptor. The caller writes through it and has to close
  // it.
  auto claimed = pixmora::imaging::claim_out_path(dir, "y", "", "png");
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->path, dir / "y.png");
  EXPECT_EQ(::write(claimed->fd, "abc", 3), 3);
  ::close(claimed->fd);
  EXPECT_EQ(read(dir / "y.png"), "abc");
}

// A slash becomes a hyphen, so "../escape" turns into the single name "..-escape" and cannot climb
// out of dir.
TEST(OutPath, ASlashInTheStemStaysInsideTheFolder) {
  EnvGuard env;
  fs::path dir = env.root() / "a" / "out";
  fs::create_directories(dir);
  EXPECT_EQ(pixmora::imaging::out_path(dir, "../escape", "", "png"), dir / "..-escape.png");
  EXPECT_EQ(pixmora::imaging::out_path(dir, "Sommar/Vinter", "", "png"), dir / "Sommar-Vinter.png");
  EXPECT_FALSE(fs::exists(env.root() / "a" / "escape.png"));
}

// The two functions differ on failure: claim_out_path returns nothing and passes on the errno,
// while out_path still answers the plain name. A path from out_path is therefore no proof that a
// file was created.
TEST(OutPath, AFolderThatTakesNoFileStillGetsAName) {
  EnvGuard env;
  fs::path missing = env.root() / "missing";
  int error = 0;
  EXPECT_FALSE(pixmora::imaging::claim_out_path(missing, "x", "", "png", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(pixmora::imaging::out_path(missing, "x", "", "png"), missing / "x.png");
  EXPECT_FALSE(fs::exists(missing));
}

// The byte FF never occurs in UTF-8 and becomes EF BF BD, the replacement character. C3 A5 is a
// valid letter and passes unchanged.
TEST(OutPath, PathTextReplacesInvalidUtf8) {
  EXPECT_EQ(pixmora::imaging::path_text("/tmp/a\xff.png"), "/tmp/a\xEF\xBF\xBD.png");
  EXPECT_EQ(pixmora::imaging::path_text("/tmp/\xC3\xA5.png"), "/tmp/\xC3\xA5.png");
}

// Unlike save_png, this command is given the full target path, so it takes no number and replaces
// what is there.
class SaveDocumentExport : public ::testing::Test {
 protected:
  pixmora::app::Outcome save(const fs::path& path, const std::string& data) {
    return t.invoke("save_document_export", json{{"path", path.string()}, {"dataBase64", data}});
  }
  EnvGuard env;
  TestApp t;
  fs::path docs = env.home() / "Documents";
};

TEST_F(SaveDocumentExport, OnlyPdfAndPptxInAnyCaseAreAccepted) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // The last extension of the final name decides: "a.docx.pdf" passes and "deck.pdf.docx" does
  // not. In "x.pdf/deck" the dot belongs to a folder, and "x.pdf/" has no file name at all.
  const std::vector<Case> cases = {
      {"deck.pdf", true},    {"deck.PDF", true},      {"deck.Pptx", true},  {"deck.pPtX", true},
      {"a.docx.pdf", true},  {"deck.docx", false},    {"deck", false},      {"deck.", false},
      {"deck.pdf.", false},  {"deck.pdf.docx", false}, {"deck.pdfx", false}, {"deck.pd", false},
      {"x.pdf/deck", false}, {"x.pdf/", false},
  };
  for (const auto& c : cases) {
    fs::path dir = docs / "new folder";
    auto r = save(dir / c.name, b64("%PDF-1.7 body"));
    if (c.accepted) {
      ASSERT_TRUE(r.is_ok()) << c.name << ": " << r.error();
      EXPECT_EQ(r.value(), (dir / c.name).string());
      EXPECT_EQ(read(dir / c.name), "%PDF-1.7 body");
      // Clears the folder for the next row, since a refused row checks that the folder does not
      // exist.
      fs::remove_all(dir);
    } else {
      ASSERT_FALSE(r.is_ok()) << c.name;
      EXPECT_EQ(r.error(), "err.extension") << c.name;
      EXPECT_FALSE(fs::exists(dir)) << c.name;
    }
  }
  // The extension is judged before the data is decoded.
  auto r = save(docs / "deck.docx", "not base64");
  EXPECT_EQ(r.error(), "err.extension");
}

TEST_F(SaveDocumentExport, BadBase64IsADecodeErrorAndCreatesNothing) {
  fs::path target = docs / "sub" / "deck.pdf";
  // The data URL form that save_png accepts is refused here. b64("x") is "eA==", and without its
  // first character three are left, which is no whole group of four.
  for (const std::string& data : std::vector<std::string>{"%%%", "data:application/pdf;base64," + b64("x"), b64("x").substr(1)}) {
    auto r = save(target, data);
    ASSERT_FALSE(r.is_ok()) << data;
    EXPECT_EQ(r.error(), "err.decode") << data;
    EXPECT_FALSE(fs::exists(docs / "sub")) << data;
  }
}

// The old content is longer on purpose: writing over it without cutting it off would leave its
// tail behind "new". The name check would reveal a temporary file.
TEST_F(SaveDocumentExport, ReplacesAnExistingFileAndLeavesNothingElse) {
  fs::path target = docs / "deck.pptx";
  pixmora::test::write_file(target, "old deck, longer than the new one");
  auto r = save(target, b64("new"));
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names_in(docs), std::set<std::string>{"deck.pptx"});
}

TEST_F(SaveDocumentExport, AParentThatIsAFileIsAnOutDirError) {
  pixmora::test::write_file(docs / "plain", "file");
  auto r = save(docs / "plain" / "deck.pdf", b64("x"));
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "err.outDir");
}

// Fails once on the data and once in the middle of writing. The earlier export must survive both,
// so the target may not be opened for writing before the new content is complete.
TEST_F(SaveDocumentExport, AFailedWriteKeepsTheOldFile) {
  fs::path target = docs / "report.pdf";
  const std::string old_content = "%PDF the person's earlier export";
  pixmora::test::write_file(target, old_content);

  auto bad_data = save(target, "%%%");
  EXPECT_EQ(bad_data.error(), "err.decode");
  EXPECT_EQ(read(target), old_content);

  pixmora::app::Outcome too_big = pixmora::app::Outcome::ok();
  {
    FileSizeLimit limit(1024);
    // 204800 bytes against a limit of 1024, so the write fails after it has begun.
    too_big = save(target, b64(std::string(200 * 1024, 'z')));
  }
  ASSERT_FALSE(too_big.is_ok());
  EXPECT_EQ(too_big.error(), "err.write");
  EXPECT_EQ(read(target), old_content);
  EXPECT_EQ(names_in(docs), std::set<std::string>{"report.pdf"});
}

TEST(QuitCancel, WithoutAQuitAnswersNullAndLeavesQuittingFalse) {
  TestApp t;
  // The quit state is global to the process, so it is set here instead of relying on what other
  // tests left.
  pixmora::quit_guard::QUITTING = false;
  auto before = pixmora::quit_guard::GENERATION.load();
  auto r = t.invoke("quit_cancel");
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_TRUE(r.value().is_null());
  EXPECT_FALSE(pixmora::quit_guard::QUITTING);
  // Compared with the earlier value because the counter is shared as well. It goes up by one even
  // when there was no quit to cancel.
  EXPECT_EQ(pixmora::quit_guard::GENERATION.load(), before + 1);
}

}  // namespace
