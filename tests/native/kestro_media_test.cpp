// The cloud media library against the fake: the media host gate, local
// names, the listing's query, and fetches that leave either the whole item
// or nothing, one request per item however many ask.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "kestro/sync/media.hpp"
#include "kestro_fixture.hpp"
#include "kestro_sync_support.hpp"
#include "platform/paths.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using fake::FakeKestro;
using fake::MediaSeed;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Each test starts signed in. SetUp takes a token pair from the fake, stores it as the current
// record, and keeps the pair so that runner_env() can hand the same one to a child process.
class CloudMedia : public test::KestroTest {
 protected:
  void SetUp() override {
    KestroTest::SetUp();
    auto [access, refresh] = fake.issue_tokens();
    Stored r;
    r.access_token = access;
    r.refresh_token = refresh;
    // Well ahead of the fixture's clock, so no test begins with an expired token.
    r.expires_at = clock + 3600;
    store(r);
    tokens = {access, refresh};
  }
  fs::path media_dir() { return *platform::app_data_dir() / "media"; }
  // Every name in the media folder.
  std::vector<std::string> media_files() {
    std::vector<std::string> out;
    // With the error_code overload a folder that does not exist yet gives an empty list instead of
    // a throw. Tests that expect no files therefore pass whether or not the folder was ever
    // created.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(media_dir(), ec)) out.push_back(e.path().filename().string());
    return out;
  }
  // A child process shares none of this process's configuration, so the fake's two origins, its CA
  // file and both tokens travel as environment variables.
  std::map<std::string, std::string> runner_env() {
    return {{"PIXMORA_KESTRO_ORIGIN", fake.origin()},
            {"PIXMORA_KESTRO_MEDIA_ORIGIN", fake.media_origin()},
            {"PIXMORA_KESTRO_CA_FILE", fake.ca_file()},
            {"RUNNER_ACCESS_TOKEN", tokens.first},
            {"RUNNER_REFRESH_TOKEN", tokens.second}};
  }
  // Access token first, refresh token second.
  std::pair<std::string, std::string> tokens;
};

TEST_F(CloudMedia, TheMediaHostGate) {
  // A fixed host without a port lets the table below spell out whole URLs; the fake's own origin
  // has a port of its own.
  set_config([](KestroConfig& c) { c.media_origin = *MediaOrigin::parse("https://media.kestro.quarn.se"); });
  // The host is compared without regard to case, and an explicit :443 equals no port because that
  // is the https default. Another port, plain http or a missing scheme fails. The two evil.net
  // rows show that the whole host has to match: the expected name may not merely begin the host or
  // turn up in the path.
  const std::pair<const char*, bool> cases[] = {
      {"https://media.kestro.quarn.se/a/b.jpg", true},
      {"https://MEDIA.Kestro.quarn.se/b.jpg", true},
      {"https://media.kestro.quarn.se:443/b.jpg", true},
      {"https://media.kestro.quarn.se:8443/b.jpg", false},
      {"http://media.kestro.quarn.se/b.jpg", false},
      {"https://media.kestro.quarn.se.evil.net/b.jpg", false},
      {"https://evil.net/media.kestro.quarn.se/b.jpg", false},
      {"media.kestro.quarn.se/b.jpg", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, passes] : cases) EXPECT_EQ(quarn_media_url(url).has_value(), passes) << url;

  // Tests serve the host on a port of their own; only that port passes then.
  set_config({});
  EXPECT_TRUE(quarn_media_url(fake.media_origin() + "/media-files/a.jpg"));
  // Without a port this URL means 443, not the port the fake listens on, so the right address
  // alone is not enough.
  EXPECT_FALSE(quarn_media_url("https://127.0.0.1/media-files/a.jpg"));
}

TEST_F(CloudMedia, LocalNames) {
  set_config([](KestroConfig& c) { c.media_origin = *MediaOrigin::parse("https://m.example"); });
  // The gate's result is dereferenced unchecked, so each URL used here must pass quarn_media_url()
  // first. A nullopt below therefore comes from media_file_name() itself, because of the id or the
  // extension.
  auto name = [](std::string_view id, std::string_view url) { return media_file_name(id, *quarn_media_url(url)); };
  EXPECT_EQ(name("42", "https://m.example/a/photo.JPG"), "kestro-42.jpg");
  // Dots and slashes are dropped from the id, so "../x" keeps only "x" and the name has no path
  // step in it.
  EXPECT_EQ(name("../x", "https://m.example/p.webp"), "kestro-x.webp");
  // The id part is cut to 80 characters: 100 go in, 80 come out, and the prefix and extension are
  // added outside that limit.
  EXPECT_EQ(name(std::string(100, 'a'), "https://m.example/p.mov"), "kestro-" + std::string(80, 'a') + ".mov");
  // A trailing slash does not hide the last segment, and underscore, hyphen and upper case survive
  // in the id, though the extension is lowered.
  EXPECT_EQ(name("a_b-C", "https://m.example/dir/clip.m4v/"), "kestro-a_b-C.m4v");
  // Only what follows the last dot counts, and the query is not part of the name:
  // "x.tar.jpeg?size=2" gives "jpeg".
  EXPECT_EQ(name("1", "https://m.example/x.tar.jpeg?size=2"), "kestro-1.jpeg");
  // Nothing is left of this id once its dots and slash are gone, so there is no name at all, not a
  // bare "kestro-.jpg".
  EXPECT_EQ(name("/..", "https://m.example/p.jpg"), std::nullopt);
  EXPECT_EQ(name("1", "https://m.example/p.tiff"), std::nullopt);
  EXPECT_EQ(name("1", "https://m.example/photo"), std::nullopt);
  // A leading dot starts a hidden name, not an extension; the ".png" row below follows the same
  // rule.
  EXPECT_EQ(name("1", "https://m.example/.jpg"), std::nullopt);
  EXPECT_EQ(name("1", "https://m.example/a%2Ejpg"), std::nullopt);  // escapes are not decoded

  // Case is ignored and only the last path component is looked at, so "dir.png/file" has no
  // extension. Whatever gives no match, "a.HEIC" included, falls back to image/jpeg.
  const std::pair<const char*, const char*> mimes[] = {
      {"/x/a.png", "image/png"},  {"a.GIF", "image/gif"},         {"a.webp", "image/webp"},
      {"a.webm", "video/webm"},   {"a.mp4", "video/mp4"},         {"a.M4V", "video/mp4"},
      {"a.mov", "video/quicktime"}, {"a.HEIC", "image/jpeg"},     {"noext", "image/jpeg"},
      {"dir.png/file", "image/jpeg"}, {".png", "image/jpeg"},
  };
  for (const auto& [path, mime] : mimes) EXPECT_EQ(mime_for(path), mime) << path;
}

TEST_F(CloudMedia, TheListingsQuery) {
  struct Case {
    MediaQuery query;
    std::string path;
  };
  // A kind is matched exactly, so "audio" and "Image" send no type instead of an error. Text is
  // trimmed, a blank q is left out, and values are form-encoded with a space as "+". Numbers are
  // clamped, not refused: page 0 becomes 1 and 200000 becomes 100000, limit 0 becomes 1 and 500
  // becomes 200. The order of the pairs is fixed because whole strings are compared.
  const Case cases[] = {
      {{}, "/media?page=1&limit=60"},
      {{.kind = "audio"}, "/media?page=1&limit=60"},
      {{.kind = "Image"}, "/media?page=1&limit=60"},
      {{.kind = "video", .q = "  sol och vår  "}, "/media?type=video&q=sol+och+v%C3%A5r&page=1&limit=60"},
      {{.q = std::string(250, 'q')}, "/media?q=" + std::string(200, 'q') + "&page=1&limit=60"},
      {{.q = "   ", .tag = "a&b", .folder = "Pixmora"}, "/media?tag=a%26b&folder=Pixmora&page=1&limit=60"},
      {{.page = 0, .limit = 0}, "/media?page=1&limit=1"},
      {{.page = 200000, .limit = 500}, "/media?page=100000&limit=200"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_list_path(c.query), c.path);
  // 200 characters, not bytes.
  std::string a_ring;
  // These two bytes are one UTF-8 character, so the input is 210 characters in 420 bytes. A cut at
  // 200 bytes would leave 100 of them; the expected query holds 200.
  for (int i = 0; i < 210; ++i) a_ring += "\xC3\xA5";
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "%C3%A5";
  EXPECT_EQ(media_list_path({.q = a_ring}), "/media?q=" + expected + "&page=1&limit=60");
}

TEST_F(CloudMedia, TheListingIsHandedOnAsItCame) {
  fake.add_media({.file_name = "a.jpg", .bytes = "x", .tags = {"sol"}});
  fake.add_media({.type = "video", .file_name = "b.mp4", .bytes = "y"});
  auto all = media_list({.workspace = "ws-1"});
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ((*all)["total"], 2);
  EXPECT_EQ((*all)["items"][0]["url"], fake.media_origin() + "/media-files/a.jpg");
  // The total of two above and the single item here show the kind and limit reaching the service,
  // which echoes the limit back.
  auto videos = media_list({.workspace = "ws-1", .kind = "video", .limit = 1});
  ASSERT_TRUE(videos);
  EXPECT_EQ((*videos)["items"].size(), 1u);
  EXPECT_EQ((*videos)["limit"], 1);

  // fail() works as a canned answer here, status 200 included, and each one is queued just before
  // the call it is meant for. A JSON null is a valid answer and comes back as a value; a body that
  // is not JSON is a server error.
  fake.fail("GET", FakeKestro::api("/media"), 200, "null");
  auto null_answer = media_list({});
  ASSERT_TRUE(null_answer);
  EXPECT_TRUE(null_answer->is_null());
  fake.fail("GET", FakeKestro::api("/media"), 200, "<html>");
  EXPECT_EQ(media_list({}).error(), "ksErr.server");
  fake.fail("GET", FakeKestro::api("/media"), 403, "{}");
  EXPECT_EQ(media_list({}).error(), "ksErr.permission");
  // The last query named no workspace, so its request must carry no workspace header.
  auto sent = fake.requests_to("GET", FakeKestro::api("/media"));
  EXPECT_FALSE(sent.back().header("x-quarn-workspace"));
}

TEST_F(CloudMedia, AFetchIsStoredOnceAndThenReused) {
  auto item = fake.add_media({.file_name = "photo.JPG", .bytes = std::string(300'000, 'p')});
  auto path = media_download(item.url, item.id);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), media_dir() / ("kestro-" + item.id + ".jpg"));
  EXPECT_EQ(fs::file_size(*path), 300'000u);
  auto fetch = fake.requests_to("GET", "/media-files/{}");
  ASSERT_EQ(fetch.size(), 1u);
  // The test is signed in, yet neither the access token nor the workspace goes to the media host.
  EXPECT_FALSE(fetch[0].header("authorization"));
  EXPECT_FALSE(fetch[0].header("x-quarn-workspace"));

  // The file already on disk answers this call: same path, and the request count stays at one.
  auto again = media_download(item.url, item.id);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *path);
  EXPECT_EQ(fake.count("GET", "/media-files/{}"), 1);

  // An empty file under the name is fetched again and replaced.
  fs::resize_file(*path, 0);
  ASSERT_TRUE(media_download(item.url, item.id));
  EXPECT_EQ(fs::file_size(*path), 300'000u);
  EXPECT_EQ(fake.count("GET", "/media-files/{}"), 2);
  // The exact list, not just a size, so a leftover temporary file from either fetch would show up.
  EXPECT_EQ(media_files(), std::vector<std::string>{"kestro-" + item.id + ".jpg"});
}

TEST_F(CloudMedia, RefusalsBeforeAnyRequest) {
  auto item = fake.add_media({.file_name = "a.jpg", .bytes = "x"});
  // Each row is a URL and id with the expected error. Wrong scheme, wrong port and the API origin
  // in place of the media origin are invalid; an id that leaves no characters and an extension
  // outside the accepted ones are unsupported.
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"http://127.0.0.1/media-files/a.jpg", "1"}, "mediaErr.invalid"},
      {{"https://127.0.0.1:1/media-files/a.jpg", "1"}, "mediaErr.invalid"},
      {{fake.origin() + "/media-files/a.jpg", "1"}, "mediaErr.invalid"},
      {{item.url, "./.."}, "mediaErr.unsupported"},
      {{fake.media_origin() + "/media-files/a.tiff", "1"}, "mediaErr.unsupported"},
  };
  for (const auto& [args, error] : cases) {
    auto r = media_download(args.first, args.second);
    ASSERT_FALSE(r) << args.first;
    EXPECT_EQ(r.error(), error) << args.first;
  }
  // This looks at the whole request log, so a request to any other endpoint would fail it too.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CloudMedia, FailedFetchesLeaveNoFile) {
  // The body is four bytes but the header claims 2 GiB, so only the declared length can cause the
  // refusal.
  auto declared = fake.add_media({.file_name = "big.mp4", .bytes = "tiny", .declared_length = 2'147'483'648ull});
  // This body never ends, so the limit must also be applied to the bytes as they arrive.
  auto endless = fake.add_media({.type = "video", .file_name = "endless.mp4", .endless = true});
  auto plain = fake.add_media({.type = "video", .file_name = "plain.mp4", .size = 3'000'000});
  struct Case {
    fake::MediaItem item;
    std::string error;
  };
  // The last item was never added to the fake, so its URL gets a 404.
  const Case cases[] = {
      {declared, "mediaErr.tooLarge"},
      {endless, "mediaErr.tooLarge"},
      {{"404", fake.media_origin() + "/media-files/gone.jpg"}, "mediaErr.missing"},
  };
  for (const auto& c : cases) {
    auto r = media_download(c.item.url, c.item.id);
    ASSERT_FALSE(r) << c.item.url;
    EXPECT_EQ(r.error(), c.error) << c.item.url;
    EXPECT_TRUE(media_files().empty()) << c.item.url;
  }
  // From here one fault at a time hits the same item: a 500, a body cut after 1000 bytes, then a
  // length of 4,000,000 on a body of 3,000,000. A body shorter than promised counts as a network
  // error and is not kept as a finished file.
  fake.fail("GET", "/media-files/{}", 500, "{}");
  EXPECT_EQ(media_download(plain.url, plain.id).error(), "ksErr.server");
  fake.cut_response("GET", "/media-files/{}", 1000);
  EXPECT_EQ(media_download(plain.url, plain.id).error(), "ksErr.network");
  fake.declare_length("GET", "/media-files/{}", 4'000'000);
  EXPECT_EQ(media_download(plain.url, plain.id).error(), "ksErr.network");
  EXPECT_TRUE(media_files().empty());
  // With the faults used up the same item downloads whole, so the failures left nothing behind
  // that blocks a new try.
  auto whole = media_download(plain.url, plain.id);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(fs::file_size(*whole), 3'000'000u);
}

TEST_F(CloudMedia, AFetchKilledMidBodyLeavesNoKestroFile) {
  auto endless = fake.add_media({.type = "video", .file_name = "slow.mp4", .endless = true});
  test::SyncRunner runner({"download", endless.url, endless.id}, runner_env(), env.root() / "runner.out");
  // The kill must land during the transfer, so wait until the request has reached the fake; the
  // endless body keeps it from finishing.
  ASSERT_TRUE(test::eventually([&] { return fake.count("GET", "/media-files/{}") == 1; }));
  // Gives the child time to write some of the body. Killed sooner, it might have had nothing on
  // disk to leave behind.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  runner.kill();
  EXPECT_TRUE(media_files().empty()) << ::testing::PrintToString(media_files());
}

TEST_F(CloudMedia, TwoParallelFetchesOfOneItemMakeOneRequest) {
  auto item = fake.add_media({.file_name = "shared.png", .size = 5'000'000});
  // Holds the answer back so that the second call starts while the first is still waiting for it.
  fake.delay("GET", "/media-files/{}", 300);
  // The async policy is needed: a deferred task would run inside get(), one after the other, and
  // the second would merely find the finished file.
  auto a = std::async(std::launch::async, [&] { return media_download(item.url, item.id); });
  auto b = std::async(std::launch::async, [&] { return media_download(item.url, item.id); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(*ra, *rb);
  EXPECT_EQ(fake.count("GET", "/media-files/{}"), 1);
  EXPECT_EQ(fs::file_size(*ra), 5'000'000u);
  EXPECT_EQ(media_files().size(), 1u);
}

TEST_F(CloudMedia, TheCommandsThroughTheDispatcher) {
  auto item = fake.add_media({.file_name = "c.gif", .bytes = "GIF89a..."});
  auto listed = app.invoke("ks_media_list", json{{"workspace", "ws-1"}, {"page", 1}, {"limit", 5}});
  ASSERT_TRUE(listed.is_ok()) << listed.error();
  EXPECT_EQ(listed.value()["items"][0]["id"], item.id);
  auto fetched = app.invoke("ks_media_download", json{{"url", item.url}, {"mediaId", item.id}});
  ASSERT_TRUE(fetched.is_ok()) << fetched.error();
  EXPECT_TRUE(fs::exists(fetched.value().get<std::string>()));
  // A negative page is refused at the command, unlike page 0, which media_list_path() raises to 1.
  auto negative = app.invoke("ks_media_list", json{{"page", -1}});
  EXPECT_FALSE(negative.is_ok());
}

}  // namespace
