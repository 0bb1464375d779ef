// Uploads against the fake: the two roads and where they part, the
// multipart request, the receipt rules as tables, and the receipt protocol
// under faults, also across a process that was killed and one that resumes.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "kestro/social/intent.hpp"
#include "kestro/sync/large_upload.hpp"
#include "kestro/sync/uploads.hpp"
#include "kestro_fixture.hpp"
#include "kestro_sync_support.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using namespace pixmora::kestro::large_upload;
using fake::FakeKestro;
using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kJpeg = "\xFF\xD8\xFF\xE0";
const std::string kMov = std::string("\0\0\0\x14", 4) + "ftypqt  ";

class Uploads : public test::KestroTest {
 protected:
  void SetUp() override {
    KestroTest::SetUp();
    tokens = fake.issue_tokens();
    Stored r;
    r.access_token = tokens.first;
    r.refresh_token = tokens.second;
    r.expires_at = clock + 3600;
    store(r);
  }
  fs::path file(const std::string& name, std::uint64_t size, std::string_view prefix = {}) {
    return test::sparse_file(env.root() / name, size, prefix);
  }
  std::vector<json> progress() {
    std::vector<json> out;
    for (const auto& e : app.host.events())
      if (e.name == "ks-progress") out.push_back(e.payload);
    return out;
  }
  // The runner lives by the real clock; the fake's receipts then expire by it too.
  std::map<std::string, std::string> runner_env() {
    clock = kestro::system_clock()->unix_seconds();
    return {{"PIXMORA_KESTRO_ORIGIN", fake.origin()},
            {"PIXMORA_KESTRO_MEDIA_ORIGIN", fake.media_origin()},
            {"PIXMORA_KESTRO_CA_FILE", fake.ca_file()},
            {"RUNNER_ACCESS_TOKEN", tokens.first},
            {"RUNNER_REFRESH_TOKEN", tokens.second},
            {"RUNNER_SLEEP_SCALE", "0.01"}};
  }
  // The ids the callback was told, in order.
  UploadIdCallback record_ids() {
    return [this](const std::string& id) { told.push_back(id); };
  }
  std::pair<std::string, std::string> tokens;
  std::vector<std::string> told;
};

TEST_F(Uploads, TheRoadsPartAtFortyMebibytesAndAtVideos) {
  struct Case {
    std::string name;
    std::uint64_t size;
    std::string prefix;
    bool single;
    std::string content_type;
  };
  const Case cases[] = {
      {"limit.jpg", 41'943'040, kJpeg, true, "image/jpeg"},
      {"over.jpg", 41'943'041, kJpeg, false, "image/jpeg"},
      {"short.mov", 1024, kMov, false, "video/quicktime"},
      {"small.png", 1024, "\x89PNG", true, "image/png"},
      {"noext", 1024, kJpeg, true, "image/jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_requests();
    auto path = file(c.name, c.size, c.prefix);
    auto r = upload_resumable(path, "source", "ws-1", std::nullopt, record_ids());
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->media_id);
    EXPECT_EQ(fake.count("POST", FakeKestro::api("/media/upload")), c.single ? 1 : 0);
    EXPECT_EQ(fake.count("POST", FakeKestro::api("/media/uploads")), c.single ? 0 : 1);
    if (c.single) {
      auto parts = fake.multipart_uploads().back();
      ASSERT_EQ(parts.size(), 5u);
      EXPECT_EQ(parts[0].name, "file");
      EXPECT_EQ(parts[0].filename, c.name);
      EXPECT_EQ(parts[0].content_type, c.content_type);
      EXPECT_EQ(parts[0].size, c.size);
      const std::pair<const char*, const char*> rest[] = {
          {"channel_tags", "instagram"}, {"tags", "pixmora"}, {"role", "source"}, {"folder", "Pixmora"}};
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parts[i + 1].name, rest[i].first);
        EXPECT_EQ(parts[i + 1].value, rest[i].second);
      }
    } else {
      auto create = json::parse(fake.requests_to("POST", FakeKestro::api("/media/uploads"))[0].body);
      EXPECT_EQ(create["content_type"], c.content_type);
      EXPECT_EQ(create["size_bytes"], c.size);
      EXPECT_EQ(create["role"], "source");
      EXPECT_EQ(create["filename"], generic_file_name(c.content_type));
      EXPECT_EQ(fake.bytes_received("PUT", "/storage/{}"), c.size);
    }
  }
}

// The body is filled as far as the transport's buffer allows, so the file's
// bytes cross chunk and buffer borders at every offset; the service must see
// exactly the file, then the other parts intact.
TEST_F(Uploads, TheFileGoesUpByteForByteAcrossChunkBorders) {
  const std::uint64_t sizes[] = {0, 1, 4095, 4096, 4097, 262'143, 262'144, 266'241, 1'048'589};
  std::mt19937_64 noise(3);
  for (auto size : sizes) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(noise());
    auto path = env.root() / ("noise-" + std::to_string(size) + ".jpg");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto sent = fingerprint_file(path);
    ASSERT_TRUE(sent);
    auto r = upload_authed(path, "delivery", "ws-1");
    ASSERT_TRUE(r) << r.error();
    auto parts = fake.multipart_uploads().back();
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].size, size);
    EXPECT_EQ(parts[0].sha256, sent->sha256);
    EXPECT_EQ(parts[3].name, "role");
    EXPECT_EQ(parts[3].value, "delivery");
    EXPECT_EQ(parts[4].value, "Pixmora");
  }
}

TEST_F(Uploads, AnswersOfTheSingleRequest) {
  auto path = file("a.jpg", 2048, kJpeg);
  struct Case {
    int status;
    std::string body;
    std::string outcome;  // "url|mediaId" or the error
  };
  const std::string media = fake.media_origin();
  const Case cases[] = {
      {200, R"({"url":"https://cdn.example/x.jpg","id":"m1"})", "https://cdn.example/x.jpg|m1"},
      {201, R"({"url":"/p/x.jpg","id":5})", media + "/p/x.jpg|null"},
      {200, R"({"id":"1"})", "ksErr.server"},
      {200, R"({"url":3})", "ksErr.server"},
      {200, "not json", "ksErr.server"},
      // A plain join would put these on another host, or over plain http.
      {200, R"({"url":"x.evil.net/p.jpg","id":"1"})", "ksErr.server"},
      {200, R"({"url":"http://cdn.example/x.jpg","id":"1"})", "ksErr.server"},
      {413, "{}", "ksErr.tooLarge"},
      {400, R"({"error":"invalid media role"})", "invalid_request"},
  };
  for (const auto& c : cases) {
    fake.fail("POST", FakeKestro::api("/media/upload"), c.status, c.body);
    auto r = upload_authed(path, "delivery", std::nullopt);
    std::string got = r ? r->url + "|" + r->media_id.value_or("null") : r.error();
    EXPECT_EQ(got, c.outcome) << c.body;
  }
  fake.clear_requests();
  fake.fail("POST", FakeKestro::api("/media/upload"), 401, "{}", 2);
  auto twice = upload_authed(path, "source", "ws-1");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "ksErr.auth");
  EXPECT_EQ(fake.count("POST", FakeKestro::api("/media/upload")), 2);
}

TEST_F(Uploads, ProgressIsThrottledAndEndsAtOne) {
  auto path = file("p.png", 3'000'000, "\x89PNG");
  ASSERT_TRUE(upload_resumable(path, "source", std::nullopt, std::nullopt, {}));
  auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_LE(events.size(), 102u);  // 4096-byte chunks would be 733 events
  double last = 0;
  for (const auto& e : events) {
    EXPECT_GE(e["frac"].get<double>(), last);
    last = e["frac"].get<double>();
  }
  EXPECT_EQ(last, 1.0);

  auto empty = file("empty.jpg", 0);
  auto before = progress().size();
  auto r = upload_resumable(empty, "source", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(progress().size(), before);
}

TEST_F(Uploads, TheCommandChecksRoleAndContentFirst) {
  auto jpeg = file("ok.jpg", 1000, kJpeg);
  auto text = file("notes.jpg", 1000, "my secret notes");
  auto invoke = [&](json args) { return app.invoke("ks_upload", std::move(args)); };

  auto bad_role = invoke({{"path", jpeg.string()}, {"role", "Source"}});
  EXPECT_EQ(bad_role.error(), "invalid_request");
  auto not_media = invoke({{"path", text.string()}});
  EXPECT_EQ(not_media.error(), "unsupported_media");
  auto missing = invoke({{"path", (env.root() / "gone.jpg").string()}});
  EXPECT_EQ(missing.error(), "err.fileMissing");
  EXPECT_TRUE(fake.requests().empty());

  auto ok = invoke({{"path", jpeg.string()}, {"workspace", "ws-1"}});
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  EXPECT_TRUE(ok.value()["url"].get<std::string>().starts_with("https://"));
  EXPECT_TRUE(ok.value()["mediaId"].is_string());
  EXPECT_EQ(fake.multipart_uploads().back()[3].value, "source");  // the role when none is given
}

TEST_F(Uploads, WhatCountsAsMedia) {
  const std::pair<std::string, bool> cases[] = {
      {kJpeg + "........", true},
      {"\x89PNG\r\n\x1a\n....", true},
      {"GIF89a......", true},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
      {std::string("\x1a\x45\xdf\xa3", 4) + "........", true},
      {std::string("\0\0\0\x18", 4) + "ftypheic....", true},
      {std::string("\0\0\0\x18", 4) + "ftypisom....", true},
      {kMov + "....", true},
      {std::string("\0\0\0\x08", 4) + "moov....", true},
      {std::string("\0\0\0\x18", 4) + "ftypM4A ....", false},
      {"ID3\x04........", false},
      {"%PDF-1.7....", false},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", false},
      {"\xFF\xD8", false},
  };
  int i = 0;
  for (const auto& [bytes, media] : cases) {
    auto path = env.root() / ("f" + std::to_string(i++) + ".jpg");
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(looks_like_media(path), media) << "case " << i - 1;
  }
}

TEST(UploadRules, ReceiptSteps) {
  const std::int64_t now = 1'700'000'000;
  // 1700000000 is 2023-11-14T22:13:20Z.
  ASSERT_EQ(timestamp("2023-11-14T22:13:20Z"), now);
  auto prepared = [](const char* expires_at) {
    return json{{"state", "prepared"}, {"upload_url", "https://store.example/u?sig=1"}, {"expires_at", expires_at}};
  };
  struct Case {
    std::uint16_t status;
    json answer;
    std::string step;
  };
  const Case cases[] = {
      {409, {{"code", "upload_id_reused"}}, "restart"},
      {200, {{"code", "upload_expired"}, {"state", "complete"}}, "restart"},
      {400, {{"error", "upload_not_found"}}, "restart"},
      {400, {{"error", "invalid_upload_receipt"}}, "restart"},
      {413, {{"code", "upload_too_large"}}, "fail upload_too_large"},
      {400, {{"code", "unsupported_upload_format"}}, "fail unsupported_upload_format"},
      {503, {{"code", "upload_ingest_unavailable"}}, "fail upload_receipt_unavailable"},
      {400, {{"error", "UPLOAD EXPIRED"}}, "fail upload_failed"},  // not a code: status and state decide
      {200, {{"code", "something_else"}, {"state", "finalizing"}}, "wait"},
      {401, nullptr, "fail ksErr.auth"},
      {403, {{"state", "prepared"}}, "fail ksErr.permission"},
      {404, nullptr, "restart"},
      {410, nullptr, "restart"},
      {413, nullptr, "fail upload_too_large"},
      {415, nullptr, "fail unsupported_upload_format"},
      {429, nullptr, "fail ksErr.busy"},
      {502, {{"state", "complete"}}, "fail ksErr.server"},
      {200, {{"state", "failed"}}, "restart"},
      {200, {{"state", "unknown"}}, "wait unknown"},
      {200, {{"state", "finalizing"}}, "wait"},
      {200, {{"state", "prepared"}, {"upload_url", "http://store.example/u"}}, "restart"},
      {200, {{"state", "prepared"}}, "restart"},
      {200, prepared("2023-11-14T22:14:19Z"), "restart"},  // 59 s left
      {200, prepared("2023-11-14T22:14:21Z"), "upload https://store.example/u?sig=1"},
      {200, {{"state", "prepared"}, {"upload_url", "https://s/u"}, {"expires_at", "soon"}}, "upload https://s/u"},
      {200, {{"state", "complete"}, {"media_id", "m1"}, {"url", "https://cdn/x.mp4"}}, "complete https://cdn/x.mp4|m1"},
      {200, {{"state", "complete"}, {"result", {{"body", {{"id", "m2"}, {"url", "/v/x.mp4"}}}}}},
       "complete https://media.example/v/x.mp4|m2"},
      {200, {{"state", "complete"}, {"media_id", ""}, {"url", ""}}, "fail ksErr.server"},
      {200, {{"state", "complete"}, {"media_id", 7}, {"url", "https://cdn/x"}}, "fail ksErr.server"},
      {200, {{"state", "complete"}, {"media_id", "m"}, {"url", "cdn.evil.net/x"}}, "fail ksErr.server"},
      {200, {{"state", "weird"}}, "fail ksErr.server"},
      {422, {{"state", "weird"}}, "fail upload_failed"},
      {200, nullptr, "fail ksErr.server"},
  };
  KestroConfig c = config_from_environment();
  c.media_origin = *MediaOrigin::parse("https://media.example");
  kestro::testing::set_config(c);
  for (const auto& k : cases) {
    Step s = receipt_step(k.status, k.answer, now);
    std::string got;
    if (auto* up = std::get_if<Upload>(&s)) got = "upload " + up->url;
    else if (auto* w = std::get_if<Wait>(&s)) got = w->outcome_unknown ? "wait unknown" : "wait";
    else if (auto* done = std::get_if<Complete>(&s)) got = "complete " + done->result.url + "|" + *done->result.media_id;
    else if (std::holds_alternative<Restart>(s)) got = "restart";
    else got = "fail " + std::get<Fail>(s).key;
    EXPECT_EQ(got, k.step) << k.status << " " << k.answer.dump();
  }
  // Only string headers go on, in the object's order; "host" and "content-length" are left to the PUT.
  json with_headers = {{"state", "prepared"},
                       {"upload_url", "https://s/u"},
                       {"upload_headers", {{"X-Goog-Meta", "a"}, {"Host", "evil"}, {"content-length", "1"}, {"x-n", 3}}}};
  auto up = std::get<Upload>(receipt_step(200, with_headers, now));
  EXPECT_EQ(up.headers.size(), 3u);  // put_file leaves out Host and content-length
  kestro::testing::set_config(std::nullopt);
}

TEST(UploadRules, Timestamps) {
  const std::pair<std::optional<std::string>, std::optional<std::int64_t>> cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2023-11-14T22:13:20Z", 1'700'000'000},
      {"2023-11-14T22:13:20.123456Z", 1'700'000'000},
      {"2023-11-14 22:13:20", 1'700'000'000},  // the separators are not examined
      {"2023-11-15T00:13:20+02:00", 1'700'000'000},
      {"2023-11-14T20:13:20-02", 1'700'000'000},
      {"2023-11-14T22:43:20.5+00:30", 1'700'000'000},
      {"2024-02-29T00:00:00Z", 1'709'164'800},
      {"2023-13-01T00:00:00Z", std::nullopt},
      {"2023-00-01T00:00:00Z", std::nullopt},
      {"2023-01-32T00:00:00Z", std::nullopt},
      {"2023-01-01T00:00:00+x", std::nullopt},
      {"2023-01-01T00:00", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(timestamp(text), want) << text.value_or("<none>");
}

TEST(UploadRules, UploadIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = new_upload_id();
    EXPECT_TRUE(is_upload_id(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  for (const char* bad : {"", "123E4567-E89B-42D3-A456-426614174000", "123e4567-e89b-12d3-a456-426614174000",
                          "123e4567-e89b-42d3-c456-426614174000", "../../media/uploads/x/finalize",
                          "123e4567e89b42d3a456426614174000", "123e4567-e89b-42d3-a456-42661417400g"})
    EXPECT_FALSE(is_upload_id(bad)) << bad;
}

TEST_F(Uploads, SizeLimitsOfTheResumableRoad) {
  auto empty = file("empty.mp4", 0);
  EXPECT_EQ(signed_upload(empty, "source", std::nullopt, std::nullopt, {}).error(), "err.fileMissing");
  auto over = file("over.mp4", 1'073'741'825);
  EXPECT_EQ(signed_upload(over, "source", std::nullopt, std::nullopt, {}).error(), "upload_too_large");
  EXPECT_TRUE(fake.requests().empty());
  // Exactly 1 GiB is asked for; here the service turns it down.
  auto limit = file("limit.mp4", 1'073'741'824);
  fake.fail("POST", FakeKestro::api("/media/uploads"), 413, R"({"code":"upload_too_large"})");
  EXPECT_EQ(signed_upload(limit, "source", std::nullopt, std::nullopt, {}).error(), "upload_too_large");
  EXPECT_EQ(json::parse(fake.requests().back().body)["size_bytes"], 1'073'741'824u);
}

TEST_F(Uploads, FaultsOfTheTransfer) {
  auto clip = file("clip.mp4", 300'000, kMov);
  // A refused signed URL: a new receipt under a new id.
  fake.fail("PUT", "/storage/{}", 403, R"({"error":"signature_expired"})");
  auto restarted = signed_upload(clip, "delivery", "ws-1", std::nullopt, record_ids());
  ASSERT_TRUE(restarted) << restarted.error();
  auto receipts = fake.receipts();
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_NE(receipts[0].upload_id, receipts[1].upload_id);
  EXPECT_EQ(fake.count("PUT", "/storage/{}"), 2);
  EXPECT_EQ(told.size(), 3u);  // before each PUT and before the polling
  EXPECT_EQ(fake.media_count(), 1);
  for (const auto& put : fake.requests_to("PUT", "/storage/{}")) {
    EXPECT_FALSE(put.header("authorization"));
    EXPECT_FALSE(put.header("x-quarn-workspace"));
    EXPECT_EQ(put.header("content-length"), "300000");
    EXPECT_TRUE(put.header("x-fake-upload-token"));
  }

  fake.fail("PUT", "/storage/{}", 500, "{}");
  EXPECT_EQ(signed_upload(clip, "delivery", "ws-1", std::nullopt, {}).error(), "ksErr.server");
}

TEST_F(Uploads, FaultsWhileTheServiceStoresTheFile) {
  auto clip = file("clip.mp4", 10'000, kMov);
  fake.set_poll_script({"unknown", "unknown", "unknown"});
  auto three = signed_upload(clip, "source", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(three) << three.error();

  fake.set_poll_script({"unknown", "finalizing", "unknown", "unknown", "unknown"});
  auto four = signed_upload(clip, "source", std::nullopt, std::nullopt, {});
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error(), "upload_outcome_unknown");

  // Still finalizing after 900 s of polls on the test's clock (no real waiting).
  fake.set_poll_script(std::vector<std::string>(200, "finalizing"));
  auto before = test_clock->slept();
  fake.clear_requests();
  auto slow = signed_upload(clip, "source", std::nullopt, std::nullopt, {});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "upload_finalizing");
  auto slept = test_clock->slept() - before;
  EXPECT_GT(slept, std::chrono::seconds(900));
  EXPECT_LT(slept, std::chrono::seconds(916));
  // 2, 3, 4.5, 6.75, 10.125, then every 15 s.
  EXPECT_EQ(fake.count("GET", FakeKestro::api("/media/uploads/{}")), 64);
}

TEST_F(Uploads, ExpiringReceiptsRestartTwiceThenGiveUp) {
  auto clip = file("clip.mp4", 5000, kMov);
  fake.receipt_ttl = 59;
  auto r = signed_upload(clip, "source", std::nullopt, std::nullopt, record_ids());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "upload_failed");
  EXPECT_EQ(told, std::vector<std::string>{"none"});
  EXPECT_EQ(fake.receipts().size(), 3u);
  EXPECT_EQ(fake.count("PUT", "/storage/{}"), 0);

  fake.receipt_ttl = 61;
  told.clear();
  ASSERT_TRUE(signed_upload(clip, "source", std::nullopt, std::nullopt, record_ids()));
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(Uploads, AResumeIdIsTakenUpOnlyInOurOwnForm) {
  auto clip = file("clip.mp4", 5000, kMov);
  auto done = signed_upload(clip, "source", std::nullopt, std::nullopt, record_ids());
  ASSERT_TRUE(done);
  const std::string id = told.front();
  // A receipt that is complete answers its item without the bytes again.
  fake.clear_requests();
  auto again = signed_upload(clip, "source", std::nullopt, id, {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *done);
  EXPECT_EQ(fake.count("PUT", "/storage/{}"), 0);
  EXPECT_EQ(fake.media_count(), 1);

  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& tampered : {std::string("../../media/uploads/x"), upper, id + "/finalize"}) {
    fake.clear_requests();
    told.clear();
    ASSERT_TRUE(signed_upload(clip, "source", std::nullopt, tampered, record_ids()));
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told.front(), tampered);
    EXPECT_TRUE(is_upload_id(told.front()));
    for (const auto& r : fake.requests()) {
      EXPECT_EQ(r.target.find(tampered), std::string::npos) << r.target;
      EXPECT_EQ(r.body.find(tampered), std::string::npos) << r.body;
    }
  }
}

// The first process is cut off in the middle of its PUT; a new process
// takes the stored id up: one more PUT, one media item.
TEST_F(Uploads, APutCutMidwayIsResumedByANewProcess) {
  auto clip = file("reel.mp4", 4'000'000, kMov);
  auto id_file = env.root() / "upload-id";
  fake.cut_request("PUT", "/storage/{}", 2'000'000);
  {
    test::SyncRunner first({"upload", clip.string(), id_file.string()}, runner_env(), env.root() / "first.out");
    EXPECT_EQ(first.result(), (json{{"error", "ksErr.network"}}));
  }
  std::string id;
  std::ifstream(id_file) >> id;
  ASSERT_TRUE(is_upload_id(id));
  EXPECT_EQ(fake.count("PUT", "/storage/{}"), 1);

  test::SyncRunner second({"upload", clip.string(), id_file.string()}, runner_env(), env.root() / "second.out");
  auto result = second.result();
  ASSERT_TRUE(result.contains("ok")) << result.dump();
  EXPECT_EQ(fake.count("PUT", "/storage/{}"), 2);
  EXPECT_EQ(fake.receipts().size(), 1u);
  EXPECT_EQ(fake.receipts()[0].upload_id, id);
  EXPECT_EQ(fake.media_count(), 1);
  EXPECT_LE(fake.bytes_received("PUT", "/storage/{}"), 6'000'000u);
}

// Killed while the service stores the file: the next process only asks.
TEST_F(Uploads, AKillWhilePollingSendsNoBytesAgain) {
  auto clip = file("reel.mp4", 500'000, kMov);
  auto id_file = env.root() / "upload-id";
  fake.set_poll_script(std::vector<std::string>(500, "finalizing"));
  {
    test::SyncRunner first({"upload", clip.string(), id_file.string()}, runner_env(), env.root() / "first.out");
    ASSERT_TRUE(test::eventually([&] { return fake.count("GET", FakeKestro::api("/media/uploads/{}")) >= 1; }));
    first.kill();
  }
  EXPECT_EQ(fake.count("PUT", "/storage/{}"), 1);
  fake.set_poll_script({});
  test::SyncRunner second({"upload", clip.string(), id_file.string()}, runner_env(), env.root() / "second.out");
  auto result = second.result();
  ASSERT_TRUE(result.contains("ok")) << result.dump();
  EXPECT_EQ(fake.count("PUT", "/storage/{}"), 1);
  EXPECT_EQ(fake.media_count(), 1);
}

}  // namespace
