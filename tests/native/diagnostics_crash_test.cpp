// Crash capture, settling by consent, and the diagnostics commands. Anything
// that installs the process-wide hooks or sets the diagnostics folder runs in a
// forked child, so the test process itself keeps neither.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/lifecycle.hpp"
#include "diagnostics/diagnostics.hpp"
#include "mcp_host/rpc/core.hpp"
#include "diagnostics_endpoint.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::diagnostics;
using app::json;
using pixmora::test::DiagnosticsEndpoint;
using Script = std::vector<DiagnosticsEndpoint::Answer>;
using pixmora::test::EnvGuard;
using pixmora::test::FakeHost;
using pixmora::test::TestApp;
using pixmora::test::write_file;
using namespace std::chrono_literals;

// Runs `body` in a forked child (no core file) and answers its wait status;
// a child still running after 30 s is killed.
int in_child(const std::function<int()>& body) {
  // Empties the stdio buffers first; the child would otherwise hold a copy of the waiting text and
  // could print it a second time.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // _exit skips the exit handlers and the destructors of the frames above. A Sandbox copied by
    // the fork is therefore not torn down in the child, and the parent can still read its folder.
    _exit(body());
  }
  int status = 0;
  // Polls instead of blocking, 3000 times 10 ms, so a hanging child cannot hang the whole test
  // run.
  for (int i = 0; i < 3000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // A child ended by SIGKILL still satisfies WIFSIGNALED, which is all that some callers check, so
  // the timeout is recorded as a failure here.
  ADD_FAILURE() << "the child did not end";
  return status;
}

// A failed check in the child is recorded in the child's memory and lost with it. The exit code
// carries it to the parent, which has to compare it with 0.
int child_result() { return ::testing::Test::HasFailure() ? 1 : 0; }

// Made inside the child, because the threads of a runtime would not survive the fork. The app
// refers to the other two members, so they are declared before it and destroyed after it.
struct ChildApp {
  FakeHost host;
  app::Runtime runtime{1};
  app::App app{host, runtime};
};

// Uploads from children go to `origin` (by default a port that refuses connections).
class OriginGuard {
 public:
  // Remembers the value it replaces, so guards can be nested: the last command test puts its own
  // endpoint on top of the Sandbox's refusing port and the earlier origin comes back afterwards.
  explicit OriginGuard(std::string origin = {}) {
    if (origin.empty()) origin = refusing_.origin();
    if (const char* v = std::getenv("PIXMORA_KESTRO_ORIGIN")) saved_ = v;
    ::setenv("PIXMORA_KESTRO_ORIGIN", origin.c_str(), 1);
  }
  // A variable that was not set before is removed again and not left behind as an empty one.
  ~OriginGuard() {
    if (saved_) ::setenv("PIXMORA_KESTRO_ORIGIN", saved_->c_str(), 1);
    else ::unsetenv("PIXMORA_KESTRO_ORIGIN");
  }

 private:
  // Lives as long as the guard, since the default origin names its port.
  pixmora::test::RefusingPort refusing_;
  std::optional<std::string> saved_;
};

// The folder that parent and child share: the child inherits the environment set by the two guards
// and writes, then the parent reads the files. env has to stand before dir, which is worked out
// from it.
struct Sandbox {
  EnvGuard env;
  OriginGuard origin;
  fs::path dir = env.data() / "se.quarn.pixmora" / "diagnostics";
  // A record that does not parse fails the test here, whereas queued() passes over such files.
  std::vector<Report> records() const {
    std::vector<Report> out;
    for (const auto& f : json_files(dir / "crash")) {
      auto r = parse_report(read_small_file(f).value_or(""));
      EXPECT_TRUE(r) << f;
      if (r) out.push_back(*r);
    }
    return out;
  }
  // Counts from here cover readable reports only; tests that want the bare number of files ask
  // json_files instead.
  std::vector<Report> queued() const {
    std::vector<Report> out;
    for (const auto& f : json_files(dir / "queue"))
      if (auto r = parse_report(read_small_file(f).value_or(""))) out.push_back(*r);
    return out;
  }
  // write_settings answers with an error or with nothing, so false means success. A failed ASSERT
  // leaves just this helper; the calling test goes on.
  void consent(bool enabled, bool asked = true) { ASSERT_FALSE(write_settings(dir, Settings{enabled, asked})); }
  // Puts a pending record in place without a crash. The time goes into the report and into the
  // file name, so a test can make one record older than another.
  void crash_record(const std::string& message, std::int64_t time = now_seconds()) {
    Report r = build_report(environment(), "crash", "panic", std::nullopt, message, "at x (thread main)", time);
    ASSERT_FALSE(write_json(dir / "crash" / unique_name(time), to_json(r)));
  }
};

// Without a line break find gives npos, and substr then returns the whole text.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// Deep enough to pass any thread's stack; the guard only keeps the compiler
// from seeing an endless recursion.
[[gnu::noinline]] int overflow(volatile int* depth) {
  // The volatile array and the addition after the call keep each frame in use, so the recursion is
  // not turned into a loop. At 512 bytes or more a frame, a stack of 8 MiB is used up after at
  // most 16384 calls.
  volatile char frame[512];
  frame[0] = static_cast<char>(*depth);
  if (++*depth < 0) return 0;
  return overflow(depth) + frame[0];
}

// With a null name the thread keeps the name it inherits from its creator; the record is then
// expected to say "unnamed".
void overflow_on(const char* name) {
  std::thread t([name] {
    if (name) pthread_setname_np(pthread_self(), name);
    volatile int depth = 0;
    overflow(&depth);
  });
  t.join();
}

// An exception that leaves a thread's function ends in std::terminate, so the process dies by
// SIGABRT while the record carries the exception's text.
void throw_on_unnamed_thread() {
  std::thread t([] { throw std::runtime_error("index out of range"); });
  t.join();
}

TEST(CrashCapture, EachKindOfCrashLeavesOneRecord) {
  struct Case {
    const char* what;
    std::function<void()> crash;
    int signal;
    std::string message;
    std::string thread;
  };
  // The signal is the one the process must die by after the record is written. A throw and
  // std::terminate both end in abort, hence SIGABRT with a message of their own. Where there is no
  // exception text to take, as with a thrown 42, the message is "panic".
  const std::vector<Case> cases = {
      {"raised SIGSEGV", [] { ::raise(SIGSEGV); }, SIGSEGV, "fatal signal SIGSEGV", "(thread main)"},
      {"abort", [] { std::abort(); }, SIGABRT, "fatal signal SIGABRT", "(thread main)"},
      {"SIGBUS", [] { ::raise(SIGBUS); }, SIGBUS, "fatal signal SIGBUS", "(thread main)"},
      {"SIGFPE", [] { ::raise(SIGFPE); }, SIGFPE, "fatal signal SIGFPE", "(thread main)"},
      {"SIGILL", [] { ::raise(SIGILL); }, SIGILL, "fatal signal SIGILL", "(thread main)"},
      {"exception on an unnamed thread", [] { throw_on_unnamed_thread(); }, SIGABRT, "index out of range",
       "(thread unnamed)"},
      {"non-text payload on a named thread",
       [] {
         std::thread t([] {
           // Linux takes at most 15 characters for a thread name and refuses a longer one; this
           // has 14.
           pthread_setname_np(pthread_self(), "pixmora-worker");
           throw 42;
         });
         t.join();
       },
       SIGABRT, "panic", "(thread pixmora-worker)"},
      {"terminate without an exception", [] { std::terminate(); }, SIGABRT, "panic", "(thread main)"},
      // Regression: only the main thread had a stack to record an overflow on.
      {"stack overflow on the main thread",
       [] {
         volatile int depth = 0;
         overflow(&depth);
       },
       SIGSEGV, "fatal signal SIGSEGV", "(thread main)"},
      {"stack overflow on an unnamed thread", [] { overflow_on(nullptr); }, SIGSEGV, "fatal signal SIGSEGV",
       "(thread unnamed)"},
      {"stack overflow on a connection thread", [] { overflow_on("mcp-conn"); }, SIGSEGV, "fatal signal SIGSEGV",
       "(thread mcp-conn)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so that exactly one record can be demanded.
    Sandbox s;
    int status = in_child([&] {
      ChildApp a;
      diagnostics::start(a.app);
      c.crash();
      // Reached only if the crash did not end the process; the parent then sees a normal exit and
      // stops at WIFSIGNALED.
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    auto records = s.records();
    ASSERT_EQ(records.size(), 1u);
    const Report& r = records[0];
    EXPECT_EQ(r.kind, "crash");
    EXPECT_EQ(r.context.area, "panic");
    EXPECT_EQ(r.context.code, std::nullopt);
    EXPECT_EQ(r.platform, "linux");
    EXPECT_EQ(r.message, c.message);
    // The first line of the stack gives the place and ends with the thread; the numbered frames
    // follow from the second line on.
    EXPECT_TRUE(first_line(r.stack).starts_with("at ")) << r.stack;
    EXPECT_TRUE(first_line(r.stack).ends_with(c.thread)) << r.stack;
    EXPECT_NE(r.stack.find("\n#0 "), std::string::npos) << r.stack;
    // Worked out again from the stored fields, so the signature must have been made from the same
    // message and stack that were written.
    EXPECT_EQ(r.context.signature, signature("crash", "panic", std::nullopt, r.message, r.stack));
    // A file with another ending would be a write that never reached its final name.
    for (const auto& e : fs::directory_iterator(s.dir / "crash")) EXPECT_EQ(e.path().extension(), ".json");
  }
}

TEST(CrashCapture, AFaultNamesTheModuleWhereItHappened) {
  Sandbox s;
  int status = in_child([] {
    ChildApp a;
    diagnostics::start(a.app);
    // The page is mapped but allows no access, so the write below faults inside the test program
    // itself. raise() would instead put the fault in the C library.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  auto records = s.records();
  ASSERT_EQ(records.size(), 1u);
  // The module appears as its file name and an offset, without the folder it lies in.
  EXPECT_TRUE(records[0].stack.starts_with("at pixmora_tests+0x")) << records[0].stack;
  EXPECT_EQ(records[0].stack.find(s.env.root().string()), std::string::npos);
}

TEST(CrashCapture, PreviousHooksStillRunAfterTheRecord) {
  Sandbox s;
  const fs::path err = s.env.root() / "stderr.txt";
  int status = in_child([&] {
    // Points the child's standard error at a file before the hooks are installed, so the parent
    // can read what the terminate handler prints.
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ChildApp a;
    diagnostics::start(a.app);
    std::thread([] { throw std::logic_error("boom at https://kestro.example/x?token=s3cr3t, Bearer abcdefgh"); }).join();
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  // The default terminate handler's line is printed, and the abort after it was not a second crash.
  const std::string printed = pixmora::diagnostics::read_small_file(err).value_or("");
  EXPECT_NE(printed.find("terminate called after throwing an instance of 'std::logic_error'"), std::string::npos)
      << printed;
  // The address stays readable up to its path; the next two checks demand that the query value and
  // the bearer value are gone.
  EXPECT_NE(printed.find("boom at https://kestro.example/x"), std::string::npos) << printed;
  // Regression: that line carried the exception's secrets unmasked.
  EXPECT_EQ(printed.find("s3cr3t"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("abcdefgh"), std::string::npos) << printed;
  EXPECT_EQ(s.records().size(), 1u);

  // The first folder already holds a record, so the signal half gets its own.
  Sandbox t;
  status = in_child([] {
    // Installed before start, so this is the earlier handler that the hook has to call after
    // writing the record. Its exit code 7 shows that it ran; otherwise the child would end by the
    // signal.
    struct sigaction sa {};
    sa.sa_handler = [](int) { _exit(7); };
    ::sigaction(SIGSEGV, &sa, nullptr);
    ChildApp a;
    diagnostics::start(a.app);
    ::raise(SIGSEGV);
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(t.records().size(), 1u);
}

TEST(CrashCapture, FivePendingRecordsAreTheLimit) {
  Sandbox s;
  for (int i = 0; i < 5; ++i) s.crash_record("earlier " + std::to_string(i), 1000 + i);
  // The unary plus turns each lambda into a plain function pointer, which gives both the same type
  // for the list. One crash goes through the signal handler, the other through the terminate
  // handler.
  for (auto crash : {+[] { ::raise(SIGSEGV); }, +[] { std::terminate(); }}) {
    int status = in_child([&] {
      ChildApp a;
      diagnostics::start(a.app);  // never asked: the records wait
      crash();
      return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    // No sixth file appears, yet the process still dies by its signal: a full folder stops the
    // record, not the crash.
    EXPECT_EQ(json_files(s.dir / "crash").size(), 5u);
  }
}

TEST(CrashCapture, ASecondStartInstallsNoSecondHook) {
  Sandbox s;
  int status = in_child([] {
    ChildApp a;
    diagnostics::start(a.app);
    diagnostics::start(a.app);
    std::terminate();
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(status));
  // A hook installed twice would be called through twice for the one terminate and could leave a
  // second record.
  EXPECT_EQ(s.records().size(), 1u);
}

// Regression: quitting with reports queued waited for every upload in turn
// (71 s for four slow answers). Only the upload in flight may finish, within
// its grace; the rest stay queued for the next start.
TEST(DiagnosticsQuit, QuitWaitsOnlyForTheUploadInFlight) {
  struct Case {
    const char* what;
    std::chrono::milliseconds answer_after;  // how long the endpoint takes for each report
    std::size_t left;                        // reports still queued after the quit
  };
  // Four reports are queued and one is in flight at the quit. An answer after 1500 ms still
  // counts, so that report leaves the queue and 3 stay. One that needs 8000 ms is cut off, its
  // report stays too, and all 4 are left.
  for (const auto& c : std::vector<Case>{{"answered within the grace", 1500ms, 3},
                                         {"cut off at the end of the grace", 8000ms, 4}}) {
    SCOPED_TRACE(c.what);
    Sandbox s;
    s.consent(true);
    for (int i = 0; i < 4; ++i) {
      // The times run from ten to seven seconds ago, so the reports are recent and have a clear
      // order.
      Report r = build_report(environment(), "error", "webview", std::nullopt, "queued " + std::to_string(i), "",
                              now_seconds() - 10 + i);
      ASSERT_FALSE(write_json(s.dir / "queue" / unique_name(now_seconds() - 10 + i), to_json(r)));
    }
    int status = in_child([&] {
      // Left to the end of the process: its thread may still be answering.
      auto* endpoint = new DiagnosticsEndpoint(Script{{200}});
      // Atomic because the endpoint's handler counts while the child's main thread reads.
      std::atomic<int> seen{0};
      endpoint->on_request([&, wait = c.answer_after](const auto&) {
        // Counted before the pause, so the loop below sees an upload as soon as it is in flight
        // and not once it is answered.
        ++seen;
        std::this_thread::sleep_for(wait);
      });
      ::setenv("PIXMORA_KESTRO_ORIGIN", endpoint->origin().c_str(), 1);
      auto started = std::chrono::steady_clock::now();
      {
        ChildApp a;
        diagnostics::start(a.app);  // reports on: the queue starts uploading
        // Waits up to 500 times 10 ms for the first upload. If the quit came before it, there
        // would be nothing in flight to wait for.
        for (int i = 0; i < 500 && seen.load() == 0; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(seen.load(), 1);
        app::on_exit(a.app);
      }  // the runtime joins its work here
      auto took = std::chrono::steady_clock::now() - started;
      // 7 s is less than the 8 s of the slow answer, so that case passes only if the upload was
      // really cut off. The time includes the wait for the first upload and the end of the
      // runtime.
      EXPECT_LT(took, 7s);
      EXPECT_EQ(seen.load(), 1) << "no upload starts after the quit";
      return child_result();
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(s.queued().size(), c.left);
  }
}

// The crash of an earlier run (kind "crash") meets the consent at the next start.
TEST(CrashSettling, StartSettlesTheRecordsByConsent) {
  struct Case {
    const char* what;
    std::optional<Settings> consent;
    std::size_t records_left, queued;
  };
  // Without an answer the record waits, a refusal deletes it, and consent moves it to the queue.
  // It stays there to be counted, because the Sandbox's origin refuses connections.
  const std::vector<Case> cases = {
      {"never asked", std::nullopt, 1, 0},
      {"declined", Settings{false, true}, 0, 0},
      {"enabled", Settings{true, true}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox s;
    int crashed = in_child([] {
      ChildApp a;
      diagnostics::start(a.app);
      ::raise(SIGSEGV);
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(crashed));
    // The answer is given between the two runs. In the first case no settings file is written at
    // all, which stands for a person who was never asked.
    if (c.consent) s.consent(c.consent->enabled, c.consent->asked);
    int started = in_child([] {
      ChildApp a;
      diagnostics::start(a.app);
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(started) && WEXITSTATUS(started) == 0);
    EXPECT_EQ(json_files(s.dir / "crash").size(), c.records_left);
    auto queued = s.queued();
    ASSERT_EQ(queued.size(), c.queued);
    if (!queued.empty()) {
      EXPECT_EQ(queued[0].kind, "crash");
      EXPECT_EQ(queued[0].message, "fatal signal SIGSEGV");
    }
  }
}

// A panic the run survived is settled at the normal exit, as an error.
TEST(CrashSettling, ExitSendsSurvivedCrashesAsErrorsOrDeletesThem) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    Sandbox s;
    s.consent(enabled);
    int status = in_child([&] {
      ChildApp a;
      diagnostics::start(a.app);
      // Written after start, which would otherwise settle it at once as the crash of an earlier
      // run. This way the exit finds it and files it as an error.
      s.crash_record("survived");
      app::on_exit(a.app);
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(json_files(s.dir / "crash").empty());
    auto queued = s.queued();
    ASSERT_EQ(queued.size(), enabled ? 1u : 0u);
    if (enabled) {
      EXPECT_EQ(queued[0].kind, "error");
      EXPECT_EQ(queued[0].message, "survived");
    }
  }
}

TEST(CrashSettling, SendingQueuesWhatParsesAndDeletesEverything) {
  Sandbox s;
  s.crash_record("first");
  // Placed among two good records, so that a file which cannot be read must neither stop the loop
  // nor stay behind.
  write_file(s.dir / "crash" / "000000000002-broken.json", "{not json");
  s.crash_record("second");
  settle_crashes(s.dir, true, false);
  EXPECT_TRUE(json_files(s.dir / "crash").empty());
  auto queued = s.queued();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].kind, "crash");

  // Records the daily limit refuses are deleted too.
  DayState full{now_seconds() / 86400, kDailyCap, {}};
  nlohmann::ordered_json day;
  day["day"] = full.day;
  day["count"] = full.count;
  day["signatures"] = nlohmann::ordered_json::array();
  ASSERT_FALSE(write_json(s.dir / "day.json", day));
  s.crash_record("third");
  settle_crashes(s.dir, true, true);
  EXPECT_TRUE(json_files(s.dir / "crash").empty());
  EXPECT_EQ(s.queued().size(), 2u);

  s.crash_record("fourth");
  // With sending off the record is deleted as well, and the queue keeps its two reports.
  settle_crashes(s.dir, false, false);
  EXPECT_TRUE(json_files(s.dir / "crash").empty());
  EXPECT_EQ(s.queued().size(), 2u);
}

// --- the commands ---------------------------------------------------------------------

TEST(DiagnosticsCommands, StatusShowsTheFolderAsItIs) {
  Sandbox s;
  const std::int64_t now = now_seconds();
  // The time is passed in, so the test can ask for the same folder as of another day without
  // waiting.
  json st = status_in(s.dir, now);
  EXPECT_EQ(st["enabled"], false);
  EXPECT_EQ(st["asked"], false);
  EXPECT_EQ(st["pendingCrash"], false);
  EXPECT_TRUE(st["pendingReport"].is_null());
  EXPECT_TRUE(st["lastReport"].is_null());
  EXPECT_EQ(st["queued"], 0);
  EXPECT_EQ(st["sentToday"], 0);
  EXPECT_EQ(st["dailyCap"], 20);
  auto example = parse_report(st["exampleReport"].get<std::string>());
  ASSERT_TRUE(example);
  EXPECT_EQ(example->message, "err.write");
  EXPECT_EQ(example->stack, "");
  EXPECT_EQ(example->context.area, "export");
  // The signature is a hash of kind, area, code, message and stack part, joined by bars. Code and
  // message are both err.write here, and nothing follows the last bar because the stack is empty.
  EXPECT_EQ(example->context.signature, hex8(fnv1a("error|export|err.write|err.write|")));

  // The oldest record decides "pendingReport"; a broken one shows as none.
  write_file(s.dir / "crash" / "000000000001-00000000.json", "{broken");
  s.crash_record("newer");
  s.consent(true);
  ASSERT_TRUE(accept(s.dir, build_report(environment(), "error", "app", std::nullopt, "x", "", now), now));
  st = status_in(s.dir, now);
  EXPECT_EQ(st["pendingCrash"], true);
  EXPECT_TRUE(st["pendingReport"].is_null());
  EXPECT_EQ(st["queued"], 1);
  EXPECT_EQ(st["sentToday"], 1);
  EXPECT_EQ(parse_report(st["lastReport"].get<std::string>())->message, "x");
  // The same counter read 86400 s later belongs to a past day and so counts as 0.
  EXPECT_EQ(status_in(s.dir, now + 86400)["sentToday"], 0);

  // With the broken file gone, the next oldest record is the one shown.
  fs::remove(s.dir / "crash" / "000000000001-00000000.json");
  st = status_in(s.dir, now);
  EXPECT_EQ(parse_report(st["pendingReport"].get<std::string>())->message, "newer");
}

TEST(DiagnosticsCommands, DontSendDeletesEverythingPendingForGood) {
  Sandbox s;
  s.crash_record("crashed");
  s.consent(true);
  ASSERT_TRUE(accept(s.dir, build_report(environment(), "error", "app", std::nullopt, "q", "", now_seconds()),
                     now_seconds()));
  int spawned = 0;
  // The callback stands in for the start of an upload, so the test can count the starts without
  // any network traffic.
  json st = set_enabled_in(s.dir, false, [&](const fs::path&) { ++spawned; });
  EXPECT_EQ(spawned, 0);
  // Compared as exact text, which also fixes the order of the keys and the indentation.
  EXPECT_EQ(read_small_file(s.dir / "settings.json"), "{\n  \"enabled\": false,\n  \"asked\": true\n}");
  EXPECT_TRUE(json_files(s.dir / "crash").empty());
  EXPECT_TRUE(json_files(s.dir / "queue").empty());
  // The day's count and the last report outlast the deletion, so switching off and on again does
  // not reset the daily limit.
  EXPECT_TRUE(fs::exists(s.dir / "day.json"));
  EXPECT_TRUE(fs::exists(s.dir / "last.json"));
  EXPECT_EQ(st["asked"], true);
  EXPECT_EQ(st["enabled"], false);
  // A later crash is pending again, but the person has answered: the prompt stays away.
  s.crash_record("again");
  st = status_in(s.dir, now_seconds());
  EXPECT_EQ(st["pendingCrash"], true);
  EXPECT_EQ(st["asked"], true);
}

TEST(DiagnosticsCommands, SendQueuesTheCrashesAndStartsAnUpload) {
  Sandbox s;
  s.crash_record("crashed");
  std::vector<fs::path> spawned;
  json st = set_enabled_in(s.dir, true, [&](const fs::path& d) { spawned.push_back(d); });
  // One upload is started, and it is given the same folder in which the crash was just queued.
  EXPECT_EQ(spawned, std::vector<fs::path>{s.dir});
  EXPECT_EQ(st["enabled"], true);
  EXPECT_EQ(st["asked"], true);
  EXPECT_EQ(st["pendingCrash"], false);
  auto queued = s.queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, "crash");
}

TEST(DiagnosticsCommands, ReportIsAcceptedOnceADayAndOnlyWithConsent) {
  Sandbox s;
  int spawned = 0;
  auto spawn = [&](const fs::path&) { ++spawned; };
  ReportArgs args;
  args.area = "export";
  args.code = "  err.write";
  args.message = std::string(5000, 'm');
  // Without consent the answer is false and not an error, and nothing is written: neither a queue
  // nor a day file, so the attempt does not count towards the daily limit.
  EXPECT_FALSE(report_in(s.dir, args, spawn));
  EXPECT_FALSE(fs::exists(s.dir / "queue"));
  EXPECT_FALSE(fs::exists(s.dir / "day.json"));

  s.consent(true);
  EXPECT_TRUE(report_in(s.dir, args, spawn));
  // The same report on the same day is refused and starts no second upload.
  EXPECT_FALSE(report_in(s.dir, args, spawn));
  EXPECT_EQ(spawned, 1);
  auto queued = s.queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, "error");
  // None of the 5000 letters arrive: the queued message is the code, here without its leading
  // spaces.
  EXPECT_EQ(queued[0].message, "err.write");
  EXPECT_EQ(queued[0].context.code, "err.write");

  // The MCP bearer token never reaches a report, even in a form no rule knows.
  auto core = mcp_host::rpc::Core::with_timeout(nullptr, "1.1.0", std::chrono::seconds(1));
  // The core is not passed to report_in, so the masking must get the token from state shared
  // within the process.
  core->set_token("mcp-Tok3n");
  ReportArgs leak;
  leak.area = "webview";
  leak.kind = "crash";
  leak.message = "failed with mcp-Tok3n short";
  leak.stack = "at x mcp-Tok3n";
  EXPECT_TRUE(report_in(s.dir, leak, spawn));
  auto last = parse_report(read_small_file(s.dir / "last.json").value_or(""));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->kind, "crash");
  EXPECT_EQ(last->message, "failed with <token> short");
  EXPECT_EQ(last->stack, "at x <token>");
}

TEST(DiagnosticsCommands, FailWithoutTheDiagnosticsFolder) {
  // The folder belongs to the whole process. The other tests set it in forked children only, so it
  // is normally still unset here.
  if (diagnostics::dir()) GTEST_SKIP() << "the folder was set in this process";
  EnvGuard env;
  TestApp t;
  // The arguments are complete for each command, so the error comes from the missing folder and
  // not from the binding.
  for (auto [name, args] : std::vector<std::pair<const char*, json>>{
           {"diagnostics_status", json::object()},
           {"diagnostics_set_enabled", {{"enabled", true}}},
           {"diagnostics_answer_crash", {{"send", true}}},
           {"diagnostics_report", {{"area", "webview"}, {"message", "m"}}}}) {
    auto r = t.invoke(name, args);
    ASSERT_FALSE(r.is_ok()) << name;
    EXPECT_EQ(r.error(), "err.diagnostics") << name;
  }
}

TEST(DiagnosticsCommands, TheTableRunsThemAgainstTheStartedFolder) {
  Sandbox s;
  // The endpoint is served from the parent, so the requests it received can still be read after
  // the child has ended. The child gets its address through the environment, which is why the
  // guard below is made before the fork.
  DiagnosticsEndpoint endpoint(Script{{201}});
  OriginGuard origin(endpoint.origin());
  s.crash_record("crashed");
  int status = in_child([&] {
    TestApp t;
    diagnostics::start(t.app);
    auto st = t.invoke("diagnostics_status");
    EXPECT_TRUE(st.is_ok());
    if (st.is_ok()) {
      EXPECT_EQ(st.value()["pendingCrash"], true);
      EXPECT_EQ(st.value()["asked"], false);
    }
    // Nobody has agreed yet, so the call succeeds with the value false.
    auto off = t.invoke("diagnostics_report", json{{"area", "webview"}, {"message", "ignored"}});
    EXPECT_TRUE(off.is_ok() && off.value() == false);

    auto sent = t.invoke("diagnostics_answer_crash", json{{"send", true}});
    EXPECT_TRUE(sent.is_ok());
    if (sent.is_ok()) {
      EXPECT_EQ(sent.value()["enabled"], true);
      EXPECT_EQ(sent.value()["pendingCrash"], false);
    }
    // Waits up to 500 times 20 ms, until the queue is empty and no upload is running, then answers
    // whether the queue is empty. Without this wait the child could end, or switch reports off,
    // while a report is still on its way.
    auto settled = [&] {
      for (int i = 0; i < 500 && (!json_files(s.dir / "queue").empty() || FLUSHING.load()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return json_files(s.dir / "queue").empty();
    };
    EXPECT_TRUE(settled());
    // Null for kind and code is accepted and means that they were not given.
    auto filed = t.invoke("diagnostics_report",
                          json{{"area", "webview"}, {"kind", nullptr}, {"message", "TypeError: x is undefined"},
                               {"stack", "at app://localhost/a.js?x=1:1:2"}, {"code", nullptr}});
    EXPECT_TRUE(filed.is_ok() && filed.value() == true);
    // Both reports reach the endpoint by the uploads the commands started.
    EXPECT_TRUE(settled());
    auto disabled = t.invoke("diagnostics_set_enabled", json{{"enabled", false}});
    EXPECT_TRUE(disabled.is_ok() && disabled.value()["enabled"] == false);
    return child_result();
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A set, because the order in which the reports arrive does not matter.
  std::set<std::string> messages;
  for (const auto& r : endpoint.requests()) messages.insert(parse_report(r.body)->message);
  EXPECT_EQ(messages, (std::set<std::string>{"crashed", "TypeError: x is undefined"}));
  // Written by the child and read by the parent: switching reports off keeps the mark that the
  // person was asked.
  EXPECT_EQ(read_small_file(s.dir / "settings.json"), "{\n  \"enabled\": false,\n  \"asked\": true\n}");
}

}  // namespace
