// Opening a package in Clipvane: finding the application and its helper, the
// helper's calls as a script written here sees them, every outcome and
// fallback, the plan's limits, the time-outs, and the system open through a
// desktop entry whose Exec records its arguments.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clipvane/automation.hpp"
#include "harness.hpp"

namespace pixmora::test {
namespace {

using clipvane::BuildResult;
using clipvane::Keep;
using clipvane::PlacedOverlay;
using clipvane::Timeouts;
using namespace std::chrono_literals;

// Runs the automation code against a fake bundle whose helper is a shell script, so processes,
// pipes, exit codes and deadlines are real while the application is not. A test installs the
// bundle, adds scripts for single operations, runs the code and then compares the helper's log of
// its arguments with the expected calls. Where only the order and content of calls matter,
// FakeRunner stands in for the process. The fixture points the lookup at its own folders through
// environment variables, which must be set before the code under test looks for the application.
// Table tests clear those folders before each case.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A final newline adds no empty entry, and empty text gives an empty list, so a log that was never
// written compares equal to no calls.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The permissions are replaced, not added to: only the owner may execute. Without that bit neither
// the helper nor the launch recorder could be started.
void make_executable(const fs::path& p, std::string_view script) {
  write_file(p, script);
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A runner that answers from a table and records every call.
class FakeRunner : public clipvane::Runner {
 public:
  std::vector<std::string> calls;
  std::map<std::string, app::Result<json>> answers;  // by operation, else null

  app::Result<json> call(std::string_view operation, const json& arguments) override {
    // Null arguments leave the bare operation name, so a call without arguments can be told from
    // one with an empty object.
    calls.push_back(std::string(operation) + (arguments.is_null() ? "" : " " + arguments.dump()));
    auto it = answers.find(std::string(operation));
    if (it == answers.end()) return json(nullptr);
    return it->second;
  }
};

class ClipvaneAutomation : public ::testing::Test {
 protected:
  // The old values are copied before anything is changed, since the pointer from getenv may not
  // outlive a later setenv. An unset variable is kept as nullopt, which lets TearDown unset it
  // again instead of leaving it set to an empty string.
  void SetUp() override {
    for (const char* name : {"XDG_DATA_DIRS", "PIXMORA_CLIPVANE_APP"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // No Clipvane the machine may have installed is ever found.
    fs::create_directories(env.root() / "system-data");
    setenv("XDG_DATA_DIRS", (env.root() / "system-data").c_str(), 1);
    unsetenv("PIXMORA_CLIPVANE_APP");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

  fs::path bundle() { return env.root() / "apps" / "Clipvane"; }
  fs::path helper() { return bundle() / "Contents/Helpers/clipvane"; }
  fs::path calls_log() { return bundle() / "calls.log"; }
  fs::path launches_log() { return env.root() / "launches.log"; }

  // The bundle tree with its identity; the helper logs its argv (tab-separated)
  // and runs "on-<operation>" beside it when that exists.
  void install_bundle(bool with_helper = true, std::string plist = "") {
    // An empty plist argument means the identity file that is accepted; tests pass their own text
    // to get a folder that is not recognised.
    if (plist.empty()) plist = "<plist><dict><key>CFBundleIdentifier</key><string>" + std::string(clipvane::kBundleId) + "</string></dict></plist>";
    write_file(bundle() / "Contents/Info.plist", plist);
    if (with_helper) {
      // The log line is written before the operation's script runs, so a call that hangs or fails
      // is still recorded. printf repeats its format for each argument, which is why each logged
      // line ends in a tab. The script is sourced, not started: its "exit" sets the helper's own
      // status, "$$" is the helper's process and "exec" replaces it. Without a script the helper
      // prints nothing and exits 0.
      make_executable(helper(),
                      "#!/bin/sh\n"
                      "dir=\"$(dirname \"$0\")\"\n"
                      "printf '%s\\t' \"$@\" >> \"" + calls_log().string() + "\"\n"
                      "echo >> \"" + calls_log().string() + "\"\n"
                      "if [ -f \"$dir/on-$1\" ]; then . \"$dir/on-$1\"; fi\n"
                      "exit 0\n");
    }
    setenv("PIXMORA_CLIPVANE_APP", bundle().c_str(), 1);
  }
  void enable_marker() { write_file(*clipvane::automation_marker(), "{}"); }
  // The script needs no execute permission because the helper sources it. Writing it again for the
  // same operation replaces the behaviour for later calls, even with a runner already made.
  void on(std::string_view operation, std::string_view script) { write_file(helper().parent_path() / ("on-" + std::string(operation)), script); }

  // Clipvane's desktop entry; its Exec records each launch's arguments.
  void install_desktop_entry() {
    fs::path recorder = env.root() / "record-launch.sh";
    make_executable(recorder, "#!/bin/sh\nprintf 'launch:%s\\n' \"$*\" >> \"" + launches_log().string() + "\"\n");
    write_file(env.data() / "applications" / std::string(clipvane::kDesktopId),
               "[Desktop Entry]\nType=Application\nName=Clipvane\nExec=" + recorder.string() + " %U\n");
  }
  // The recorder runs in a process of its own, so its line may come after the open has returned.
  // This polls for up to 100 times 50 ms, about 5 s, then returns what is there, and the caller's
  // comparison reports any shortage. With want 0 it reads at once.
  std::vector<std::string> launches(std::size_t want) {
    for (int i = 0; i < 100 && lines_of(slurp(launches_log())).size() < want; ++i) std::this_thread::sleep_for(50ms);
    return lines_of(slurp(launches_log()));
  }

  std::vector<std::string> helper_calls() { return lines_of(slurp(calls_log())); }

  clipvane::ResolvedPlan plan_with(std::optional<fs::path> film, std::vector<PlacedOverlay> overlays = {},
                                   std::optional<Keep> keep = std::nullopt) {
    // The struct takes the kept range before the overlays, the reverse of this function's
    // parameters.
    return {std::move(film), keep, std::move(overlays)};
  }

  EnvGuard env;

 private:
  // Name and former value of each variable SetUp changes; nullopt stands for a variable that was
  // not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ClipvaneAutomation, StatusFollowsWhatIsInstalled) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
    bool installed, automation;
  };
  // Each refusal is arranged to have one cause. The foreign folder has a helper and a marker, so
  // only its identity can fail it. The oversized identity file does contain the right identifier,
  // but after kInfoPlistMax spaces, so only its size rules it out. The desktop entry alone counts
  // as installed but can't offer automation, even with the marker.
  for (const Case& c : std::vector<Case>{
           {"nothing installed", [] {}, false, false},
           {"a folder that is not Clipvane", [&] { install_bundle(true, "<plist>org.other.App</plist>"); enable_marker(); }, false, false},
           {"an identity file over 1 MiB", [&] { install_bundle(true, std::string(clipvane::kInfoPlistMax, ' ') + std::string(clipvane::kBundleId)); enable_marker(); }, false, false},
           {"the folder without its helper", [&] { install_bundle(false); enable_marker(); }, true, false},
           {"helper, no marker", [&] { install_bundle(); }, true, false},
           {"helper and marker", [&] { install_bundle(); enable_marker(); }, true, true},
           {"the desktop entry alone", [&] { install_desktop_entry(); enable_marker(); }, true, false},
       }) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bundle());
    // Removing both folders also clears the marker and the desktop entry. "helper, no marker"
    // comes after cases that enabled the marker and would otherwise report automation.
    fs::remove_all(env.data());
    unsetenv("PIXMORA_CLIPVANE_APP");
    c.arrange();
    TestApp t;
    app::Outcome out = t.invoke("clipvane_status");  // looks at files only: no state
    ASSERT_TRUE(out.is_ok());
    EXPECT_EQ(out.value(), (json{{"installed", c.installed}, {"automation", c.automation}}));
  }
}

TEST_F(ClipvaneAutomation, TheHelperSeesCompactSortedArgumentsAndAnswersAmongLogLines) {
  install_bundle();
  on("import_media", "echo 'starting import'\necho '{\"imported\": [{\"path\": \"/x/a.png\", \"media_id\": \"m1\"}]}'\necho 'done }'\n");
  // The deadline is a point in time, not a length per call: the three calls below share these 10
  // s.
  clipvane::HelperRunner runner(helper(), clipvane::SteadyClock::now() + 10s);
  // The keys are given out of order on purpose. The log shows them sorted by byte value, so "Zeta"
  // with its capital comes before "paths" and "to".
  auto answer = runner.call("import_media", {{"to", "library"}, {"paths", {"/x/a.png"}}, {"Zeta", 1}});
  ASSERT_TRUE(answer) << answer.error();
  // From the first "{" to the last "}": a brace in a log line after it makes the slice unparsable.
  EXPECT_EQ(*answer, json(nullptr));
  on("import_media", "echo 'starting import'\necho '{\"imported\": [{\"path\": \"/x/a.png\", \"media_id\": \"m1\"}]}'\necho 'done'\n");
  answer = runner.call("import_media", {{"to", "library"}, {"paths", {"/x/a.png"}}, {"Zeta", 1}});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["imported"][0]["media_id"], "m1");
  // With null arguments the helper gets the operation alone, with no second argument, hence the
  // bare "status" and tab in the log.
  ASSERT_TRUE(runner.call("status", nullptr));
  EXPECT_EQ(helper_calls(), (std::vector<std::string>{
                                "import_media\t{\"Zeta\":1,\"paths\":[\"/x/a.png\"],\"to\":\"library\"}\t",
                                "import_media\t{\"Zeta\":1,\"paths\":[\"/x/a.png\"],\"to\":\"library\"}\t",
                                "status\t",
                            }));
}

TEST_F(ClipvaneAutomation, RefusalsBecomeTheHelpersOwnMessage) {
  install_bundle();
  struct Case {
    std::string script, message;
  };
  const std::string long_text(400, 'x');
  // The message comes from standard output, or from standard error when the output is blank, or is
  // a fixed sentence when both are empty. Repeated "clipvane: " prefixes and the line end are
  // removed, and 400 letters are cut to 300. Being ended by a signal counts as a refusal like any
  // non-zero exit.
  for (const Case& c : std::vector<Case>{
           {"echo 'clipvane: clipvane: The project is locked.'\nexit 1\n", "The project is locked."},
           {"exit 1\n", "Clipvane said no."},
           {"echo 'only on stderr' >&2\nexit 3\n", "only on stderr"},
           {"echo '   '\necho 'clipvane: from stderr' >&2\nexit 1\n", "from stderr"},
           {"echo " + long_text + "\nexit 1\n", std::string(300, 'x')},
           {"kill -TERM $$\n", "Clipvane said no."},
       }) {
    on("new_project", c.script);
    clipvane::HelperRunner runner(helper(), clipvane::SteadyClock::now() + 10s);
    auto answer = runner.call("new_project", {{"name", "x"}});
    ASSERT_FALSE(answer) << c.script;
    EXPECT_EQ(answer.error(), c.message) << c.script;
  }
  std::string long_ae, kept_ae;
  for (int i = 0; i < 400; ++i) long_ae += "ä";
  // After the prefix is removed, "Å" and 400 "ä" are 401 characters. The first 300 are kept: "Å"
  // and 299 "ä", which is 600 bytes in UTF-8. A cut at 300 bytes would keep only half of them.
  for (int i = 0; i < 299; ++i) kept_ae += "ä";
  EXPECT_EQ(clipvane::failure_message("clipvane: Å" + long_ae, ""), "Å" + kept_ae);  // characters, not bytes

  // Without the execute bit the helper can't be started at all, which gives a message different
  // from that of a helper that ran and refused.
  fs::permissions(helper(), fs::perms::owner_read | fs::perms::owner_write);
  clipvane::HelperRunner runner(helper(), clipvane::SteadyClock::now() + 10s);
  auto unreachable = runner.call("status", nullptr);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Clipvane could not be reached.");
}

TEST_F(ClipvaneAutomation, TheDeadlineEndsTheHelperAndWhatItStarted) {
  install_bundle();
  fs::path child_pid = env.root() / "child.pid";
  // The background sleep is the helper's child; its number is saved before exec turns the helper
  // itself into a second sleep. Both would outlast the deadline by far.
  on("new_project", "sleep 30 &\necho $! > '" + child_pid.string() + "'\nexec sleep 30\n");
  Timeouts quick;
  quick.poll = 20ms;
  auto start = clipvane::SteadyClock::now();
  clipvane::HelperRunner runner(helper(), start + 600ms, quick);
  auto answer = runner.call("new_project", {{"name", "x"}});
  auto took = clipvane::SteadyClock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Clipvane took too long to answer.");
  // The lower bound shows that the call was not given up early, the upper one that it did not wait
  // for the 30 s sleeps.
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 5s);
  // The helper's own child went with its group.
  pid_t pid = std::stoi(slurp(child_pid));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // An empty read means the process entry is gone. ") Z" is the zombie state that follows the
    // name in /proc stat: the process has ended but its parent has not yet collected it. Both
    // count as ended, and the loop allows about 2 s for it.
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(ClipvaneAutomation, AChildHoldingTheOutputOpenDoesNotHoldTheCall) {
  install_bundle();
  fs::path child_pid = env.root() / "child.pid";
  // The sleeping child inherits the helper's output, so the pipe does not reach its end when the
  // helper exits. A reader waiting for end of file would wait the full 30 s.
  on("status", "echo '{\"ok\": true}'\nsleep 30 &\necho $! > '" + child_pid.string() + "'\nexit 0\n");
  Timeouts quick;
  quick.poll = 20ms;
  quick.readers_after_exit = 300ms;
  auto start = clipvane::SteadyClock::now();
  // The deadline is 20 s away, so finishing within 5 s can only come from the 300 ms allowed to
  // the readers after the helper's exit. What was read until then is still parsed as the answer.
  clipvane::HelperRunner runner(helper(), start + 20s, quick);
  auto answer = runner.call("status", nullptr);
  EXPECT_LT(clipvane::SteadyClock::now() - start, 5s);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (json{{"ok", true}}));
  ::kill(std::stoi(slurp(child_pid)), SIGKILL);
}

TEST_F(ClipvaneAutomation, TheBuildCallsInOrderWithAStillPlacedInPieces) {
  FakeRunner runner;
  // A refused format does not stop the build: the calls after it are still expected.
  runner.answers.emplace("set_format", app::Error("no such format"));
  // The first item's folder differs from the one requested, yet it is matched to its overlay, by
  // file name. The second has a number as its id and can't be placed. The film import gets this
  // same answer, without effect on the result.
  runner.answers.emplace("import_media", json{{"imported", {{{"path", "/elsewhere/01 Hej.png"}, {"media_id", "m1"}, {"duration", 5}},
                                                            {{"path", "/p/02.png"}, {"media_id", 7}},
                                                            {{"path", "/p/03.png"}, {"media_id", "m3"}, {"duration", 0.01}}}}});
  // The first overlay lasts 12 s but its still has a library length of 5 s, so it becomes pieces
  // of 5, 5 and 2 s starting at 0, 5 and 10.
  BuildResult built = clipvane::build_in_clipvane(
      runner, "Sommar", fs::path("/p/film.mov"), Keep{1.23456, 9.87654},
      {{"/p/01 Hej.png", 0, 12}, {"/p/02.png", 1, 2}, {"/p/03.png", 2.5, 0}, {"/p/04.png", 0, 1}});
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(built.method, "placed");
  EXPECT_EQ(built.placed, 2u);  // 02 has no string id, 04 was not imported
  // Four place_overlay calls make two placed overlays, since pieces are not counted one by one.
  // The cut's times are rounded to milliseconds: 1.23456 becomes 1.235 and 9.87654 becomes 9.877.
  EXPECT_EQ(runner.calls, (std::vector<std::string>{
                              R"(new_project {"name":"Sommar"})",
                              R"(set_format {"format":"9:16"})",
                              R"(import_media {"path":"/p/film.mov","to":"film"})",
                              R"(cut_range {"keep":{"end":9.877,"start":1.235}})",
                              R"(import_media {"paths":["/p/01 Hej.png","/p/02.png","/p/03.png","/p/04.png"],"to":"library"})",
                              R"(place_overlay {"duration":5.0,"media_id":"m1","start":0.0})",
                              R"(place_overlay {"duration":5.0,"media_id":"m1","start":5.0})",
                              R"(place_overlay {"duration":2.0,"media_id":"m1","start":10.0})",
                              // a length of 0 is placed once for 0.1 s; a library length under 0.05 s counts as 5 s
                              R"(place_overlay {"duration":0.1,"media_id":"m3","start":2.5})",
                          }));
}

TEST_F(ClipvaneAutomation, BuildBranches) {
  struct Case {
    std::string what;
    std::optional<fs::path> film;
    std::optional<Keep> keep;
    std::vector<PlacedOverlay> overlays;
    std::map<std::string, app::Result<json>> answers;
    BuildResult want;
    // Expected number of calls, which shows where the build stopped. With a film and a layer the
    // order is project, format, film, cut if any, library import, placements.
    std::size_t calls;
  };
  const std::vector<PlacedOverlay> one = {{"/p/a.png", 0, 3}};
  // A refused project leaves progressed false, while any later refusal sets it, because a project
  // then exists. Successful builds expect it false as well. The refused placement is the fifth
  // call: project, format, film, library and the placement itself. The method is "placed" whenever
  // a film was imported, even with no overlay placed, and "library" without a film.
  for (Case& c : std::vector<Case>{
           {"film alone, a kept range of 0.05 s sends no cut", fs::path("/p/f.mp4"), Keep{1, 1.05}, {}, {}, {true, "placed", 0, false, ""}, 3},
           {"layers without a film go to the library", std::nullopt, std::nullopt, one, {}, {true, "library", 0, false, ""}, 3},
           {"nothing at all", std::nullopt, std::nullopt, {}, {}, {true, "library", 0, false, ""}, 2},
           {"no imported list places nothing", fs::path("/p/f.mp4"), std::nullopt, one, {}, {true, "placed", 0, false, ""}, 4},
           {"the project refused", fs::path("/p/f.mp4"), std::nullopt, one, {{"new_project", app::Error("no")}}, {false, "", 0, false, "no"}, 1},
           {"the film refused", fs::path("/p/f.mp4"), std::nullopt, one, {{"import_media", app::Error("bad film")}}, {false, "", 0, true, "bad film"}, 3},
           {"the cut refused", fs::path("/p/f.mp4"), Keep{0, 4}, one, {{"cut_range", app::Error("cut")}}, {false, "", 0, true, "cut"}, 4},
           {"a placement refused", fs::path("/p/f.mp4"), std::nullopt, one,
            {{"import_media", json{{"imported", {{{"path", "a.png"}, {"media_id", "m"}}}}}}, {"place_overlay", app::Error("full")}},
            {false, "", 0, true, "full"}, 5},
       }) {
    SCOPED_TRACE(c.what);
    FakeRunner runner;
    runner.answers = c.answers;
    BuildResult got = clipvane::build_in_clipvane(runner, "x", c.film, c.keep, c.overlays);
    EXPECT_EQ(got.ok, c.want.ok);
    EXPECT_EQ(got.method, c.want.method);
    EXPECT_EQ(got.placed, c.want.placed);
    EXPECT_EQ(got.progressed, c.want.progressed);
    EXPECT_EQ(got.message, c.want.message);
    EXPECT_EQ(runner.calls.size(), c.calls);
  }
}

TEST_F(ClipvaneAutomation, PlanLimits) {
  // Stands for the files written for the package. "b.jpg" is among them, so the overlay of that
  // name is refused for its type and not for being absent.
  const std::set<std::string> names = {"film.mov", "a.png", "b.jpg"};
  auto plan = [](json overlays, json film = "film.mov", json keep = nullptr) {
    return json{{"title", "T"}, {"film", film}, {"filmKeep", keep}, {"overlays", overlays}};
  };
  json sixty_one = json::array();
  for (int i = 0; i < 61; ++i) sixty_one.push_back({{"name", "a.png"}, {"start", 0}, {"duration", 1}});
  json sixty = sixty_one;
  // Dropping one of the 61 equal items leaves exactly 60, the largest number accepted.
  sixty.erase(sixty.begin());
  struct Case {
    std::string what;
    json plan;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {"sixty overlays", plan(sixty), true},
           {"61 overlays", plan(sixty_one), false},
           {"an overlay named .jpg", plan({{{"name", "b.jpg"}, {"start", 0}, {"duration", 1}}}), false},
           {"an overlay not written under the token", plan({{{"name", "c.png"}, {"start", 0}, {"duration", 1}}}), false},
           {"an overlay starting after an hour", plan({{{"name", "a.png"}, {"start", 3600.5}, {"duration", 1}}}), false},
           {"a negative duration", plan({{{"name", "a.png"}, {"start", 0}, {"duration", -1}}}), false},
           {"a film not written", plan(json::array(), "other.mov"), false},
           {"a kept range to 36,000 s", plan(json::array(), "film.mov", {{"start", 0}, {"end", 36000}}), true},
           {"a kept range to 36,000.5 s", plan(json::array(), "film.mov", {{"start", 0}, {"end", 36000.5}}), false},
           {"a kept range of nothing", plan(json::array(), "film.mov", {{"start", 4}, {"end", 4}}), false},
           {"a kept range without a film is ignored", plan(json::array(), nullptr, {{"start", 4}, {"end", 4}}), true},
       }) {
    // Reading checks only the shape and types, and each plan in the table must pass it. Ranges,
    // counts and names are judged by resolve_plan, so a failure there can't be mistaken for a
    // malformed plan.
    auto shaped = clipvane::read_open_plan(c.plan);
    ASSERT_TRUE(shaped) << c.what << ": " << shaped.error();
    auto resolved = clipvane::resolve_plan("/pkg", names, *shaped);
    EXPECT_EQ(resolved.ok(), c.ok) << c.what;
    if (!c.ok) {
      // Whatever limit was broken, the caller gets this one code.
      EXPECT_EQ(resolved.error(), "clipvaneErr.invalid") << c.what;
    }
  }
  // A valid plan shows the other half of resolving: bare names become paths inside the package
  // folder.
  auto resolved = clipvane::resolve_plan("/pkg", names, *clipvane::read_open_plan(plan({{{"name", "a.png"}, {"start", 2}, {"duration", 3}}})));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->film, fs::path("/pkg/film.mov"));
  EXPECT_EQ(resolved->overlays.at(0).path, fs::path("/pkg/a.png"));

  // In turn: no title, no overlays, a title that is a number, and a start given as text. These
  // fail at reading, with an error that names the argument and the command instead of the code for
  // broken limits.
  for (const json& wrong : {json{{"overlays", json::array()}}, json{{"title", "T"}}, json{{"title", 3}, {"overlays", json::array()}},
                            json{{"title", "T"}, {"overlays", {{{"name", "a.png"}, {"start", "0"}, {"duration", 1}}}}}}) {
    auto shaped = clipvane::read_open_plan(wrong);
    ASSERT_FALSE(shaped) << wrong.dump();
    EXPECT_TRUE(shaped.error().starts_with("invalid args `plan` for command `clipvane_open`: ")) << shaped.error();
  }
}

TEST_F(ClipvaneAutomation, TheFiveOutcomes) {
  fs::path film = env.root() / "pkg" / "film.mov";
  const std::vector<PlacedOverlay> layer = {{env.root() / "pkg" / "01.png", 0, 4}};
  // Answers both the film import and the library import. Its path ends in the layer's file name,
  // which lets the layer be matched and placed.
  const std::string imported = "echo '{\"imported\": [{\"path\": \"" + (env.root() / "pkg" / "01.png").string() + "\", \"media_id\": \"m1\"}]}'\n";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    clipvane::ResolvedPlan plan;
    std::string method;
    unsigned placed;
    std::optional<std::string> detail;
    std::vector<std::string> launched;  // by the system open
  };
  // What the launch receives depends on how far the build came. Once a project exists, even a
  // partial one, the application is opened without a file. If no project was made, the film itself
  // is passed. "missing" has a bundle but neither marker nor desktop entry, so there is nothing to
  // build with and nothing to launch.
  for (Case& c : std::vector<Case>{
           {"placed", [&] { install_bundle(); enable_marker(); install_desktop_entry(); on("import_media", imported); },
            plan_with(film, layer), "placed", 1, std::nullopt, {"launch:"}},
           {"library", [&] { install_bundle(); enable_marker(); install_desktop_entry(); },
            plan_with(std::nullopt, layer), "library", 0, std::nullopt, {"launch:"}},
           {"partial", [&] { install_bundle(); enable_marker(); install_desktop_entry(); on("import_media", "echo 'clipvane: clipvane: The film is damaged.'\nexit 1\n"); },
            plan_with(film, layer), "partial", 0, "The film is damaged.", {"launch:"}},
           {"opened: no automation", [&] { install_bundle(); install_desktop_entry(); },
            plan_with(film, layer), "opened", 0, std::nullopt, {"launch:" + film.string()}},
           {"opened: the project refused", [&] { install_bundle(); enable_marker(); install_desktop_entry(); on("new_project", "exit 1\n"); },
            plan_with(film, layer), "opened", 0, std::nullopt, {"launch:" + film.string()}},
           {"missing", [&] { install_bundle(); }, plan_with(film, layer), "missing", 0, std::nullopt, {}},
       }) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bundle());
    fs::remove_all(env.data());
    // The launch log lies outside the two folders cleared above; lines left from the previous case
    // would satisfy the wait and spoil the comparison.
    fs::remove(launches_log());
    unsetenv("PIXMORA_CLIPVANE_APP");
    c.arrange();
    clipvane::OpenOutcome got = clipvane::open_in_clipvane(c.plan, "Sommar");
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.placed, c.placed);
    EXPECT_EQ(got.detail, c.detail);
    EXPECT_EQ(launches(c.launched.size()), c.launched);
  }
}

TEST_F(ClipvaneAutomation, OpenTimesOutOnItsDeadline) {
  install_bundle();
  enable_marker();
  on("import_media", "exec sleep 30\n");
  Timeouts quick;
  // Covers the build as a whole. The first two calls return quickly and the hung import uses up
  // the rest.
  quick.build = 700ms;
  quick.poll = 20ms;
  auto got = clipvane::open_in_clipvane(plan_with(env.root() / "f.mov"), "Sommar", quick);
  // The project was already created when the import hung, so the result is "partial" and not
  // "opened". No desktop entry is installed here, and that does not change the outcome.
  EXPECT_EQ(got.method, "partial");
  EXPECT_EQ(got.detail, "Clipvane took too long to answer.");
  // One deadline for the whole build: nothing after the hung call ran.
  auto calls = helper_calls();
  // The project, the format and the film import. The hung call is in the log because the helper
  // records its arguments before running the script.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls.back().starts_with("import_media\t"));
}

TEST_F(ClipvaneAutomation, ConnectAsksStatusOnce) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::optional<bool> answer;  // nothing: "clipvaneErr.missing"
  };
  Timeouts quick;
  quick.connect = 500ms;
  quick.poll = 20ms;
  // Without a helper to ask, the result is an error. With one, it is a value: true when status
  // succeeds, false when it is refused or does not answer within 500 ms. The marker is not needed
  // here, unlike for the automation flag in the status.
  for (const Case& c : std::vector<Case>{
           {"not installed", [] {}, std::nullopt},
           {"no helper in the folder", [&] { install_bundle(false); }, std::nullopt},
           {"by the desktop entry alone", [&] { install_desktop_entry(); }, std::nullopt},
           {"allowed, without a marker", [&] { install_bundle(); }, true},
           {"refused", [&] { install_bundle(); on("status", "exit 1\n"); }, false},
           {"never answered", [&] { install_bundle(); on("status", "exec sleep 30\n"); }, false},
       }) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bundle());
    fs::remove_all(env.data());
    unsetenv("PIXMORA_CLIPVANE_APP");
    c.arrange();
    auto got = clipvane::connect_clipvane(quick);
    if (!c.answer) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "clipvaneErr.missing");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.answer);
    }
  }
  // A new bundle has no status script and an empty call log, so the single "status" line expected
  // below can only come from the command.
  fs::remove_all(bundle());
  install_bundle();
  TestApp t;
  app::Outcome out = t.invoke("clipvane_connect");
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(out.value(), true);
  EXPECT_EQ(helper_calls(), std::vector<std::string>{"status\t"});
}

TEST_F(ClipvaneAutomation, TheOpenCommandUsesOnlyItsPackage) {
  install_bundle();
  enable_marker();
  install_desktop_entry();
  TestApp t;
  // Holds the prepared packages; the prepare, write and open commands find one another's package
  // by token through this state.
  t.app.manage<clipvane::ClipvaneHandoffs>();
  app::Outcome prepared = t.invoke("clipvane_prepare", json{{"title", "Sommar: del 1"}});
  ASSERT_TRUE(prepared.is_ok());
  const std::string token = prepared.value()["token"];
  // The eight bytes of the PNG signature and four more, which is enough for the write to be
  // accepted.
  const std::string png("\x89PNG\r\n\x1a\nrest", 12);
  ASSERT_TRUE(t.invoke("clipvane_write", app::Bytes(png.begin(), png.end()), {{"x-handoff-token", token}, {"x-handoff-name", "01.png"}}).is_ok());
  // The key "extra" is not part of a plan and must be ignored, not refused. The film is null, so
  // the build takes the library path.
  json plan = {{"title", "Sommar: del 1"}, {"film", nullptr}, {"overlays", {{{"name", "01.png"}, {"start", 0}, {"duration", 3}}}}, {"extra", 1}};

  app::Outcome opened = t.invoke("clipvane_open", json{{"token", token}, {"plan", plan}});
  ASSERT_TRUE(opened.is_ok()) << opened.error();
  EXPECT_EQ(opened.value(), (json{{"method", "library"}, {"placed", 0}, {"detail", nullptr}}));
  fs::path dir = prepared.value()["dir"].get<std::string>();
  // The colon is gone from the project name. The overlay is imported by its full path inside the
  // folder that prepare returned.
  EXPECT_EQ(helper_calls(), (std::vector<std::string>{
                                "new_project\t{\"name\":\"Sommar del 1\"}\t",
                                "set_format\t{\"format\":\"9:16\"}\t",
                                "import_media\t{\"paths\":[\"" + (dir / "01.png").string() + "\"],\"to\":\"library\"}\t",
                            }));

  struct Case {
    std::string what;
    json args;
    std::string error_start;
  };
  // The second case reuses the token opened above and gets "invalid", not "expired", so opening a
  // package does not use up its token. "02.png" was never written under it. A plan of the wrong
  // shape is reported as an argument error even when the token is valid.
  for (const Case& c : std::vector<Case>{
           {"an unknown token", {{"token", std::string(32, '0')}, {"plan", plan}}, "clipvaneErr.expired"},
           {"a name of another package", {{"token", token}, {"plan", {{"title", "x"}, {"overlays", {{{"name", "02.png"}, {"start", 0}, {"duration", 1}}}}}}}, "clipvaneErr.invalid"},
           {"a plan without overlays", {{"token", token}, {"plan", {{"title", "x"}}}}, "invalid args `plan`"},
       }) {
    app::Outcome out = t.invoke("clipvane_open", c.args);
    ASSERT_FALSE(out.is_ok()) << c.what;
    EXPECT_TRUE(out.error().starts_with(c.error_start)) << c.what << ": " << out.error();
  }
}

}  // namespace
}  // namespace pixmora::test
