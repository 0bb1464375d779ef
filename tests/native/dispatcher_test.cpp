// Command lookup, argument binding, answers, and the application's own commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "app/dispatcher.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora::app;
using pixmora::test::AnswerBox;
using pixmora::test::EnvGuard;
using pixmora::test::responder_for;
using pixmora::test::TestApp;
using pixmora::test::write_file;

// Hands back whatever the dispatcher bound to "v", so a test can compare the bound value with the
// JSON it sent. For an optional argument that is absent or null, the tests expect null here.
Outcome echo_v(const Call& c) { return Outcome::ok(c.value("v")); }

// Reports what a raw command can see of its invocation as one JSON object. A missing body or
// content-type becomes null, which keeps "no body" apart from an empty one.
Outcome echo_raw(const Call& c) {
  json out = {{"name", std::string(c.name())}};
  out["body"] = c.body() ? json(std::string(c.body()->begin(), c.body()->end())) : json(nullptr);
  out["type"] = c.header("content-type") ? json(*c.header("content-type")) : json(nullptr);
  // Holds whether the header was found, so false is the expected result when the caller did not
  // send x-absent.
  out["absent"] = c.header("x-absent").has_value();
  return Outcome::ok(out);
}

// Works on a copy of the body and adds one byte, so "ab" comes back as "ab!". The extra byte
// proves that the handler ran and the input was not merely passed through.
Outcome answer_bytes(const Call& c) {
  Bytes b = c.body() ? *c.body() : Bytes{};
  b.push_back('!');
  return Outcome::raw(b);
}

Outcome throws_std(const Call&) { throw std::runtime_error("boom"); }
// An int does not derive from std::exception, so a handler that catches only std::exception would
// let this one through.
Outcome throws_other(const Call&) { throw 42; }

Outcome echo_tag(const Call& c) { return Outcome::ok(c.str("tag")); }

const std::vector<Command>& synthetic_table() {
  using enum ArgType;
  // Static, because callers receive a reference that has to stay valid after the function returns.
  // The names mostly follow the argument type under test, while the kinds vary so that binding is
  // tried on the sync, inline and async paths.
  static const std::vector<Command> table = {
      {"string", Kind::Sync, Body::Json, {arg("v", String)}, echo_v},
      {"bool", Kind::Sync, Body::Json, {arg("v", Bool)}, echo_v},
      {"int", Kind::Sync, Body::Json, {arg("v", Int)}, echo_v},
      {"u16", Kind::Sync, Body::Json, {arg("v", U16)}, echo_v},
      {"u32", Kind::Sync, Body::Json, {arg("v", U32)}, echo_v},
      {"list", Kind::Sync, Body::Json, {arg("v", List)}, echo_v},
      {"strings", Kind::Sync, Body::Json, {arg("v", StringList)}, echo_v},
      {"record", Kind::Sync, Body::Json, {arg("v", Record)}, echo_v},
      {"json", Kind::Sync, Body::Json, {arg("v", Json)}, echo_v},
      {"opt_u16", Kind::Sync, Body::Json, {opt("v", U16)}, echo_v},
      {"opt_string", Kind::Inline, Body::Json, {opt("v", String)}, echo_v},
      {"opt_record", Kind::Async, Body::Json, {opt("v", Record)}, echo_v},
      {"raw", Kind::Sync, Body::Raw, {arg("v", U16)}, echo_raw},
      {"raw_bytes", Kind::Async, Body::Raw, {}, answer_bytes},
      {"throws", Kind::Sync, Body::Json, {}, throws_std},
      {"throws_async", Kind::Async, Body::Json, {}, throws_other},
      {"async_tag", Kind::Async, Body::Json, {arg("tag")}, echo_tag},
  };
  return table;
}

// GoogleTest builds a new fixture for each TEST_F, so a test may shut its runtime down without
// affecting the next one.
class Binding : public ::testing::Test {
 protected:
  TestApp t{synthetic_table()};
};

// Runs the type rules at their edges: the last accepted value beside the first refused one, such
// as 65535 and 65536 for U16. A float is refused even when it is whole, as 3.0 is, and null passes
// only for optional arguments and plain Json.
TEST_F(Binding, ChecksEachDeclaredType) {
  struct Case {
    std::string command;
    std::string payload;  // parsed, so numbers arrive as the page's JSON would
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"u16", R"({"v": 0})", true},
      {"u16", R"({"v": 65535})", true},
      {"u16", R"({"v": -1})", false},
      {"u16", R"({"v": 65536})", false},
      {"u16", R"({"v": 70000})", false},
      {"u16", R"({"v": 3.5})", false},
      {"u16", R"({"v": 3.0})", false},
      {"u16", R"({"v": "3"})", false},
      {"u16", R"({"v": null})", false},
      {"u16", R"({})", false},
      {"u32", R"({"v": 4294967295})", true},
      {"u32", R"({"v": 4294967296})", false},
      {"u32", R"({"v": -1})", false},
      {"int", R"({"v": -9223372036854775808})", true},
      {"int", R"({"v": 9223372036854775807})", true},
      {"int", R"({"v": 9223372036854775808})", false},
      {"int", R"({"v": "3"})", false},
      {"int", R"({"v": 1.5})", false},
      {"bool", R"({"v": true})", true},
      {"bool", R"({"v": 1})", false},
      {"bool", R"({"v": "true"})", false},
      {"string", R"({"v": ""})", true},
      {"string", R"({"v": 1})", false},
      {"string", R"({"v": null})", false},
      {"list", R"({"v": [1, "a", null]})", true},
      {"list", R"({"v": {}})", false},
      {"strings", R"({"v": ["a", "b"]})", true},
      {"strings", R"({"v": []})", true},
      {"strings", R"({"v": [1]})", false},
      {"strings", R"({"v": ["a", null]})", false},
      {"strings", R"({"v": "a"})", false},
      {"record", R"({"v": {"k": 1}})", true},
      {"record", R"({"v": []})", false},
      {"json", R"({"v": null})", true},
      {"json", R"({"v": [1, {"a": 2}]})", true},
      {"json", R"({"v": "x"})", true},
      {"opt_u16", R"({})", true},
      {"opt_u16", R"({"v": null})", true},
      {"opt_u16", R"({"v": 7})", true},
      {"opt_u16", R"({"v": 70000})", false},
      {"opt_string", R"({})", true},
      {"opt_string", R"({"v": 5})", false},
      {"opt_record", R"({"v": null})", true},
      {"opt_record", R"({"v": 1})", false},
      {"u16", R"([1])", false},  // arguments must come as an object
  };
  for (const auto& c : cases) {
    json payload = json::parse(c.payload);
    Outcome out = t.invoke(c.command, payload);
    SCOPED_TRACE(c.command + " " + c.payload);
    ASSERT_EQ(out.is_ok(), c.accepted) << (out.is_ok() ? out.value().dump() : out.error());
    if (c.accepted) {
      // An accepted call may have left "v" out, as opt_u16 does with {}, and then null is
      // expected. The is_object test comes first because a payload can also be an array.
      json expected = payload.is_object() && payload.contains("v") ? payload["v"] : json(nullptr);
      EXPECT_EQ(out.value(), expected);
    } else {
      // An empty reason makes invalid_arg_text yield just the leading part that names the command
      // and argument. The check thus pins who is blamed and leaves the wording of the reason free.
      EXPECT_TRUE(out.error().starts_with(invalid_arg_text(c.command, "v", ""))) << out.error();
    }
  }
}

TEST_F(Binding, IntegersBuiltInCodeAreCheckedLikeParsedOnes) {
  // json(-1) and json(70000u) carry different internal number kinds than parsed text.
  EXPECT_FALSE(t.invoke("u16", json{{"v", -1}}).is_ok());
  // A plain int literal is stored as a signed number, while the parser stores non-negative
  // integers as unsigned. The range check has to hold for both kinds.
  EXPECT_FALSE(t.invoke("u16", json{{"v", 70000}}).is_ok());
  EXPECT_FALSE(t.invoke("u16", json{{"v", 70000u}}).is_ok());
  EXPECT_TRUE(t.invoke("u16", json{{"v", 65535}}).is_ok());
  EXPECT_FALSE(t.invoke("u32", json{{"v", std::int64_t{4294967296}}}).is_ok());
  // 1 << 63 is 9223372036854775808, one more than a signed 64-bit integer can hold. Converting it
  // before checking the range would turn it negative and let it pass.
  EXPECT_FALSE(t.invoke("int", json{{"v", std::uint64_t{1} << 63}}).is_ok());
}

// The byte '1' would be valid JSON text, yet bytes are not parsed into arguments. The refusal
// names "v", the argument that could not be bound.
TEST_F(Binding, RawPayloadIsRefusedWhereArgumentsAreDeclared) {
  Outcome out = t.invoke("u16", Bytes{'1'});
  ASSERT_FALSE(out.is_ok());
  EXPECT_TRUE(out.error().starts_with(invalid_arg_text("u16", "v", ""))) << out.error();
}

TEST_F(Binding, RawBodyCommandSeesBytesAndHeaders) {
  Outcome out = t.invoke("raw", Bytes{'h', 'i'}, Headers{{"content-type", "application/octet-stream"}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value(),
            json({{"name", "raw"}, {"body", "hi"}, {"type", "application/octet-stream"}, {"absent", false}}));

  // Declared parameters do not bind a raw command; a JSON payload leaves the body unset.
  out = t.invoke("raw", json{{"v", "not a number"}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()["body"], nullptr);

  out = t.invoke("raw_bytes", Bytes{'a', 'b'});
  // Both conditions are asserted before bytes() is read, since an error or a JSON answer would
  // carry no bytes to compare.
  ASSERT_TRUE(out.is_ok() && out.is_raw());
  EXPECT_EQ(out.bytes(), (Bytes{'a', 'b', '!'}));
}

// Covers a std exception on the sync path and a thrown int on the async path. Both must end in the
// same fixed text, so "boom" does not reach the caller.
TEST_F(Binding, StrayExceptionsBecomeInternalErrors) {
  for (std::string_view name : {"throws", "throws_async"}) {
    Outcome out = t.invoke(name);
    ASSERT_FALSE(out.is_ok()) << name;
    EXPECT_EQ(out.error(), "err.internal") << name;
  }
}

TEST_F(Binding, SyncAndInlineAnswerBeforeDispatchReturns) {
  // The payload 1 binds for u16 but is refused by opt_string, which wants a string. So both a
  // successful answer and a binding error are shown to arrive before dispatch returns.
  for (std::string_view name : {"u16", "opt_string"}) {
    auto box = std::make_shared<AnswerBox>();
    ASSERT_TRUE(t.dispatcher.dispatch(t.app, Invocation{std::string(name), json{{"v", 1}}, {}, responder_for(box)}));
    // There is deliberately no wait here: an answer that came later would leave responses at 0 and
    // fail the test.
    std::lock_guard lock(box->mutex);
    EXPECT_EQ(box->responses, 1) << name;
    EXPECT_EQ(box->thread, std::this_thread::get_id()) << name;
  }
}

TEST_F(Binding, AsyncAnswersExactlyOnceFromAWorker) {
  std::vector<std::shared_ptr<AnswerBox>> boxes;
  for (int i = 0; i < 32; ++i) {
    auto box = boxes.emplace_back(std::make_shared<AnswerBox>());
    // For i = 3, 7, up to 31 the tag is missing, so 8 of the 32 calls fail. Those must also be
    // answered once and away from the calling thread.
    json payload = i % 4 == 3 ? json::object() : json{{"tag", std::to_string(i)}};  // some fail binding
    ASSERT_TRUE(t.dispatcher.dispatch(t.app, Invocation{"async_tag", payload, {}, responder_for(box)}));
  }
  // Waiting first means each call has its first answer before the runtime goes down, so shutdown
  // cannot be what cuts one off.
  for (auto& box : boxes) ASSERT_TRUE(box->wait());
  t.runtime.shutdown();  // joins the workers: any late second answer has landed now
  for (int i = 0; i < 32; ++i) {
    std::lock_guard lock(boxes[i]->mutex);
    EXPECT_EQ(boxes[i]->responses, 1) << i;
    EXPECT_NE(boxes[i]->thread, std::this_thread::get_id()) << i;
    if (i % 4 == 3) {
      EXPECT_FALSE(boxes[i]->first->is_ok());
    } else {
      ASSERT_TRUE(boxes[i]->first->is_ok()) << boxes[i]->first->error();
      EXPECT_EQ(boxes[i]->first->value(), std::to_string(i));
    }
  }
}

// Lane commands record the order they ran in and whether two ever overlapped.
std::mutex lane_mutex;
std::vector<std::string> lane_order;
std::atomic<int> lane_inside{0}, lane_overlaps{0};

// Counts itself in, lingers, records its tag and counts itself out. The tag is stored before the
// function returns, hence before the answer that the test waits for.
Outcome lane_step(const Call& c) {
  // fetch_add returns the count from before this call, so anything but 0 means another lane
  // command was still inside.
  if (lane_inside.fetch_add(1) != 0) ++lane_overlaps;
  // Keeps the command inside long enough for an overlap to show if the lane let two run together.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard lock(lane_mutex);
    lane_order.push_back(c.str("tag"));
  }
  lane_inside.fetch_sub(1);
  return Outcome::ok(c.str("tag"));
}

// Two different commands name the same lane, "store", so the ordering must hold across commands
// and not just within one.
TEST(Dispatcher, ALaneRunsItsCommandsOneAtATimeInInvocationOrder) {
  static const std::vector<Command> table = {
      {"first", Kind::Async, Body::Json, {arg("tag")}, lane_step, "store"},
      {"second", Kind::Async, Body::Json, {arg("tag")}, lane_step, "store"},
  };
  TestApp t{table};
  std::vector<std::shared_ptr<AnswerBox>> boxes;
  std::vector<std::string> sent;
  for (int i = 0; i < 40; ++i) {
    auto box = boxes.emplace_back(std::make_shared<AnswerBox>());
    sent.push_back(std::to_string(i));
    // Multiples of 3 go to "second" and the rest to "first", giving second, first, first, second
    // and so on. The tags follow the sending order whichever command carries them.
    ASSERT_TRUE(t.dispatcher.dispatch(t.app, Invocation{i % 3 ? "first" : "second", json{{"tag", sent.back()}}, {},
                                                        responder_for(box)}));
  }
  for (auto& box : boxes) ASSERT_TRUE(box->wait());
  // Read without lane_mutex, which is fine only because the loop above has waited for the answers
  // to the whole set of calls.
  EXPECT_EQ(lane_order, sent);
  EXPECT_EQ(lane_overlaps.load(), 0);
  for (auto& box : boxes) {
    std::lock_guard lock(box->mutex);
    EXPECT_EQ(box->responses, 1);
    EXPECT_NE(box->thread, std::this_thread::get_id());
  }
}

// An unknown name makes dispatch return false and leaves the responder unused, so reporting the
// failure is up to the caller. Lookup is exact: a change of case or a trailing space is enough to
// miss.
TEST(Dispatcher, UnknownNamesAreNotAnswered) {
  TestApp t;
  for (std::string_view name : {"nope", "App_Platform", "APP_PLATFORM", "app_platform ", "", "plugin:app|version"}) {
    auto box = std::make_shared<AnswerBox>();
    EXPECT_FALSE(t.dispatcher.dispatch(t.app, Invocation{std::string(name), json::object(), {}, responder_for(box)}))
        << name;
    EXPECT_EQ(box->responses, 0) << name;
    EXPECT_EQ(t.dispatcher.find(name), nullptr) << name;
  }
  EXPECT_EQ(not_found_text("nope"), "command nope not found");
  // The exact spelling is found, which shows that the near misses above failed because of their
  // spelling and not because the command is absent.
  EXPECT_NE(t.dispatcher.find("app_platform"), nullptr);
}

TEST(Dispatcher, CommandNamesAreUnique) {
  std::set<std::string_view> seen;
  // insert reports false in second when the name is already in the set, so a repeated command is
  // named in the failure.
  for (const auto& c : command_table()) EXPECT_TRUE(seen.insert(c.name).second) << c.name;
}

TEST(CoreCommands, AppPlatformIsLinux) {
  TestApp t;
  Outcome out = t.invoke("app_platform");
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(out.value(), "linux");
}

TEST(CoreCommands, SandboxKeepAccessChecksItsList) {
  TestApp t;
  // An empty list is valid input, and success carries null as its value.
  Outcome out = t.invoke("sandbox_keep_access", json{{"paths", json::array()}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value(), nullptr);
  EXPECT_TRUE(t.invoke("sandbox_keep_access", json{{"paths", json::array({"/tmp/a", "/tmp/b"})}}).is_ok());

  out = t.invoke("sandbox_keep_access", json::object());
  ASSERT_FALSE(out.is_ok());
  // Compares the whole message, including the reason for a missing key, where the bad values below
  // are checked by prefix only.
  EXPECT_EQ(out.error(), invalid_arg_text("sandbox_keep_access", "paths",
                                          "command sandbox_keep_access missing required key paths"));

  // Three ways to be wrong: a string in place of the list, a list holding a number, and raw bytes
  // where JSON arguments are declared.
  for (const Payload& bad : {Payload(json{{"paths", "x"}}), Payload(json{{"paths", json::array({1})}}), Payload(Bytes{'['})}) {
    out = t.invoke("sandbox_keep_access", bad);
    ASSERT_FALSE(out.is_ok());
    EXPECT_TRUE(out.error().starts_with("invalid args `paths` for command `sandbox_keep_access`: ")) << out.error();
  }
}

TEST(CoreCommands, DownloadDirFollowsUserDirs) {
  // Declared before the app, so the environment it provides is in place when the app is built and
  // outlasts it.
  EnvGuard env;
  const fs::path home = env.home();
  fs::create_directories(home / "real-downloads");
  // The link and its target have different names, so the result shows whether the path was
  // resolved.
  fs::create_symlink(home / "real-downloads", home / "dl-link");
  fs::create_directories(env.root() / "abs-dl");
  fs::create_directories(home / "right");

  struct Case {
    std::optional<std::string> user_dirs;  // contents of user-dirs.dirs; none: no file
    std::string expected;
  };
  // An existing folder is expected in canonical form, so dl-link comes back as real-downloads,
  // while Nowhere, which this test does not create, is expected as written. Commented lines and
  // longer keys such as XDG_DOWNLOAD_DIRX must not match, and without a download entry the answer
  // is Downloads under home.
  const std::vector<Case> cases = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/dl-link\"\n", fs::canonical(home / "real-downloads").string()},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Nowhere\"\n", (home / "Nowhere").string()},
      {"XDG_DOWNLOAD_DIR=\"" + (env.root() / "abs-dl").string() + "\"\n",
       fs::canonical(env.root() / "abs-dl").string()},
      {"# XDG_DOWNLOAD_DIR=\"$HOME/wrong\"\nXDG_DOWNLOAD_DIRX=\"$HOME/wrong\"\nXDG_DOWNLOAD_DIR=\"$HOME/right\"\n",
       fs::canonical(home / "right").string()},
      {"XDG_MUSIC_DIR=\"$HOME/right\"\n", (home / "Downloads").string()},
      // A folder set to home means "disabled"; xdg-user-dirs writes it with the slash.
      // Fails: src/platform/paths.cpp compares "<home>/" with "<home>" and returns home.
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", (home / "Downloads").string()},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", (home / "Downloads").string()},
      {std::nullopt, (home / "Downloads").string()},
  };
  // One app serves the whole list of cases, so download_dir has to read the file again on each
  // call; a value kept from the first case would fail the later ones.
  TestApp t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_dirs.value_or("<no file>"));
    // Clears the previous case's file, without which the case that has no file would still find
    // one. Removing a file that does not exist is not an error.
    fs::remove(env.config() / "user-dirs.dirs");
    if (c.user_dirs) write_file(env.config() / "user-dirs.dirs", *c.user_dirs);
    Outcome out = t.invoke("download_dir");
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(out.value(), c.expected);
  }
}

}  // namespace
