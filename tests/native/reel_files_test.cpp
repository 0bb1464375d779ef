// Reel folders, reservations, raw writes, and handing written films on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/folder_picker.hpp"
#include "harness.hpp"
#include "reel_files/reel_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using json = nlohmann::json;
using reel_files::Part;
using reel_files::ReelFiles;

// Drives the reel commands against the home folder EnvGuard supplies, and calls ReelFiles directly
// where a test needs its own clock or a second run. The central path is prepare, which reserves a
// film name and a cover name and answers with a token, then send, which writes raw bytes under
// that token. A cover write, a release, an expiry or the end of the run closes the reservation.
// The tests then compare the names and bytes on disk with the answers.
std::string film_bytes(std::size_t extra = 20) {
  // The literal is split after \x18 because the f of ftyp is a hex digit and would be read into
  // the escape. The count of 12 keeps the leading zero bytes.
  std::string b("\0\0\0\x18" "ftypisom", 12);
  b += std::string(extra, 'm');
  return b;
}
// The count of 10 carries the string past its zero byte. Without it the text would end after four
// bytes, a length the cover check refuses.
std::string cover_bytes() { return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10); }

app::Bytes as_bytes(std::string_view s) { return app::Bytes(s.begin(), s.end()); }

// A file that cannot be opened reads as an empty string, so comparing with "" does not prove that
// the file exists.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted, because directory iteration has no fixed order. A folder that cannot be opened gives an
// empty list, the same as an empty folder.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Takes the word from cover_word(), so the expected name follows the language in use. With the
// word "cover", "Reel 2" becomes "Reel 2 cover.jpg".
std::string cover_name(std::string_view base) { return std::string(base) + " " + std::string(reel_files::cover_word()) + ".jpg"; }

// The order of the members matters: env is set up before the app is built and outlives it. The
// reference files is the object the app manages, so direct calls and commands see the same
// reservations.
struct ReelFilesTest : ::testing::Test {
  EnvGuard env;
  TestApp t;
  ReelFiles& files = t.app.manage<ReelFiles>();

  fs::path movies() const { return env.home() / "Videos" / "Pixmora"; }
  // Also handed to separately built ReelFiles objects, which play a later run reading the same
  // list.
  fs::path folders_file() const { return env.data() / "se.quarn.pixmora" / "reel-folders.json"; }

  // The folder is passed as json so that a test can send null or blank text, both of which select
  // the default folder, as well as a path.
  app::Outcome prepare(const json& dir, std::string_view title = "Reel") {
    return t.invoke("reel_prepare_files", json{{"dir", dir}, {"title", title}});
  }
  // The token and the part travel as headers because the body is nothing but the raw bytes of the
  // film or cover.
  app::Outcome send(const std::string& token, std::string_view part, std::string_view bytes) {
    return t.invoke("reel_write_file", as_bytes(bytes), {{"x-reel-token", token}, {"x-reel-part", std::string(part)}});
  }
  // Creating a folder does not make it writable for prepare; that takes add_chosen or a pick in
  // the dialog.
  fs::path folder(std::string_view name) {
    fs::path p = env.home() / std::string(name);
    fs::create_directories(p);
    return p;
  }
};

// Forbidden characters and controls turn into spaces, runs of space shrink to one, and dots and
// spaces are trimmed from the ends; if nothing is left the stem is "Reel". So "Summer: sale/now?
// yes" loses the double space its colon would leave. The limit is 100 characters: 99 x and one ö
// are kept although they take 101 bytes, and "tail" is dropped.
TEST(ReelNames, StemsFromTitles) {
  struct Case {
    std::string title, stem;
  } cases[] = {
      {"Summer: sale/now? yes", "Summer sale now yes"},
      {"a\"b*c<d>e\\f|g", "a b c d e f g"},
      {"  spaced \t\n out  ", "spaced out"},
      {"...", "Reel"},
      {"   ", "Reel"},
      {"", "Reel"},
      {". .hidden.", "hidden"},
      {"tab\x01" "ctl\x7f" "del", "tab ctl del"},
      {"c1\xc2\x85" "next", "c1 next"},  // U+0085, a control and white space
      {"Höstens ljus", "Höstens ljus"},
      {std::string(150, 'x'), std::string(100, 'x')},
      {std::string(99, 'x') + "ö" + "tail", std::string(99, 'x') + "ö"},  // cut by characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(reel_files::stem_for(c.title), c.stem) << c.title;
}

// Number 0 means no number at all. Otherwise the number comes before the cover word, so both files
// of a pair share the start "Reel 2".
TEST(ReelNames, NumberedPairs) {
  EXPECT_EQ(reel_files::names_for("Reel", 0, "cover"), std::make_pair(std::string("Reel.mp4"), std::string("Reel cover.jpg")));
  EXPECT_EQ(reel_files::names_for("Reel", 2, "omslag"),
            std::make_pair(std::string("Reel 2.mp4"), std::string("Reel 2 omslag.jpg")));
}

// A film needs more than 12 bytes, with ftyp after the four size bytes: 12 bytes fail and 13 pass.
// A cover needs more than four bytes starting FF D8 FF: four fail and five pass.
TEST(ReelValidate, PartsMustLookLikeWhatTheyClaim) {
  // Folds success and error into one string so that a single table column can hold either.
  auto check = [](Part part, std::string_view bytes) {
    auto r = reel_files::validate(part, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return r ? std::string("ok") : r.error();
  };
  struct Case {
    Part part;
    std::string bytes, expected;
  } cases[] = {
      {Part::Mp4, film_bytes(0), "reelErr.invalid"},  // exactly 12 bytes
      {Part::Mp4, film_bytes(1), "ok"},
      {Part::Mp4, std::string("ftyp") + std::string(20, '\0'), "reelErr.invalid"},
      {Part::Mp4, "", "reelErr.invalid"},
      {Part::Cover, cover_bytes(), "ok"},
      {Part::Cover, std::string("\xFF\xD8\xFF\xE0\0", 5), "ok"},
      {Part::Cover, std::string("\xFF\xD8\xFF\xE0", 4), "reelErr.invalid"},
      {Part::Cover, std::string("\xFF\xD8\xFE\xE0\0\x10JFIF", 10), "reelErr.invalid"},
      {Part::Cover, film_bytes(), "reelErr.invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.part, c.bytes), c.expected) << c.bytes.size() << " bytes";

  // Only the sizes are read past the limits, so the buffers are never filled.
  std::unique_ptr<std::uint8_t[]> big(new std::uint8_t[reel_files::kMaxFilmBytes + 1]);
  // The content is unset here, so this answer depends on the size being judged before the
  // signature.
  auto film = reel_files::validate(Part::Mp4, std::span<const std::uint8_t>(big.get(), reel_files::kMaxFilmBytes + 1));
  EXPECT_EQ(film.error(), "reelErr.tooLarge");
  // With a valid cover signature in place, size is the one remaining reason to refuse. An
  // oversized cover is reported as invalid, not as too large like a film.
  big[0] = 0xFF, big[1] = 0xD8, big[2] = 0xFF;
  auto cover = reel_files::validate(Part::Cover, std::span<const std::uint8_t>(big.get(), reel_files::kMaxCoverBytes + 1));
  EXPECT_EQ(cover.error(), "reelErr.invalid");
}

TEST_F(ReelFilesTest, DefaultFolderIsNamedWithoutBeingCreated) {
  auto r = t.invoke("reel_default_dir");
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value(), (json{{"path", movies().string()}, {"place", "movies"}}));
  // Asking for the default folder has no side effect on disk; prepare is what creates it.
  EXPECT_FALSE(fs::exists(movies()));
}

// A number is used only when both of its names are free. "Reel.mp4" exists, so the first pair gets
// 2; that one is reserved, so the second gets 3; the cover of 4 exists, so the third gets 5.
TEST_F(ReelFilesTest, NumberedPairsSkipFilesOnDiskAndLiveReservations) {
  fs::create_directories(movies());
  write_file(movies() / "Reel.mp4", "someone's film");
  auto first = prepare(nullptr);
  ASSERT_TRUE(first.is_ok()) << first.error();
  EXPECT_EQ(first.value()["mp4Path"], (movies() / "Reel 2.mp4").string());
  EXPECT_EQ(first.value()["coverPath"], (movies() / cover_name("Reel 2")).string());
  EXPECT_EQ(first.value()["dir"], movies().string());
  std::string token = first.value()["token"];
  EXPECT_EQ(token.size(), 32u);
  EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));

  // The second reservation is made before the first is written.
  auto second = prepare(nullptr);
  ASSERT_TRUE(second.is_ok());
  EXPECT_EQ(second.value()["mp4Path"], (movies() / "Reel 3.mp4").string());
  EXPECT_NE(second.value()["token"], token);
  // A cover name alone is enough to move on.
  write_file(movies() / cover_name("Reel 4"), "x");
  auto third = prepare(nullptr);
  EXPECT_EQ(third.value()["mp4Path"], (movies() / "Reel 5.mp4").string());
  EXPECT_EQ(read_all(movies() / "Reel.mp4"), "someone's film");
  // The film name of pair 4 was free and only its cover clashed, so passing over the pair must not
  // leave a film placeholder behind.
  EXPECT_FALSE(fs::exists(movies() / "Reel 4.mp4"));
}

// A folder is accepted if it is the default or a chosen one, compared as a folder and not as text:
// a link or a trailing slash still matches. The answer keeps the spelling it was given. A relative
// path is unknown even when it ends in a chosen folder's name.
TEST_F(ReelFilesTest, WhichFoldersMayBeWrittenTo) {
  fs::path picked = folder("picked");
  fs::path unpicked = folder("unpicked");
  fs::path gone = folder("gone");
  // Made before the link, so that the link leads to an existing folder instead of dangling.
  fs::create_directories(movies());
  fs::path link = env.home() / "link-to-movies";
  fs::create_directory_symlink(movies(), link);
  files.add_chosen(picked);
  files.add_chosen(gone);
  // Removed only after it was chosen. A chosen folder that has gone is not created again, unlike
  // the default, and has its own error, apart from the one for a folder never chosen.
  fs::remove(gone);

  struct Case {
    json dir;
    std::string expected;  // the folder written to, or the error
  } cases[] = {
      {nullptr, movies().string()},
      {"  ", movies().string()},
      {movies().string(), movies().string()},
      {link.string(), link.string()},  // the default folder by another name, used as given
      {picked.string(), picked.string()},
      {picked.string() + "/", picked.string() + "/"},
      {unpicked.string(), "reelErr.folderUnknown"},
      {"home/picked", "reelErr.folderUnknown"},
      {gone.string(), "reelErr.folder"},
  };
  for (const auto& c : cases) {
    auto r = prepare(c.dir);
    std::string got = r.is_ok() ? r.value()["dir"].get<std::string>() : r.error();
    EXPECT_EQ(got, c.expected) << c.dir;
  }
}

// No folder can be created below a regular file, so making Videos/Pixmora fails. The caller gets
// the same error as for a chosen folder that has gone.
TEST_F(ReelFilesTest, ADefaultFolderThatCannotBeMadeIsAFolderError) {
  write_file(env.home() / "Videos", "a file where the folder should be");
  auto r = prepare(nullptr);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "reelErr.folder");
}

// Writing the film leaves the reservation open, so it can be replaced; writing the cover closes
// it. The cover therefore has to be sent last.
TEST_F(ReelFilesTest, FilmThenCoverEndsTheReservation) {
  auto r = prepare(nullptr, "Launch");
  ASSERT_TRUE(r.is_ok());
  std::string token = r.value()["token"];
  fs::path film = r.value()["mp4Path"].get<std::string>();
  fs::path cover = r.value()["coverPath"].get<std::string>();

  auto w = send(token, "mp4", film_bytes());
  ASSERT_TRUE(w.is_ok()) << w.error();
  EXPECT_EQ(w.value(), film.string());
  // The film may be sent again before the cover.
  ASSERT_TRUE(send(token, "mp4", film_bytes(40)).is_ok());
  EXPECT_EQ(read_all(film), film_bytes(40));
  auto c = send(token, "cover", cover_bytes());
  ASSERT_TRUE(c.is_ok()) << c.error();
  EXPECT_EQ(c.value(), cover.string());
  EXPECT_EQ(read_all(cover), cover_bytes());
  EXPECT_EQ(files.live_reservations(), 0u);

  // The token was real but its reservation has ended, so it counts as expired, and the 40-byte
  // film must survive the late write.
  EXPECT_EQ(send(token, "mp4", film_bytes()).error(), "reelErr.expired");
  EXPECT_EQ(read_all(film), film_bytes(40));
  // Exactly two names shows that no temporary file stayed behind. The cover sorts first because a
  // space comes before a dot.
  EXPECT_EQ(names_in(film.parent_path()), (std::vector<std::string>{cover.filename(), film.filename()}));
}

// The rows spoil one thing each: a missing header, a part that is not spelled exactly, a damaged
// token, a json body, or bytes that do not fit the part. A well-formed token that nobody holds is
// expired, not invalid.
TEST_F(ReelFilesTest, RefusedWritesChangeNothing) {
  auto r = prepare(nullptr);
  std::string token = r.value()["token"];
  fs::path film = r.value()["mp4Path"].get<std::string>();
  struct Case {
    app::Headers headers;
    app::Payload body;
    std::string expected;
  } cases[] = {
      {{{"x-reel-part", "mp4"}}, as_bytes(film_bytes()), "reelErr.invalid"},
      {{{"x-reel-token", token}}, as_bytes(film_bytes()), "reelErr.invalid"},
      {{{"x-reel-token", token}, {"x-reel-part", "MP4"}}, as_bytes(film_bytes()), "reelErr.invalid"},
      {{{"x-reel-token", token}, {"x-reel-part", "mp4 "}}, as_bytes(film_bytes()), "reelErr.invalid"},
      {{{"x-reel-token", token + "\x7f"}, {"x-reel-part", "mp4"}}, as_bytes(film_bytes()), "reelErr.invalid"},
      {{{"x-reel-token", token}, {"x-reel-part", "mp4"}}, json{{"bytes", "x"}}, "reelErr.invalid"},
      {{{"x-reel-token", token}, {"x-reel-part", "cover"}}, as_bytes(film_bytes()), "reelErr.invalid"},
      {{{"x-reel-token", std::string(32, 'a')}, {"x-reel-part", "mp4"}}, as_bytes(film_bytes()), "reelErr.expired"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.invoke("reel_write_file", c.body, c.headers).error(), c.expected);
  // The film is still the empty placeholder from prepare, and the reservation still counts, so a
  // refused write does not use up the token.
  EXPECT_EQ(fs::file_size(film), 0u);
  EXPECT_EQ(files.live_reservations(), 1u);
}

// Reservation a holds only placeholders, while b has a finished film but no cover. Releasing
// removes both pairs, since an export without its cover counts as unfinished.
TEST_F(ReelFilesTest, ReleaseTakesAwayWhatAnUnfinishedExportLeft) {
  auto a = prepare(nullptr);
  auto b = prepare(nullptr);
  fs::path a_film = a.value()["mp4Path"].get<std::string>();
  fs::path b_film = b.value()["mp4Path"].get<std::string>();
  ASSERT_TRUE(send(b.value()["token"], "mp4", film_bytes()).is_ok());

  for (const auto& r : {a, b}) {
    auto out = t.invoke("reel_release_files", json{{"token", r.value()["token"]}});
    ASSERT_TRUE(out.is_ok());
    EXPECT_TRUE(out.value().is_null());
  }
  EXPECT_EQ(names_in(movies()), std::vector<std::string>{});
  // The released film is also struck from the files this run may hand on.
  EXPECT_EQ(t.invoke("reel_photos_import", json{{"paths", {b_film.string()}}}).error(), "reelErr.notOurs");
  // Releasing an unknown token succeeds with null, so a caller may release without knowing whether
  // the reservation still exists.
  EXPECT_TRUE(t.invoke("reel_release_files", json{{"token", "unknown"}}).value().is_null());
  // The freed names are offered again.
  EXPECT_EQ(prepare(nullptr).value()["mp4Path"], a_film.string());
}

// Release may delete only its own files. The new film is empty just like a placeholder, so
// emptiness alone cannot prove ownership; the cover now has content, which is enough to keep it.
TEST_F(ReelFilesTest, ReleaseLeavesFilesThatAreNoLongerItsOwn) {
  auto r = prepare(nullptr);
  fs::path film = r.value()["mp4Path"].get<std::string>();
  fs::path cover = r.value()["coverPath"].get<std::string>();
  fs::remove(film);
  write_file(film, "");  // an empty file of someone else's under the same name
  write_file(cover, "drawn meanwhile");
  t.invoke("reel_release_files", json{{"token", r.value()["token"]}});
  EXPECT_TRUE(fs::exists(film));
  EXPECT_EQ(read_all(cover), "drawn meanwhile");
}

// The times are passed in, so nothing has to wait for an hour.
TEST_F(ReelFilesTest, ReservationsExpireAfterAnHour) {
  auto start = reel_files::Clock::now();
  auto old = files.prepare(std::nullopt, "Reel", start);
  auto young = files.prepare(std::nullopt, "Reel", start + std::chrono::seconds(1));
  ASSERT_TRUE(old && young);
  // At this moment old is exactly kReservationLife old and already expired, while young is one
  // second short of it. That leaves young and later as the two live reservations.
  auto later = files.prepare(std::nullopt, "Reel", start + reel_files::kReservationLife);
  ASSERT_TRUE(later);
  EXPECT_EQ(files.live_reservations(), 2u);
  // The expired pair's placeholders are gone, so its plain names are free again.
  EXPECT_EQ(later->mp4_path, movies() / "Reel.mp4");
  // Hardly any real time has passed since start, so this is refused because the third prepare
  // already dropped the reservation.
  EXPECT_EQ(files.write(old->token, Part::Mp4, as_bytes(film_bytes())).error(), "reelErr.expired");
  EXPECT_TRUE(files.write(young->token, Part::Mp4, as_bytes(film_bytes())));
}

// Before replacing anything, a write must find its own placeholder at the name. Following the
// planted link would overwrite target.txt, and renaming over the planted file would destroy it.
TEST_F(ReelFilesTest, AFilePlantedAtAReservedNameSurvives) {
  fs::path elsewhere = folder("elsewhere") / "target.txt";
  write_file(elsewhere, "keep me");
  struct Case {
    std::string what;
    // Removes the placeholder first, so what stands at the name afterwards is a different object
    // from the reserved one.
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a file", [](const fs::path& p) { fs::remove(p); write_file(p, "planted"); }},
      {"a link", [&](const fs::path& p) { fs::remove(p); fs::create_symlink(elsewhere, p); }},
      {"a folder", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = prepare(nullptr);
    fs::path film = r.value()["mp4Path"].get<std::string>();
    std::string token = r.value()["token"];
    c.plant(film);
    // Taken after planting, so the comparison shows both that the planted entry stayed and that no
    // temporary file was left.
    auto before = names_in(movies());
    EXPECT_EQ(send(token, "mp4", film_bytes()).error(), "reelErr.write");
    EXPECT_EQ(names_in(movies()), before);
    EXPECT_EQ(read_all(elsewhere), "keep me");
    // Ends the reservation but leaves the planted entry, which is why the next rounds move on to
    // "Reel 2" and "Reel 3".
    t.invoke("reel_release_files", json{{"token", token}});
  }
  EXPECT_EQ(read_all(movies() / "Reel.mp4"), "planted");
  EXPECT_TRUE(fs::is_symlink(movies() / "Reel 2.mp4"));
  EXPECT_TRUE(fs::is_directory(movies() / "Reel 3.mp4"));
}

// Unlike a planted file, an empty place has nothing to lose, so the write goes ahead under the
// reserved name.
TEST_F(ReelFilesTest, AVanishedPlaceholderIsWrittenWhileTheNameStaysFree) {
  auto r = prepare(nullptr);
  fs::path film = r.value()["mp4Path"].get<std::string>();
  fs::remove(film);
  ASSERT_TRUE(send(r.value()["token"], "mp4", film_bytes()).is_ok());
  EXPECT_EQ(read_all(film), film_bytes());
}

// Number 1 stands for the plain "Reel.mp4", so the loop fills every name the normal search can
// offer and forces the fallback.
TEST_F(ReelFilesTest, AllNumberedPairsTakenStillGivesAClaimedName) {
  fs::create_directories(movies());
  for (int n = 1; n <= reel_files::kLastNumber; ++n) {
    std::string name = n == 1 ? "Reel.mp4" : "Reel " + std::to_string(n) + ".mp4";
    // O_EXCL makes open fail on an existing name, so the check on fd proves that each file is new.
    int fd = ::open((movies() / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto r = prepare(nullptr);
  ASSERT_TRUE(r.is_ok()) << r.error();
  fs::path film = r.value()["mp4Path"].get<std::string>();
  std::string stem = film.stem().string();
  ASSERT_TRUE(stem.starts_with("Reel "));
  // "Reel " is five characters long, so the number starts at index 5. It must lie above
  // kLastNumber, outside the range already filled.
  EXPECT_GT(std::stoull(stem.substr(5)), static_cast<unsigned long long>(reel_files::kLastNumber));
  // Both names exist on disk already, so the fallback pair is claimed like any other and not
  // merely suggested.
  EXPECT_TRUE(fs::exists(film));
  EXPECT_TRUE(fs::exists(r.value()["coverPath"].get<std::string>()));
  EXPECT_EQ(fs::file_size(movies() / "Reel 9999.mp4"), 0u);
}

// Each round breaks one step twice: first with only a placeholder at the name, then with a
// finished film there. Both times the name must keep what it held and the folder must gain
// nothing.
TEST_F(ReelFilesTest, AFaultAtEachWriteStepLeavesNoPartialOrChangedFile) {
  using reel_files::WriteStep;
  for (WriteStep step : {WriteStep::Create, WriteStep::Write, WriteStep::Sync, WriteStep::Rename}) {
    SCOPED_TRACE(static_cast<int>(step));
    auto r = prepare(nullptr);
    std::string token = r.value()["token"];
    fs::path film = r.value()["mp4Path"].get<std::string>();
    auto before = names_in(movies());

    // The fault hits a single write. The next send with the same token succeeds, which also shows
    // that a failed write keeps the reservation open.
    reel_files::fail_next_write_at(step);
    EXPECT_EQ(send(token, "mp4", film_bytes()).error(), "reelErr.write");
    EXPECT_EQ(names_in(movies()), before);
    EXPECT_EQ(fs::file_size(film), 0u);

    // A film already written stays as it was when writing it again fails.
    ASSERT_TRUE(send(token, "mp4", film_bytes(30)).is_ok());
    reel_files::fail_next_write_at(step);
    EXPECT_EQ(send(token, "mp4", film_bytes(60)).error(), "reelErr.write");
    EXPECT_EQ(read_all(film), film_bytes(30));
    // The list from before the first write still fits, because the film took over the name of its
    // placeholder.
    EXPECT_EQ(names_in(movies()), before);
    // Closes the reservation, so the next round starts with none open and takes the next number.
    ASSERT_TRUE(send(token, "cover", cover_bytes()).is_ok());
  }
}

// The list holds 20 folders. After 21 picks f1 has dropped out, f21 is in front and f2 is last.
TEST_F(ReelFilesTest, ChosenFoldersAreKeptNewestFirst) {
  std::vector<fs::path> picked;
  for (int i = 1; i <= 21; ++i) picked.push_back(folder("f" + std::to_string(i)));
  for (const auto& p : picked) files.add_chosen(p);
  json stored = json::parse(read_all(folders_file()));
  ASSERT_EQ(stored.size(), 20u);
  EXPECT_EQ(stored.front(), picked[20].string());
  EXPECT_EQ(stored.back(), picked[1].string());

  files.add_chosen(picked[5].string() + "/");  // the same folder written another way moves to the front
  stored = json::parse(read_all(folders_file()));
  EXPECT_EQ(stored.size(), 20u);
  EXPECT_EQ(stored.front(), picked[5].string() + "/");
  // The older spelling is replaced, not kept beside the new one, so the list stays at 20 and
  // nothing else is pushed out.
  EXPECT_EQ(std::count(stored.begin(), stored.end(), picked[5].string()), 0);
  // Saving the list leaves no temporary file next to it.
  EXPECT_EQ(names_in(folders_file().parent_path()), std::vector<std::string>{"reel-folders.json"});

  // A later run reads the list back; the oldest folder is forgotten.
  ReelFiles next(folders_file());
  EXPECT_EQ(next.chosen_dirs().size(), 20u);
  EXPECT_FALSE(next.prepare(picked[0].string(), "Reel"));
  EXPECT_TRUE(next.prepare(picked[1].string(), "Reel"));
}

// One bad entry spoils the whole list: ["/a", null] gives nothing, not "/a". A missing file counts
// as an empty list too.
TEST_F(ReelFilesTest, UnreadableFolderListsAreEmpty) {
  for (std::string text : {"", "{}", "[1]", "[\"/a\", null]", "not json"}) {
    write_file(folders_file(), text);
    EXPECT_TRUE(reel_files::read_chosen_dirs(folders_file()).empty()) << text;
  }
  EXPECT_TRUE(reel_files::read_chosen_dirs(env.root() / "missing.json").empty());
}

TEST_F(ReelFilesTest, ChoosingAFolderInTheDialog) {
  fs::path picked = folder("Films");
  std::vector<fs::path> starts;
  std::optional<std::string> answer;
  app::set_folder_picker([&](const std::string& title, const fs::path& start) {
    EXPECT_TRUE(title == "Choose a folder for videos" || title == "V\u00e4lj mapp f\u00f6r filmer") << title;
    starts.push_back(start);
    return answer;
  });

  // An empty answer means the dialog was cancelled. That is a success with null, and no folder is
  // remembered.
  auto cancelled = t.invoke("reel_choose_dir", json{{"current", picked.string()}});
  ASSERT_TRUE(cancelled.is_ok());
  EXPECT_TRUE(cancelled.value().is_null());
  EXPECT_TRUE(files.chosen_dirs().empty());

  // The picker may answer with a file URL; the command turns it into a plain path before storing
  // and returning it.
  answer = "file://" + picked.string();
  auto chosen = t.invoke("reel_choose_dir", json{{"current", (env.home() / "missing").string()}});
  ASSERT_TRUE(chosen.is_ok()) << chosen.error();
  EXPECT_EQ(chosen.value(), picked.string());
  // An existing current folder is passed on as the starting point, while a missing one becomes an
  // empty path.
  EXPECT_EQ(starts, (std::vector<fs::path>{picked, fs::path()}));
  EXPECT_EQ(prepare(picked.string()).value()["dir"], picked.string());
  EXPECT_EQ(json::parse(read_all(folders_file())), json::array({picked.string()}));

  // Without a picker the command fails. Clearing it also drops the lambda before the locals it
  // refers to go away.
  app::set_folder_picker(nullptr);
  EXPECT_EQ(t.invoke("reel_choose_dir", json::object()).error(), "err.internal");
}

// The number of paths is judged before their origin: five unknown paths give the count error. One
// stranger refuses the whole list, so the film beside it is not added either.
TEST_F(ReelFilesTest, OnlyFilmsWrittenNowGoToThePictures) {
  auto r = prepare(nullptr);
  std::string token = r.value()["token"];
  std::string film = r.value()["mp4Path"];
  std::string cover = r.value()["coverPath"];
  ASSERT_TRUE(send(token, "mp4", film_bytes()).is_ok());
  ASSERT_TRUE(send(token, "cover", cover_bytes()).is_ok());
  fs::path stranger = movies() / "stranger.mp4";
  // Its bytes and folder are as good as a real film's, so only the record of what this run wrote
  // can tell it apart.
  write_file(stranger, film_bytes());

  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  } cases[] = {
      {{}, "photosErr.count"},
      {{film, film, film, film, film}, "photosErr.count"},
      {{"/nowhere/a", "/nowhere/b", "/nowhere/c", "/nowhere/d", "/nowhere/e"}, "photosErr.count"},
      {{stranger.string()}, "reelErr.notOurs"},
      {{film, stranger.string()}, "reelErr.notOurs"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.invoke("reel_photos_import", json{{"paths", c.paths}}).error(), c.expected) << c.paths.size();
  fs::path album = env.home() / "Pictures" / "Pixmora";
  EXPECT_FALSE(fs::exists(album));

  auto added = t.invoke("reel_photos_import", json{{"paths", {film}}});
  ASSERT_TRUE(added.is_ok()) << added.error();
  EXPECT_EQ(added.value(), 1);
  EXPECT_EQ(names_in(album).size(), 1u);

  // Deleted in the file manager after it was written: no longer ours to hand on.
  fs::remove(film);
  EXPECT_EQ(t.invoke("reel_photos_import", json{{"paths", {film}}}).error(), "reelErr.notOurs");
  // A later run knows nothing of this one's files.
  TestApp next;
  // Starts with an empty record. The cover is still on disk, but being there does not make it this
  // run's file.
  next.app.manage<ReelFiles>();
  EXPECT_EQ(next.invoke("reel_photos_import", json{{"paths", {cover}}}).error(), "reelErr.notOurs");
}

// Three checks run in order: the count, where none and three are refused, then the origin, then
// the platform. Only one or two files of this run get as far as "unavailable".
TEST_F(ReelFilesTest, SharingIsNotOfferedHere) {
  auto r = prepare(nullptr);
  std::string token = r.value()["token"];
  std::string film = r.value()["mp4Path"];
  std::string cover = r.value()["coverPath"];
  ASSERT_TRUE(send(token, "mp4", film_bytes()).is_ok());
  ASSERT_TRUE(send(token, "cover", cover_bytes()).is_ok());
  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  } cases[] = {
      {{film, cover}, "shareErr.unavailable"},
      {{film}, "shareErr.unavailable"},
      {{}, "shareErr.count"},
      {{film, cover, film}, "shareErr.count"},
      {{(movies() / "other.mp4").string()}, "reelErr.notOurs"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.invoke("reel_share", json{{"paths", c.paths}}).error(), c.expected) << c.paths.size();
}

// The end of a run is gentler than a release: it removes untouched placeholders but keeps a film
// already written, even though its cover never came.
TEST_F(ReelFilesTest, OpenPlaceholdersGoWhenTheRunEnds) {
  fs::path film, cover, written;
  {
    // A separate object from the fixture's, so that leaving the block runs its destructor while
    // the test can still look at the folder.
    ReelFiles run(folders_file());
    auto a = run.prepare(std::nullopt, "Reel");
    auto b = run.prepare(std::nullopt, "Reel");
    film = a->mp4_path;
    cover = a->cover_path;
    written = b->mp4_path;
    ASSERT_TRUE(run.write(b->token, Part::Mp4, as_bytes(film_bytes())));
  }
  EXPECT_FALSE(fs::exists(film));
  EXPECT_FALSE(fs::exists(cover));
  EXPECT_EQ(read_all(written), film_bytes());
}

}  // namespace
