// Diagnostics reports: redaction, cuts, signatures, hour stamps and the record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "diagnostics/crash.hpp"
#include "diagnostics/report.hpp"
#include "harness.hpp"

namespace {

using namespace pixmora::diagnostics;

std::string h(std::string_view name) { return hex8(fnv1a(name)); }

std::string language_trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

Environment test_env(std::optional<std::string> home = std::nullopt) {
  return Environment{"1.1.0", "dmg", "linux", "12", "x86_64", std::move(home), {}, {}};
}

TEST(DiagnosticsReport, Fnv1aMatchesTheReferenceValues) {
  EXPECT_EQ(fnv1a(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a("foobar"), 0xbf9cf968u);
  EXPECT_EQ(hex8(0x00ab0001u), "00ab0001");
}

// One row per rule, in the order the redaction runs them, then the steps around them.
TEST(DiagnosticsReport, ScrubAppliesEveryRuleInOrder) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"nul", std::string("a\0b", 3), "ab"},
      {"1 url query", "GET https://kestro.quarn.se/api/x?token=abc#frag failed", "GET https://kestro.quarn.se/api/x failed"},
      {"1 url fragment", "at app://localhost/index.html#/editor", "at app://localhost/index.html"},
      {"1 asset url", "asset://localhost/a.png?v=2", "asset://localhost/a.png"},
      {"1 other scheme", "ftp://x/y?z", "ftp://x/y"},
      {"2 bearer", "sent bearer abc.DEF-123/x=", "sent Bearer <token>"},
      {"2 bearer any case", "BEARER   zz", "Bearer <token>"},
      {"3 key=value", "password=hunter2&user=x", "password=<token>&user=x"},
      {"3 quoted json", R"({"code": "4/0Ab-x"})", R"({"code": "<token>"})"},
      {"3 state", "state:xyz,next", "state:<token>,next"},
      {"3 not a key", "codec=h264", "codec=h264"},
      {"4 jwt", "id eyJhbGciOi.eyJzdWIiOi.c2lnbmF0", "id <token>"},
      {"5 kestro key", "key ks_live_abcdefgh1234 used", "key <token> used"},
      {"5 code host", "ghp_abcdefghijk", "<token>"},
      {"5 too short", "sk_test_short", "sk_test_short"},
      {"6 email", "mail anna.svensson@example.se now", "mail <email> now"},
      {"8 runtime folder", "/run/user/1000/pixmora/x.png", "<tmp>/pixmora/" + h("x.png") + ".png"},
      {"7 other home", "/home/anna/Bilder/semester.jpg", "~/Bilder/" + h("semester.jpg") + ".jpg"},
      {"7 home alone", "cd /home/anna", "cd ~"},
      {"9 tmp", "/tmp/kund/plan.pdf", "<tmp>/…/" + h("plan.pdf") + ".pdf"},
      {"9 var tmp", "open('/var/tmp/x')", "open('<tmp>/" + h("x") + "')"},
      {"9 file url", "file:///tmp/a.txt", "file://<tmp>/" + h("a.txt") + ".txt"},
      {"9 not a root", "/opt/app/tmp/x", "/opt/app/tmp/x"},
      {"10 library header", "/usr/include/nlohmann/json.hpp:12", "include:nlohmann/json.hpp:12"},
      {"11 standard library", "/usr/include/c++/12/bits/stl_vector.h:1123", "c++:bits/stl_vector.h:1123"},
      {"12 uuid", "project 123e4567-e89b-12d3-a456-426614174000 missing", "project <id> missing"},
      {"13 home path", "~/Documents/Kund/Maj/plan.pdf", "~/Documents/…/" + h("plan.pdf") + ".pdf"},
      {"13 bare home", "~/", "~/"},
      {"13 runs over spaces", "~/a/b.png failed", "~/…/" + h("b.png failed")},
      {"13 trailing slash", "~/.local/share/se.quarn.pixmora/", "~/.local/share/se.quarn.pixmora/"},
      {"13 long extension", "~/x.abcdefghijk", "~/" + h("x.abcdefghijk")},
      {"13 stops at a colon", "~/src/a.cpp:12", "~/…/" + h("a.cpp") + ".cpp:12"},
      {"14 long word", std::string(40, 'a'), "<token>"},
      {"14 just short", std::string(39, 'a'), std::string(39, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub(c.in, std::nullopt), c.out) << c.what;
}

// "{h:NAME}" in the shared table stands for the name's hash.
std::string with_hashes(std::string text) {
  for (auto at = text.find("{h:"); at != std::string::npos; at = text.find("{h:", at)) {
    auto end = text.find('}', at);
    std::string hash = h(text.substr(at + 3, end - at - 3));
    text.replace(at, end - at + 1, hash);
    at += hash.size();
  }
  return text;
}

// Regressions from texts an attacker and a new user tried, shared with the
// page's twin (tests/fixtures/redaction_hostile.json): paths of other
// places, disguised e-mails, user info and queries of every scheme, more
// credentials and key shapes, the MCP token in pieces and disguises.
TEST(DiagnosticsReport, HostileTextsLeaveNothingBehind) {
  const auto file = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "redaction_hostile.json";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  const auto table = nlohmann::json::parse(in);
  std::size_t rows = 0;
  for (const auto& c : table["both"]) {
    EXPECT_EQ(scrub(c["in"].get<std::string>(), std::nullopt), with_hashes(c["out"])) << c["what"];
    ++rows;
  }
  for (const auto& c : table["native"]) {
    ScrubContext context;
    if (c.contains("home")) context.home = c["home"].get<std::string>();
    if (c.contains("folders"))
      for (const auto& f : c["folders"]) context.folders.emplace_back(f[0], f[1]);
    if (c.contains("secrets")) context.secrets = c["secrets"].get<std::vector<std::string>>();
    EXPECT_EQ(scrub(c["in"].get<std::string>(), context), with_hashes(c["out"])) << c["what"];
    ++rows;
  }
  EXPECT_GT(rows, 0u);
}

// The folders come from the person's settings, and a token cut by the 300-character cut cannot show.
TEST(DiagnosticsReport, ReportsKnowThePersonsFoldersAndRedactBeforeTheyCut) {
  pixmora::test::EnvGuard env;
  ::setenv("XDG_DATA_HOME", "/data/anna/share", 1);
  Environment e = environment();
  EXPECT_NE(std::find(e.folders.begin(), e.folders.end(), std::pair<std::string, std::string>{"/data/anna/share",
                                                                                            "~/.local/share"}),
            e.folders.end());
  Report r = build_report(e, "error", "webview", std::nullopt, "at /data/anna/share/se.quarn.pixmora/x.pxm", "", 0);
  EXPECT_EQ(r.message, "at ~/.local/share/se.quarn.pixmora/" + h("x.pxm") + ".pxm");

  const std::string token = "Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm5hIn0.c2lnbmF0dXJl";
  Report cut_report = build_report(test_env(), "error", "webview", std::nullopt, std::string(280, 'x') + " " + token, "", 0);
  EXPECT_EQ(cut_report.message.find("eyJ"), std::string::npos) << cut_report.message;
}

TEST(DiagnosticsReport, TheHomeFolderBecomesATilde) {
  struct Case {
    std::optional<std::string> home;
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"/home/anna/", "/home/anna/Desktop/a b/c.txt", "~/Desktop/…/" + h("c.txt") + ".txt"},
      {"/srv/u/anna", "open /srv/u/anna/Pictures/x.png", "open ~/Pictures/" + h("x.png") + ".png"},
      {"/srv/u/anna", "at /srv/u/anna", "at ~"},
      // A longer name that begins with the home folder is someone else's folder.
      {"/home/ann", "/home/anna/x", "~/" + h("x")},
      {"/srv/u/ann", "/srv/u/anna/x", "/srv/u/anna/x"},
      {"/", "/home2/x", "/home2/x"},
      {"relative", "relative/x", "relative/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub(c.in, c.home), c.out) << c.in << " with HOME " << c.home.value_or("-");
}

TEST(DiagnosticsReport, AReportFromAMessageFullOfSecretsCarriesNoneOfThem) {
  const std::string message =
      "Upload of /home/anna/Kund AB/offert maj.pdf failed: POST "
      "https://api.example.com/v1/upload?access_token=s3cr3tValue&user=anna failed for anna.svensson@kund.se, "
      "Authorization: Bearer ks_live_9f8e7d6c5b4a, refresh_token=\"rt-0123456789\", "
      "token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm5hIn0.c2lnbmF0dXJl, temp /tmp/anna-work/draft.png, "
      "run /run/user/1000/pixmora/x, id 123e4567-e89b-12d3-a456-426614174000, "
      "mcp 2cXQ1r5Dk9w8PzA7mJ0vYbN3eLhT6sGfUoIiKaRxWq4";
  const std::string stack = "Error\n    at upload (app://localhost/assets/index.js?v=3:1:200)\n    at ~/Kund/x.js:3:4";
  Report r = build_report(test_env("/home/anna"), "error", "webview", std::nullopt, message, stack, 1700000000);
  const std::string text = report_text(r);
  for (const char* secret : {"anna", "Kund", "offert", "s3cr3tValue", "kund.se", "9f8e7d6c5b4a", "rt-0123456789",
                             "eyJhbGciOiJIUzI1NiJ9", "draft", "1000", "123e4567", "2cXQ1r5Dk9w8", "v=3", "/home/"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
}

TEST(DiagnosticsReport, AWordCutOffByTheReadLimitIsDropped) {
  std::string big(64 * 1024 - 4, ' ');
  big += "s3cr3tvalue and more";
  const std::string out = scrub(big, std::nullopt);
  EXPECT_EQ(out.find("s3cr"), std::string::npos);
  EXPECT_LE(out.size(), 64u * 1024);
}

TEST(DiagnosticsReport, CutCountsCharactersAndEndsInAnEllipsis) {
  EXPECT_EQ(cut(std::string(300, 'a'), 300), std::string(300, 'a'));
  EXPECT_EQ(cut(std::string(301, 'a'), 300), std::string(299, 'a') + "…");
  std::string swedish;
  for (int i = 0; i < 301; ++i) swedish += "å";
  std::string expected;
  for (int i = 0; i < 299; ++i) expected += "å";
  EXPECT_EQ(cut(swedish, 300), expected + "…");
  std::string exact;
  for (int i = 0; i < 300; ++i) exact += "å";
  EXPECT_EQ(cut(exact, 300), exact);
}

TEST(DiagnosticsReport, BuildNormalisesKindAreaAndCode) {
  const auto env = test_env();
  EXPECT_EQ(build_report(env, "Crash", "app", std::nullopt, "m", "", 0).kind, "error");
  EXPECT_EQ(build_report(env, "crash", "app", std::nullopt, "m", "", 0).kind, "crash");
  EXPECT_EQ(build_report(env, "error", "Export", std::nullopt, "m", "", 0).context.area, "app");
  EXPECT_EQ(build_report(env, "error", "webview", std::nullopt, "m", "", 0).context.area, "webview");

  struct CodeCase {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  const std::vector<CodeCase> codes = {
      {"  err.write ", "err.write"},
      {"reelErr.folder", "reelErr.folder"},
      {std::string(80, 'a'), std::string(80, 'a')},
      {std::string(81, 'a'), "unknown"},
      {"err write", "unknown"},
      {"", "unknown"},
      {"   ", "unknown"},
      {"a@b", "unknown"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : codes)
    EXPECT_EQ(build_report(env, "error", "app", c.in, "m", "", 0).context.code, c.out) << c.in.value_or("<none>");
}

TEST(DiagnosticsReport, AreasThatKeepOnlyTheirCodeDropTheFreeTexts) {
  const auto env = test_env();
  Report d = build_report(env, "error", "delivery", "ksErr.network", "/home/anna/x failed", "at y", 0);
  EXPECT_EQ(d.message, "ksErr.network");
  EXPECT_EQ(d.stack, "");
  Report r = build_report(env, "error", "render", std::nullopt, "anything", "at y", 0);
  EXPECT_EQ(r.message, "unknown");
  EXPECT_EQ(r.context.code, std::nullopt);
  Report e = build_report(env, "error", "export", "err.write", "", "", 0);
  EXPECT_EQ(e.message, "err.write");
  EXPECT_EQ(e.context.signature, h("error|export|err.write|err.write|"));

  // Other areas redact, trim and cut.
  std::string words;
  for (int i = 0; i < 175; ++i) words += "ab";
  for (auto& c : words) c = c == 'b' ? ' ' : c;
  Report w = build_report(env, "error", "webview", std::nullopt, "  " + words + " ", " s ", 0);
  EXPECT_EQ(w.message, cut(language_trimmed(words), 300));
  EXPECT_EQ(w.stack, "s");
}

TEST(DiagnosticsReport, SignatureIgnoresNumbersHexAndLaterLines) {
  EXPECT_EQ(normalise("Timeout after 1500 ms on 3fa2b1c9ee"), "Timeout after 0 ms on x");
  EXPECT_EQ(normalise("\n  \r\n  first 12ab34 line 12ab3  \r\nsecond"), "first x line 0ab0");
  EXPECT_EQ(normalise("deadbeef0 x1a2b3c4d"), "x x0a0b0c0d");
  EXPECT_EQ(normalise(" \n\t"), "");
  const auto a = signature("error", "webview", std::nullopt, "Timeout after 1500 ms\nline two", "at a:1:2");
  const auto b = signature("error", "webview", std::nullopt, "Timeout after 20 ms\nother", "at a:7:9\nmore");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, h("error|webview||Timeout after 0 ms|at a:0:0"));
  EXPECT_NE(a, signature("crash", "webview", std::nullopt, "Timeout after 1500 ms", "at a:1:2"));
}

TEST(DiagnosticsReport, HourStampKeepsTheUtcHourOnly) {
  struct Case {
    std::int64_t time;
    const char* stamp;
  };
  for (const Case& c : std::vector<Case>{{0, "1970-01-01T00:00Z"},
                                         {1700000000, "2023-11-14T22:00Z"},
                                         {951782400 + 13 * 3600 + 59 * 60, "2000-02-29T13:00Z"},
                                         {4102444799, "2099-12-31T23:00Z"},
                                         {4102444800, "2100-01-01T00:00Z"}})
    EXPECT_EQ(hour_stamp(c.time), c.stamp) << c.time;
}

TEST(DiagnosticsReport, RecordKeepsItsKeyOrderAndReadsBack) {
  Report r = build_report(test_env(), "error", "export", "err.write", "", "", 0);
  const std::string text = report_text(r);
  EXPECT_EQ(text,
            "{\n  \"app\": \"pixmora\",\n  \"version\": \"1.1.0\",\n  \"build\": \"dmg\",\n  \"platform\": \"linux\",\n"
            "  \"kind\": \"error\",\n  \"message\": \"err.write\",\n  \"stack\": \"\",\n  \"context\": {\n"
            "    \"area\": \"export\",\n    \"code\": \"err.write\",\n    \"os\": \"12\",\n    \"arch\": \"x86_64\",\n"
            "    \"signature\": \"" + r.context.signature + "\",\n    \"at\": \"1970-01-01T00:00Z\"\n  }\n}");
  EXPECT_EQ(parse_report(text), r);

  auto j = to_json(r);
  j["extra"] = 1;
  j["context"].erase("code");
  auto read = parse_report(j.dump());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->context.code, std::nullopt);

  struct Broken {
    const char* what;
    std::function<void(nlohmann::ordered_json&)> change;
  };
  const std::vector<Broken> broken = {
      {"no stack", [](auto& x) { x.erase("stack"); }},
      {"numeric code", [](auto& x) { x["context"]["code"] = 5; }},
      {"context a list", [](auto& x) { x["context"] = nlohmann::ordered_json::array(); }},
      {"no signature", [](auto& x) { x["context"].erase("signature"); }},
      {"kind not text", [](auto& x) { x["kind"] = true; }},
  };
  for (const auto& b : broken) {
    auto x = to_json(r);
    b.change(x);
    EXPECT_FALSE(parse_report(x.dump())) << b.what;
  }
  EXPECT_FALSE(parse_report("{\"app\":"));
  EXPECT_FALSE(parse_report("[]"));
}

TEST(DiagnosticsReport, SystemVersionComesFromOsRelease) {
  struct Case {
    const char* text;
    const char* version;
  };
  for (const Case& c : std::vector<Case>{{"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12"},
                                         {"VERSION_ID=22.04", "22.04"},
                                         {"VERSION_ID=' 12 '", "12"},
                                         {"NAME=Debian\n", "unknown"},
                                         {"VERSION_ID=\"\"", "unknown"},
                                         {"VERSION_ID=123456789012345678901", "unknown"},
                                         {"VERSION_ID=12345678901234567890", "12345678901234567890"}})
    EXPECT_EQ(os_version_from(c.text), c.version) << c.text;
  EXPECT_EQ(environment().platform, "linux");
  EXPECT_EQ(environment().arch, "x86_64");
}

std::string long_words(std::size_t chars) {
  std::string s = "x";
  while (s.size() < chars) s += " y";
  return s;
}

std::string long_frames(int frames) {
  std::string s = "at lib.so+0x1 (thread main)";
  for (int i = 0; i < frames; ++i) s += "\n#" + std::to_string(i) + " lib.so+0x1";
  return s;
}

// The fatal-signal hook cannot use the report builder; its own writer must agree with it.
TEST(DiagnosticsReport, SignalSafeRecordMatchesTheBuilder) {
  struct Case {
    std::string message, stack;
  };
  const std::vector<Case> cases = {
      {"fatal signal SIGSEGV", "at pixmora+0x1a2b3c (thread main)\n#0 pixmora+0x1a2b3c\n#1 libc.so.6+0x271ca"},
      {"fatal signal SIGABRT", "at ? (thread unnamed)"},
      {"fatal signal SIGBUS", ""},
      {long_words(350), long_frames(400)},
  };
  for (const auto& c : cases) {
    char buf[kCrashRecordBuffer];
    std::size_t n = format_crash_record(buf, c.message, c.stack, 1700000000, "1.1.0", "12");
    Report expected = build_report(test_env(), "crash", "panic", std::nullopt, c.message, c.stack, 1700000000);
    EXPECT_EQ(std::string(buf, n), report_text(expected)) << c.message;
  }
  for (std::string_view s : {"Timeout after 1500 ms on 3fa2b1c9ee", "  \n at x+0x12ab (thread main)\n#0 y",
                             "abcdef 0abcde_1 ABCDEF123456 cafe12", ""}) {
    char out[256];
    EXPECT_EQ(std::string(out, normalise_ascii(s, out, sizeof out)), normalise(s)) << s;
  }
}

}  // namespace
