// The agent bridge folder: publishing the state and preview, claiming request
// files, answering them, clearing per session, file modes and the place rule
// for files an agent names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "agent_bridge/agent_bridge.hpp"
#include "harness.hpp"
#include "project/codec.hpp"

namespace pixmora::test {
namespace {

using namespace agent_bridge;

// A file that cannot be opened reads as an empty string, so a check on the text alone does not
// tell a missing file from an empty one.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Uses lstat so that a link is judged itself and not its target. The mask drops the file type and
// keeps the permission bits. If the call fails, the zeroed struct makes the answer 0, which
// matches no expected mode.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A 1×1 PNG, standard base64.
const std::string kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// The session is pasted in without escaping, so pass only names that need none in JSON. The text
// holds no spaces of its own and a fixed updatedAt; later checks for compact output and for
// identical state files rest on that.
std::string state_for(const std::string& session) {
  return R"({"v":1,"sessionId":")" + session + R"(","updatedAt":5,"app":"Pixmora","objects":[]})";
}

// The guard is not read; asking for it makes the caller hold an EnvGuard before the root is looked
// up. std::get throws if bridge_root answers with its other alternative, which fails the test at
// once.
fs::path root_of(const EnvGuard&) { return std::get<fs::path>(bridge_root()); }

TEST(AgentBridge, StateIsCheckedBeforeAnythingIsWritten) {
  EnvGuard env;
  fs::path root = root_of(env);
  struct Case {
    std::string state;
    std::optional<std::string> preview;
  };
  // The first nine cases break the state and send no preview; the last four pair a good state with
  // a bad preview, so only the preview can cause the refusal. The nested brackets are well-formed
  // JSON but, like [1], not an object. The long string alone fills kMaxStateBytes, so the JSON
  // around it takes the text past that size.
  const std::vector<Case> refused = {
      {R"({"v":"1","sessionId":"s"})", std::nullopt},  // v as text
      {R"({"v":1.0,"sessionId":"s"})", std::nullopt},  // not the integer 1
      {R"({"v":2,"sessionId":"s"})", std::nullopt},
      {R"({"v":1})", std::nullopt},
      {R"({"v":1,"sessionId":7})", std::nullopt},
      {R"([1])", std::nullopt},
      {"not json", std::nullopt},
      {std::string(600, '[') + std::string(600, ']'), std::nullopt},
      {"{\"v\":1,\"sessionId\":\"s\",\"x\":\"" + std::string(kMaxStateBytes, 'a') + "\"}", std::nullopt},
      {state_for("s"), "bm90IGEgcG5nIGF0IGFsbA=="},               // decodes, but no PNG signature
      {state_for("s"), "data:image/png;base64,@@@@"},             // not base64
      {state_for("s"), "data:image/png;base64,"},                 // nothing after the prefix
      {state_for("s"), "iVBORw0KGg=="},                           // seven bytes of the signature
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto& c = refused[i];
    auto r = publish_state(root, c.state, c.preview);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << i;
    EXPECT_EQ(std::get<std::string>(r), kInvalid) << i;
    // The cases share one root, so a file written by any refused state would still be there and
    // fail this check for the cases after it too.
    EXPECT_FALSE(fs::exists(root / "state.json")) << i;
    EXPECT_FALSE(fs::exists(root / "active-preview.png")) << i;
  }
}

TEST(AgentBridge, PublishWritesPrivateFilesAndNamesThePreview) {
  EnvGuard env;
  fs::path root = root_of(env);
  // Without a preview and none on disk: no previewPath.
  auto first = publish_state(root, state_for("a"), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<fs::path>(first));
  EXPECT_EQ(std::get<fs::path>(first), root / "state.json");
  auto state = json::parse(read_all(root / "state.json"));
  EXPECT_FALSE(state.contains("previewPath"));
  // Searching for a space is enough here because neither the session nor any other value in this
  // state contains one.
  EXPECT_EQ(read_all(root / "state.json").find(' '), std::string::npos) << "compact JSON";

  // A bare base64 preview (no data-URL prefix) is accepted.
  ASSERT_TRUE(std::holds_alternative<fs::path>(publish_state(root, state_for("a"), kPng)));
  EXPECT_EQ(json::parse(read_all(root / "state.json"))["previewPath"], (root / "active-preview.png").string());
  std::string png = read_all(root / "active-preview.png");
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // A later publish without a preview keeps naming the earlier one.
  ASSERT_TRUE(std::holds_alternative<fs::path>(publish_state(root, state_for("a"), std::nullopt)));
  EXPECT_TRUE(json::parse(read_all(root / "state.json")).contains("previewPath"));
  ASSERT_TRUE(std::holds_alternative<fs::path>(publish_state(root, state_for("a"), "data:image/png;base64," + kPng)));
  // The signature alone is the smallest preview taken.
  ASSERT_TRUE(std::holds_alternative<fs::path>(publish_state(root, state_for("a"), "iVBORw0KGgo=")));
  // Twelve base64 characters with one pad decode to 9 - 1 = 8 bytes. The exact size also shows
  // that the longer preview before it was replaced and not partly overwritten.
  EXPECT_EQ(read_all(root / "active-preview.png").size(), 8u);

  // The editor's key order is kept.
  EXPECT_LT(read_all(root / "state.json").find("\"v\""), read_all(root / "state.json").find("\"sessionId\""));

  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "state.json"), 0600u);
  EXPECT_EQ(mode_of(root / "active-preview.png"), 0600u);
  // Five publishes have run by now, and none may leave an entry with this prefix in the folder.
  for (const auto& e : fs::directory_iterator(root)) EXPECT_FALSE(e.path().filename().string().starts_with(".bridge-"));
}

// Both folders are opened to 0777 by an explicit chmod, which the umask does not soften. A single
// take_requests must close them again and also create the processing folder with the private mode.
TEST(AgentBridge, AnOpenBridgeFolderIsMadePrivateAgain) {
  EnvGuard env;
  fs::path root = root_of(env);
  fs::create_directories(root / "requests");
  fs::permissions(root, fs::perms::all);
  fs::permissions(root / "requests", fs::perms::all);
  ASSERT_TRUE(std::holds_alternative<std::vector<ClaimedRequest>>(take_requests(root)));
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "requests"), 0700u);
  EXPECT_EQ(mode_of(root / "processing"), 0700u);
}

TEST(AgentBridge, RequestsAreClaimedTwelveAtATimeInNameOrder) {
  EnvGuard env;
  fs::path root = root_of(env);
  std::vector<std::string> ids;
  // Files are created from 15 down to 1, so creation order is the reverse of name order and cannot
  // pass for it. Inserting at the front leaves ids ascending. The two-digit padding makes name
  // order equal number order: req-02 sorts before req-10.
  for (int i = 15; i >= 1; --i) {
    char id[16];
    std::snprintf(id, sizeof id, "req-%02d", i);
    ids.insert(ids.begin(), id);
    write_file(root / "requests" / (std::string(id) + ".json"), std::string("{\"id\":\"") + id + "\"}");
  }
  write_file(root / "requests" / "draft.json.tmp", "{}");  // still being written by the agent
  auto first = std::get<std::vector<ClaimedRequest>>(take_requests(root));
  ASSERT_EQ(first.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(first[i].id, ids[i]);
    EXPECT_EQ(first[i].json, "{\"id\":\"" + ids[i] + "\"}");
    // A claim moves the request to the processing folder, where it stays until it is answered.
    EXPECT_TRUE(fs::exists(root / "processing" / (ids[i] + ".json")));
  }
  // Fifteen requests less the first twelve leave three, so this batch runs from req-13 to req-15.
  auto second = std::get<std::vector<ClaimedRequest>>(take_requests(root));
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].id, "req-13");
  EXPECT_EQ(second[2].id, "req-15");
  // A third call finds nothing: claimed requests are not handed out twice, and the .tmp file does
  // not count as a request.
  EXPECT_TRUE(std::get<std::vector<ClaimedRequest>>(take_requests(root)).empty());
  EXPECT_TRUE(fs::exists(root / "requests" / "draft.json.tmp"));
}

TEST(AgentBridge, UnusableRequestFilesGoWithoutAnswerAndBlockNothing) {
  EnvGuard env;
  fs::path root = root_of(env);
  fs::path requests = root / "requests";
  // Twelve bad names sort before the good one: they must not hold the batch.
  for (int i = 0; i < 12; ++i) write_file(requests / ("a bad name " + std::to_string(i) + ".json"), "{}");
  write_file(requests / (std::string(97, 'b') + ".json"), "{}");
  // The byte 0xFF never occurs in valid UTF-8, so this name cannot be turned into text for an id.
  write_file(requests / "b\xff.json", "{}");
  write_file(requests / "big.json", std::string(3 * 1024 * 1024, ' '));
  write_file(root / "secret.txt", "private");
  fs::create_symlink(root / "secret.txt", requests / "link.json");
  write_file(requests / "ok.json", "{}");

  auto first = std::get<std::vector<ClaimedRequest>>(take_requests(root));
  EXPECT_TRUE(first.empty()) << "the batch of twelve is spent on the bad names";
  std::vector<ClaimedRequest> claimed;
  // Of the seventeen files the first call used up twelve, which leaves five, fewer than one batch.
  // The loop allows four calls so that the test does not depend on how those five are spread, and
  // it stops at the first call that claims something.
  for (int poll = 0; poll < 4 && claimed.empty(); ++poll) claimed = std::get<std::vector<ClaimedRequest>>(take_requests(root));
  ASSERT_EQ(claimed.size(), 1u);
  EXPECT_EQ(claimed[0].id, "ok");
  EXPECT_FALSE(fs::exists(requests / "big.json")) << "a 3 MiB request is removed";
  EXPECT_FALSE(fs::exists(root / "processing" / "big.json"));
  EXPECT_FALSE(fs::exists(root / "responses" / "big.json")) << "and gets no answer";
  // symlink_status looks at the link itself. A plain exists on the path would follow the link to
  // secret.txt, which must still be there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(requests / "link.json"))) << "a link is never followed";
  EXPECT_EQ(read_all(root / "secret.txt"), "private");
  // An empty folder proves that the badly named files were removed as well and not merely passed
  // over; otherwise they would use up the batch again on each call.
  EXPECT_TRUE(fs::is_empty(requests));
}

TEST(AgentBridge, AnswersAreWrittenAndTheClaimReleased) {
  EnvGuard env;
  fs::path root = root_of(env);
  write_file(root / "requests" / "r1.json", "{}");
  ASSERT_EQ(std::get<std::vector<ClaimedRequest>>(take_requests(root)).size(), 1u);

  // An error comes back as text and success as an empty optional, so the refusals compare with
  // kInvalid and the accepted answers with nullopt.
  EXPECT_EQ(complete_request(root, "bad id", "{}"), std::string(kInvalid));
  EXPECT_EQ(complete_request(root, "r1", "{not json"), std::string(kInvalid));
  // The quotes make this valid JSON that is two bytes longer than kMaxResponseBytes, so size is
  // the only ground for refusing it.
  EXPECT_EQ(complete_request(root, "r1", "\"" + std::string(kMaxResponseBytes, 'x') + "\""), std::string(kInvalid));
  EXPECT_TRUE(fs::exists(root / "processing" / "r1.json")) << "a refused answer keeps the claim";

  EXPECT_EQ(complete_request(root, "r1", R"({"v":1,"id":"r1","ok":true})"), std::nullopt);
  EXPECT_EQ(json::parse(read_all(root / "responses" / "r1.json"))["id"], "r1");
  EXPECT_EQ(mode_of(root / "responses" / "r1.json"), 0600u);
  EXPECT_EQ(mode_of(root / "responses"), 0700u);
  EXPECT_FALSE(fs::exists(root / "processing" / "r1.json"));
  // Answering an id that was never claimed still writes the answer.
  EXPECT_EQ(complete_request(root, "r2", "{}"), std::nullopt);
}

// Counts what the watch tells, for a test to wait on.
struct Arrivals {
  // Guards seen, which the watch's thread raises while the test's thread reads it.
  std::mutex mutex;
  std::condition_variable cv;
  int seen = 0;
  void tell() {
    std::lock_guard lock(mutex);
    ++seen;
    cv.notify_all();
  }
  // Waits until the count exceeds a value the caller read earlier. The condition is tested before
  // sleeping, so an arrival between that reading and this call is not lost. Answers false when the
  // limit runs out.
  bool wait_past(int before, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return seen > before; });
  }
  int now() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

TEST(AgentBridge, ARequestRenamedIntoTheWatchedFolderIsToldAlsoAfterTheFolderIsMadeAgain) {
  EnvGuard env;
  fs::path folder = env.root() / "requests";
  fs::create_directories(folder);
  Arrivals arrivals;
  // Declared after arrivals and therefore destroyed before it, since the callback holds a
  // reference to the counter.
  RequestWatch watch([&] { arrivals.tell(); });
  ASSERT_TRUE(watch.watch(folder));

  // The file is written under another ending and then renamed, so the finished request appears in
  // the folder in one step, and that step is what the watch has to tell.
  write_file(folder / "a.part", "{}");
  fs::rename(folder / "a.part", folder / "a.json");
  EXPECT_TRUE(arrivals.wait_past(0)) << "a renamed request";

  // The folder removed and made again (an agent cleaning up): the next claim arms the watch on it.
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The old folder's end is told on the watch's thread; each claim arms the watch again until it has been.
  int before = arrivals.now();
  // Fifty rounds of 100 ms give the watch about five seconds in all. Each round renames a fresh
  // b.part over b.json, so a round that came too early is followed by another arrival.
  for (int i = 0; i < 50; ++i) {
    watch.watch(folder);
    write_file(folder / "b.part", "{}");
    fs::rename(folder / "b.part", folder / "b.json");
    if (arrivals.wait_past(before, std::chrono::milliseconds(100))) break;
  }
  EXPECT_GT(arrivals.now(), before) << "a request in the folder made again";

  auto start = std::chrono::steady_clock::now();
  watch.stop();
  // Stopping has to end the watch's wait promptly rather than sit until some later event.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(watch.watch(folder)) << "a stopped watch stays stopped";
}

TEST(AgentBridge, ClearStateRemovesOnlyTheSameSessionsState) {
  EnvGuard env;
  fs::path root = root_of(env);
  ASSERT_TRUE(std::holds_alternative<fs::path>(publish_state(root, state_for("newer"), kPng)));
  // The state on disk belongs to the session "newer", so a clear in another name must leave both
  // the state and its preview.
  clear_state(root, "older");
  EXPECT_TRUE(fs::exists(root / "state.json")) << "an older editor's clear keeps the newer state";
  EXPECT_TRUE(fs::exists(root / "active-preview.png"));
  clear_state(root, "newer");
  EXPECT_FALSE(fs::exists(root / "state.json"));
  EXPECT_FALSE(fs::exists(root / "active-preview.png"));
  clear_state(root, "newer");  // nothing there: no error

  write_file(root / "state.json", "garbage");
  // Text that does not parse names no session, so it cannot be matched to the caller and the file
  // stays.
  clear_state(root, "newer");
  EXPECT_TRUE(fs::exists(root / "state.json"));
}

TEST(AgentBridge, CommandsGoThroughTheDispatcher) {
  EnvGuard env;
  TestApp t;
  auto published = t.invoke("agent_bridge_publish_state", json{{"stateJson", state_for("cmd")}, {"previewBase64", nullptr}});
  ASSERT_TRUE(published.is_ok()) << published.error();
  // The folder is spelled out here instead of being taken from bridge_root, so a change of the
  // place on disk fails this test.
  fs::path root = env.data() / "se.quarn.pixmora" / "agent-bridge";
  EXPECT_EQ(published.value(), (root / "state.json").string());
  EXPECT_EQ(t.invoke("agent_bridge_publish_state", json{{"stateJson", "{}"}}).error(), kInvalid);

  write_file(root / "requests" / "one.json", R"({"v":1})");
  auto taken = t.invoke("agent_bridge_take_requests");
  ASSERT_TRUE(taken.is_ok());
  // The request travels as the text of the file inside a string, not as a nested object, which is
  // why its quotes are escaped.
  EXPECT_EQ(taken.value(), json::parse(R"([{"id":"one","json":"{\"v\":1}"}])"));
  EXPECT_TRUE(t.invoke("agent_bridge_complete_request", json{{"id", "one"}, {"responseJson", "{}"}}).is_ok());
  EXPECT_TRUE(fs::exists(root / "responses" / "one.json"));
  EXPECT_TRUE(t.invoke("agent_bridge_clear_state", json{{"sessionId", "cmd"}}).is_ok());
  EXPECT_FALSE(fs::exists(root / "state.json"));

  // Here previewBase64 is left out altogether, where the first call passed null; both mean no
  // preview.
  ASSERT_TRUE(t.invoke("agent_bridge_publish_state", json{{"stateJson", state_for("cmd")}}).is_ok());
  // Unlike the command above, this takes no session and clears whatever state is there.
  EXPECT_EQ(clear_all_state(t.app), std::nullopt);
  EXPECT_FALSE(fs::exists(root / "state.json"));
}

// A parts body as the page sends the preview: "<n>\n", the header with the state, the PNG's bytes.
app::Bytes preview_body(const std::string& state, std::string_view png) {
  // The number in front counts the header's bytes only, without the newline. A header of 40 bytes
  // gives "40\n", those 40 bytes, and then the PNG up to the end of the body.
  std::string header = json{{"args", {{"stateJson", state}}}}.dump();
  std::string all = std::to_string(header.size()) + "\n" + header + std::string(png);
  return app::Bytes(all.begin(), all.end());
}

TEST(AgentBridge, APreviewSentAsBytesIsWrittenAsTheSameFileAsItsBase64) {
  EnvGuard env;
  TestApp t;
  const app::Headers in_parts = {{"x-pixmora-body", "parts"}};
  fs::path root = env.data() / "se.quarn.pixmora" / "agent-bridge";
  std::string png = *project::base64_decode(kPng);
  // Every byte value, so nothing on the way may read the bytes as text.
  std::string every = png;
  // The 256 bytes follow a complete PNG, so the signature check still passes while zero bytes,
  // newlines and invalid UTF-8 all travel through the body.
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));

  // Each image is sent first as base64 and then as raw bytes with the same state, and the files of
  // the first round are kept in memory for comparison. The state files can be equal byte for byte
  // because the session and updatedAt are the same.
  for (const std::string& bytes : {png, every}) {
    ASSERT_TRUE(t.invoke("agent_bridge_publish_state",
                         json{{"stateJson", state_for("b64")}, {"previewBase64", [&] {
                           std::string text;
                           project::base64_append(text, bytes);
                           return text;
                         }()}})
                    .is_ok());
    std::string by_base64 = read_all(root / "active-preview.png");
    std::string state_by_base64 = read_all(root / "state.json");
    auto sent = t.invoke("agent_bridge_publish_state", preview_body(state_for("b64"), bytes), in_parts);
    ASSERT_TRUE(sent.is_ok()) << sent.error();
    EXPECT_EQ(sent.value(), (root / "state.json").string());
    EXPECT_EQ(read_all(root / "active-preview.png"), bytes);
    EXPECT_EQ(read_all(root / "active-preview.png"), by_base64);
    EXPECT_EQ(read_all(root / "state.json"), state_by_base64);
    EXPECT_EQ(mode_of(root / "active-preview.png"), 0600u);
  }

  // Refused as the base64 form is, before anything is written.
  fs::remove_all(root);
  struct Case {
    const char* why;
    app::Bytes body;
  };
  std::string header = json{{"args", {{"stateJson", state_for("s")}}}}.dump();
  const std::vector<Case> refused = {
      {"no PNG signature", preview_body(state_for("s"), "not a png at all")},
      {"seven bytes of the signature", preview_body(state_for("s"), png.substr(0, 7))},
      {"no preview after the header", preview_body(state_for("s"), "")},
      {"the state is not the editor's", preview_body(R"({"v":2,"sessionId":"s"})", png)},
      {"the header's length runs past the body", [&] {
         // The stated length is 900 too large and the PNG has fewer than a hundred bytes, so the
         // header would end beyond the body.
         std::string all = std::to_string(header.size() + 900) + "\n" + header + png;
         return app::Bytes(all.begin(), all.end());
       }()},
  };
  for (const auto& c : refused) {
    auto out = t.invoke("agent_bridge_publish_state", c.body, in_parts);
    EXPECT_FALSE(out.is_ok()) << c.why;
    EXPECT_FALSE(fs::exists(root / "state.json")) << c.why;
    EXPECT_FALSE(fs::exists(root / "active-preview.png")) << c.why;
  }
  // The same body is valid with the header, so its absence alone causes the refusal.
  EXPECT_FALSE(t.invoke("agent_bridge_publish_state", preview_body(state_for("s"), png)).is_ok()) << "bytes without the parts header";
}

TEST(AgentBridge, AgentNamedPathsFollowThePlaceRule) {
  EnvGuard env;
  fs::path home = env.home();
  write_file(home / "Pictures" / "cat.png", "x");
  write_file(home / ".cache" / "cat.png", "x");
  write_file(home / "Pictures" / ".hidden.png", "x");
  write_file(env.root() / "outside" / "cat.png", "x");
  // The two links cross the border in opposite directions. The target decides: the link inside the
  // home folder is refused and the one outside is accepted.
  fs::create_symlink(env.root() / "outside" / "cat.png", home / "Pictures" / "link-out.png");
  fs::create_symlink(home / "Pictures" / "cat.png", env.root() / "outside" / "link-in.png");
  // A folder named like an image, to show that the ending does not make it a file.
  fs::create_directories(home / "Folder.png");
  std::string cat = fs::canonical(home / "Pictures" / "cat.png").string();

  struct Case {
    std::string path, answer;
  };
  // Blanks around the path and a file URL with no host or with localhost are accepted, while
  // another host or a relative path is not. A path in an allowed place that is no regular file
  // gives importErr.missing instead of importErr.place.
  const std::vector<Case> cases = {
      {(home / "Pictures" / "cat.png").string(), cat},
      {"  " + (home / "Pictures" / "cat.png").string() + " ", cat},
      {"file://" + (home / "Pictures" / "cat.png").string(), cat},
      {"file://localhost" + (home / "Pictures" / "cat.png").string(), cat},
      {(home / "Pictures" / ".." / "Pictures" / "cat.png").string(), cat},
      {(env.root() / "outside" / "link-in.png").string(), cat},  // a link into the home folder
      {"file://elsewhere" + (home / "Pictures" / "cat.png").string(), "importErr.place"},
      {"Pictures/cat.png", "importErr.place"},
      {"", "importErr.place"},
      {(home / ".cache" / "cat.png").string(), "importErr.place"},
      {(home / "Pictures" / ".hidden.png").string(), "importErr.place"},
      {(home / "Pictures" / "link-out.png").string(), "importErr.place"},  // resolves outside
      {(env.root() / "outside" / "cat.png").string(), "importErr.place"},
      {"/etc/passwd", "importErr.place"},
      {home.string(), "importErr.place"},
      {(home / "Pictures" / "none.png").string(), "importErr.missing"},
      {(home / "Folder.png").string(), "importErr.missing"},
  };
  for (const auto& c : cases) {
    auto r = check_agent_path(c.path);
    // Path and error key are folded into one string, so a single comparison covers both outcomes
    // and a failure shows what came back.
    std::string got = std::holds_alternative<fs::path>(r) ? std::get<fs::path>(r).string() : std::get<std::string>(r);
    EXPECT_EQ(got, c.answer) << c.path;
  }
}

}  // namespace
}  // namespace pixmora::test
