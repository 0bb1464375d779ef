// Social draft creation exactly once, against the fake: the body it builds,
// the hand-off lookup, the intent file that lets a repeated attempt skip what
// is already up, and the faults that must still end in one draft.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "kestro/social/create_draft.hpp"
#include "kestro/social/intent.hpp"
#include "kestro_fixture.hpp"
#include "kestro_sync_support.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using fake::FakeKestro;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Drives the ks_create_social_draft command through the test app and judges it by what it returns,
// what the fake received and what the intent file holds. The IntentFile tests call the reader,
// writer and sweeper directly, while the DraftCreation tests begin with a stored sign-in and go
// through post or create. A creation looks up the hand-off id, uploads the files one after
// another, records each upload, then posts the draft, so a failure on the way leaves uploads
// without a draft. Workspace and hand-off id together tie attempts to each other: a repeat uses
// the same pair, and a test that wants a new draft takes a new id.
const std::string kUpload = FakeKestro::api("/media/upload");
const std::string kDrafts = FakeKestro::api("/social-drafts");

class DraftCreation : public test::KestroTest {
 protected:
  // The base SetUp goes first because it gives the fake its clock, starts it and points the
  // account code at the in-memory keyring. The record then expires an hour ahead on the test
  // clock, so the tests begin with a token that has not run out.
  void SetUp() override {
    KestroTest::SetUp();
    tokens = fake.issue_tokens();
    Stored r;
    r.access_token = tokens.first;
    r.refresh_token = tokens.second;
    r.expires_at = clock + 3600;
    store(r);
  }
  // Writes the four bytes that open a JPEG and then 64 copies of fill, 68 bytes for a
  // one-character fill. The start matters because uploads are judged by content, and fill decides
  // the fingerprint. A second call with the same name overwrites the file.
  fs::path jpeg(const std::string& name, const std::string& fill = "j") {
    auto p = env.root() / name;
    std::string bytes = std::string("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 64; ++i) bytes += fill;
    test::write_file(p, bytes);
    return p;
  }
  // Each page is filled with its own index, so no two pages share a fingerprint. Calling it again
  // with the same count writes the same bytes to the same paths, which is why a repeated attempt
  // can still match its recorded uploads.
  std::vector<std::string> jpegs(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(jpeg("page" + std::to_string(i) + ".jpg", std::to_string(i)).string());
    return out;
  }
  // The place where the command keeps its record. Tests that plant a record must create the folder
  // first, as it does not exist before a creation with a workspace has run.
  fs::path intent_path(const std::string& workspace, const std::string& handoff) {
    return env.data() / "se.quarn.pixmora" / "social-deliveries" / intent_file_name(workspace, handoff);
  }
  // Folds both outcomes into one JSON value: a failure becomes the string "err:" plus its key, a
  // success stays the draft object. One EXPECT_EQ can then compare either, and is_object() tells
  // success from failure.
  json create(json args) {
    auto out = app.invoke("ks_create_social_draft", std::move(args));
    if (!out.is_ok()) return "err:" + out.error();
    return out.value();
  }
  // Members of more replace or add whole top-level arguments, so {"workspace", ""} overrides
  // "ws-1" while the title stays. Nested objects such as extras are not merged.
  json post(std::vector<std::string> paths, std::string handoff = "h-1", json more = json::object()) {
    json args = {{"paths", paths}, {"title", "Owls"}, {"caption", "At night #owls"}, {"workspace", "ws-1"},
                 {"clientHandoffId", handoff}};
    for (auto& [k, v] : more.items()) args[k] = v;
    return create(args);
  }
  // Reads the newest draft POST since the requests were last cleared, whatever answer it got. With
  // none sent it gives null.
  json last_draft_body() {
    auto sent = fake.requests_to("POST", kDrafts);
    if (sent.empty()) return nullptr;
    return json::parse(sent.back().body);
  }
  // A child process shares neither the config nor the in-memory keyring of this one, so the fake's
  // addresses, its CA file and the tokens have to travel in the environment.
  std::map<std::string, std::string> runner_env() {
    return {{"PIXMORA_KESTRO_ORIGIN", fake.origin()},
            {"PIXMORA_KESTRO_MEDIA_ORIGIN", fake.media_origin()},
            {"PIXMORA_KESTRO_CA_FILE", fake.ca_file()},
            {"RUNNER_ACCESS_TOKEN", tokens.first},
            {"RUNNER_REFRESH_TOKEN", tokens.second},
            {"RUNNER_SLEEP_SCALE", "0.01"}};
  }
  // Access token first, refresh token second; kept so that a child process signs in with the same
  // pair that SetUp stored.
  std::pair<std::string, std::string> tokens;
};

// --- the intent file ---

TEST(IntentFile, NameIsTheHashOfTheKey) {
  // The name is pinned as a literal because a changed hash input would leave earlier records
  // unfound, and a resumed run would upload everything again. The colon and slash of the id do not
  // reach the file name.
  EXPECT_EQ(intent_file_name("ws-1", "a:b/c"), "da16e7032005d9d4603dba220487337a0b17e3d001ac6fe8557fe0f2b8e80931.json");
}

TEST(IntentFile, ReaderTable) {
  const std::string h(64, 'a');
  struct Case {
    std::string text;
    // Empty means the text was refused, which differs from a record that was read and lists no
    // uploads.
    std::optional<IntentUploads> record;
  };
  const KsUploadResult u1{"https://m/1.jpg", "m1"}, u2{"https://m/2.jpg", std::nullopt};
  // A bad fingerprint costs less than a bad address: a size given as text or a three-character
  // hash drops the fingerprint and keeps the upload, while a missing url or a numeric mediaId
  // refuses everything.
  const Case cases[] = {
      {R"({"uploads":[]})", IntentUploads{}},
      {R"( {"uploads":[],"pending":"up-1"} )", IntentUploads{{}, "up-1"}},
      {R"({"pending":"up-1"})", std::nullopt},
      {R"({"uploads":[{"url":"https://m/1.jpg","mediaId":"m1"},{"url":"https://m/2.jpg"}],"pending":null})",
       IntentUploads{{{u1, {}}, {u2, {}}}, {}}},
      {R"({"uploads":[{"mediaId":"m1"}]})", std::nullopt},
      {R"({"uploads":[{"url":"https://m/1.jpg","mediaId":"m1","kind":"x"}],"extra":true})",
       IntentUploads{{{u1, {}}}, {}}},
      {R"({"uploads":[],"uploads":[]})", std::nullopt},
      {R"({"uploads":[]} {"uploads":[]})", std::nullopt},
      {R"({"uploads":[]}x)", std::nullopt},
      {R"([[["https://m/1.jpg","m1"]],"up-2"])", IntentUploads{{{u1, {}}}, "up-2"}},
      {R"([[]])", IntentUploads{}},
      {R"([])", std::nullopt},
      {R"([[],null,1])", std::nullopt},
      {R"([[["https://m/1.jpg"]]])", std::nullopt},
      {R"({"uploads":[],"pending":5})", std::nullopt},
      {R"({"uploads":[{"url":"https://m/1.jpg","mediaId":7}]})", std::nullopt},
      {R"({"uploads":{}})", std::nullopt},
      {"", std::nullopt},
      // What was sent is known only when both members read.
      {R"({"uploads":[{"url":"https://m/1.jpg","mediaId":"m1","size":12,"sha256":")" + h + R"("}]})",
       IntentUploads{{{u1, FileFingerprint{12, h}}}, {}}},
      {R"({"uploads":[{"url":"https://m/1.jpg","mediaId":"m1","size":"12","sha256":")" + h + R"("}]})",
       IntentUploads{{{u1, {}}}, {}}},
      {R"({"uploads":[{"url":"https://m/1.jpg","mediaId":"m1","size":12,"sha256":"abc"}]})",
       IntentUploads{{{u1, {}}}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_intent_uploads(c.text), c.record);
  }
}

TEST(IntentFile, WriterKeepsTheOldFileWhenTheRenameFails) {
  test::EnvGuard env;
  fs::path folder = env.root() / "social-deliveries";
  fs::create_directories(folder);
  fs::path file = folder / intent_file_name("ws-1", "h");

  ASSERT_TRUE(write_intent_uploads(file, IntentUploads{{}, "up-1"}));
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_EQ(text.str(), R"({"uploads":[],"pending":"up-1"})");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask removes the file type bits from st_mode, leaving the permissions: the owner may read
  // and write, others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  IntentUploads one{{{KsUploadResult{"https://m/1.jpg", std::nullopt}, FileFingerprint{3, std::string(64, 'b')}}}, {}};
  ASSERT_TRUE(write_intent_uploads(file, one));
  // str() returns the whole buffer, so without a new stream the second file's text would follow
  // the first's.
  text = {};
  text << std::ifstream(file).rdbuf();
  EXPECT_EQ(text.str(), R"({"uploads":[{"url":"https://m/1.jpg","mediaId":null,"size":3,"sha256":")" +
                            std::string(64, 'b') + R"("}],"pending":null})");
  // The missing media id was written as null and reads back as no id, so the record survives the
  // round trip unchanged.
  EXPECT_EQ(read_intent_uploads(text.str()), one);

  // A folder in the file's place makes the rename fail: the old one stays, the new record waits in ".tmp".
  fs::path blocked = folder / intent_file_name("ws-1", "blocked");
  fs::create_directories(blocked / "inside");
  auto failed = write_intent_uploads(blocked, one);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "err.cache");
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  // The temporary file shares the hash and differs in its extension. That it parses in full shows
  // the record was completely written before the rename was tried.
  fs::path temp = blocked;
  temp.replace_extension(".tmp");
  text = {};
  text << std::ifstream(temp).rdbuf();
  EXPECT_EQ(read_intent_uploads(text.str()), one);
}

// The age limit is pinned between 20 and 22 days. The kept file is spared by its path although it
// is 30 days old, and other.txt by its extension although it is 40, so the count returned is 2.
TEST(IntentFile, SweepRemovesOnlyOldIntentFiles) {
  test::EnvGuard env;
  fs::path folder = env.root() / "social-deliveries";
  auto now = fs::file_time_type::clock::now();
  // The write has to come before the time is set back, since writing makes the file new again. All
  // ages count from the same now that the sweep is given.
  auto make = [&](const std::string& name, std::chrono::hours age) {
    test::write_file(folder / name, "{}");
    fs::last_write_time(folder / name, now - age);
  };
  make("old.json", std::chrono::hours(22 * 24));
  make("old.tmp", std::chrono::hours(30 * 24));
  make("kept.json", std::chrono::hours(30 * 24));
  make("young.json", std::chrono::hours(20 * 24));
  make("other.txt", std::chrono::hours(40 * 24));
  EXPECT_EQ(sweep_intent_files(folder, folder / "kept.json", now), 2u);
  EXPECT_FALSE(fs::exists(folder / "old.json"));
  EXPECT_FALSE(fs::exists(folder / "old.tmp"));
  for (const char* left : {"kept.json", "young.json", "other.txt"}) EXPECT_TRUE(fs::exists(folder / left)) << left;
}

// --- the request ---

TEST(DraftExtras, Collaborators) {
  // Outer blanks go first, then all leading @ signs, and names left empty are dropped: "@@anna"
  // becomes "anna" and " bo " becomes "bo", in the order given.
  EXPECT_EQ(normalised_collaborators({"@@anna", "   ", " bo ", "@"}), (std::vector<std::string>{"anna", "bo"}));
  EXPECT_EQ(normalised_collaborators({"@", " "}), std::vector<std::string>{});
  // There is no second trim after the @ is taken off: " @ Cy" becomes "@ Cy" and then " Cy", with
  // its inner blank kept.
  EXPECT_EQ(normalised_collaborators({" @ Cy"}), std::vector<std::string>{" Cy"});
}

TEST_F(DraftCreation, CountIsCheckedBeforeAnything) {
  // Zero and eleven lie just outside the accepted one to ten. The empty request list below shows
  // that not even the hand-off lookup was sent.
  for (int n : {0, 11}) EXPECT_EQ(post(jpegs(n)), "err:ksErr.carouselCount") << n;
  EXPECT_TRUE(fake.requests().empty());
  // A number as altText fails while the arguments are parsed, before anyone notices that a.jpg
  // does not exist. Just the start is compared, as the rest is the parser's wording.
  EXPECT_TRUE(create({{"paths", {"a.jpg"}}, {"title", "t"}, {"caption", "c"}, {"extras", {{"altText", 3}}}})
                  .get<std::string>()
                  .starts_with("err:invalid args `extras`"));
}

TEST_F(DraftCreation, TenPagesAndACoverMakeOneBody) {
  auto paths = jpegs(10);
  auto cover = jpeg("cover.jpg", "c");
  auto draft = post(paths, "h-10", {{"format", "carousel"}, {"projectId", "p-1"}, {"projectRevision", -3},
                                    {"accountId", std::string(FakeKestro::kAccountId)},
                                    {"extras", {{"coverPath", cover.string()}, {"shareToFeed", false},
                                                {"altText", " Owls in a tree "}, {"firstComment", "   "},
                                                {"collaborators", {"@@anna", "   ", " bo ", "@"}}}}});
  ASSERT_TRUE(draft.is_object()) << draft.dump();
  auto uploads = fake.multipart_uploads();
  // The cover does not count towards the limit of ten pages: ten pages and one cover make eleven
  // uploads.
  ASSERT_EQ(uploads.size(), 11u);
  json body = last_draft_body();
  EXPECT_EQ(body["media_urls"].size(), 10u);
  EXPECT_EQ(body["media_ids"].size(), 10u);
  EXPECT_EQ(draft["urls"], body["media_urls"]);
  EXPECT_TRUE(body["cover_media_id"].is_string());
  for (const auto& url : body["media_urls"]) EXPECT_NE(url, body["cover_media_id"]);
  // The blank test does not change what is sent: the alt text keeps its outer spaces, while the
  // first comment, made of spaces alone, is left out.
  EXPECT_EQ(body["alt_text"], " Owls in a tree ");
  EXPECT_FALSE(body.contains("first_comment"));
  EXPECT_EQ(body["collaborators"], json({"anna", "bo"}));
  // An explicit false has to reach the service; the member is absent when the caller gave no
  // value.
  EXPECT_EQ(body["share_to_feed"], false);
  EXPECT_EQ(body["project_revision"], -3);
  EXPECT_EQ(body["format"], "carousel");
  EXPECT_EQ(body["client_handoff_id"], "h-10");
  // The cover went last, and its address goes in no member.
  auto file_part = [](const std::vector<fake::UploadPart>& parts) {
    auto it = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.name == "file"; });
    return it == parts.end() ? std::string() : it->filename;
  };
  EXPECT_EQ(file_part(uploads.back()), "cover.jpg");
  EXPECT_EQ(body.dump().find("cover.jpg"), std::string::npos);
  // Page addresses do carry their file names, which gives the missing "cover.jpg" above its
  // meaning.
  EXPECT_NE(body.dump().find("page9.jpg"), std::string::npos);
  // The cover is sent with the same role as the pages, so the loop covers all eleven uploads.
  for (const auto& parts : uploads) {
    auto role = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.name == "role"; });
    ASSERT_NE(role, parts.end());
    EXPECT_EQ(role->value, "delivery");
  }
}

TEST_F(DraftCreation, OptionalMembersAreLeftOut) {
  // Each value here comes down to nothing: an empty cover path is no cover, and "@" and " "
  // normalise to an empty list, which is left out instead of being sent as [].
  auto draft = post(jpegs(1), "h-opt", {{"extras", {{"coverPath", ""}, {"collaborators", {"@", " "}}, {"altText", "  "}}}});
  ASSERT_TRUE(draft.is_object()) << draft.dump();
  json body = last_draft_body();
  for (const char* absent : {"format", "collaborators", "alt_text", "share_to_feed", "cover_media_id", "project_id"})
    EXPECT_FALSE(body.contains(absent)) << absent;
  EXPECT_EQ(fake.multipart_uploads().size(), 1u);
  // A cover path of one space is a path like any other.
  EXPECT_EQ(post(jpegs(1), "h-space", {{"extras", {{"coverPath", " "}}}}), "err:err.fileMissing");
}

TEST_F(DraftCreation, WithoutAWorkspaceNoLookupNoIntentNoHeader) {
  auto draft = create({{"paths", jpegs(1)}, {"title", "t"}, {"caption", "c"}, {"clientHandoffId", "h-x"}});
  ASSERT_TRUE(draft.is_object()) << draft.dump();
  EXPECT_EQ(fake.count("GET", FakeKestro::api("/social-drafts/handoffs/{}")), 0);
  EXPECT_FALSE(fs::exists(env.data() / "se.quarn.pixmora" / "social-deliveries"));
  EXPECT_FALSE(fake.requests_to("POST", kDrafts)[0].header("x-quarn-workspace"));

  // Clearing forgets the requests but not the uploads the fake has stored, so upload counts in
  // these tests run on across it.
  fake.clear_requests();
  // An empty workspace is not the same as none: it is refused, as is an empty hand-off id with a
  // workspace, and both before any file goes up.
  EXPECT_EQ(post(jpegs(1), "h-y", {{"workspace", ""}}), "err:ksErr.permission");
  EXPECT_EQ(post(jpegs(1), "", {}), "err:invalid_request");
  EXPECT_TRUE(fake.multipart_uploads().size() == 1u);  // only the first run's
  EXPECT_EQ(fake.count("POST", kDrafts), 0);
}

TEST_F(DraftCreation, AnExistingDraftIsAnsweredByOneRequest) {
  std::string id = fake.add_social_draft("ws-1", {{"client_handoff_id", "h-1"}, {"media_urls", {"https://m/a.jpg"}}});
  fake.clear_requests();
  EXPECT_EQ(post(jpegs(2)), json({{"id", id}, {"urls", {"https://m/a.jpg"}}}));
  // The one request is the hand-off lookup; its answer already holds the id and addresses that the
  // caller needs.
  EXPECT_EQ(fake.requests().size(), 1u);
  fake.delete_social_draft(id);
  // The service still knows the hand-off id of a deleted draft, and the command reports that
  // instead of making a new one.
  EXPECT_EQ(post(jpegs(2)), "err:ksErr.deletedDraft");
  EXPECT_TRUE(fake.multipart_uploads().empty());
}

TEST_F(DraftCreation, DraftAnswers) {
  struct Case {
    int status;
    std::string body;
    json expected;  // "uploaded": the uploaded media URLs
  };
  // The id must be a string, or the answer counts as a server error. The urls are taken when all
  // of them are strings; a list holding a 2 is dropped and the uploaded addresses are returned.
  const Case cases[] = {
      {201, R"({"id":"d-1"})", "uploaded"},
      {201, R"({"id":"d-1","urls":["https://m/x.jpg"]})", json({{"id", "d-1"}, {"urls", {"https://m/x.jpg"}}})},
      {201, R"({"id":"d-1","urls":["https://m/x.jpg",2]})", "uploaded"},
      {201, R"({"id":7})", "err:ksErr.server"},
      {201, "", "err:ksErr.server"},
      {409, R"({"error":"content_changed"})", "err:content_changed"},
      {401, "{}", "err:ksErr.auth"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A 401 makes the command post a second time, so the refusal has to be set for two answers
    // before it reaches the caller.
    fake.fail("POST", kDrafts, c.status, c.body, c.status == 401 ? 2 : 1);
    fake.clear_requests();
    // A new id for each case keeps an earlier case's draft or record from being found.
    auto out = post(jpegs(1), "h-answer-" + std::to_string(++n));
    if (c.expected == "uploaded") {
      EXPECT_EQ(out["id"], "d-1");
      EXPECT_EQ(out["urls"], last_draft_body()["media_urls"]);
    } else {
      EXPECT_EQ(out, c.expected);
    }
    if (c.status == 401) EXPECT_EQ(fake.count("POST", kDrafts), 2);
  }
}

TEST_F(DraftCreation, AnUploadWithoutMediaIdAddsOnlyItsUrl) {
  // The canned answer serves the first upload and the second is handled normally. With two
  // addresses and one id, positions in media_urls and media_ids do not correspond.
  fake.fail("POST", kUpload, 200, json({{"url", fake.media_origin() + "/media-files/p.jpg"}}).dump());
  auto draft = post(jpegs(2));
  ASSERT_TRUE(draft.is_object()) << draft.dump();
  json body = last_draft_body();
  EXPECT_EQ(body["media_urls"].size(), 2u);
  EXPECT_EQ(body["media_ids"].size(), 1u);
}

TEST_F(DraftCreation, OnlyMediaFilesGoUp) {
  auto text = env.root() / "notes.jpg";
  test::write_file(text, "plain words in a file named like a photo");
  auto paths = jpegs(1);
  paths.push_back(text.string());
  // The file is refused for its content despite its .jpg name. Files are checked as their turn
  // comes, so the page before it is already up.
  EXPECT_EQ(post(paths), "err:unsupported_media");
  EXPECT_EQ(fake.multipart_uploads().size(), 1u);
  EXPECT_EQ(fake.count("POST", kDrafts), 0);
}

// --- the intent record ---

TEST_F(DraftCreation, RecordedUploadsAreTakenAndOnlyTheRestGoes) {
  auto paths = jpegs(3);
  // Entries belong to files by position, and each is taken because its fingerprint equals that of
  // the file now at that path. Just the third page is left to send.
  IntentUploads two{{{{"https://m/1.jpg", "m1"}, fingerprint_file(paths[0])},
                     {{"https://m/2.jpg", "m2"}, fingerprint_file(paths[1])}},
                    {}};
  fs::create_directories(intent_path("ws-1", "h-1").parent_path());
  ASSERT_TRUE(write_intent_uploads(intent_path("ws-1", "h-1"), two));
  auto draft = post(paths);
  ASSERT_TRUE(draft.is_object()) << draft.dump();
  EXPECT_EQ(fake.multipart_uploads().size(), 1u);
  json body = last_draft_body();
  ASSERT_EQ(body["media_urls"].size(), 3u);
  EXPECT_EQ(body["media_urls"][0], "https://m/1.jpg");
  EXPECT_EQ(body["media_urls"][1], "https://m/2.jpg");
  EXPECT_EQ(body["media_ids"][0], "m1");

  // Four recorded for three files fails; with a cover as the fourth, all four are taken.
  IntentUploads four = two;
  four.uploads.push_back({{"https://m/3.jpg", "m3"}, fingerprint_file(paths[2])});
  auto cover = jpeg("cover.jpg", "c");
  four.uploads.push_back({{"https://m/c.jpg", "mc"}, fingerprint_file(cover)});
  ASSERT_TRUE(write_intent_uploads(intent_path("ws-1", "h-4"), four));
  EXPECT_EQ(post(paths, "h-4"), "err:ksErr.invalidProject");
  fake.clear_requests();
  auto with_cover = post(paths, "h-4", {{"extras", {{"coverPath", cover.string()}}}});
  ASSERT_TRUE(with_cover.is_object()) << with_cover.dump();
  EXPECT_EQ(last_draft_body()["cover_media_id"], "mc");
  EXPECT_EQ(fake.multipart_uploads().size(), 1u);  // still only the first run's
}

// A film re-rendered at the same path must never publish its old media.
TEST_F(DraftCreation, AChangedOrUnknownFileIsUploadedAgain) {
  auto paths = jpegs(2);
  auto old_print = fingerprint_file(paths[0]);
  // Old and new content are both 68 bytes long, so size alone cannot show the change; the hash has
  // to.
  jpeg("page0.jpg", "Z");  // the same path, new bytes
  IntentUploads record{{{{"https://m/old.jpg", "m-old"}, old_print},   // changed since
                        {{"https://m/1.jpg", "m1"}, std::nullopt}},   // written without what it held
                       {}};
  fs::create_directories(intent_path("ws-1", "h-1").parent_path());
  ASSERT_TRUE(write_intent_uploads(intent_path("ws-1", "h-1"), record));
  auto draft = post(paths);
  ASSERT_TRUE(draft.is_object()) << draft.dump();
  EXPECT_EQ(fake.multipart_uploads().size(), 2u);
  json body = last_draft_body();
  for (const auto& url : body["media_urls"]) {
    EXPECT_NE(url, "https://m/old.jpg");
    EXPECT_NE(url, "https://m/1.jpg");
  }
  auto bytes = std::ifstream(intent_path("ws-1", "h-1"));
  std::stringstream text;
  text << bytes.rdbuf();
  auto now = read_intent_uploads(text.str());
  ASSERT_TRUE(now);
  // The new upload replaces entry 0 with the new fingerprint, so the next attempt compares against
  // the bytes that were really sent.
  EXPECT_EQ(now->uploads[0].file, fingerprint_file(paths[0]));
}

TEST_F(DraftCreation, ACorruptIntentFileSendsAllAgainStillOneDraft) {
  auto paths = jpegs(2);
  fs::create_directories(intent_path("ws-1", "h-1").parent_path());
  // The text breaks off in the middle of a string, as a partial write would leave it. It is
  // treated as no record at all, and the creation does not fail because of it.
  test::write_file(intent_path("ws-1", "h-1"), R"({"uploads":[{"url":"https://m/1.jpg")");
  auto draft = post(paths);
  ASSERT_TRUE(draft.is_object()) << draft.dump();
  EXPECT_EQ(fake.multipart_uploads().size(), 2u);
  EXPECT_EQ(fake.social_drafts("ws-1").size(), 1u);
}

TEST_F(DraftCreation, AMissingFileFailsAndKeepsWhatWentBefore) {
  auto paths = jpegs(2);
  paths.push_back((env.root() / "gone.jpg").string());
  EXPECT_EQ(post(paths), "err:err.fileMissing");
  std::stringstream text;
  text << std::ifstream(intent_path("ws-1", "h-1")).rdbuf();
  auto record = read_intent_uploads(text.str());
  ASSERT_TRUE(record);
  // Each upload is recorded as it succeeds, so a failure at the third file leaves the first two on
  // record.
  EXPECT_EQ(record->uploads.size(), 2u);
  // With the file back only it goes.
  jpeg("gone.jpg", "g");
  ASSERT_TRUE(post(paths).is_object());
  EXPECT_EQ(fake.multipart_uploads().size(), 3u);
}

// --- exactly once under faults ---

TEST_F(DraftCreation, ARunKilledAfterTwoOfThreeUploadsResumesWithTheThird) {
  auto paths = jpegs(3);
  // The third answer never comes while the process lives.
  fake.hold_answer("POST", kUpload, 0, 2);  // the first two pass at once
  fake.hold_answer("POST", kUpload, 20'000, 1);
  // The caption differs from the one post sends later. The run is still resumed, because the
  // record is found by workspace and hand-off id alone.
  json args = {{"paths", paths}, {"title", "Owls"}, {"caption", "c"}, {"workspace", "ws-1"}, {"clientHandoffId", "h-kill"}};
  {
    test::SyncRunner first({"draft", args.dump(), "-"}, runner_env(), env.root() / "first.out");
    // The fake counts the third upload on arrival, while its answer is still held back. The child
    // is killed at the point where the service has the file and the record does not.
    ASSERT_TRUE(test::eventually([&] { return fake.multipart_uploads().size() == 3; }));
    first.kill();
  }
  fake.clear_faults();
  auto draft = post(paths, "h-kill");
  ASSERT_TRUE(draft.is_object()) << draft.dump();
  EXPECT_EQ(fake.multipart_uploads().size(), 4u);  // only the third again
  EXPECT_EQ(fake.social_drafts("ws-1").size(), 1u);
  EXPECT_EQ(fake.draft_posts("h-kill"), 1);
}

TEST_F(DraftCreation, ACommittedDraftWhoseAnswerIsLostIsNotMadeTwice) {
  set_config([](KestroConfig& c) { c.timeout_scale = 0.02; });  // 30 s becomes 0.6 s
  for (bool dropped : {true, false}) {
    SCOPED_TRACE(dropped ? "dropped" : "late");
    std::string handoff = dropped ? "h-drop" : "h-late";
    // Dropping after handling means the draft exists although no answer arrives. The other round
    // holds the answer for 3 s, well past the 0.6 s limit, and both look like a network error to
    // the caller.
    if (dropped) fake.drop("POST", kDrafts, FakeKestro::Drop::AfterHandling);
    else fake.hold_answer("POST", kDrafts, 3000);
    EXPECT_EQ(post(jpegs(2), handoff), "err:ksErr.network");
    auto again = post(jpegs(2), handoff);
    ASSERT_TRUE(again.is_object()) << again.dump();
    // The repeat finds the draft by its hand-off id and sends no second POST.
    EXPECT_EQ(fake.draft_posts(handoff), 1);
  }
  EXPECT_EQ(fake.social_drafts("ws-1").size(), 2u);
  // Two files in each of two rounds; the repeats upload nothing.
  EXPECT_EQ(fake.multipart_uploads().size(), 4u);
}

TEST_F(DraftCreation, TwoConcurrentCreationsOfOneContentMakeOneDraft) {
  for (bool unique : {true, false}) {
    SCOPED_TRACE(unique ? "service keeps hand-off ids unique" : "service does not");
    // With uniqueness off, the fake would make another draft for a second POST, so the single
    // draft in that round is owed to the command and not to the service.
    fake.handoff_unique = unique;
    std::string handoff = unique ? "h-u" : "h-n";
    auto paths = jpegs(3);
    // Sized before the threads start, so that each writes to its own element and the vector does
    // not move.
    std::vector<json> out(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] { out[static_cast<std::size_t>(i)] = post(paths, handoff); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(out[0].is_object()) << out[0].dump();
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(fake.draft_posts(handoff), 1);
  }
  EXPECT_EQ(fake.social_drafts("ws-1").size(), 2u);
  // Three files in each of two rounds: the second caller sends none of its own.
  EXPECT_EQ(fake.multipart_uploads().size(), 6u);
}

// The service's own guard: a repeated POST of one hand-off id answers the first draft.
TEST_F(DraftCreation, TheFakeAnswersARepeatedPostWithTheExistingDraft) {
  ASSERT_TRUE(post(jpegs(1), "h-r").is_object());
  fake.clear_requests();
  for (bool unique : {true, false}) {
    fake.handoff_unique = unique;
    // The false 404 hides the existing draft from the lookup, which forces the command on to a
    // POST it would otherwise skip.
    fake.fail("GET", FakeKestro::api("/social-drafts/handoffs/h-r"), 404, R"({"error":"handoff_not_found"})");
    ASSERT_TRUE(post(jpegs(1), "h-r").is_object());
  }
  // One POST from the first creation and one from each round; this count is not reset by
  // clear_requests.
  EXPECT_EQ(fake.draft_posts("h-r"), 3);
  EXPECT_EQ(fake.social_drafts("ws-1").size(), 2u);  // the second POST found the first; the third made one
}

}  // namespace
