// Safe writes: stamps, temporary names, checked saves, preserved copies, and
// a fault at every step of a write leaving either the old file or the new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <regex>
#include <thread>

#include "harness.hpp"
#include "platform/paths.hpp"
#include "project/archive.hpp"
#include "project/safe_write.hpp"
#include "project/store.hpp"
#include "project_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using project::io::Op;

void set_mtime(const fs::path& p, std::int64_t sec, long nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class SafeWrite : public ::testing::Test {
 protected:
  EnvGuard env;
  fs::path dir = env.root() / "files";
  fs::path target = dir / "abc.pixmora";
  void SetUp() override { fs::create_directories(dir); }
};

TEST_F(SafeWrite, StampIsModificationNanosecondsAndSize) {
  EXPECT_FALSE(project::file_stamp(target));
  spit(target, "12345");
  set_mtime(target, 1700000000, 123456789);
  EXPECT_EQ(*project::file_stamp(target), "1700000000123456789:5");
  set_mtime(target, 1700000000, 0);
  EXPECT_EQ(*project::file_stamp(target), "1700000000000000000:5");
  // Through a link: the file it points to.
  fs::create_symlink(target, dir / "link.pixmora");
  EXPECT_EQ(project::file_stamp(dir / "link.pixmora"), project::file_stamp(target));
}

TEST_F(SafeWrite, TemporaryNamesAreUniqueSiblings) {
  auto a = project::temporary_sibling(target);
  auto b = project::temporary_sibling(target);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), dir);
  std::regex form("\\.abc\\.pixmora\\." + std::to_string(::getpid()) + "\\.[0-9]+\\.[0-9]+\\.tmp");
  EXPECT_TRUE(std::regex_match(a->filename().string(), form)) << *a;
  for (const char* bad : {"abc.pixmora", "/a/b/", "/a/..", "/a/\xff\xfe.pixmora"}) {
    auto r = project::temporary_sibling(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), project::kErrWrite);
  }
}

TEST_F(SafeWrite, CheckedWriteRefusesChangedOrMissingFiles) {
  // An expected stamp for a file that is not there: nothing is written.
  auto r = project::write_project_checked("{}", target, std::string("1:2"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), project::kErrChangedOnDisk);
  EXPECT_FALSE(fs::exists(target));

  auto first = project::write_project_checked("{\"n\":1}", target, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, *project::file_stamp(target));
  auto second = project::write_project_checked("{\"n\":2}", target, *first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *project::file_stamp(target));

  // Touched by someone else: same size, new time.
  std::string before = slurp(target);
  set_mtime(target, 1600000000, 1);
  auto stale = project::write_project_checked("{\"n\":3}", target, *second);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), project::kErrChangedOnDisk);
  EXPECT_EQ(slurp(target), before);
  // Without a stamp the write is unconditional.
  EXPECT_TRUE(project::write_project_checked("{\"n\":3}", target, std::nullopt));
  EXPECT_EQ(*project::read_project(target, true), "{\"n\":3}");
}

TEST_F(SafeWrite, NewStampUnreadableAfterWriteIsAWriteError) {
  std::atomic<bool> renamed{false};
  Fault fault([&](Op op, const fs::path& p) {
    if (op == Op::Rename && p == target) renamed = true;
    return op == Op::Stat && p == target && renamed ? EIO : 0;
  });
  auto r = project::write_project_checked("{}", target, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), project::kErrWrite);
  EXPECT_TRUE(fs::exists(target));  // the file was replaced all the same
}

// A fault at any one step: the target is the old file, whole, and no temporary is left.
TEST_F(SafeWrite, FaultAtEachStepLeavesTheOldFile) {
  std::string old_doc = design_with({data_url("png", 1)});
  std::string new_doc = design_with({data_url("png", 2), data_url("jpeg", 3)});
  ASSERT_TRUE(project::write_archive(old_doc, target));
  const std::string old_bytes = slurp(target);
  struct Case {
    Op op;
    int nth;
  };
  for (Case c : {Case{Op::Create, 1}, Case{Op::Write, 1}, Case{Op::Write, 2}, Case{Op::Sync, 1}, Case{Op::Close, 1},
                 Case{Op::Rename, 1}, Case{Op::Mkdir, 1}}) {
    SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.op) << " #" << c.nth);
    {
      Fault fault(c.op, c.nth);
      auto r = project::write_archive(new_doc, target);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), project::kErrWrite);
    }
    EXPECT_EQ(slurp(target), old_bytes);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"abc.pixmora"});
  }
  // A folder sync that fails does not fail the save.
  {
    Fault fault(Op::SyncDir, 1);
    EXPECT_TRUE(project::write_archive(new_doc, target));
  }
  EXPECT_EQ(*project::read_project(target, true), new_doc);
}

// Not allowed to create files in the target's folder: the temporary goes to
// the private folder, and when the rename cannot cross over, the bytes are copied.
class CopyFallback : public SafeWrite {
 protected:
  std::string old_bytes = "old project bytes";
  void SetUp() override {
    SafeWrite::SetUp();
    spit(target, old_bytes);
  }
  bool in_target_folder(const fs::path& p) const { return p.parent_path() == dir; }
  fs::path recovery() const { return env.data() / "se.quarn.pixmora" / "projects" / "recovery"; }
  // Fails sibling creation (EACCES) and the rename (EXDEV); `extra` may fail more.
  project::io::FaultHook hook(std::function<int(Op, const fs::path&)> extra = {}) {
    return [this, extra](Op op, const fs::path& p) {
      if (op == Op::Create && in_target_folder(p)) return EACCES;
      if (op == Op::Rename && p == target) return EXDEV;
      if (op == Op::Write && !in_target_folder(p) && p.parent_path() != recovery()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) temp_modes.push_back(st.st_mode & 0777);
      }
      return extra ? extra(op, p) : 0;
    };
  }
  std::vector<unsigned> temp_modes;
};

TEST_F(CopyFallback, CopiesIntoPlaceAndLeavesNothingBehind) {
  {
    Fault fault(hook());
    ASSERT_TRUE(project::write_file_atomic(target, "new project bytes"));
  }
  EXPECT_EQ(slurp(target), "new project bytes");
  ASSERT_FALSE(temp_modes.empty());
  for (unsigned mode : temp_modes) EXPECT_EQ(mode, 0600u);  // private while outside the folder
  EXPECT_TRUE(names_in(*platform::private_temp_dir()).empty());
  EXPECT_TRUE(names_in(recovery()).empty());  // the safety copy is gone once the copy succeeded
}

TEST_F(CopyFallback, FailedCopyPutsTheOldBytesBack) {
  int writes = 0;
  {
    Fault fault(hook([&](Op op, const fs::path& p) { return op == Op::Write && p == target && ++writes == 2 ? EIO : 0; }));
    // Three copy steps: the first lands, the second fails.
    auto r = project::write_file_atomic(target, std::string(9 << 20, 'n'));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), project::kErrWrite);
  }
  EXPECT_EQ(slurp(target), old_bytes);
  EXPECT_TRUE(names_in(*platform::private_temp_dir()).empty());
  // The old bytes also stay in a preserved copy.
  auto kept = names_in(recovery());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(slurp(recovery() / *kept.begin()), old_bytes);
}

TEST_F(CopyFallback, OldBytesSurviveEvenWhenPuttingThemBackFails) {
  {
    // Part of the new content lands, then every write onto the target fails.
    Fault fault(hook([&](Op op, const fs::path& p) { return op == Op::Sync && p == target ? EIO : 0; }));
    ASSERT_FALSE(project::write_file_atomic(target, "new"));
  }
  auto kept = names_in(recovery());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(slurp(recovery() / *kept.begin()), old_bytes);
}

TEST_F(CopyFallback, NoSafetyCopyMeansNoInPlaceWrite) {
  {
    Fault fault(hook([&](Op op, const fs::path& p) { return op == Op::Create && p.parent_path() == recovery() ? ENOSPC : 0; }));
    ASSERT_FALSE(project::write_file_atomic(target, "new"));
  }
  EXPECT_EQ(slurp(target), old_bytes);
}

TEST_F(SafeWrite, PreservedCopies) {
  auto none = project::preserve_local_project(target);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(dir / "recovery"));

  spit(target, "design");
  auto a = project::preserve_local_project(target);
  auto b = project::preserve_local_project(target);
  ASSERT_TRUE(a && *a && b && *b);
  EXPECT_NE(**a, **b);
  for (const auto& copy : {**a, **b}) {
    EXPECT_EQ(copy.parent_path(), dir / "recovery");
    std::string name = copy.filename().string();
    EXPECT_TRUE(name.starts_with("abc.pixmora.") && name.ends_with(".pixmora")) << name;
    EXPECT_EQ(slurp(copy), "design");
  }
  // A copy that fails half way is not left to pass for a saved version.
  {
    Fault fault(Op::Sync, 1);
    auto r = project::preserve_local_project(target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), project::kErrWrite);
  }
  EXPECT_EQ(names_in(dir / "recovery").size(), 2u);
}

}  // namespace

namespace {

using namespace pixmora;
using namespace pixmora::test;
namespace fs = std::filesystem;
using project::io::Op;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

class SaveTarget : public ::testing::Test {
 protected:
  EnvGuard env;
  fs::path dir = env.root() / "files";
  void SetUp() override { fs::create_directories(dir / "real"); }
};

// A 0600 design stays 0600, and so do its backup and preserved copy; saving
// through a symbolic link replaces the file it names and keeps the link.
TEST_F(SaveTarget, SavingKeepsTheFileModeAndItsLink) {
  const fs::path real = dir / "real" / "abc.pixmora";
  ASSERT_TRUE(project::write_archive("{\"n\":1}", real));
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  ASSERT_TRUE(project::write_archive("{\"n\":2}", real));
  EXPECT_EQ(mode_of(real), 0600u);
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_TRUE(project::write_project_checked("{\"n\":3}", real, project::file_stamp(real)));
  EXPECT_EQ(mode_of(real), 0640u);

  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  auto kept = project::preserve_local_project(real);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(mode_of(**kept), 0600u);
  ASSERT_TRUE(project::backup_project_file(real, env.root() / "backups"));
  for (const auto& name : names_in(env.root() / "backups")) EXPECT_EQ(mode_of(env.root() / "backups" / name), 0600u);

  struct Link {
    const char* what;
    fs::path link;
    fs::path points_to;
  };
  const std::vector<Link> links = {
      {"an absolute link", dir / "abs.pixmora", real},
      {"a relative link", dir / "rel.pixmora", "real/abc.pixmora"},
      {"a link to a link", dir / "chain.pixmora", "abs.pixmora"},
  };
  int n = 10;
  for (const auto& l : links) {
    SCOPED_TRACE(l.what);
    if (!fs::is_symlink(l.link)) fs::create_symlink(l.points_to, l.link);
    const std::string doc = "{\"n\":" + std::to_string(++n) + "}";
    auto stamp = project::write_project_checked(doc, l.link, project::file_stamp(l.link));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(fs::is_symlink(l.link));
    EXPECT_EQ(*project::read_project(real, true), doc);
    EXPECT_EQ(*stamp, *project::file_stamp(real));
    EXPECT_EQ(mode_of(real), 0600u);
  }
  EXPECT_EQ(names_in(dir / "real"), (std::set<std::string>{"abc.pixmora", "recovery"}));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"abs.pixmora", "chain.pixmora", "real", "rel.pixmora"}));

  // A link whose file is not there yet: the save makes that file.
  fs::create_symlink("real/new.pixmora", dir / "dangling.pixmora");
  ASSERT_TRUE(project::write_archive("{}", dir / "dangling.pixmora"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.pixmora"));
  EXPECT_EQ(*project::read_project(dir / "real" / "new.pixmora", true), "{}");
}

TEST_F(SaveTarget, PreservedCopiesAreBoundedPerDesign) {
  const fs::path a = dir / "real" / "a.pixmora", b = dir / "real" / "b.pixmora";
  spit(b, "b");
  ASSERT_TRUE(project::preserve_local_project(b));
  for (int i = 0; i < 8; ++i) {
    spit(a, "version " + std::to_string(i));
    ASSERT_TRUE(project::preserve_local_project(a));
  }
  std::vector<std::string> kept;
  for (const auto& name : names_in(dir / "real" / "recovery"))
    if (name.starts_with("a.pixmora.")) kept.push_back(slurp(dir / "real" / "recovery" / name));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"version 3", "version 4", "version 5", "version 6", "version 7"}));
  EXPECT_EQ(names_in(dir / "real" / "recovery").size(), project::kPreservedKept + 1);  // b's copy stays
}

// A process that exited (its id free until reused) for leftovers to name.
pid_t dead_process() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status;
  ::waitpid(pid, &status, 0);
  return pid;
}

std::set<std::string> leftovers_in(const fs::path& folder) {
  std::set<std::string> found;
  for (const auto& name : names_in(folder))
    if (name.starts_with(".") && name.ends_with(".tmp")) found.insert(name);
  return found;
}

// Saves killed with SIGKILL: while the temporary file is being written, at the
// full sync, and at random moments. Each kill may leave a temporary file; the
// next save of the same design removes every one of them.
TEST_F(SaveTarget, KilledSavesLeaveNothingAfterTheNextSave) {
  const fs::path target = dir / "real" / "design.pixmora";
  const std::string first = design_with({data_url("png", 1, 3 << 20), data_url("jpeg", 2, 3 << 20)});
  const std::string second = design_with({data_url("png", 3, 3 << 20)});
  ASSERT_TRUE(project::write_archive(first, target));
  std::mt19937 rng(17);
  int left_by_kills = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const bool at_sync = round % 2 == 0;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      if (at_sync) {
        // Tells the parent the temporary file is written, then waits for the kill.
        project::io::set_fault_hook([&](Op op, const fs::path&) {
          if (op == Op::Sync) {
            (void)!::write(ready[1], "s", 1);
            ::pause();
          }
          return 0;
        });
      } else {
        (void)!::write(ready[1], "r", 1);
      }
      for (;;) (void)project::write_archive(round % 4 < 2 ? second : first, target);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    if (!at_sync) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
    ::kill(child, SIGKILL);
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    left_by_kills += static_cast<int>(leftovers_in(dir / "real").size());
    // Whatever the kill interrupted, the design is one whole version.
    auto text = project::read_project(target, true);
    ASSERT_TRUE(text);
    EXPECT_TRUE(*text == first || *text == second);
    if (round % 3 == 2) {
      ASSERT_TRUE(project::write_archive(first, target));
      EXPECT_TRUE(leftovers_in(dir / "real").empty());
    }
  }
  RecordProperty("leftovers_left_by_kills", left_by_kills);
  EXPECT_GE(left_by_kills, 12);  // every kill at the sync leaves one
  ASSERT_TRUE(project::write_archive(first, target));
  EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"design.pixmora"});
}

// At start the application's own folders lose the temporary files of
// processes that are gone; files of running processes and other files stay.
TEST_F(SaveTarget, StartSweepsLeftoversFromTheApplicationFolders) {
  const fs::path data = env.data() / "se.quarn.pixmora";
  const std::string gone = std::to_string(dead_process()), alive = std::to_string(::getpid());
  const std::vector<fs::path> folders = {data / "projects", data / "projects" / "recovery", data / "drafts",
                                         data / "work", data / "backups" / "dr1"};
  for (const auto& f : folders) {
    spit(f / (".a.pixmora." + gone + ".1.2.tmp"), "left by a killed save");
    spit(f / (".a.pixmora." + alive + ".1.2.tmp"), "a save in progress");
    spit(f / ".hidden.tmp", "not ours");
    spit(f / "a.pixmora", "kept");
  }
  auto temp = platform::private_temp_dir();
  ASSERT_TRUE(temp);
  spit(*temp / (".b.pixmora." + gone + ".3.4.tmp"), "left by a killed save");
  project::sweep_app_folders(data);
  for (const auto& f : folders) {
    std::set<std::string> expected{".a.pixmora." + alive + ".1.2.tmp", ".hidden.tmp", "a.pixmora"};
    if (f == data / "projects") expected.insert("recovery");
    EXPECT_EQ(names_in(f), expected) << f;
  }
  EXPECT_TRUE(leftovers_in(*temp).empty());
}

}  // namespace
