// Which local files the asset scheme may serve, and how it reads Range headers.
#include <gtest/gtest.h>
#include <unistd.h>

#include "context/asset_scope.hpp"
#include "harness.hpp"
#include "platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
using pixmora::context::AssetScope;
using pixmora::context::RangeKind;
using pixmora::test::EnvGuard;
using pixmora::test::write_file;

// Tests which paths an AssetScope resolves, how asset URLs and Range headers are parsed, and what
// answer_local_file returns when all of these meet. The fixture writes one servable file, one in a
// denied folder and one outside the home folder. Tests then add links or files of their own and
// ask a scope about them. The files are real because resolving follows symlinks on disk, and a
// refusal only proves something about the scope when the file exists.
class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders are made canonical first because resolve returns canonical paths. If the test
    // root were reached through a symlink, the equality checks would otherwise compare two
    // spellings of one file.
    home = fs::canonical(env.home());
    outside = fs::canonical(env.root()) / "outside";
    write_file(home / "pictures" / "a.png", "png");
    write_file(home / "secrets" / "key.json", "{}");
    write_file(outside / "o.txt", "out");
  }
  // Takes patterns, values for their variables, and denied folders. It reads home when called, so
  // it is only useful after SetUp has run.
  AssetScope scope() const { return AssetScope({"$HOME/**"}, {{"HOME", home}}, {home / "secrets"}); }

  // GoogleTest builds a new fixture object for each test, so the guard is created anew for each
  // test and lasts until that test ends.
  EnvGuard env;
  fs::path home, outside;
};

TEST_F(Scope, FileInsideResolvesToItsCanonicalPath) {
  auto s = scope();
  EXPECT_EQ(s.resolve(home / "pictures" / "a.png"), home / "pictures" / "a.png");
  EXPECT_EQ(s.resolve(home / "pictures" / ".." / "pictures" / "./a.png"), home / "pictures" / "a.png");
}

TEST_F(Scope, RefusesWhatLiesOutsideOrIsNoFile) {
  auto s = scope();
  EXPECT_FALSE(s.resolve(outside / "o.txt"));
  // These files differ between systems. One that is absent would be refused for being missing and
  // would say nothing about the scope, so it is skipped.
  for (const char* system_file : {"/etc/hostname", "/etc/passwd", "/usr/bin/env"})
    if (fs::exists(system_file)) {
      EXPECT_FALSE(s.resolve(system_file)) << system_file;
    }
  // As text this path begins with the home folder and then climbs out of it, so a prefix test on
  // the unresolved path would accept it.
  EXPECT_FALSE(s.resolve(home / "pictures" / ".." / ".." / "outside" / "o.txt"));
  EXPECT_FALSE(s.resolve(home)) << "the scope root itself";
  EXPECT_FALSE(s.resolve(home / "missing.png"));
  EXPECT_FALSE(s.resolve("pictures/a.png")) << "relative path";
}

TEST_F(Scope, SymlinksAreJudgedByTheirTarget) {
  // Each link has an existing target, so a refusal below comes from where the target lies and not
  // from a dangling link.
  fs::create_symlink(outside / "o.txt", home / "leak.txt");
  fs::create_symlink(home / "pictures" / "a.png", outside / "in.png");
  fs::create_symlink(home / "secrets" / "key.json", home / "pictures" / "key-link.json");
  fs::create_symlink(outside, home / "outside-dir");
  auto s = scope();
  EXPECT_FALSE(s.resolve(home / "leak.txt")) << "link inside pointing out";
  EXPECT_FALSE(s.resolve(home / "outside-dir" / "o.txt")) << "folder link inside pointing out";
  EXPECT_EQ(s.resolve(outside / "in.png"), home / "pictures" / "a.png") << "link outside pointing in";
  EXPECT_FALSE(s.resolve(home / "pictures" / "key-link.json")) << "link into the denied folder";
}

TEST_F(Scope, DeniedFolderWinsOverThePattern) {
  auto s = scope();
  EXPECT_FALSE(s.resolve(home / "secrets" / "key.json"));
  // The denied folder itself is refused too, not only the files under it.
  EXPECT_FALSE(s.allows_canonical(home / "secrets"));
  // A sibling whose name merely starts like the denied folder stays allowed.
  write_file(home / "secrets-not" / "x.txt", "x");
  // Holds only if the denied folder is compared by whole path components: as plain text
  // "secrets-not" begins with "secrets".
  EXPECT_TRUE(s.resolve(home / "secrets-not" / "x.txt"));
}

TEST_F(Scope, RootGivenThroughASymlinkAdmitsItsCanonicalForm) {
  fs::create_directories(outside / "real");
  write_file(outside / "real" / "f.txt", "f");
  fs::create_symlink(outside / "real", outside / "alias");
  // The pattern names the alias, but files below it canonicalise to "real". The scope must
  // therefore admit the canonical form of its root, or it would refuse the very files the pattern
  // was given for.
  AssetScope s({(outside / "alias").string() + "/**"}, {}, {});
  EXPECT_EQ(s.resolve(outside / "alias" / "f.txt"), outside / "real" / "f.txt");
  EXPECT_TRUE(s.resolve(outside / "real" / "f.txt"));
  EXPECT_FALSE(s.resolve(outside / "real")) << "the root itself";
}

TEST_F(Scope, TmpPatternAdmitsTheCanonicalTmp) {
  // On some systems /tmp is itself a symlink, so the expected path is built from its canonical
  // form.
  fs::path tmp_canon = fs::canonical("/tmp");
  std::string name = (tmp_canon / "pixmora-scope-XXXXXX").string();
  // mkstemp replaces the six X characters inside name, so from here on name is the path of the
  // created file. It needs a writable buffer, hence data().
  int fd = mkstemp(name.data());
  ASSERT_GE(fd, 0);
  close(fd);
  AssetScope s({"/tmp/**"}, {}, {});
  EXPECT_EQ(s.resolve(name), fs::path(name));
  // The same file, asked for by the spelling that goes through /tmp, must give the canonical path
  // as well.
  EXPECT_EQ(s.resolve(fs::path("/tmp") / fs::path(name).filename()), fs::path(name));
  fs::remove(name);
}

TEST_F(Scope, UnknownVariablesAndRelativePatternsAreLeftOut) {
  // Neither pattern yields a usable root: NOPE has no value in the map and the other is not
  // absolute. The scope then admits nothing, not even a file that exists in home.
  AssetScope s({"$NOPE/**", "relative/**"}, {{"HOME", home}}, {});
  EXPECT_FALSE(s.resolve(home / "pictures" / "a.png"));
}

// Fails: src/context/asset_scope.cpp keeps the root "<home>/" with its
// trailing separator, so `canonical != r` never holds for the root itself.
TEST_F(Scope, HomeWithTrailingSlashStillExcludesTheRoot) {
  // $HOME may end in "/"; the root must not become servable through it.
  AssetScope s({"$HOME/**"}, {{"HOME", fs::path(home.string() + "/")}}, {});
  EXPECT_TRUE(s.resolve(home / "pictures" / "a.png"));
  EXPECT_FALSE(s.allows_canonical(home));
  EXPECT_FALSE(s.resolve(home));
  EXPECT_FALSE(s.resolve(home.string() + "/"));
}

TEST(DefaultScope, ServesUserFilesButNotTheAppSecrets) {
  EnvGuard env;
  unsetenv("XDG_DATA_HOME");  // the default data folder lies inside home, secrets included
  const fs::path home = env.home();
  const fs::path data = home / ".local" / "share" / "se.quarn.pixmora";
  write_file(home / "pic.png", "p");
  write_file(data / "secrets" / "token", "t");
  write_file(data / "mcp" / "connection.json", "{}");
  write_file(data / "projects" / "p.json", "{}");
  write_file(env.root() / "cache" / "se.quarn.pixmora" / "thumb.png", "c");
  auto temp = pixmora::platform::private_temp_dir();
  // An assertion rather than an expectation, because temp is dereferenced right below.
  ASSERT_TRUE(temp);
  write_file(*temp / "render.png", "r");

  // Built last, once the variable is cleared and the folders exist, so that the scope meets the
  // layout under test.
  auto s = pixmora::context::default_asset_scope();
  EXPECT_TRUE(s.resolve(home / "pic.png"));
  // The data folder as a whole stays servable; only its secrets and mcp folders are cut out of it.
  EXPECT_TRUE(s.resolve(data / "projects" / "p.json"));
  EXPECT_FALSE(s.resolve(data / "secrets" / "token"));
  EXPECT_FALSE(s.resolve(data / "mcp" / "connection.json"));
  EXPECT_TRUE(s.resolve(env.root() / "cache" / "se.quarn.pixmora" / "thumb.png"));
  EXPECT_TRUE(s.resolve(*temp / "render.png"));
}

TEST(AssetUrlPath, DecodesTheEncodedPath) {
  struct Case {
    std::string uri;
    std::optional<fs::path> path;
  };
  // One leading slash belongs to the URL and is dropped if what follows is still absolute:
  // "/%2Fhome%2Fa%20b.png" leaves "%2Fhome%2Fa%20b.png", which decodes to "/home/a b.png". A path
  // that is not absolute gives no result, nor does one with %00, since a NUL would end the path
  // early in C calls.
  const std::vector<Case> cases = {
      {"/%2Fhome%2Fa%20b.png", fs::path("/home/a b.png")},
      {"%2Fhome%2Fa%20b.png", fs::path("/home/a b.png")},
      {"/home/a%20b.png", fs::path("/home/a b.png")},
      {"//home/x.png", fs::path("/home/x.png")},
      {"relative.png", std::nullopt},
      {"", std::nullopt},
      {"/%2Fhome%2Fa%00.png", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pixmora::context::asset_url_path(c.uri), c.path) << c.uri;
}

TEST(ParseRange, ReadsTheFirstRange) {
  struct Case {
    std::string header;
    std::uint64_t size;
    RangeKind kind;
    // Only satisfiable rows carry offsets; the others leave these at zero and they are not
    // compared.
    std::uint64_t start = 0, end = 0;
  };
  // Both ends are inclusive, so 0-99 is 100 bytes. A suffix counts from the end: -100 of 1000
  // starts at 1000 - 100 = 900, and -2000 is held to start at 0. An end past the file becomes size
  // - 1. Unsatisfiable means a range that was understood but selects no byte, while None means the
  // header could not be read as a byte range.
  const std::vector<Case> cases = {
      {"bytes=0-99", 1000, RangeKind::Satisfiable, 0, 99},
      {"bytes=500-", 1000, RangeKind::Satisfiable, 500, 999},
      {"bytes=-100", 1000, RangeKind::Satisfiable, 900, 999},
      {"bytes=-2000", 1000, RangeKind::Satisfiable, 0, 999},
      {"bytes=900-2000", 1000, RangeKind::Satisfiable, 900, 999},
      {"bytes=999-999", 1000, RangeKind::Satisfiable, 999, 999},
      {"bytes=0-9,20-29", 1000, RangeKind::Satisfiable, 0, 9},
      {"bytes=20-29, 0-9", 1000, RangeKind::Satisfiable, 20, 29},
      {" bytes=0-0 ", 1000, RangeKind::Satisfiable, 0, 0},
      {"bytes=1000-", 1000, RangeKind::Unsatisfiable},
      {"bytes=1000-1001", 1000, RangeKind::Unsatisfiable},
      {"bytes=-0", 1000, RangeKind::Unsatisfiable},
      {"bytes=5-3", 1000, RangeKind::Unsatisfiable},
      {"bytes=0-", 0, RangeKind::Unsatisfiable},
      {"bytes=-5", 0, RangeKind::Unsatisfiable},
      {"bytes=0-0", 0, RangeKind::Unsatisfiable},
      {"items=0-1", 1000, RangeKind::None},
      {"", 1000, RangeKind::None},
      {"bytes=", 1000, RangeKind::None},
      {"bytes=-", 1000, RangeKind::None},
      {"bytes=abc", 1000, RangeKind::None},
      {"bytes=a-b", 1000, RangeKind::None},
      {"bytes=1-2x", 1000, RangeKind::None},
      {"bytes=--1", 1000, RangeKind::None},
  };
  for (const auto& c : cases) {
    auto r = pixmora::context::parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << "'" << c.header << "' size " << c.size;
    // Offsets are compared only when both kinds agree, so a wrong kind is reported once instead of
    // dragging two meaningless failures along.
    if (c.kind == RangeKind::Satisfiable && r.kind == RangeKind::Satisfiable) {
      EXPECT_EQ(r.range.start, c.start) << c.header;
      EXPECT_EQ(r.range.end, c.end) << c.header;
    }
  }
}

// The fault: a bounded range was answered with the whole rest of the file
// behind its 206. The bytes served are exactly the range, capped at 8 MiB.
TEST_F(Scope, ARangeIsAnsweredWithExactlyItsBytes) {
  // 20 MiB is more than twice the cap, so an open range from 0 has to be cut short and cannot pass
  // by reaching the end of the file.
  const std::uint64_t size = 20ull << 20;
  std::string film(size, '\0');
  // The values repeat only every 251 bytes (0, 131, 11, ...), so a slice read from a slightly
  // wrong offset does not compare equal.
  for (std::uint64_t i = 0; i < size; ++i) film[i] = static_cast<char>(i * 131 % 251);
  write_file(home / "film.mp4", film);
  const std::string url = "/" + (home / "film.mp4").string();
  struct Case {
    std::string range;
    int status;
    std::uint64_t start, length;
  };
  const std::uint64_t cap = pixmora::context::kMaxRangeChunk;
  const std::vector<Case> cases = {
      {"bytes=0-99", 206, 0, 100},
      {"bytes=1000-1000", 206, 1000, 1},
      {"bytes=-10", 206, size - 10, 10},
      {"bytes=0-", 206, 0, cap},
      {"bytes=" + std::to_string(size - 5) + "-", 206, size - 5, 5},
      {"bytes=0-" + std::to_string(size), 206, 0, cap},
      {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
      {"", 200, 0, size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto answer = pixmora::context::answer_local_file(scope(), url, c.range);
    // Stops the case here on a wrong status, because the checks below choose what to compare by
    // the expected one.
    ASSERT_EQ(answer.status, c.status);
    // The size of the whole file is reported with each status, also for a part (206) and for a
    // refused range (416).
    EXPECT_EQ(answer.size, size);
    EXPECT_EQ(answer.content_type, "video/mp4");
    if (c.status == 206) {
      EXPECT_EQ(answer.start, c.start);
      ASSERT_EQ(answer.bytes.size(), c.length);
      EXPECT_EQ(std::string(answer.bytes.begin(), answer.bytes.end()), film.substr(c.start, c.length));
      // A partial answer carries its bytes in memory and hands over no descriptor.
      EXPECT_EQ(answer.fd, -1);
    }
    if (c.status == 200) {
      EXPECT_EQ(answer.length, size);
      EXPECT_TRUE(answer.bytes.empty());  // streamed from the file, not copied
      ASSERT_GE(answer.fd, 0);
      // The descriptor must stand at the first byte, or a reader that simply reads on from it
      // would miss the beginning.
      EXPECT_EQ(::lseek(answer.fd, 0, SEEK_CUR), 0);
    }
  }
}

TEST_F(Scope, LocalFilesOutsideTheScopeOrMissingAreRefused) {
  auto s = scope();
  // A missing file gets the same 403 as one outside the scope, because neither resolves. The
  // pictures folder lies in the scope but is no regular file, so it gets 404.
  EXPECT_EQ(pixmora::context::answer_local_file(s, "/" + (outside / "o.txt").string(), "").status, 403);
  EXPECT_EQ(pixmora::context::answer_local_file(s, "/" + (home / "nothing.png").string(), "").status, 403);
  EXPECT_EQ(pixmora::context::answer_local_file(s, "/" + (home / "pictures").string(), "").status, 404);
  EXPECT_EQ(pixmora::context::answer_local_file(s, "relative.png", "bytes=0-1").status, 403);
}

}  // namespace
