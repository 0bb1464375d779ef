// Delivery files: the name rules, JPEG writes, video staging with its hash,
// the pruning of the delivery and finish render folders, and the notice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "app/notifications.hpp"
#include "delivery_files/delivery_files.hpp"
#include "language/language.hpp"
#include "harness.hpp"

namespace pixmora::test {
namespace {

using namespace delivery_files;
using namespace std::chrono_literals;

// Exercises the writing, staging and pruning of delivery files on real folders below the root of
// an EnvGuard, partly by direct calls and partly through commands invoked on a TestApp. Helpers
// build the input as base64 text, small JPEG look-alikes and files with chosen ages. The tests
// then check the answer and also the names left in the folder, which is how a forgotten transient
// file would show. Where a test uses both, the EnvGuard is made before the TestApp. The notice
// tests at the end need no files: they put a recording notifier behind the command.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes: 17 bytes give 4 * (19 / 3) = 24.
  // EVP_EncodeBlock also writes a NUL after the text, which lands on the string's own terminator,
  // and its return value leaves that NUL out.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The three start bytes are what marks this as a JPEG; the rest is filler, and a different fill
// letter tells two files apart. The size must be at least 3, because those bytes are written by
// index.
std::string jpeg(std::size_t size = 16, char fill = 'j') {
  std::string b(size, fill);
  b[0] = '\xFF', b[1] = '\xD8', b[2] = '\xFF';
  return b;
}

// Gives an empty list for a missing folder, since the iterator reports through the error code
// instead of throwing; some tests use that to show that nothing was created. Sorted because
// directory order is unspecified.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the modification time of `p` itself (a link is not followed).
void set_mtime(const fs::path& p, Clock::time_point t) {
  // Nanoseconds keep a margin as small as the 1 ns used in the prune test. A time of 1.5 s splits
  // into 1 second and 500000000 ns; UTIME_OMIT leaves the access time as it was.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Builds the argument in the shape the command binds: records with a name and its data, in the
// given order. Without files it is still an empty array and not null, which the case with 0 files
// needs.
app::json files_arg(const std::vector<std::pair<std::string, std::string>>& files) {
  app::json list = app::json::array();
  for (const auto& [name, data] : files) list.push_back({{"name", name}, {"dataBase64", data}});
  return list;
}

TEST(DeliveryFiles, WriteMediaRefusesBadKeysAndFileCountsBeforeWriting) {
  EnvGuard env;
  TestApp t;
  std::vector<std::pair<std::string, std::string>> one = {{"01.jpg", base64(jpeg())}};
  struct Case {
    std::string key;
    std::size_t files;
    bool ok;
  };
  // These are the edges of both limits: a key of 64 characters passes and 65 fails, 11 files pass
  // and 12 fail. An empty key, an underscore, a path and an empty list are refused as well.
  const std::vector<Case> cases = {
      {"a_b", 1, false}, {"", 1, false}, {std::string(64, 'k'), 1, true}, {std::string(65, 'k'), 1, false},
      {"../x", 1, false}, {"abc", 0, false}, {"abc", 11, true}, {"abc", 12, false},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> files;
    // The names are distinct and valid, p1.jpg upwards, so a refusal can come from the key or the
    // count alone.
    for (std::size_t i = 0; i < c.files; ++i) files.push_back({"p" + std::to_string(i + 1) + ".jpg", base64(jpeg())});
    auto out = t.invoke("delivery_write_media", app::json{{"key", c.key}, {"files", files_arg(files)}});
    if (c.ok) {
      ASSERT_TRUE(out.is_ok()) << c.key << " " << c.files << ": " << out.error();
      EXPECT_EQ(out.value().size(), c.files);
    } else {
      EXPECT_EQ(out.error(), "ksErr.invalidProject") << c.key << " " << c.files;
    }
  }
  // Just the two accepted keys have a folder, so a refused call leaves nothing behind, not even an
  // empty one.
  EXPECT_EQ(names_in(env.root() / "cache/se.quarn.pixmora/kestro-deliveries"),
            (std::vector<std::string>{"abc", std::string(64, 'k')}));

  // An entry that is not a file record fails the binding, before any check.
  auto bad = t.invoke("delivery_write_media", app::json{{"key", "abc"}, {"files", app::json::array({"x"})}});
  // The wording belongs to the binding, so the test asks only that the message names the argument.
  EXPECT_NE(bad.error().find("files"), std::string::npos) << bad.error();
}

TEST(DeliveryFiles, MediaNamesAndDataFollowTheRules) {
  EnvGuard env;
  fs::path folder = env.root() / "d/key";
  struct Case {
    std::string name, data, error;
  };
  const std::string good = base64(jpeg());
  // 17 bytes leave two over after five groups of three, so the text ends in one padding sign.
  // Cutting it off gives data that is right but for the missing padding.
  std::string unpadded = base64(jpeg(17));
  ASSERT_EQ(unpadded.back(), '=');
  unpadded.erase(unpadded.find('='));
  // The name rules come first: with the suffix 16 + 4 bytes pass and 17 + 4 fail, and capitals,
  // spaces, underscores and the .jpeg spelling are refused. Then the data: a PNG start or a lone
  // FF D8 gives err.decode even though the base64 is sound. The size limit applies to the decoded
  // bytes, as kJpegMax passes although its base64 text is a third longer.
  const std::vector<Case> cases = {
      {"a.jpg", good, ""},
      {std::string(16, 'n') + ".jpg", good, ""},  // 20 bytes
      {std::string(17, 'n') + ".jpg", good, "err.extension"},
      {".jpg", good, "err.extension"},
      {"A.JPG", good, "err.extension"},
      {"a b.jpg", good, "err.extension"},
      {"a_b.jpg", good, "err.extension"},
      {"a.jpeg", good, "err.extension"},
      {"b.jpg", "data:image/jpeg;base64," + good, ""},
      {"c.jpg", base64("\x89PNG\r\n\x1a\n...."), "err.decode"},
      {"d.jpg", unpadded, "err.decode"},
      {"e.jpg", "not base64!", "err.decode"},
      {"f.jpg", base64("\xFF\xD8"), "err.decode"},
      {"g.jpg", base64(jpeg(kJpegMax)), ""},
      {"h.jpg", base64(jpeg(kJpegMax + 1)), "ksErr.tooLarge"},
  };
  for (const auto& c : cases) {
    auto out = write_media(folder, {{c.name, c.data}});
    if (c.error.empty()) {
      ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
      ASSERT_EQ(out->size(), 1u);
      EXPECT_EQ((*out)[0], folder / c.name);
    } else {
      // An unexpected success becomes the text "ok", so it shows up as a plain mismatch and
      // error() is read only from a failed result.
      EXPECT_EQ(out.ok() ? std::string("ok") : out.error(), c.error) << c.name;
    }
  }
  EXPECT_EQ(read_all(folder / "b.jpg"), read_all(folder / "a.jpg")) << "the data URL prefix is only a prefix";
  EXPECT_EQ(fs::file_size(folder / "g.jpg"), kJpegMax);
  for (const auto& name : names_in(folder)) EXPECT_TRUE(name.ends_with(".jpg")) << "transient file left: " << name;
}

TEST(DeliveryFiles, AFailingFileStopsTheWriteAndKeepsTheFilesBeforeIt) {
  EnvGuard env;
  fs::path folder = env.root() / "d/key";
  // The second file fails after the first is written. The third is good, so its absence shows that
  // the loop stops there and does not skip ahead.
  auto out = write_media(folder, {{"01.jpg", base64(jpeg(10, 'a'))}, {"02.jpg", "!!!!"}, {"03.jpg", base64(jpeg())}});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "err.decode");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"01.jpg"}));

  // Writing again replaces the file in place of the first.
  ASSERT_TRUE(write_media(folder, {{"01.jpg", base64(jpeg(12, 'b'))}}).ok());
  // The new content is longer and has another fill letter, so neither the old bytes nor the old
  // length could pass here.
  EXPECT_EQ(read_all(folder / "01.jpg"), jpeg(12, 'b'));
}

TEST(DeliveryFiles, ConcurrentWritersOfOneNameNeverShareATransientFile) {
  EnvGuard env;
  fs::path folder = env.root() / "d/key";
  // Both contents have the same length, so a mixture of the two would not show in the size; the
  // whole content has to be compared. The length also gives the writers time to overlap.
  const std::string a = jpeg(200000, 'a'), b = jpeg(200000, 'b');
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      // The threads only count failures in an atomic; the checks run on the test's thread after
      // the join, when the count and the file are final. Odd writers send a, even ones b.
      for (int i = 0; i < 20; ++i)
        if (!write_media(folder, {{"01.jpg", base64(w % 2 ? a : b)}}).ok()) ++failures;
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, 0);
  std::string content = read_all(folder / "01.jpg");
  EXPECT_TRUE(content == a || content == b) << "a torn file of " << content.size() << " bytes";
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"01.jpg"}));
}

// Works out the digest apart from stage_video, to compare with what that reports. The high half of
// a byte comes first: 0xba gives "b" and then "a".
std::string sha256_of(std::string_view bytes) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) out += {kDigits[md[i] >> 4], kDigits[md[i] & 15]};
  return out;
}

TEST(DeliveryFiles, StagingChecksTheSourceAndItsExtension) {
  EnvGuard env;
  fs::path root = env.root() / "deliveries";
  write_file(env.root() / "in/clip.AVI", "x");
  write_file(env.root() / "in/noext", "x");
  fs::create_directories(env.root() / "in/folder.mp4");
  struct Case {
    std::string source, error;
  };
  // folder.mp4 has an accepted extension and so gets as far as the file check, where a directory
  // counts as missing. clip.mp4x does not exist, yet the answer is err.extension: the extension is
  // judged before the file, and as a whole, not by its start.
  const std::vector<Case> cases = {
      {"in/clip.AVI", "err.extension"},
      {"in/noext", "err.extension"},
      {"in/folder.mp4", "err.fileMissing"},
      {"in/missing.mp4", "err.fileMissing"},
      {"in/clip.mp4x", "err.extension"},
  };
  for (const auto& c : cases) {
    auto out = stage_video(root, env.root() / c.source);
    EXPECT_EQ(out.ok() ? std::string("ok") : out.error(), c.error) << c.source;
  }
  EXPECT_TRUE(names_in(root).empty());
}

TEST(DeliveryFiles, TheSameBytesStagedTwiceLeaveOneCopy) {
  EnvGuard env;
  TestApp t;
  fs::path source = env.root() / "in/Film.MOV";
  write_file(source, "abc");
  // This is the well-known SHA-256 test value for the three bytes "abc".
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  fs::path root = env.root() / "cache/se.quarn.pixmora/kestro-deliveries";
  // The first 24 hex digits of the digest name the folder, and the file gets a fixed name with the
  // extension in lower case, so Film.MOV becomes video.mov. The same bytes therefore lead to the
  // same target.
  fs::path target = root / abc.substr(0, 24) / "video.mov";
  for (int round = 0; round < 2; ++round) {
    auto out = t.invoke("delivery_stage_video", app::json{{"path", source.string()}});
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(out.value(), (app::json{{"path", target.string()}, {"bytes", 3}, {"sha256", abc}})) << round;
  }
  EXPECT_EQ(names_in(root), (std::vector<std::string>{abc.substr(0, 24)})) << "no staging file stays";
  EXPECT_EQ(names_in(target.parent_path()), (std::vector<std::string>{"video.mov"}));
  EXPECT_EQ(read_all(target), "abc");
}

TEST(DeliveryFiles, ADamagedStagedCopyIsReplaced) {
  EnvGuard env;
  fs::path root = env.root() / "deliveries";
  const std::string film(600000, 'f');  // more than two read buffers
  fs::path source = env.root() / "in/film.mp4";
  write_file(source, film);
  auto first = stage_video(root, source);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->sha256, sha256_of(film));

  // Cut off (a power cut before the data reached the disk), then the same size with other bytes.
  for (std::string damaged : {film.substr(0, 1000), std::string(film.size(), 'x')}) {
    // The folder name still stands for the digest of the whole film. The first damage changes the
    // size, but the second keeps all 600000 bytes, so neither the file's presence nor its size is
    // enough to accept it.
    write_file(first->path, damaged);
    auto again = stage_video(root, source);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->path, first->path);
    EXPECT_EQ(read_all(first->path), film);
  }
  // A link planted in the target's place is replaced, not followed.
  write_file(env.root() / "elsewhere.mp4", film);
  // create_symlink fails on a name that exists, so the staged file goes first. The link leads to
  // the right bytes, which means a check of the content alone would accept it.
  fs::remove(first->path);
  fs::create_symlink(env.root() / "elsewhere.mp4", first->path);
  ASSERT_TRUE(stage_video(root, source).ok());
  EXPECT_FALSE(fs::is_symlink(first->path));
}

TEST(DeliveryFiles, AVideoAboveOneGibibyteIsHashedWhereItLies) {
  EnvGuard env;
  fs::path root = env.root() / "deliveries";
  fs::path source = env.root() / "in/big.m4v";
  fs::create_directories(source.parent_path());
  {
    int fd = ::open(source.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kCopyMax + 1)), 0);  // sparse: no disk space used
    ::close(fd);
  }
  auto out = stage_video(root, source);
  ASSERT_TRUE(out.ok()) << out.error();
  // Above kCopyMax the source itself is the answer: its size and digest are still reported, but
  // the delivery folder gets no copy.
  EXPECT_EQ(out->path, source);
  EXPECT_EQ(out->bytes, kCopyMax + 1);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<unsigned char> zeros(1 << 20, 0);
  // A sparse file reads as zeros, so the expected digest is fed 1 MiB of zeros 1024 times for one
  // gibibyte, and then the single byte above the limit. This needs kCopyMax to be a multiple of 1
  // MiB.
  for (std::uint64_t i = 0; i < kCopyMax / zeros.size(); ++i) EVP_DigestUpdate(ctx, zeros.data(), zeros.size());
  EVP_DigestUpdate(ctx, zeros.data(), 1);
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  std::string expected;
  for (unsigned i = 0; i < len; ++i) expected += {"0123456789abcdef"[md[i] >> 4], "0123456789abcdef"[md[i] & 15]};
  EXPECT_EQ(out->sha256, expected);
  EXPECT_TRUE(names_in(root).empty());
}

TEST(DeliveryFiles, PruneRemovesOnlyOldUnkeptEntries) {
  EnvGuard env;
  fs::path root = env.root() / "deliveries";
  // One reading of the clock serves both the ages set here and the prune call. With a second
  // reading the entry "exactly" would already be past the limit.
  const auto now = Clock::now();
  write_file(root / "old-folder/01.jpg", "x");
  write_file(root / "exactly/01.jpg", "x");
  write_file(root / "kept-old/01.jpg", "x");
  write_file(root / "fresh/01.jpg", "x");
  write_file(root / "future/01.jpg", "x");
  write_file(root / ".staging-1-2.tmp", "x");
  write_file(env.root() / "outside/precious.mp4", "keep me");
  fs::create_directory_symlink(env.root() / "outside", root / "link-old");
  // The ages are set after the files are written, because creating a file in a folder renews the
  // folder's time.
  set_mtime(root / "old-folder", now - kDeliveryAge - 1ns);
  set_mtime(root / "exactly", now - kDeliveryAge);
  set_mtime(root / "kept-old", now - 400 * 24h);
  set_mtime(root / "fresh", now - 1h);
  set_mtime(root / "future", now + 24h);
  set_mtime(root / ".staging-1-2.tmp", now - kDeliveryAge - 1s);
  set_mtime(root / "link-old", now - kDeliveryAge - 1s);

  // The three are old-folder, the staging file and link-old. An age equal to kDeliveryAge stays
  // while 1 ns more goes, a time in the future does not count as old, and a kept name stays even
  // after 400 days.
  EXPECT_EQ(prune(root, {"kept-old"}, now), 3u);
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"exactly", "fresh", "future", "kept-old"}));
  EXPECT_EQ(read_all(env.root() / "outside/precious.mp4"), "keep me") << "a link is removed, not followed";
  EXPECT_EQ(prune(env.root() / "missing", {}, now), 0u);

  TestApp t;
  EXPECT_EQ(t.invoke("delivery_prune", app::json{{"keep", app::json::array()}}).value(), 0);
}

TEST(DeliveryFiles, FinishPruneTakesOnlyOldPngFilesOfOurOwnFolder) {
  EnvGuard env;
  auto folder = finish_render_folder();
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder, env.root() / "runtime/pixmora/Pixmora/klar");
  const auto now = Clock::now();
  // The last name makes a folder called dir.png, so a picture's extension on something that is not
  // a file is covered too.
  for (const char* name : {"a.png", "b.PNG", "c.jpg", "young.png", "dir.png/x"}) write_file(*folder / name, "x");
  write_file(env.root() / "elsewhere/theirs.png", "keep me");
  fs::create_symlink(env.root() / "elsewhere/theirs.png", *folder / "link.png");
  for (const char* name : {"a.png", "b.PNG", "c.jpg", "dir.png", "link.png"}) set_mtime(*folder / name, now - 25h);
  set_mtime(*folder / "young.png", now - 23h);

  // A folder others may write into is not ours to clean.
  fs::permissions(*folder, fs::perms::others_write, fs::perm_options::add);
  // The same files are pruned a few lines below once the permission is gone, so this 0 comes from
  // the folder's mode and not from their ages.
  EXPECT_EQ(prune_finish_pages(*folder, now, kFinishRenderAge), 0u);
  fs::permissions(*folder, fs::perms::others_write, fs::perm_options::remove);

  // The two are a.png and b.PNG: the extension is compared without regard to case. The age limit
  // lies between 23 and 25 hours, so young.png stays.
  EXPECT_EQ(prune_finish_pages(*folder, now, kFinishRenderAge), 2u);
  EXPECT_EQ(names_in(*folder), (std::vector<std::string>{"c.jpg", "dir.png", "link.png", "young.png"}));
  EXPECT_EQ(read_all(env.root() / "elsewhere/theirs.png"), "keep me");

  // A link in the folder's own place is not followed.
  fs::rename(*folder, env.root() / "moved");
  fs::create_directory_symlink(env.root() / "moved", *folder);
  // This gives the prune something old enough to take, so that the 0 can only come from the link.
  set_mtime(env.root() / "moved/young.png", now - 48h);
  EXPECT_EQ(prune_finish_pages(*folder, now, kFinishRenderAge), 0u);
  // Removes the link and not the folder it leads to, which leaves the command without a folder.
  fs::remove(*folder);
  TestApp t;
  EXPECT_EQ(t.invoke("finish_cache_prune").value(), 0) << "a missing folder";
}

// Records what it was asked to show; can fail, or hold the caller until released.
class RecordingNotifier final : public platform::Notifier {
 public:
  // Waits before it records, so while hold is set the caller hangs and shown stays empty. The
  // texts are recorded even when a failure is then returned.
  std::optional<std::string> show(const std::string& title, const std::string& body) override {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return !hold; });
    shown.emplace_back(title, body);
    return failure;
  }
  // Changes hold under the mutex, so a caller between its check and its wait cannot miss the
  // wake-up.
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool hold = false;
  // Empty means that the notice was shown; a text is the error handed back.
  std::optional<std::string> failure;
  std::vector<std::pair<std::string, std::string>> shown;
};

TEST(DeliveryFiles, NoticesAreCutByCodePoints) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const std::string a121(121, 'a'), a400(400, 'b');
  // In the fourth case å is code point 120 and is kept, though the result is then 121 bytes long:
  // the cut counts code points, not bytes, and never splits one. A text within the limit comes
  // back unchanged.
  const std::vector<Case> cases = {
      {a121, kTitleMax, a121.substr(0, 120)},
      {a400, kBodyMax, a400},
      {"", kTitleMax, ""},
      {std::string(119, 'x') + "åäö", kTitleMax, std::string(119, 'x') + "å"},
      {"😀😀😀", 2, "😀😀"},
      {"e\u0301e\u0301", 3, "e\u0301e"},  // a combining mark is a code point of its own
  };
  for (const auto& c : cases) EXPECT_EQ(language::cut_code_points(c.text, c.max), c.expected) << c.text;
}

TEST(DeliveryFiles, NotifyPublicationHandsTheCutTextsToTheNotifier) {
  TestApp t;
  RecordingNotifier notifier;
  app::register_notifications(t.app, notifier);
  auto out = t.invoke("notify_publication", app::json{{"title", std::string(121, 'T')}, {"body", "Inlägget är ute"}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_TRUE(out.value().is_null());
  ASSERT_TRUE(t.invoke("notify_publication", app::json{{"title", ""}, {"body", ""}}).is_ok());
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[0], std::make_pair(std::string(120, 'T'), std::string("Inlägget är ute")));
  // Empty texts are passed on like others; they are neither refused nor replaced.
  EXPECT_EQ(notifier.shown[1], std::make_pair(std::string(), std::string()));

  // The notifier's own text does not reach the caller, who gets a fixed key instead.
  notifier.failure = "no server";
  EXPECT_EQ(t.invoke("notify_publication", app::json{{"title", "a"}, {"body", "b"}}).error(), "notifyErr.unavailable");
  EXPECT_NE(t.invoke("notify_publication", app::json{{"title", "a"}}).error(), "notifyErr.unavailable")
      << "a missing body fails the binding";
}

TEST(DeliveryFiles, ANotificationServerThatDoesNotAnswerCostsOnlyTheBound) {
  TestApp t;
  RecordingNotifier notifier;
  notifier.hold = true;
  auto start = std::chrono::steady_clock::now();
  auto out = notify_publication(t.runtime, notifier, "a", "b", 200ms);
  // The bound is 200 ms; 5 s leaves room for a slow machine and still tells a bounded wait from an
  // endless one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "notifyErr.unavailable");
  notifier.release();  // the hand-over finishes before the pool stops
  // The notifier is declared after t and so destroyed before it. The pool has to stop here, while
  // the notifier still exists, and after that shown can be read without its mutex.
  t.runtime.shutdown();
  EXPECT_EQ(notifier.shown.size(), 1u);
}

TEST(DeliveryFiles, WithoutTheNotificationPluginTheNoticeIsUnavailable) {
  TestApp t;
  // No notifier was registered on this app, yet the command answers with the same key as a failed
  // notice.
  EXPECT_EQ(t.invoke("notify_publication", app::json{{"title", "a"}, {"body", "b"}}).error(), "notifyErr.unavailable");
}

}  // namespace
}  // namespace pixmora::test
