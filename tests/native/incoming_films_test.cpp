// Films named from outside: where they may lie (on the canonical path, links
// followed), what they must be, and the cover pictures stored for them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "clipvane/incoming.hpp"
#include "harness.hpp"
#include "platform/paths.hpp"
#include "project/file_io.hpp"

namespace pixmora::test {
namespace {

namespace io = project::io;
using Op = io::Op;
using std::chrono::hours;
using SysClock = std::chrono::system_clock;

// The destructor sets an empty hook, so an assertion that leaves the test early cannot carry the
// fault into later tests. It does not bring back an earlier hook, so two guards must not be
// nested.
struct FaultGuard {
  explicit FaultGuard(io::FaultHook hook) { io::set_fault_hook(std::move(hook)); }
  ~FaultGuard() { io::set_fault_hook({}); }
};

// Lists files, folders, links and dot names alike, so a leftover temporary file shows up in a
// comparison. The iterator throws when the folder is missing, so the folder must exist first.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A file that cannot be opened reads as no bytes at all, so a comparison with real content also
// proves that the file is there.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// FF D8 FF is how a JPEG starts. The rest is plain text and no real picture, and it makes pictures
// differ: jpeg("cover") is 9 bytes long.
app::Bytes jpeg(std::string_view rest) {
  const std::string all = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(rest);
  return app::Bytes(all.begin(), all.end());
}

// Folds success and failure into one string so that a table can hold either. The two cannot be
// confused, since a canonical path starts with a slash and an error key does not.
std::string answer_of(const app::Result<clipvane::IncomingVideo>& r) {
  return r ? r->path.string() : r.error();
}

// Members are built in the order they are declared, so env must stay first: home and media are
// taken from it. The one extra root is media, which leaves env.root() / "outside" beyond both
// allowed places.
class IncomingFilms : public ::testing::Test {
 protected:
  EnvGuard env;
  fs::path home = env.home();
  fs::path media = env.root() / "media";  // stands in for a removable disk's mount folder
  std::vector<fs::path> roots{media};

  // The home folder is not an argument here. The check depends on HOME, so a test can change the
  // answer through the environment alone.
  std::string check(const std::string& text) { return answer_of(clipvane::check_incoming_video(text, roots)); }
  // Expected paths need the same link resolving as the answers, since the test root may itself lie
  // behind a link. canonical throws for a missing file, so call this after the file is written.
  std::string real(const fs::path& p) { return fs::canonical(p).string(); }
};

// Builds one tree of good and bad places, then runs each spelling of a path against it. The files
// hold just the text "film", so acceptance here rests on place, extension and size, not on video
// content.
TEST_F(IncomingFilms, ThePlaceRuleOnTheCanonicalPath) {
  write_file(home / "Videos" / "film.mp4", "film");
  write_file(home / "Videos" / "Strand.MOV", "film");
  write_file(home / "Videos" / "mitt klipp.m4v", "film");
  write_file(home / "Videos" / "film.webm", "film");
  write_file(home / "Library" / "film.mp4", "film");
  write_file(home / "Videos" / "Library" / "film.mp4", "film");  // only the first component counts
  write_file(home / ".cache" / "film.mp4", "film");
  write_file(home / "Videos" / ".hidden.mp4", "film");
  write_file(media / "DISK" / "film.mp4", "film");
  write_file(media / "DISK" / ".Trash" / "film.mp4", "film");
  write_file(env.root() / "outside" / "film.mp4", "film");
  write_file(home / "Videos" / "empty.mp4", "");
  fs::create_directories(home / "Videos" / "folder.mp4");
  // The link lies in an allowed folder but its target does not, so judging the path as typed would
  // let it through.
  fs::create_symlink(home / "Library" / "film.mp4", home / "Videos" / "to-library.mp4");
  // "Lib" is not a refused name. The refusal of Lib/film.mp4 can come only from the resolved path,
  // which starts with Library.
  fs::create_symlink(home / "Library", home / "Lib");
  // The .mp4 ending gets this link past the type check, so that the place rule is what must refuse
  // the home folder itself.
  fs::create_symlink(home, home / "Videos" / "home.mp4");
  fs::create_symlink(env.root() / "outside" / "film.mp4", home / "Videos" / "link-out.mp4");
  fs::create_symlink(home / "Videos" / "film.mp4", env.root() / "outside" / "link-in.mp4");
  // The target gone.mp4 is never created, so the path cannot be resolved and the answer is
  // missing, not place.
  fs::create_symlink(home / "Videos" / "gone.mp4", home / "Videos" / "dangling.mp4");
  const std::string film = real(home / "Videos" / "film.mp4");
  const std::string place = "importErr.place";

  struct Case {
    std::string text, answer;
  };
  // The bad rows differ in the step that stops them. Videos has no film extension and is a type
  // error, while folder.mp4 has one and fails later for not being a regular file. In
  // film.mp4/x.mp4 a file stands where a folder is needed, which counts as missing.
  for (const Case& c : std::vector<Case>{
           {(home / "Videos" / "film.mp4").string(), film},
           {"  " + (home / "Videos" / "film.mp4").string() + "\n", film},
           {(home / "Videos" / ".." / "Videos" / "film.mp4").string(), film},
           {"file://" + (home / "Videos" / "film.mp4").string(), film},
           {"file://localhost" + (home / "Videos" / "film.mp4").string(), film},
           {"file://" + (home / "Videos").string() + "/mitt%20klipp.m4v", real(home / "Videos" / "mitt klipp.m4v")},
           {(home / "Videos" / "Strand.MOV").string(), real(home / "Videos" / "Strand.MOV")},
           {(home / "Videos" / "Library" / "film.mp4").string(), real(home / "Videos" / "Library" / "film.mp4")},
           {(env.root() / "outside" / "link-in.mp4").string(), film},  // a link into the home folder
           {(media / "DISK" / "film.mp4").string(), real(media / "DISK" / "film.mp4")},
           {(home / "Library" / "film.mp4").string(), place},
           {(home / "Videos" / "to-library.mp4").string(), place},
           {(home / "Lib" / "film.mp4").string(), place},
           {(home / "Videos" / "home.mp4").string(), place},  // resolves to the home folder itself
           {(home / ".cache" / "film.mp4").string(), place},
           {(home / "Videos" / ".hidden.mp4").string(), place},
           {(media / "DISK" / ".Trash" / "film.mp4").string(), place},
           {(home / "Videos" / "link-out.mp4").string(), place},
           {(env.root() / "outside" / "film.mp4").string(), place},
           {"Videos/film.mp4", place},
           {"", place},
           {"   ", place},
           {"file://elsewhere" + (home / "Videos" / "film.mp4").string(), place},
           {"file://", place},
           {(home / "Videos" / "film.webm").string(), "importErr.type"},
           {(home / "Videos").string(), "importErr.type"},
           {(home / "Videos" / "dangling.mp4").string(), "importErr.missing"},
           {(home / "Videos" / "none.mp4").string(), "importErr.missing"},
           {(home / "Videos" / "film.mp4" / "x.mp4").string(), "importErr.missing"},
           {(home / "Videos" / "folder.mp4").string(), "importErr.missing"},
           {(home / "Videos" / "empty.mp4").string(), "importErr.size"},
       }) {
    EXPECT_EQ(check(c.text), c.answer) << c.text;
  }
}

// Each path here breaks two rules at once, so the answer shows which is tested first: absolute
// path, then type, then existence, then place.
TEST_F(IncomingFilms, TheStepsComeInTheirOrder) {
  // A relative path is a place error before its type is looked at, and a
  // missing film is a type error first when its type is wrong.
  EXPECT_EQ(check("film.webm"), "importErr.place");
  // This file has a wrong type and does not exist either. Looking on the disk first would give
  // importErr.missing.
  EXPECT_EQ(check((home / "none.webm").string()), "importErr.type");
  // A missing film is missing before its place is judged.
  EXPECT_EQ(check((home / ".cache" / "none.mp4").string()), "importErr.missing");
  write_file(home / "Videos" / "film.mp4", "film");
  for (const char* bad : {"", "relative"}) {
    SCOPED_TRACE(bad);
    // Without an absolute HOME there is no home folder to measure against, so a film that is
    // otherwise fine is refused instead of being accepted by default.
    setenv("HOME", bad, 1);
    EXPECT_EQ(check((env.home() / "Videos" / "film.mp4").string()), "importErr.place");
  }
  unsetenv("HOME");
  EXPECT_EQ(check((env.home() / "Videos" / "film.mp4").string()), "importErr.place");
}

// Tests both sides of the upper limit: 4 * 1024 * 1024 * 1024 = 4294967296 bytes is accepted and
// one byte more is refused. The single byte is the smallest accepted size.
TEST_F(IncomingFilms, SizesUpToFourGibibytes) {
  for (auto [size, answer] : std::vector<std::pair<off_t, std::string>>{
           {1, ""}, {4294967296LL, ""}, {4294967297LL, "importErr.size"}}) {
    fs::path p = home / "Videos" / ("f" + std::to_string(size) + ".mp4");
    write_file(p, "");
    ASSERT_EQ(::truncate(p.c_str(), size), 0);  // sparse: nothing is written
    auto r = clipvane::check_incoming_video(p.string(), roots);
    if (answer.empty()) {
      ASSERT_TRUE(r) << r.error();
      // Guards against a narrow counter: 4294967296 cut to 32 bits would be reported as 0.
      EXPECT_EQ(r->bytes, static_cast<std::uint64_t>(size));
    } else {
      EXPECT_EQ(answer_of(r), answer);
    }
  }
}

// Goes through the dispatcher to pin the JSON shape. The film is asked for through the Filmer
// link, but the answer must carry the path under Videos.
TEST_F(IncomingFilms, TheCommandAnswersTheCanonicalPathNameAndSize) {
  write_file(home / "Videos" / "Från Clipvane.mp4", "12345");
  fs::create_symlink(home / "Videos", home / "Filmer");
  TestApp t;
  app::Outcome out = t.invoke("incoming_video_check", json{{"path", (home / "Filmer" / "Från Clipvane.mp4").string()}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value(), (json{{"path", real(home / "Videos" / "Från Clipvane.mp4")},
                               {"name", "Från Clipvane.mp4"},
                               {"bytes", 5}}));
  // A dot folder would be refused for its place too, but the film does not exist and that is found
  // first.
  out = t.invoke("incoming_video_check", json{{"path", (home / ".local" / "x.mp4").string()}});
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "importErr.missing");
}

// No films are created for these rows: acceptable_place is asked about paths as they stand, so the
// folders need not exist on the machine running the test.
TEST(IncomingFilmPlaces, RemovableMediaFolders) {
  EnvGuard env;
  const char* saved = std::getenv("USER");
  // Copied before setenv, which may invalidate the pointer from getenv. After that, saved is only
  // tested for null and never read through.
  std::string user = saved ? saved : "";
  setenv("USER", "kim", 1);
  EXPECT_EQ(clipvane::removable_media_roots(), (std::vector<fs::path>{"/media", "/run/media/kim", "/mnt"}));
  const fs::path home = env.home();
  const std::vector<fs::path> roots = clipvane::removable_media_roots();
  struct Case {
    fs::path path;
    bool ok;
  };
  // A root itself is refused, because something must lie below it. /mediaX shows that whole path
  // components are compared and not leading characters, and /run/media/other belongs to a
  // different USER than kim.
  for (const Case& c : std::vector<Case>{
           {"/media/kim/DISK/film.mp4", true},
           {"/run/media/kim/DISK/film.mp4", true},
           {"/mnt/film.mp4", true},
           {"/run/media/other/DISK/film.mp4", false},
           {"/run/media/kim", false},
           {"/media", false},
           {"/mediaX/film.mp4", false},
           {"/media/kim/.hidden/film.mp4", false},
           {"/tmp/film.mp4", false},
           {home / "a" / "film.mp4", true},
           {home / "Library", false},
           {home, false},
       }) {
    EXPECT_EQ(clipvane::acceptable_place(c.path, home, roots), c.ok) << c.path;
  }
  // The checks above are EXPECT, which does not leave the test, so USER is put back even after a
  // failed row.
  if (saved) setenv("USER", user.c_str(), 1);
  else unsetenv("USER");
}

// --- covers ---

class VideoCovers : public ::testing::Test {
 protected:
  // Must stay ahead of t, so that the app is built inside the test environment and is gone before
  // that environment is undone.
  EnvGuard env;
  TestApp t;
  // Asks for the data folder on each call, so it follows a changed environment. The optional is
  // dereferenced unchecked and must hold a value.
  fs::path covers() { return *platform::app_data_dir() / "covers"; }
  app::Outcome write(app::Payload body) { return t.invoke("video_cover_write", std::move(body)); }

  // Sets access and modification time in whole seconds, dropping the fraction. A negative age
  // gives a time in the future. AT_SYMLINK_NOFOLLOW changes a link itself and not the file it
  // points to.
  static void set_age(const fs::path& p, std::chrono::seconds age, SysClock::time_point now = SysClock::now()) {
    auto when = std::chrono::duration_cast<std::chrono::seconds>((now - age).time_since_epoch()).count();
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  }
};

// The name is the first 24 hex digits of the SHA-256 and ".jpg". The digits from 41375d0a onwards
// are left out.
TEST_F(VideoCovers, EqualPicturesShareOneFileNamedByTheirHash) {
  const app::Bytes bytes = jpeg("cover");  // SHA-256 fc34a460d6c46ce6e03c5d8d41375d0a…
  app::Outcome first = write(bytes);
  ASSERT_TRUE(first.is_ok()) << first.error();
  const fs::path expected = covers() / "fc34a460d6c46ce6e03c5d8d.jpg";
  EXPECT_EQ(first.value(), expected.string());
  EXPECT_EQ(slurp(expected), std::string(bytes.begin(), bytes.end()));

  // The inode tells a kept file from a replaced one: a new file renamed over the old would have
  // the same bytes but another inode.
  struct stat before {};
  ASSERT_EQ(::stat(expected.c_str(), &before), 0);
  app::Outcome second = write(bytes);
  ASSERT_TRUE(second.is_ok());
  EXPECT_EQ(second.value(), first.value());
  struct stat after {};
  ASSERT_EQ(::stat(expected.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // kept, not written again
  EXPECT_EQ(names_in(covers()), std::set<std::string>{expected.filename().string()});

  ASSERT_TRUE(write(jpeg("other")).is_ok());
  EXPECT_EQ(names_in(covers()).size(), 2u);
}

TEST_F(VideoCovers, ADamagedCopyUnderTheNameIsWrittenAgain) {
  const app::Bytes bytes = jpeg("cover");
  const fs::path target = covers() / clipvane::cover_name(bytes);
  // A truncated copy that still starts like a JPEG. A file under the right name must therefore be
  // compared further before it is reused.
  write_file(target, "\xFF\xD8\xFF");
  app::Outcome out = write(bytes);
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(slurp(target), std::string(bytes.begin(), bytes.end()));
}

TEST_F(VideoCovers, OnlyRawJpegBytesOfTheAllowedSize) {
  struct Case {
    std::string what;
    app::Payload body;
    bool ok;
  };
  // Zeros after the three marker bytes are accepted, so the picture is not decoded. too_large is
  // the same data plus one byte, 20971521 in all, which leaves length as its only fault.
  app::Bytes largest(clipvane::kCoverMax, 0);
  largest[0] = 0xFF, largest[1] = 0xD8, largest[2] = 0xFF;
  app::Bytes too_large = largest;
  too_large.push_back(0);
  for (const Case& c : std::vector<Case>{
           {"five bytes", app::Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00}, true},
           {"20 MiB", largest, true},
           {"four bytes", app::Bytes{0xFF, 0xD8, 0xFF, 0xDB}, false},
           {"one over 20 MiB", too_large, false},
           {"a PNG", app::Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A}, false},
           {"FF D8 FE", app::Bytes{0xFF, 0xD8, 0xFE, 0xE0, 0x00}, false},
           {"JSON", json{{"bytes", "FFD8FF"}}, false},
       }) {
    app::Outcome out = write(c.body);
    EXPECT_EQ(out.is_ok(), c.ok) << c.what;
    // error() is read only from a real failure. A row that is wrongly accepted is already reported
    // by the check above.
    if (!c.ok && !out.is_ok()) {
      EXPECT_EQ(out.error(), "clipvaneErr.invalid") << c.what;
    }
  }
}

// Pruning goes by modification time and removes files and links but not folders, whatever their
// age. It happens as part of a successful write, so no separate call is made here.
TEST_F(VideoCovers, FilesOlderThanNinetyDaysArePrunedByTheNextWrite) {
  fs::create_directories(covers());
  const fs::path old_one = covers() / "old.jpg", recent = covers() / "recent.jpg", folder = covers() / "old-folder";
  const fs::path future = covers() / "future.jpg", link = covers() / "old-link.jpg", kept = env.root() / "kept.jpg";
  write_file(old_one, "x");
  write_file(recent, "x");
  write_file(future, "x");
  write_file(kept, "x");
  fs::create_directories(folder);
  fs::create_symlink(kept, link);
  // 91 and 89 days lie on either side of the limit, with a day to spare so that the running time
  // of the test does not matter.
  set_age(old_one, hours(24 * 91));
  set_age(recent, hours(24 * 89));
  set_age(folder, hours(24 * 400));
  set_age(future, -hours(24 * 400));
  set_age(link, hours(24 * 91));  // the link's own time; its target is not touched
  ASSERT_TRUE(write(jpeg("new")).is_ok());
  EXPECT_EQ(names_in(covers()), (std::set<std::string>{"recent.jpg", "future.jpg", "old-folder",
                                                       clipvane::cover_name(jpeg("new"))}));
  EXPECT_TRUE(fs::exists(kept));
}

// One now is used for both ages and for pruning, so no time passes between them. set_age drops the
// fraction: with now at .7 s, ninety.jpg is 90 days and 0.7 s old, and it is kept only if ages are
// judged in whole seconds.
TEST_F(VideoCovers, ExactlyNinetyDaysIsKept) {
  const auto now = SysClock::now();
  fs::create_directories(covers());
  write_file(covers() / "ninety.jpg", "x");
  write_file(covers() / "ninety-and-a-second.jpg", "x");
  set_age(covers() / "ninety.jpg", clipvane::kCoverLife, now);
  set_age(covers() / "ninety-and-a-second.jpg", clipvane::kCoverLife + std::chrono::seconds(1), now);
  clipvane::prune_covers(covers(), now);
  EXPECT_EQ(names_in(covers()), std::set<std::string>{"ninety.jpg"});
}

// A fault at any step leaves no partial file and no name in the folder.
TEST_F(VideoCovers, AFaultAtEachWriteStepLeavesNothingBehind) {
  const app::Bytes bytes = jpeg("cover");
  // One step fails per round, in the same folder, so a leftover from one round would also be seen
  // in the next.
  for (Op op : {Op::Mkdir, Op::Create, Op::Write, Op::Sync, Op::Close, Op::Rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    {
      // A hook result of 0 lets the step go on and another value is its errno. The inner block
      // ends the fault before the folder is inspected.
      FaultGuard fault([&](Op o, const fs::path&) { return o == op ? EIO : 0; });
      app::Outcome out = write(bytes);
      ASSERT_FALSE(out.is_ok());
      EXPECT_EQ(out.error(), "clipvaneErr.write");
    }
    // After the Mkdir fault there may be no folder, and names_in would throw on it.
    if (fs::exists(covers())) {
      EXPECT_TRUE(names_in(covers()).empty());
    }
  }
  // With the hook gone the same picture is stored normally, so the failed rounds left nothing that
  // blocks its name.
  ASSERT_TRUE(write(bytes).is_ok());
  EXPECT_EQ(names_in(covers()), std::set<std::string>{clipvane::cover_name(bytes)});
}

TEST_F(VideoCovers, ACoversFolderThatCannotBeMadeIsAWriteError) {
  write_file(env.root() / "a-file", "x");
  // A folder cannot be made below a regular file, not even by root, so this fails where removed
  // permissions might not.
  setenv("XDG_DATA_HOME", (env.root() / "a-file" / "data").c_str(), 1);
  app::Outcome out = write(jpeg("cover"));
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "clipvaneErr.write");
}

}  // namespace
}  // namespace pixmora::test
