// The diagnostics folder, the report queue and its upload.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "diagnostics/diagnostics.hpp"
#include "diagnostics_endpoint.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora::diagnostics;
using pixmora::test::DiagnosticsEndpoint;
using Script = std::vector<DiagnosticsEndpoint::Answer>;
using pixmora::test::EnvGuard;
using pixmora::test::write_file;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNoon = 19700 * kDay + 12 * 3600;

Report report_with(std::string message) {
  return build_report(environment(), "error", "webview", std::nullopt, message, "", kNoon);
}

std::string read(const fs::path& p) { return read_small_file(p).value_or("<unreadable>"); }

std::vector<std::string> names(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.filename().string());
  return out;
}

struct Folder {
  EnvGuard env;
  fs::path dir = env.root() / "diagnostics";
  void consent(bool enabled) { ASSERT_FALSE(write_settings(dir, Settings{enabled, true})); }
  // A queued report under a name of the given time.
  fs::path queued(std::int64_t time, const std::string& message = "queued") {
    fs::path p = dir / "queue" / unique_name(time);
    EXPECT_FALSE(write_json(p, to_json(report_with(message))));
    return p;
  }
};

TEST(DiagnosticsFiles, WriteJsonGoesThroughATemporarySiblingAndARename) {
  Folder f;
  const fs::path target = f.dir / "nested" / "last.json";
  nlohmann::ordered_json rec;
  rec["b"] = 1;
  rec["a"] = "x";
  ASSERT_FALSE(write_json(target, rec));
  EXPECT_EQ(read(target), "{\n  \"b\": 1,\n  \"a\": \"x\"\n}");
  EXPECT_FALSE(fs::exists(f.dir / "nested" / "last.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted at the temporary name is not written through, and the old file stays.
  const fs::path elsewhere = f.env.root() / "elsewhere.txt";
  write_file(elsewhere, "keep");
  fs::create_symlink(elsewhere, f.dir / "nested" / "last.tmp");
  rec["b"] = 2;
  EXPECT_TRUE(write_json(target, rec));
  EXPECT_EQ(read(elsewhere), "keep");
  EXPECT_EQ(read(target), "{\n  \"b\": 1,\n  \"a\": \"x\"\n}");
}

TEST(DiagnosticsFiles, JsonFilesListsOnlyJsonOldestFirst) {
  Folder f;
  for (const char* n : {"000000000003-aa.json", "000000000001-ff.json", "000000000002-00.tmp", "x.JSON", "notes.txt",
                        "000000000002-bb.json"})
    write_file(f.dir / "q" / n, "{}");
  EXPECT_EQ(names(json_files(f.dir / "q")),
            (std::vector<std::string>{"000000000001-ff.json", "000000000002-bb.json", "000000000003-aa.json"}));
  EXPECT_TRUE(json_files(f.dir / "missing").empty());
}

TEST(DiagnosticsFiles, UniqueNamesSortByTimeAndCarryTheirTime) {
  const std::regex form(R"(\d{12}-[0-9a-f]{8}\.json)");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) seen.insert(unique_name(1700000000));
  EXPECT_GT(seen.size(), 1u);
  for (const auto& n : seen) EXPECT_TRUE(std::regex_match(n, form)) << n;
  EXPECT_EQ(unique_name(5).substr(0, 13), "000000000005-");
  EXPECT_LT(unique_name(999), unique_name(1000));

  struct Case {
    const char* name;
    std::optional<std::int64_t> time;
  };
  for (const Case& c : std::vector<Case>{{"000000000001-00000000.json", 1},
                                         {"1700000000-abcd.json", 1700000000},
                                         {"+42.json", 42},
                                         {"x.json", std::nullopt},
                                         {"-5-aa.json", std::nullopt},
                                         {"12a-b.json", std::nullopt},
                                         {"99999999999999999999-a.json", std::nullopt}})
    EXPECT_EQ(name_time(c.name), c.time) << c.name;
}

TEST(DiagnosticsFiles, SettingsAndDayStateFallBackWhenInvalid) {
  Folder f;
  for (const char* text : {"", "{", "[]", R"({"enabled": true})", R"({"enabled": 1, "asked": true})"}) {
    write_file(f.dir / "settings.json", text);
    Settings s = settings(f.dir);
    EXPECT_FALSE(s.enabled) << text;
    EXPECT_FALSE(s.asked) << text;
  }
  write_file(f.dir / "settings.json", R"({"asked": true, "enabled": true, "other": 3})");
  EXPECT_TRUE(settings(f.dir).enabled);
  for (const char* text : {R"({"day": 3, "count": 1})", R"({"day": 3, "count": -1, "signatures": []})",
                           R"({"day": 3, "count": 1, "signatures": [1]})", "nonsense"}) {
    write_file(f.dir / "day.json", text);
    DayState d = read_day(f.dir);
    EXPECT_EQ(d.day, 0) << text;
    EXPECT_EQ(d.count, 0u) << text;
  }
}

TEST(DiagnosticsQueue, AcceptsTwentyDistinctReportsADayAndStartsOverAtMidnight) {
  Folder f;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(accept(f.dir, report_with("error " + std::string(1, 'a' + i)), kNoon)) << i;
  EXPECT_FALSE(accept(f.dir, report_with("the twenty-first"), kNoon + 60));
  DayState day = read_day(f.dir);
  EXPECT_EQ(day.day, kNoon / kDay);
  EXPECT_EQ(day.count, 20u);
  EXPECT_EQ(day.signatures.size(), 20u);
  EXPECT_EQ(json_files(f.dir / "queue").size(), 20u);

  const std::int64_t midnight = (kNoon / kDay + 1) * kDay;
  EXPECT_TRUE(accept(f.dir, report_with("the twenty-first"), midnight));
  day = read_day(f.dir);
  EXPECT_EQ(day.count, 1u);
  EXPECT_EQ(day.signatures, std::vector<std::string>{report_with("the twenty-first").context.signature});
  EXPECT_EQ(read(f.dir / "last.json"), report_text(report_with("the twenty-first")));
}

TEST(DiagnosticsQueue, ASignatureIsAcceptedOnceADayEvenAfterItWasSent) {
  Folder f;
  EXPECT_TRUE(accept(f.dir, report_with("Timeout after 1500 ms"), kNoon));
  for (const auto& q : json_files(f.dir / "queue")) fs::remove(q);  // sent meanwhile
  EXPECT_FALSE(accept(f.dir, report_with("Timeout after 20 ms"), kNoon + 3600));
  EXPECT_TRUE(json_files(f.dir / "queue").empty());
  EXPECT_TRUE(accept(f.dir, report_with("Timeout after 1500 ms"), kNoon + kDay));
}

TEST(DiagnosticsQueue, KeepsAtMostThirtyDroppingTheOldest) {
  Folder f;
  for (int i = 0; i < 29; ++i) f.queued(1000 + i);
  EXPECT_TRUE(accept(f.dir, report_with("thirtieth"), kNoon));
  auto files = json_files(f.dir / "queue");
  ASSERT_EQ(files.size(), 30u);
  EXPECT_EQ(name_time(files.front()), 1000);

  EXPECT_TRUE(accept(f.dir, report_with("thirty-first"), kNoon));
  files = json_files(f.dir / "queue");
  ASSERT_EQ(files.size(), 30u);
  EXPECT_EQ(name_time(files.front()), 1001);
}

TEST(DiagnosticsQueue, AReportThatCannotBeStoredIsRefused) {
  Folder f;
  write_file(f.dir / "queue", "a file where the folder should be");
  EXPECT_FALSE(accept(f.dir, report_with("x"), kNoon));
  EXPECT_EQ(read_day(f.dir).count, 1u);  // its place in the day is used all the same
}

// --- upload -------------------------------------------------------------------------

UploadOptions to(const DiagnosticsEndpoint& endpoint, int total_seconds = 20) {
  return UploadOptions{endpoint.origin(), std::chrono::seconds(10), std::chrono::seconds(total_seconds)};
}

TEST(DiagnosticsUpload, PostsTheQueuedBytesExactlyAndNothingThatIdentifiesTheUser) {
  Folder f;
  f.consent(true);
  const fs::path file = f.queued(now_seconds() - 10, "first");
  const std::string bytes = read(file);
  DiagnosticsEndpoint endpoint(Script{{201}});
  flush_in(f.dir, to(endpoint));
  auto reqs = endpoint.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/integrations/apps/v1/diagnostics");
  EXPECT_EQ(reqs[0].body, bytes);
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
  EXPECT_EQ(reqs[0].headers["user-agent"], "Pixmora/1.1.0");
  for (const char* h : {"authorization", "cookie", "x-quarn-workspace", "accept-language"})
    EXPECT_EQ(reqs[0].headers.count(h), 0u) << h;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(FLUSHING.load());
}

TEST(DiagnosticsUpload, FinalAnswersDeleteAndGoOnOthersStopAndKeep) {
  struct Case {
    DiagnosticsEndpoint::Answer answer;
    bool final;
  };
  const std::vector<Case> cases = {
      {{200}, true},  {{201}, true},  {{299}, true},  {{400}, true},  {{403}, true},
      {{404}, false}, {{408}, false}, {{429}, false}, {{500}, false}, {{503}, false},
      {{302, "Location: /elsewhere\r\n"}, false},
      {{307, "Location: http://127.0.0.1:9/api/integrations/apps/v1/diagnostics\r\n"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.status);
    Folder f;
    f.consent(true);
    const std::int64_t now = now_seconds();
    fs::path first = f.queued(now - 20, "one");
    fs::path second = f.queued(now - 10, "two");
    DiagnosticsEndpoint endpoint({c.answer});
    flush_in(f.dir, to(endpoint));
    auto reqs = endpoint.requests();
    // A redirect is an answer like any other: never followed.
    for (const auto& r : reqs) EXPECT_EQ(r.path, "/api/integrations/apps/v1/diagnostics");
    EXPECT_EQ(reqs.size(), c.final ? 2u : 1u);
    EXPECT_EQ(fs::exists(first), !c.final);
    EXPECT_EQ(fs::exists(second), !c.final);
  }
}

TEST(DiagnosticsUpload, NoAnswerStopsWithTheFileKept) {
  Folder f;
  f.consent(true);
  fs::path file = f.queued(now_seconds(), "kept");
  {
    pixmora::test::RefusingPort refusing;  // the connection is refused
    flush_in(f.dir, UploadOptions{refusing.origin()});
    EXPECT_TRUE(fs::exists(file));
  }
  // An endpoint that never answers: the total time-out ends the request.
  f.queued(now_seconds(), "second");
  DiagnosticsEndpoint silent(Script{{200, "", true}});
  flush_in(f.dir, to(silent, 1));
  EXPECT_EQ(silent.requests().size(), 1u);
  EXPECT_EQ(json_files(f.dir / "queue").size(), 2u);
  EXPECT_FALSE(FLUSHING.load());
}

TEST(DiagnosticsUpload, DropsExpiredAndBrokenFilesUnsent) {
  Folder f;
  f.consent(true);
  fs::path expired = f.dir / "queue" / "000000000001-00000000.json";
  ASSERT_FALSE(write_json(expired, to_json(report_with("old"))));
  write_file(f.dir / "queue" / "5000000000-broken.json", "");
  write_file(f.dir / "queue" / "5000000001-notareport.json", R"({"app": "pixmora"})");
  fs::path unnamed = f.dir / "queue" / "x.json";
  ASSERT_FALSE(write_json(unnamed, to_json(report_with("counts as new"))));
  DiagnosticsEndpoint endpoint(Script{{200}});
  flush_in(f.dir, to(endpoint));
  auto reqs = endpoint.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(parse_report(reqs[0].body)->message, "counts as new");
  EXPECT_TRUE(json_files(f.dir / "queue").empty());
}

TEST(DiagnosticsUpload, SendsNothingWithoutConsentAndStopsWhenItIsWithdrawn) {
  Folder f;
  f.queued(now_seconds() - 2, "a");
  f.queued(now_seconds() - 1, "b");
  DiagnosticsEndpoint endpoint(Script{{200}});
  flush_in(f.dir, to(endpoint));  // never asked
  EXPECT_TRUE(endpoint.requests().empty());

  f.consent(true);
  endpoint.on_request([&](const auto&) { f.consent(false); });  // switched off during the first upload
  flush_in(f.dir, to(endpoint));
  EXPECT_EQ(endpoint.requests().size(), 1u);
  EXPECT_EQ(json_files(f.dir / "queue").size(), 1u);
}

TEST(DiagnosticsUpload, ASecondTaskWhileOneRunsDoesNothing) {
  Folder f;
  f.consent(true);
  f.queued(now_seconds());
  DiagnosticsEndpoint endpoint(Script{{200}});
  FLUSHING.store(true);
  flush_in(f.dir, to(endpoint));
  EXPECT_TRUE(endpoint.requests().empty());
  EXPECT_TRUE(FLUSHING.load());  // the running task's flag is left alone
  FLUSHING.store(false);
  flush_in(f.dir, to(endpoint));
  EXPECT_EQ(endpoint.requests().size(), 1u);
}

}  // namespace
