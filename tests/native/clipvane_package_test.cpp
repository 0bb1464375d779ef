// Hand-off packages: names, contents, the package folder claimed once, the
// token's life, writes that never leave a half file, and clips copied only
// from the media folder.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "clipvane/clipvane.hpp"
#include "harness.hpp"
#include "library/media_library.hpp"
#include "project/file_io.hpp"

namespace pixmora::test {
namespace {

namespace io = project::io;
using clipvane::ClipvaneHandoffs;
using Op = io::Op;

// The view of a plain literal ends at its first zero byte, so contents with a zero inside have to
// come through raw() or a string of known length.
app::Bytes bytes_of(std::string_view s) { return app::Bytes(s.begin(), s.end()); }
// N counts the literal's closing zero, so N - 1 drops that one and keeps zeros written inside:
// "\xFF\xD8\xFF\xE0\x00" gives five bytes, where bytes_of() would give four.
template <std::size_t N>
app::Bytes raw(const char (&s)[N]) { return app::Bytes(s, s + N - 1); }

// Builds the smallest thing the tests treat as a film: four size bytes, then "ftyp" at offset 4,
// then zeros. The size must be at least 8, because eight bytes are copied whatever the vector
// holds.
app::Bytes film_bytes(std::size_t size) {
  app::Bytes b(size, 0);
  // The literal is in two pieces because f is a hex digit and "\x18f" would be read as one escape.
  // The count of 8 is explicit since the text begins with zero bytes.
  std::copy_n("\0\0\0\x18" "ftyp", 8, b.begin());
  return b;
}

app::Bytes png_bytes() { return bytes_of(std::string("\x89PNG\r\n\x1a\n", 8) + "rest"); }

// A file that cannot be opened reads as an empty string, not as an error, so comparing two slurps
// proves something only when one side is known to have content.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists every entry, hidden ones included, so comparing the whole set also catches a temporary
// left beside the expected files. Throws if the folder is missing.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Installs a hook that the file layer asks before each step: 0 lets the step go on, an errno value
// makes it fail. The destructor runs on an early ASSERT return too, so no fault leaks into the
// next test. It sets an empty hook and does not restore an earlier one, so guards must not be
// nested. Whatever the hook captures by reference must outlive the guard.
struct FaultGuard {
  explicit FaultGuard(io::FaultHook hook) { io::set_fault_hook(std::move(hook)); }
  ~FaultGuard() { io::set_fault_hook({}); }
};

TEST(ClipvaneNames, FolderStems) {
  struct Case {
    std::string title, stem;
  };
  const std::string hundred = "Sommarkampanjens stora avslutning med alla bilder från festivalen och mer text att kapa av";
  // size() counts bytes. The title has 90 characters but 91 bytes, since "å" takes two, so a cut
  // at 80 bytes would end one letter earlier than the expected "text a".
  ASSERT_GE(hundred.size(), 90u);
  // Characters that cannot stand in a folder name turn into spaces, runs of spaces shrink to one,
  // and dots and spaces at the ends go. "Sommar: vecka 2/3" thus becomes "Sommar vecka 2 3", and a
  // title with nothing left falls back to "Pixmora".
  for (const Case& c : std::vector<Case>{
           {" . . .. ", "Pixmora"},
           {"", "Pixmora"},
           {"Sommar: vecka 2/3", "Sommar vecka 2 3"},
           {"..Hej..", "Hej"},
           {"a\tb\x7f" "c  *?  d", "a b c d"},
           {"Ett <\"lager\"> | till", "Ett lager till"},
           {std::string(100, 'x'), std::string(80, 'x')},
           {hundred, "Sommarkampanjens stora avslutning med alla bilder från festivalen och mer text a"},
           {"Åäö \xC2\x85 slut", "Åäö slut"},  // U+0085 is a control character
       }) {
    EXPECT_EQ(clipvane::safe_stem(c.title), c.stem) << c.title;
  }
  // Cut by characters, not bytes: 100 "ö" keep 80 of them.
  std::string oes;
  for (int i = 0; i < 100; ++i) oes += "ö";
  // Each "ö" is two bytes in UTF-8, so 80 characters are the first 160 bytes and the cut never
  // splits one.
  EXPECT_EQ(clipvane::safe_stem(oes), oes.substr(0, 160));
}

TEST(ClipvaneNames, FileNameRule) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The limit is 120 characters with the extension counted: 116 letters plus ".png" just fit.
  // Unlike safe_stem(), this rule repairs nothing; a name with a bad character, an edge space, a
  // leading dot, broken UTF-8 or an unlisted extension is refused whole. "jpg" is listed and
  // "jpeg" is not.
  for (const Case& c : std::vector<Case>{
           {"01 Hej 0.0–3.0 s.png", true},
           {"LAGER.PNG", true},
           {"film.mov", true},
           {"film.m4v", true},
           {"cover.jpg", true},
           {"clipvane-handoff.json", true},
           {std::string(116, 'a') + ".png", true},
           {std::string(117, 'a') + ".png", false},  // 121 characters
           {".hidden.png", false},
           {" lager.png", false},
           {"lager.png ", false},
           {"a/b.png", false},
           {"a:b.png", false},
           {"a\\b.png", false},
           {"a\nb.png", false},
           {"a\xC2\x9F" "b.png", false},  // U+009F
           {"bild.gif", false},
           {"bild.jpeg", false},
           {"png", false},
           {"", false},
           {"\xff\xfe.png", false},
       }) {
    EXPECT_EQ(clipvane::valid_name(c.name), c.ok) << c.name;
  }
  // Takes what follows the last dot and lowers its case, without asking whether the rest is a
  // valid name.
  EXPECT_EQ(clipvane::extension_of("a/b.Tar.PNG"), "png");
  EXPECT_EQ(clipvane::extension_of("noext"), std::nullopt);
}

TEST(ClipvaneNames, NameHeaderIsAFormValue) {
  struct Case {
    std::string header, name;
  };
  // A plus becomes a space, the value ends at the first ampersand, and escapes are decoded once,
  // so "100%25.png" gives "100%.png". An escape that is cut short or has no hex digits stays as
  // written instead of failing the whole name.
  for (const Case& c : std::vector<Case>{
           {"Hej%20v%C3%A4rlden.png", "Hej världen.png"},
           {"a+b.png", "a b.png"},
           {"a.png&evil=1", "a.png"},
           {"100%25.png", "100%.png"},
           {"%zz.png", "%zz.png"},
           {"half%4", "half%4"},
           {"%E2%80%93.png", "–.png"},
       }) {
    EXPECT_EQ(clipvane::form_value(c.header), c.name) << c.header;
  }
  // Tab and the printable ASCII characters pass; DEL and bytes above it do not. A name such as
  // "världen.png" therefore has to arrive percent-encoded.
  EXPECT_TRUE(clipvane::plain_header("a\tb ~"));
  EXPECT_FALSE(clipvane::plain_header("a\x7f"));
  EXPECT_FALSE(clipvane::plain_header("\xc3\xa4"));
}

TEST(ClipvaneNames, ContentRules) {
  // Exactly kJsonMax bytes, braces at both ends and spaces between, to show that the limit itself
  // is still allowed.
  std::string object(clipvane::kJsonMax, ' ');
  object.front() = '{';
  object.back() = '}';
  std::string too_big = object + " ";
  struct Case {
    std::string name;
    app::Bytes bytes;
    bool ok;
  };
  // Pairs of rows sit on either side of a length limit: a film needs 13 bytes and a JPEG 5.
  // "0123moov89abc" has 13 bytes, so it fails for lacking "ftyp" at offset 4 and not for its
  // length. "[1, 2]" is sound JSON but not an object.
  for (const Case& c : std::vector<Case>{
           {"f.mp4", film_bytes(12), false},
           {"f.mp4", film_bytes(13), true},
           {"f.MOV", film_bytes(13), true},
           {"f.mp4", bytes_of("0123moov89abc"), false},
           {"x.json", bytes_of("[1, 2]"), false},
           {"x.json", bytes_of("{\"a\": 1"), false},
           {"x.json", bytes_of(object), true},
           {"x.json", bytes_of(too_big), false},
           {"x.png", png_bytes(), true},
           {"x.png", bytes_of("\x89PNG\r\n\x1a"), false},
           {"x.png", film_bytes(20), false},
           {"c.jpg", raw("\xFF\xD8\xFF\xE0\x00"), true},
           {"c.jpg", bytes_of("\xFF\xD8\xFF\xE0"), false},
           {"c.jpg", raw("\xFF\xD8\xFE\xE0\x00"), false},
           {"c.gif", bytes_of("GIF89a"), false},
       }) {
    EXPECT_EQ(clipvane::validate_bytes(c.name, c.bytes), c.ok) << c.name << " of " << c.bytes.size();
  }
  EXPECT_FALSE(clipvane::validate_bytes("big.png", app::Bytes(clipvane::kPngMax + 1, 0x89)));
}

// Runs the commands against a fresh application for each test. env is declared before t, so it is
// set up first and torn down last. Tests go through prepare() to get a token and folder, then
// through write() or a copy command, and compare the folder on disk with the names remembered in
// state().
class ClipvanePackages : public ::testing::Test {
 protected:
  // The commands and state() both look this object up in the application, so it has to be
  // registered before the first invoke.
  void SetUp() override { t.app.manage<ClipvaneHandoffs>(); }
  EnvGuard env;
  TestApp t;
  // base() and media() dereference without a check, so they need an environment in which both
  // folders resolve.
  fs::path base() { return *clipvane::handoff_base(); }
  fs::path media() { return *media_library::managed_media_dir(); }
  // A reference to the live object the commands use, so a test can inspect or clear the remembered
  // names between calls.
  ClipvaneHandoffs& state() { return t.app.state<ClipvaneHandoffs>(); }

  // ASSERT cannot be used in a function that returns a value, so a failed prepare is recorded as a
  // test failure and an empty pair comes back. Callers that go on to use the token may want to
  // check it first.
  std::pair<std::string, fs::path> prepare(std::string title = "Sommar") {
    app::Outcome out = t.invoke("clipvane_prepare", json{{"title", title}});
    EXPECT_TRUE(out.is_ok()) << (out.is_ok() ? "" : out.error());
    if (!out.is_ok()) return {};
    return {out.value()["token"].get<std::string>(), fs::path(out.value()["dir"].get<std::string>())};
  }

  // The name is sent exactly as given; the caller must percent-encode anything outside plain
  // ASCII.
  app::Outcome write(const std::string& token, const std::string& header_name, app::Bytes body) {
    return t.invoke("clipvane_write", std::move(body), {{"x-handoff-token", token}, {"x-handoff-name", header_name}});
  }

  fs::path media_clip(const std::string& name, std::size_t size = 4096) {
    fs::path p = media() / name;
    app::Bytes b = film_bytes(size);
    write_file(p, std::string(b.begin(), b.end()));
    return p;
  }
};

TEST_F(ClipvanePackages, PackageFoldersAreClaimedOncePerTitle) {
  auto [token, dir] = prepare(" . . ");
  EXPECT_EQ(dir, base() / "Pixmora");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The first folder has no number, so the second claim of the same title is " 2" and not " 1".
  EXPECT_EQ(prepare(" . . ").second, base() / "Pixmora 2");

  // Anything at a name takes it, a dangling link too; nothing is made through it.
  write_file(base() / "Sommar", "a file");
  // fs::exists() follows links and would call this name free. The claim must still treat it as
  // taken and move on to "Sommar 3".
  fs::create_symlink(env.root() / "nowhere", base() / "Sommar 2");
  auto [t3, dir3] = prepare("Sommar");
  EXPECT_EQ(dir3, base() / "Sommar 3");
  EXPECT_FALSE(fs::exists(env.root() / "nowhere"));
  EXPECT_TRUE(fs::is_directory(dir3));
  EXPECT_NE(t3, token);
}

TEST_F(ClipvanePackages, EveryNumberedNameTakenStillClaimsAFreshFolder) {
  fs::create_directories(base());
  // Takes "Full", then "Full 2" up to "Full " with kLastNumber, which leaves no numbered name to
  // claim.
  for (int n = 1; n <= clipvane::kLastNumber; ++n) {
    fs::path p = base() / (n == 1 ? std::string("Full") : "Full " + std::to_string(n));
    ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
  }
  auto [token, dir] = prepare("Full");
  ASSERT_FALSE(token.empty());
  std::string name = dir.filename().string();
  // Past the last number the suffix is eight lower-case hex digits, so the name is "Full " plus 8
  // characters and substr(5) below is the suffix alone.
  ASSERT_EQ(name.size(), std::string("Full ").size() + 8) << name;
  EXPECT_EQ(name.substr(5).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ClipvanePackages, AFolderThatCannotBeMadeIsAFolderError) {
  FaultGuard fault([&](Op op, const fs::path&) { return op == Op::Mkdir ? EACCES : 0; });
  app::Outcome out = t.invoke("clipvane_prepare", json{{"title", "Sommar"}});
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "clipvaneErr.folder");
  // A package is remembered only once its folder exists, so a failed mkdir leaves no token behind.
  EXPECT_TRUE(state().packages.empty());
}

TEST_F(ClipvanePackages, TokensLiveUntilAPrepareSixHoursLater) {
  // The time is passed in by calling clipvane::prepare() directly, so hours can go by without
  // waiting.
  auto t0 = clipvane::SteadyClock::now();
  auto first = clipvane::prepare(state(), base(), "Första", t0);
  ASSERT_TRUE(first);
  auto young = clipvane::prepare(state(), base(), "Andra", t0 + std::chrono::hours(5));
  ASSERT_TRUE(young);
  // Age alone does not expire a package: only the next prepare prunes.
  EXPECT_TRUE(clipvane::package_dir(state(), first->token));
  // The first package is now exactly kPackageLife old and is dropped, so the limit itself counts
  // as expired. The second is five hours younger and stays.
  auto later = clipvane::prepare(state(), base(), "Tredje", t0 + clipvane::kPackageLife);
  ASSERT_TRUE(later);
  auto gone = clipvane::package_dir(state(), first->token);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "clipvaneErr.expired");
  EXPECT_TRUE(clipvane::package_dir(state(), young->token));
  EXPECT_TRUE(fs::is_directory(first->dir));  // folders stay for the person

  // A token from before a restart: a new application knows none.
  TestApp restarted;
  restarted.app.manage<ClipvaneHandoffs>();
  app::Outcome out = restarted.invoke("clipvane_write", png_bytes(),
                                      {{"x-handoff-token", later->token}, {"x-handoff-name", "a.png"}});
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "clipvaneErr.expired");
}

TEST_F(ClipvanePackages, WritesCheckHeadersNameAndContentBeforeTheToken) {
  auto [token, dir] = prepare();
  struct Case {
    std::string what;
    app::Headers headers;
    app::Payload body;
    std::string error;
  };
  // The two rows with unknown tokens fix the order of the checks: "0" with film bytes named .png
  // is invalid, while 32 times "f" with good bytes is expired. The token is looked up only after
  // everything else has passed.
  for (const Case& c : std::vector<Case>{
           {"no token", {{"x-handoff-name", "a.png"}}, png_bytes(), "clipvaneErr.invalid"},
           {"no name", {{"x-handoff-token", token}}, png_bytes(), "clipvaneErr.invalid"},
           {"token with a non-ASCII byte", {{"x-handoff-token", token + "\xc3\xa4"}, {"x-handoff-name", "a.png"}}, png_bytes(), "clipvaneErr.invalid"},
           {"name with a slash", {{"x-handoff-token", token}, {"x-handoff-name", "a%2Fb.png"}}, png_bytes(), "clipvaneErr.invalid"},
           {"hidden name", {{"x-handoff-token", token}, {"x-handoff-name", ".a.png"}}, png_bytes(), "clipvaneErr.invalid"},
           {"JSON body", {{"x-handoff-token", token}, {"x-handoff-name", "a.png"}}, json::object(), "clipvaneErr.invalid"},
           {"bytes against the name", {{"x-handoff-token", token}, {"x-handoff-name", "a.png"}}, film_bytes(20), "clipvaneErr.invalid"},
           {"unknown token, bad bytes", {{"x-handoff-token", "0"}, {"x-handoff-name", "a.png"}}, film_bytes(20), "clipvaneErr.invalid"},
           {"unknown token", {{"x-handoff-token", std::string(32, 'f')}, {"x-handoff-name", "a.png"}}, png_bytes(), "clipvaneErr.expired"},
       }) {
    app::Outcome out = t.invoke("clipvane_write", c.body, c.headers);
    ASSERT_FALSE(out.is_ok()) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(state().packages.at(token).files.empty());
}

TEST_F(ClipvanePackages, AWrittenFileIsWholeAndItsNameRemembered) {
  auto [token, dir] = prepare();
  // Decodes to the name below: %20 is a space, %C3%A4 is "ä", %2C a comma and %E2%80%93 the en
  // dash.
  app::Outcome out = write(token, "01%20Hej%20v%C3%A4rlden%200%2C0%E2%80%933%2C0%20s.png", png_bytes());
  ASSERT_TRUE(out.is_ok()) << out.error();
  fs::path target = dir / "01 Hej världen 0,0–3,0 s.png";
  EXPECT_EQ(out.value(), target.string());
  EXPECT_EQ(slurp(target), std::string("\x89PNG\r\n\x1a\nrest", 12));
  // The same name again replaces the file and leaves one name.
  app::Bytes second = png_bytes();
  // One more byte at the end tells the new contents from the old.
  second.push_back('2');
  ASSERT_TRUE(write(token, "01%20Hej%20v%C3%A4rlden%200%2C0%E2%80%933%2C0%20s.png", second).is_ok());
  EXPECT_EQ(slurp(target).back(), '2');
  ASSERT_TRUE(write(token, "clipvane-handoff.json", bytes_of("{\"format\": \"x\"}")).is_ok());
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"01 Hej världen 0,0–3,0 s.png", "clipvane-handoff.json"}));
  EXPECT_EQ(state().packages.at(token).files,
            (std::set<std::string>{"01 Hej världen 0,0–3,0 s.png", "clipvane-handoff.json"}));
}

// A fault at any step of a write: the old file stays whole, no temporary is
// left, and the name is not remembered.
TEST_F(ClipvanePackages, AFaultAtEachWriteStepKeepsTheOldFile) {
  auto [token, dir] = prepare();
  ASSERT_TRUE(write(token, "old.png", png_bytes()).is_ok());
  const std::string old_bytes = slurp(dir / "old.png");
  // The good write above remembered "old.png". Clearing the set lets the check in the loop show
  // that a failed write adds nothing.
  state().packages.at(token).files.clear();
  for (Op op : {Op::Create, Op::Write, Op::Sync, Op::Close, Op::Rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    {
      // Only paths directly in the package folder fail, so other file work is left alone. The
      // temporary has to be made in that same folder for the Create and Write faults to strike.
      // The inner block ends the guard before the results are read.
      FaultGuard fault([&](Op o, const fs::path& p) { return o == op && p.parent_path() == dir ? EIO : 0; });
      app::Bytes changed = png_bytes();
      changed.push_back('!');
      app::Outcome out = write(token, "old.png", changed);
      ASSERT_FALSE(out.is_ok());
      EXPECT_EQ(out.error(), "clipvaneErr.write");
    }
    EXPECT_EQ(slurp(dir / "old.png"), old_bytes);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"old.png"});
    EXPECT_TRUE(state().packages.at(token).files.empty());
  }
}

TEST_F(ClipvanePackages, ClipsAreCopiedOnlyFromTheMediaFolder) {
  auto [token, dir] = prepare();
  fs::path clip = media_clip("Strand.MOV", 300000);
  fs::path outside = env.root() / "secret.mp4";
  write_file(outside, std::string(100, 's'));
  // The path lies inside the media folder but resolves to a file outside it, so comparing the
  // path's text alone would let it through.
  fs::create_symlink(outside, media() / "link.mp4");
  write_file(media() / "notes.txt", "x");
  // Has a film's extension, so it must be refused for being a folder.
  fs::create_directories(media() / "folder.mp4");
  fs::create_directories(env.root() / "media-sibling");
  write_file(env.root() / "media-sibling" / "x.mp4", "x");

  struct Case {
    std::string what;
    json args;
    std::string error;
  };
  // Each row spoils one thing and keeps the rest good, so the error names the check that refused
  // it: the source, the target name or the token.
  for (const Case& c : std::vector<Case>{
           {"a link inside the media folder to a file outside", {{"token", token}, {"source", (media() / "link.mp4").string()}, {"name", "f.mp4"}}, "clipvaneErr.source"},
           {"a path climbing out", {{"token", token}, {"source", (media() / ".." / ".." / ".." / "secret.mp4").string()}, {"name", "f.mp4"}}, "clipvaneErr.source"},
           {"a folder whose name starts like the media folder", {{"token", token}, {"source", (env.root() / "media-sibling" / "x.mp4").string()}, {"name", "f.mp4"}}, "clipvaneErr.source"},
           {"not a film", {{"token", token}, {"source", (media() / "notes.txt").string()}, {"name", "f.mp4"}}, "clipvaneErr.source"},
           {"a folder", {{"token", token}, {"source", (media() / "folder.mp4").string()}, {"name", "f.mp4"}}, "clipvaneErr.source"},
           {"missing", {{"token", token}, {"source", (media() / "gone.mp4").string()}, {"name", "f.mp4"}}, "clipvaneErr.source"},
           {"a name that is no film", {{"token", token}, {"source", clip.string()}, {"name", "f.png"}}, "clipvaneErr.invalid"},
           {"an unknown token", {{"token", "x"}, {"source", clip.string()}, {"name", "f.mov"}}, "clipvaneErr.expired"},
       }) {
    app::Outcome out = t.invoke("clipvane_copy_media", c.args);
    ASSERT_FALSE(out.is_ok()) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(dir));

  app::Outcome out = t.invoke("clipvane_copy_media", json{{"token", token}, {"source", clip.string()}, {"name", "Strand.mov"}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value(), (dir / "Strand.mov").string());
  EXPECT_EQ(slurp(dir / "Strand.mov"), slurp(clip));
  EXPECT_EQ(names_in(dir), std::set<std::string>{"Strand.mov"});
  EXPECT_EQ(state().packages.at(token).files, std::set<std::string>{"Strand.mov"});
}

// The check passed on a plain file; before the copy opens it, a link to a
// file outside takes its name (or the folder above it becomes a link).
TEST_F(ClipvanePackages, ALinkSwappedInAfterTheCheckCopiesNothing) {
  auto [token, dir] = prepare();
  fs::path outside = env.root() / "outside";
  fs::create_directories(outside / "sub");
  write_file(outside / "secret.mp4", std::string(500, 's'));
  write_file(outside / "sub" / "clip.mp4", std::string(500, 's'));

  // The swap runs inside the fault hook, between the command's check of the source and its opening
  // of the file.
  struct Case {
    std::string what;
    fs::path source;
    std::function<void()> swap;
  };
  fs::create_directories(media() / "sub");
  // In the second row the last part of the path is still a plain file and only its parent is a
  // link. Refusing a link at the end of the path is therefore not enough. Both link targets exist,
  // so an open that followed them would succeed.
  for (const Case& c : std::vector<Case>{
           {"the file becomes a link", media() / "clip.mp4",
            [&] {
              fs::remove(media() / "clip.mp4");
              fs::create_symlink(outside / "secret.mp4", media() / "clip.mp4");
            }},
           {"its folder becomes a link", media() / "sub" / "clip.mp4",
            [&] {
              fs::remove_all(media() / "sub");
              fs::create_directory_symlink(outside / "sub", media() / "sub");
            }},
       }) {
    SCOPED_TRACE(c.what);
    app::Bytes b = film_bytes(400);
    write_file(c.source, std::string(b.begin(), b.end()));
    // exchange() lets the swap run for the first matching open only, and the flag is atomic
    // because the hook may be called on another thread.
    std::atomic<bool> swapped{false};
    FaultGuard fault([&](Op op, const fs::path& p) {
      if (op == Op::Open && p == c.source && !swapped.exchange(true)) c.swap();
      // Returning 0 lets the real open go ahead, so the refusal comes from the copy itself and not
      // from an injected error.
      return 0;
    });
    app::Outcome out = t.invoke("clipvane_copy_media", json{{"token", token}, {"source", c.source.string()}, {"name", "f.mp4"}});
    // Without this the test could pass with the hook never reached, for example if the file were
    // opened under a differently spelled path.
    EXPECT_TRUE(swapped);
    ASSERT_FALSE(out.is_ok());
    EXPECT_EQ(out.error(), "clipvaneErr.source");
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

TEST_F(ClipvanePackages, AFaultWhileCopyingLeavesNoFileAndNoName) {
  auto [token, dir] = prepare();
  fs::path clip = media_clip("a.mp4", 5 << 20);
  for (Op op : {Op::Create, Op::Write, Op::Sync, Op::Close, Op::Rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    // The filter matches the target folder and not the media folder, so the source opens normally
    // and the error is about writing, not about the source.
    FaultGuard fault([&](Op o, const fs::path& p) { return o == op && p.parent_path() == dir ? ENOSPC : 0; });
    app::Outcome out = t.invoke("clipvane_copy_media", json{{"token", token}, {"source", clip.string()}, {"name", "a.mp4"}});
    ASSERT_FALSE(out.is_ok());
    EXPECT_EQ(out.error(), "clipvaneErr.write");
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(state().packages.at(token).files.empty());
  }
}

}  // namespace
}  // namespace pixmora::test
