// The brand kit and media list files: what each write accepts, and that a
// fault at any step of a write leaves the old file or the new one, never a
// mix and never nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "harness.hpp"
#include "library/brand_profiles.hpp"
#include "library/media_library.hpp"
#include "project/file_io.hpp"
#include "project_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace io = pixmora::project::io;
namespace brand = pixmora::brand_profiles;
namespace media = pixmora::media_library;
using pixmora::test::EnvGuard;
using pixmora::test::Fault;
using pixmora::test::TestApp;
using pixmora::test::slurp;
using pixmora::test::spit;

// The type of v matters as well as its value: 2.0 and 2e0 equal 2 but are refused as non-integers.
// Unknown keys such as "extra" are accepted, and text that is cut short gives false like any other
// invalid kit.
TEST(BrandProfilesStore, TakesOnlyKitsWhoseVersionIsTheInteger2AndWhoseProfilesAreAList) {
  struct Case {
    const char* json;
    bool valid;
  } cases[] = {
      {R"({"v": 2, "profiles": []})", true},
      {R"({"v": 2, "profiles": [{"id": "p"}], "activeProfileId": "p", "extra": 1})", true},
      {R"({"v": 2.0, "profiles": []})", false},
      {R"({"v": 2e0, "profiles": []})", false},
      {R"({"v": "2", "profiles": []})", false},
      {R"({"v": 3, "profiles": []})", false},
      {R"({"v": 2, "profiles": {}})", false},
      {R"({"v": 2})", false},
      {R"([2])", false},
      {R"({"v": 2, "profiles": [)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(brand::valid_kit(c.json), c.valid) << c.json;
}

TEST(BrandProfilesStore, ReadsNullBeforeTheFirstWriteAndThenTheTextAsSent) {
  EnvGuard env;
  TestApp t;
  // A kit that was never written is a successful null, not an error.
  auto before = t.invoke("brand_profiles_read");
  ASSERT_TRUE(before.is_ok()) << before.error();
  EXPECT_TRUE(before.value().is_null());

  // The keys are not in alphabetical order, so a store that parsed the text and wrote it out with
  // sorted keys would fail the exact comparisons below.
  const std::string kit = R"({"v":2,"profiles":[{"id":"p1","name":"Ateljé"}],"activeProfileId":"p1"})";
  auto written = t.invoke("brand_profiles_write", pixmora::app::json{{"json", kit}});
  ASSERT_TRUE(written.is_ok()) << written.error();
  EXPECT_EQ(slurp(env.data() / "se.quarn.pixmora" / "brand-profiles.json"), kit);
  EXPECT_EQ(t.invoke("brand_profiles_read").value(), kit);

  // The refusal must come before the stored file is touched: the read after it still returns the
  // earlier kit.
  auto refused = t.invoke("brand_profiles_write", pixmora::app::json{{"json", R"({"v": 2.0, "profiles": []})"}});
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), "brandErr.invalid");
  EXPECT_EQ(t.invoke("brand_profiles_read").value(), kit);
}

TEST(BrandProfilesStore, AFileThatIsNotUtf8IsAStorageFailureNotAnEmptyKit) {
  EnvGuard env;
  TestApp t;
  // The byte 0xff cannot occur in UTF-8, while the rest is a well-formed kit. Answering null here
  // would look the same as a store that was never written.
  spit(env.data() / "se.quarn.pixmora" / "brand-profiles.json", "{\"v\":2,\"profiles\":[\"\xff\"]}");
  auto read = t.invoke("brand_profiles_read");
  ASSERT_FALSE(read.is_ok());
  EXPECT_EQ(read.error(), "brandErr.storage");
}

TEST(MediaLibraryStore, RefusesMoreThan1500ItemsAndItemsWithoutStringIdNameAndPath) {
  // Joins n copies of item with commas: two copies give "[item,item]" and zero give "[]". Every
  // copy has the same id, so the 1500 accepted below also show that repeated ids are allowed.
  auto list = [](std::size_t n, const std::string& item) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
    return out + "]";
  };
  const std::string item = R"({"id":"a","name":"Strand","path":"/m/a.jpg","tags":[]})";
  // The limit is inclusive: 1500 items pass and 1501 do not.
  EXPECT_TRUE(media::valid_list(list(1500, item)));
  EXPECT_FALSE(media::valid_list(list(1501, item)));
  EXPECT_TRUE(media::valid_list("[]"));
  EXPECT_FALSE(media::valid_list(R"([{"id":"a","name":7,"path":"/m/a.jpg"}])"));
  EXPECT_FALSE(media::valid_list(R"([{"id":"a","path":"/m/a.jpg"}])"));
  EXPECT_FALSE(media::valid_list(R"({"items":[]})"));
  EXPECT_FALSE(media::valid_list(R"([1])"));

  EnvGuard env;
  TestApp t;
  auto refused = t.invoke("media_library_write", pixmora::app::json{{"json", list(1501, item)}});
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), "mediaErr.invalid");
  ASSERT_TRUE(t.invoke("media_library_write", pixmora::app::json{{"json", list(2, item)}}).is_ok());
  EXPECT_EQ(t.invoke("media_library_read").value(), list(2, item));
}

// Both stores, every step of the write failing in turn.
TEST(LibraryStoreWrites, AFaultAtAnyStepLeavesTheOldFileWhole) {
  struct Store {
    const char* name;
    // Takes the folder, not the file; each store's write_in adds its own file name.
    std::function<pixmora::app::Status(const fs::path&, std::string_view)> write;
    std::string old_text, new_text;
  } stores[] = {
      {"brand-profiles.json", brand::write_in, R"({"v":2,"profiles":[1]})", R"({"v":2,"profiles":[2,3]})"},
      {"media-library.json", media::write_in, R"([{"id":"a","name":"n","path":"/p"}])", R"([])"},
  };
  // Everything up to and including the rename, where a fault must leave the old text. SyncDir is
  // tested separately below because its outcome is the opposite.
  const io::Op steps[] = {io::Op::Unlink, io::Op::Create, io::Op::Write, io::Op::Sync, io::Op::Close, io::Op::Rename};
  for (const auto& store : stores) {
    for (io::Op step : steps) {
      EnvGuard env;
      fs::path file = env.data() / store.name;
      spit(file, store.old_text);
      // The += works on a temporary copy of the path and adds no separator, so file keeps its
      // value and the leftover is named, for example, "media-library.json.tmp". It gives the
      // unlink step something to remove.
      spit(fs::path(file) += ".tmp", "left by an earlier attempt");
      bool written;
      {
        // The fault lives only in this block, so it is gone before the file is read back.
        Fault fault(step, 1);
        written = bool(store.write(env.data(), store.new_text));
      }
      EXPECT_FALSE(written) << store.name << " step " << static_cast<int>(step);
      EXPECT_EQ(slurp(file), store.old_text) << store.name << " step " << static_cast<int>(step);
    }
    // The folder sync comes after the rename: the new text is in place.
    EnvGuard env;
    fs::path file = env.data() / store.name;
    spit(file, store.old_text);
    {
      Fault fault(io::Op::SyncDir, 1);
      // The write still reports success, since the rename has already replaced the file and a
      // failure would wrongly suggest that the old text remains.
      EXPECT_TRUE(store.write(env.data(), store.new_text));
    }
    EXPECT_EQ(slurp(file), store.new_text);
    EXPECT_FALSE(fs::exists(fs::path(file) += ".tmp"));
  }
}

TEST(LibraryStoreWrites, AFailedRenameKeepsTheTemporaryFileBesideTheUnchangedOne) {
  EnvGuard env;
  fs::path file = env.data() / "brand-profiles.json";
  spit(file, R"({"v":2,"profiles":[]})");
  // EXDEV is the error for a rename across file systems. The write must fail without falling back
  // to copying over the target, and the temporary file already holds the complete new text.
  Fault fault(io::Op::Rename, 1, EXDEV);
  EXPECT_FALSE(brand::write_in(env.data(), R"({"v":2,"profiles":[{}]})"));
  EXPECT_EQ(slurp(fs::path(file) += ".tmp"), R"({"v":2,"profiles":[{}]})");
  EXPECT_EQ(slurp(file), R"({"v":2,"profiles":[]})");
}

TEST(LibraryStoreWrites, ALinkPlantedUnderTheTemporaryNameIsNotWrittenThrough) {
  EnvGuard env;
  fs::path victim = env.home() / "victim.txt";
  spit(victim, "keep me");
  // create_symlink does not make missing parent folders, so the data folder has to exist first.
  fs::create_directories(env.data());
  // Opening this name for writing in the ordinary way would follow the link and overwrite
  // victim.txt. Unlinking removes the link itself and leaves its target alone, so the write can
  // still succeed with a new temporary file.
  fs::create_symlink(victim, env.data() / "media-library.json.tmp");
  ASSERT_TRUE(media::write_in(env.data(), "[]"));
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_EQ(slurp(env.data() / "media-library.json"), "[]");
}

}  // namespace
