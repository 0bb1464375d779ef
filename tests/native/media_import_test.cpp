// Copying files into the managed media folder: the names they get, what is
// refused, and that no managed file is ever replaced or read from a place
// other than the one checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "library/media_library.hpp"
#include "project/file_io.hpp"
#include "project_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace io = pixmora::project::io;
namespace media = pixmora::media_library;
using pixmora::app::json;
using pixmora::test::EnvGuard;
using pixmora::test::Fault;
using pixmora::test::TestApp;
using pixmora::test::slurp;
using pixmora::test::spit;

class MediaImport : public ::testing::Test {
 protected:
  // Only the source folder is created. Tests that put files into the managed folder themselves
  // create it first.
  void SetUp() override {
    managed = env.data() / "se.quarn.pixmora" / "media";
    photos = env.home() / "Bilder";
    fs::create_directories(photos);
  }

  pixmora::app::Outcome import(const std::vector<std::string>& paths) {
    return t.invoke("media_library_import", json{{"paths", paths}});
  }
  // An ASSERT cannot be used in a function that returns a value, so a failure is reported here and
  // an empty list is returned.
  std::vector<std::string> imported(const std::vector<std::string>& paths) {
    auto out = import(paths);
    EXPECT_TRUE(out.is_ok()) << out.error();
    return out.is_ok() ? out.value().get<std::vector<std::string>>() : std::vector<std::string>{};
  }
  std::string photo(const std::string& name, std::string_view bytes = "\xff\xd8\xff photo") {
    fs::path p = photos / name;
    spit(p, bytes);
    return p;
  }
  std::vector<std::string> partials() const {
    std::vector<std::string> out;
    // directory_iterator throws on a missing folder, and managed may not exist yet.
    if (!fs::exists(managed)) return out;
    for (const auto& e : fs::directory_iterator(managed))
      if (e.path().extension() == ".partial") out.push_back(e.path().filename());
    return out;
  }

  // Members are built in this order and destroyed in reverse, so env is in place for the whole
  // life of the app.
  EnvGuard env;
  TestApp t;
  fs::path managed, photos;
};

TEST_F(MediaImport, NamesCopiesAfterTheirSourceAndNumbersTakenNames) {
  // A stem of white space only becomes "media", so the two blank names compete for media.png and
  // the second gets media-2.png. Photo.JPG is listed twice and copied twice: the number goes
  // before the extension, whose upper case is kept.
  auto first = imported({photo("Photo.JPG"), photo("   .png"), photo("\t .png", "second blank"), photo("Photo.JPG", "other")});
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0], (managed / "Photo.JPG").string());
  EXPECT_EQ(first[1], (managed / "media.png").string());
  EXPECT_EQ(first[2], (managed / "media-2.png").string());
  EXPECT_EQ(first[3], (managed / "Photo-2.JPG").string());
  EXPECT_EQ(slurp(managed / "Photo-2.JPG"), "other");
  EXPECT_EQ(slurp(managed / "media-2.png"), "second blank");
  // A Swedish stem keeps its letters; surrounding white space goes.
  EXPECT_EQ(imported({photo(" Sommarfest på stranden .heic")})[0], (managed / "Sommarfest på stranden.heic").string());
}

TEST_F(MediaImport, AManagedFileAnswersItselfAndIsNotCopied) {
  auto once = imported({photo("strand.jpg")});
  auto again = imported({once[0]});
  EXPECT_EQ(again[0], once[0]);
  EXPECT_FALSE(fs::exists(managed / "strand-2.jpg"));
}

TEST_F(MediaImport, RefusesWhatItCannotTake) {
  // The folder and the pipe carry a .jpg name to get past the extension check. A plain open of a
  // pipe for reading blocks while it has no writer, so the import has to refuse it without
  // waiting.
  fs::create_directories(photos / "album.jpg");
  ::mkfifo((photos / "pipe.jpg").c_str(), 0600);
  std::string huge = photo("huge.mp4", "");
  // truncate extends the file to one byte over the limit without writing that much data.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(media::kMaxImportBytes + 1)), 0);
  struct Case {
    std::vector<std::string> paths;
    const char* error;
  } cases[] = {
      {{(photos / "album.jpg").string()}, "mediaErr.tooLarge"},
      {{(photos / "pipe.jpg").string()}, "mediaErr.tooLarge"},
      {{huge}, "mediaErr.tooLarge"},
      {{(photos / "missing.jpg").string()}, "err.fileMissing"},
      {{photo("notes.txt")}, "mediaErr.unsupported"},
      {{photo("no-extension")}, "mediaErr.unsupported"},
      {{photo(".png")}, "mediaErr.unsupported"},
      {std::vector<std::string>(201, photo("a.jpg")), "mediaErr.invalid"},
      {{}, "mediaErr.invalid"},
  };
  // A name like ".png" counts as a stem without an extension, so it is unsupported, whereas "
  // .png" in the naming test has one. A list of 201 paths and an empty list are both refused as
  // invalid.
  for (const auto& c : cases) {
    auto out = import(c.paths);
    ASSERT_FALSE(out.is_ok()) << (c.paths.empty() ? "(none)" : c.paths[0]);
    EXPECT_EQ(out.error(), c.error) << (c.paths.empty() ? "(none)" : c.paths[0]);
  }
  // The first failure ends the call; earlier copies stay.
  auto out = import({photo("kept.jpg"), (photos / "missing.jpg").string()});
  ASSERT_FALSE(out.is_ok());
  EXPECT_TRUE(fs::exists(managed / "kept.jpg"));
  EXPECT_TRUE(partials().empty());
}

TEST_F(MediaImport, NumberingGoesOnPast9999InsteadOfReplacingAFile) {
  fs::create_directories(managed);
  spit(managed / "media.png", "original 1");
  // Occupies media.png and media-2.png up to media-9999.png, so the first free number is 10000.
  // The file numbered with the process id must keep its bytes as well, whether the loop made it or
  // not.
  for (int n = 2; n <= 9999; ++n) spit(managed / ("media-" + std::to_string(n) + ".png"), "");
  spit(managed / ("media-" + std::to_string(::getpid()) + ".png"), "would have been replaced");
  auto out = imported({photo(" .png", "new one")});
  EXPECT_EQ(out[0], (managed / "media-10000.png").string());
  EXPECT_EQ(slurp(managed / "media.png"), "original 1");
  EXPECT_EQ(slurp(managed / ("media-" + std::to_string(::getpid()) + ".png")), "would have been replaced");
}

TEST_F(MediaImport, ALinkSwappedInAfterTheCheckIsNotWhatGetsCopied) {
  std::string source = photo("swap.jpg", "the checked photo");
  fs::path secret = env.home() / "secret.key";
  spit(secret, "private key");
  // The partial file is created after the source was opened and checked.
  std::vector<std::string> out;
  {
    // The hook runs when the partial file is created, which is after the source was opened. It
    // moves the photo away and puts a link to the secret under its name; the is_symlink test makes
    // this happen once. Returning 0 lets the operation go ahead.
    Fault swap([&](io::Op op, const fs::path& p) {
      if (op == io::Op::Create && p.extension() == ".partial" && !fs::is_symlink(source)) {
        fs::rename(source, photos / "moved.jpg");
        fs::create_symlink(secret, source);
      }
      return 0;
    });
    out = imported({source});
  }
  ASSERT_EQ(out.size(), 1u);
  // The bytes must come from the file already open, which is still the photo after its rename.
  // Opening the path again would copy the secret.
  EXPECT_EQ(slurp(out[0]), "the checked photo");
}

TEST_F(MediaImport, ALinkToAPhotoIsFollowedLikeThePhotoItself) {
  std::string real = photo("real.jpg", "real bytes");
  fs::create_symlink(real, photos / "alias.jpg");
  EXPECT_EQ(slurp(imported({(photos / "alias.jpg").string()})[0]), "real bytes");
}

TEST_F(MediaImport, AFailedCopyRemovesItsPartialFileAndLeavesNoName) {
  for (io::Op step : {io::Op::Sync, io::Op::Close, io::Op::Rename}) {
    pixmora::app::Outcome out = pixmora::app::Outcome::ok();
    {
      // Fails the given step with EIO. The filter accepts the partial file and also a path
      // directly in the managed folder, such as the final name of a rename.
      Fault fault(step, 1, EIO, [&](const fs::path& p) { return p.extension() == ".partial" || p.parent_path() == managed; });
      out = import({photo("fails.jpg")});
    }
    ASSERT_FALSE(out.is_ok()) << static_cast<int>(step);
    // rfind with position 0 tests for a prefix, so the error may carry details after its key.
    EXPECT_EQ(out.error().rfind("mediaErr.storage", 0), 0u) << out.error();
    EXPECT_TRUE(partials().empty()) << static_cast<int>(step);
    EXPECT_FALSE(fs::exists(managed / "fails.jpg"));
  }
}

// A download writes "kestro-<id>.<ext>" into the same folder while an import
// of a file of that name runs: each keeps its own bytes, nothing is replaced.
TEST_F(MediaImport, AnImportAndADownloadRacingForOneNameNeverReplaceEachOther) {
  fs::create_directories(managed);
  for (int round = 0; round < 40; ++round) {
    std::string name = "kestro-" + std::to_string(round);
    std::string source = photo(name + ".jpg", "imported " + std::to_string(round));
    std::string downloaded_bytes = "downloaded " + std::to_string(round);
    // Holds both threads until each is ready, so that they reach for the name at nearly the same
    // time.
    std::barrier start(2);
    fs::path import_path, download_path;
    std::thread importer([&] {
      start.arrive_and_wait();
      auto out = media::import_into(managed, fs::canonical(managed), {source});
      // In a thread's lambda a failed ASSERT leaves only the lambda; the path then stays empty and
      // the comparisons after the joins fail too.
      ASSERT_TRUE(out) << out.error();
      import_path = (*out)[0];
    });
    std::thread downloader([&] {
      start.arrive_and_wait();
      auto out = media::store_new_file(managed, {name, "jpg"}, media::NameRule::ExactOrExisting,
                                       [&](io::File& f) -> pixmora::app::Status {
                                         if (!f.write_all(downloaded_bytes.data(), downloaded_bytes.size()))
                                           return pixmora::app::Error("mediaErr.storage");
                                         return pixmora::app::done();
                                       });
      ASSERT_TRUE(out) << out.error();
      download_path = *out;
    });
    importer.join();
    downloader.join();
    fs::path exact = managed / (name + ".jpg");
    EXPECT_EQ(download_path, exact);
    if (import_path == exact) {
      // The import claimed the name first: the download reuses that file.
      EXPECT_EQ(slurp(exact), "imported " + std::to_string(round));
    } else {
      // The download came first, so the import took the next number. Under ExactOrExisting the
      // download answers the exact name in both outcomes.
      EXPECT_EQ(import_path, managed / (name + "-2.jpg"));
      EXPECT_EQ(slurp(import_path), "imported " + std::to_string(round));
      EXPECT_EQ(slurp(exact), downloaded_bytes);
    }
  }
  EXPECT_TRUE(partials().empty());
}

// What a stored file does to whatever is already under its exact name, and
// that an unnamed one is nowhere in the folder until it is claimed.
TEST_F(MediaImport, StoredFilesAndWhatIsAlreadyThere) {
  enum class There { Nothing, Empty, Full, Folder };
  struct Case {
    media::NameRule rule;
    There there;
    std::string answer;  // the file name answered, or the error's key
    std::string bytes;   // what the exact name then holds
  };
  // ExactOrNonEmpty replaces an empty file, keeps one with content and fails on a folder.
  // ExactOrExisting keeps even an empty file. Numbered leaves the file alone and takes x-2.jpg.
  // When the old file is kept, its name is answered as a success although "new" was not stored
  // there.
  const Case cases[] = {
      {media::NameRule::ExactOrNonEmpty, There::Nothing, "x.jpg", "new"},
      {media::NameRule::ExactOrNonEmpty, There::Empty, "x.jpg", "new"},
      {media::NameRule::ExactOrNonEmpty, There::Full, "x.jpg", "old"},
      {media::NameRule::ExactOrNonEmpty, There::Folder, "mediaErr.storage", ""},
      {media::NameRule::ExactOrExisting, There::Empty, "x.jpg", ""},
      {media::NameRule::Numbered, There::Full, "x-2.jpg", "old"},
  };
  for (media::Partial kind : {media::Partial::Named, media::Partial::Unnamed}) {
    for (const auto& c : cases) {
      fs::remove_all(managed);
      fs::create_directories(managed);
      fs::path exact = managed / "x.jpg";
      if (c.there == There::Empty) spit(exact, "");
      if (c.there == There::Full) spit(exact, "old");
      if (c.there == There::Folder) fs::create_directory(exact);
      std::size_t seen_while_writing = 0;
      auto out = media::store_new_file(
          managed, {"x", "jpg"}, c.rule,
          [&](io::File& f) -> pixmora::app::Status {
            // Counts the folder's entries in the middle of the write, when a named partial file is
            // visible and an unnamed one is not.
            seen_while_writing = std::distance(fs::directory_iterator(managed), fs::directory_iterator());
            return f.write_all("new", 3) ? pixmora::app::done() : pixmora::app::Status(pixmora::app::Error("mediaErr.storage"));
          },
          kind);
      // The label is the partial kind and the row's index, found by subtracting the start of the
      // array from the row's address.
      std::string label = std::to_string(static_cast<int>(kind)) + "/" + std::to_string(&c - cases);
      if (out) {
        EXPECT_EQ(out->filename(), c.answer) << label;
        EXPECT_EQ(slurp(exact), c.bytes) << label;
      } else {
        EXPECT_EQ(out.error(), c.answer) << label;
      }
      EXPECT_TRUE(partials().empty()) << label;
      // A file or folder already there counts as one entry. With an empty folder a named partial
      // makes the count 0 + 1 = 1 and an unnamed one leaves it at 0; with something there it is 2
      // or 1.
      std::size_t before = c.there == There::Nothing ? 0 : 1;
      EXPECT_EQ(seen_while_writing, kind == media::Partial::Unnamed ? before : before + 1) << label;
    }
  }
  // A failed fill leaves nothing either way.
  for (media::Partial kind : {media::Partial::Named, media::Partial::Unnamed}) {
    fs::remove_all(managed);
    fs::create_directories(managed);
    // The fill's own error must come back unchanged, not replaced by a storage error.
    auto out = media::store_new_file(
        managed, {"y", "png"}, media::NameRule::ExactOrNonEmpty,
        [](io::File&) -> pixmora::app::Status { return pixmora::app::Error("ksErr.network"); }, kind);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "ksErr.network");
    EXPECT_TRUE(fs::is_empty(managed));
  }
}

// Asking for the path must not create the folder.
TEST(MediaManagedDir, IsTheMediaFolderOfTheDataFolder) {
  EnvGuard env;
  auto dir = media::managed_media_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, env.data() / "se.quarn.pixmora" / "media");
  EXPECT_FALSE(fs::exists(*dir));
}

}  // namespace
