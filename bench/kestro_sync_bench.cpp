// Uploads and downloads against the fake service over TLS on loopback, each
// beside the curl program moving the same bytes, with the memory the
// transfer added; and the bytes a resumed upload puts on the wire again.
//   ninja -C build pixmora_bench && ./build/pixmora_bench --benchmark_filter=Kestro
// Scratch files are made under $TMPDIR (the 1 GiB files are sparse; the
// downloads write 1 GiB each).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fake_kestro.hpp"
#include "kestro/config.hpp"
#include "kestro/credential.hpp"
#include "kestro/seams.hpp"
#include "kestro/sync/large_upload.hpp"
#include "kestro/sync/media.hpp"
#include "kestro/sync/uploads.hpp"
#include "platform/memory_keyring.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;

// A single World, built at first use, holds the fake service, an in-memory keyring and the scratch
// files, and points the library's global keyring and configuration at them. A benchmark must
// therefore call world() before it calls the library. PeakGrowth samples the process's memory
// beside the library's transfers, while run_curl moves the bytes in a child process for
// comparison. KestroResume_BytesSentAgain changes the shared fake and configuration as it goes,
// and the sleeper it installs stays in place afterwards.
constexpr std::uint64_t kImageBytes = 41'943'040;
constexpr std::uint64_t kVideoBytes = 1'073'741'824;

// The library is handed a pointer to the keyring member, so the object must stay alive and in
// place for as long as transfers run.
struct World {
  fs::path dir;
  fake::FakeKestro fake;
  platform::MemoryKeyring keyring;
  std::string access;
  fs::path image, video;
  fake::MediaItem item;

  World() {
    // mkdtemp writes the real name over the six X characters, so it needs a writable string, and
    // tmpl holds the finished path afterwards.
    std::string tmpl = (fs::temp_directory_path() / "pixmora-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // Reads the body piece by piece and keeps none of it, so curl's PUT is measured without the
    // cost of storing 1 GiB.
    fake.route_stream("PUT", "/sink", [](const fake::HttpRequest&, fake::BodyReader& body) {
      while (body.next()) {
      }
      return fake::HttpResponse::text(200, "");
    }, true);
    fake.finalize_completes = true;  // no polling: the transfer is what is measured
    fake.start();
    auto [a, r] = fake.issue_tokens();
    // Kept for curl's Authorization header as well as the keyring, so both sides use the same
    // token.
    access = a;
    kestro::Stored record;
    record.access_token = a;
    record.refresh_token = r;
    // A day ahead on the library's own clock, far longer than a run takes.
    record.expires_at = kestro::system_clock()->unix_seconds() + 86400;
    keyring.put("se.quarn.pixmora", kestro::kAccountItem, kestro::to_json_text(record));
    kestro::testing::set_keyring(&keyring);
    // Starts from the environment and then replaces both origins and the CA file, so requests go
    // to the fake and its certificate can be verified.
    kestro::KestroConfig c = kestro::config_from_environment();
    c.api_origin = fake.media_origin();  // the API over TLS as well
    c.media_origin = *kestro::MediaOrigin::parse(fake.media_origin());
    c.ca_file = fake.ca_file();
    kestro::testing::set_config(c);
    image = sparse(dir / "image.jpg", kImageBytes);
    video = sparse(dir / "video.mp4", kVideoBytes);
    item = fake.add_media({.type = "video", .file_name = "film.mp4", .size = kVideoBytes});
  }
  ~World() {
    fake.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The stream is closed before the resize, so its few bytes are already in the file. Growing the
  // file then leaves a hole that reads as zeros and takes no disk space where the file system
  // supports it.
  static fs::path sparse(const fs::path& p, std::uint64_t size) {
    { std::ofstream(p, std::ios::binary) << "\xFF\xD8\xFF"; }
    fs::resize_file(p, size);
    return p;
  }
};

// Built at the first call, so a run whose filter leaves these benchmarks out starts no fake and
// makes no files.
World& world() {
  static World* w = new World();  // lives to the end of the run
  return *w;
}

// The resident memory the process grew by while `work` ran, at its peak.
class PeakGrowth {
 public:
  // The baseline is read before the sampler starts, so the thread's own memory counts as growth. A
  // peak that comes and goes between two samples, 5 ms apart, can be missed.
  PeakGrowth() : base_(rss()), peak_(base_) {
    sampler_ = std::thread([this] {
      while (!done_) {
        std::uint64_t now = rss();
        if (now > peak_) peak_ = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  // Must be called exactly once: a second join throws, and destroying the object with the thread
  // still running ends the program. The peak starts at the base and only rises, so the unsigned
  // difference cannot wrap.
  double mib() {
    done_ = true;
    sampler_.join();
    return static_cast<double>(peak_ - base_) / (1024.0 * 1024.0);
  }

 private:
  // The second number in statm is the resident size in pages: 25,600 pages of 4096 bytes are 100
  // MiB. It covers the whole process, not just the transfer.
  static std::uint64_t rss() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  }
  std::uint64_t base_;
  std::atomic<std::uint64_t> peak_;
  std::atomic<bool> done_{false};
  std::thread sampler_;
};

// Returns curl's exit code, or -1 if a signal ended it. The body goes to /dev/null unless the
// caller names an output file.
int run_curl(std::vector<std::string> args) {
  if (std::find(args.begin(), args.end(), "-o") == args.end()) args.insert(args.begin(), {"-o", "/dev/null"});
  // Put in front last, so "curl" becomes argv[0]. --fail turns an HTTP error status into a
  // non-zero exit code, which is all the callers look at.
  args.insert(args.begin(), {"curl", "-sS", "--fail", "--cacert", world().fake.ca_file()});
  // Points into the strings of args, which must not change from here on. It is built before the
  // fork so that the child of this threaded process has nothing left to do but exec.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp("curl", argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 127 from here means that curl could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// kIsRate divides by the elapsed time. The unit is 10^6 bytes, not MiB: 1 GiB in 2 seconds shows
// as about 537.
void counters(benchmark::State& state, std::uint64_t bytes) {
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

// One transfer per repetition and three repetitions, of which only the aggregates, such as mean
// and median, are printed.
void with_stats(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
}

void KestroUpload_OneRequest40MiB(benchmark::State& state) {
  World& w = world();
  double growth = 0;
  for (auto _ : state) {
    PeakGrowth peak;
    auto r = kestro::upload_authed(w.image, "source", std::string("ws-1"));
    // Called before the result is checked, because the sampler has to be joined on failure too.
    growth = std::max(growth, peak.mib());
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.counters["rss_growth_MiB"] = growth;
  counters(state, kImageBytes);
}

void KestroUploadPeer_Curl40MiB(benchmark::State& state) {
  World& w = world();
  for (auto _ : state)
    if (run_curl({"-H", "Authorization: Bearer " + w.access, "-F", "file=@" + w.image.string() + ";type=image/jpeg",
                  "-F", "channel_tags=instagram", "-F", "tags=pixmora", "-F", "role=source", "-F", "folder=Pixmora",
                  w.fake.media_origin() + fake::FakeKestro::api("/media/upload")}) != 0)
      state.SkipWithError("curl failed");
  counters(state, kImageBytes);
}

void KestroUpload_Receipt1GiB(benchmark::State& state) {
  World& w = world();
  double growth = 0;
  for (auto _ : state) {
    PeakGrowth peak;
    // The fourth argument is the id of an earlier upload to go on with; without one a new upload
    // starts. The empty callback means nobody keeps the new id.
    auto r = kestro::large_upload::signed_upload(w.video, "source", std::string("ws-1"), std::nullopt, {});
    growth = std::max(growth, peak.mib());
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.counters["rss_growth_MiB"] = growth;
  counters(state, kVideoBytes);
}

void KestroUploadPeer_CurlPut1GiB(benchmark::State& state) {
  World& w = world();
  for (auto _ : state)
    if (run_curl({"-T", w.video.string(), w.fake.media_origin() + "/sink"}) != 0) state.SkipWithError("curl failed");
  counters(state, kVideoBytes);
}

void KestroDownload_1GiB(benchmark::State& state) {
  World& w = world();
  double growth = 0;
  for (auto _ : state) {
    PeakGrowth peak;
    auto r = kestro::media_download(w.item.url, w.item.id);
    growth = std::max(growth, peak.mib());
    if (!r) state.SkipWithError(r.error().c_str());
    else fs::remove(*r);  // else the next round would reuse it
  }
  state.counters["rss_growth_MiB"] = growth;
  counters(state, kVideoBytes);
}

void KestroDownloadPeer_Curl1GiB(benchmark::State& state) {
  World& w = world();
  fs::path out = w.dir / "curl-download.mp4";
  for (auto _ : state) {
    if (run_curl({"-o", out.string(), w.item.url}) != 0) state.SkipWithError("curl failed");
    fs::remove(out);
  }
  counters(state, kVideoBytes);
}

// The durable floor of a download: curl's file, then synced to the disk as
// the application's own files are.
void KestroDownloadPeer_CurlThenSync1GiB(benchmark::State& state) {
  World& w = world();
  fs::path out = w.dir / "curl-download.mp4";
  for (auto _ : state) {
    if (run_curl({"-o", out.string(), w.item.url}) != 0) state.SkipWithError("curl failed");
    // fsync works on the file, not on what this descriptor wrote, so a read-only one is enough to
    // flush curl's data. It stays inside the loop because the sync is part of the time wanted.
    int fd = ::open(out.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("sync failed");
    ::close(fd);
    fs::remove(out);
  }
  counters(state, kVideoBytes);
}

// Bytes on the wire when an upload is taken up again: after a PUT that
// arrived, and after one cut at half (a cut PUT goes again whole).
void KestroResume_BytesSentAgain(benchmark::State& state) {
  World& w = world();
  constexpr std::uint64_t kSize = 64 * 1024 * 1024;
  fs::path clip = World::sparse(w.dir / "resume.mp4", kSize);
  double after_put = 0, cut_ratio = 0, cut_puts = 0, items = 0;
  for (auto _ : state) {
    // Killed after the PUT: the receipt knows the bytes.
    std::string id;
    w.fake.finalize_completes = false;
    // The finalize request is dropped before the fake handles it, so the bytes have arrived but
    // the upload is not completed. The first call's result is ignored for that reason; only the id
    // from the callback matters.
    w.fake.drop("POST", fake::FakeKestro::api("/media/uploads/{}/finalize"), fake::FakeKestro::Drop::BeforeHandling);
    (void)kestro::large_upload::signed_upload(clip, "source", std::nullopt, std::nullopt,
                                              [&](const std::string& v) { id = v; });
    // Read after the first PUT, so the difference below holds only what the resumed call sent; 0
    // means nothing went twice.
    auto before = w.fake.bytes_received("PUT", "/storage/{}");
    w.fake.finalize_completes = true;
    w.fake.set_poll_script({});
    kestro::KestroConfig c = kestro::config();
    // Waits return at once, so pauses in the library add no time. The configuration is global, so
    // the cut case below runs with this too.
    c.sleeper = [](std::chrono::nanoseconds) {};
    kestro::testing::set_config(c);
    auto resumed = kestro::large_upload::signed_upload(clip, "source", std::nullopt, id, {});
    if (!resumed) state.SkipWithError(resumed.error().c_str());
    after_put = static_cast<double>(w.fake.bytes_received("PUT", "/storage/{}") - before);

    // Cut at half.
    int media_before = w.fake.media_count();
    auto puts_before = w.fake.count("PUT", "/storage/{}");
    auto bytes_before = w.fake.bytes_received("PUT", "/storage/{}");
    w.fake.cut_request("PUT", "/storage/{}", kSize / 2);
    std::string cut_id;
    (void)kestro::large_upload::signed_upload(clip, "source", std::nullopt, std::nullopt,
                                              [&](const std::string& v) { cut_id = v; });
    auto again = kestro::large_upload::signed_upload(clip, "source", std::nullopt, cut_id, {});
    if (!again) state.SkipWithError(again.error().c_str());
    // If the 32 MiB of the cut PUT are counted and the file then goes again whole, this is (32 +
    // 64) / 64 = 1.5.
    cut_ratio = static_cast<double>(w.fake.bytes_received("PUT", "/storage/{}") - bytes_before) / kSize;
    cut_puts = w.fake.count("PUT", "/storage/{}") - puts_before;
    // 1 means that the cut and the resumed upload ended in one media item, without a duplicate.
    items = w.fake.media_count() - media_before;
  }
  state.counters["after_put_bytes_again"] = after_put;
  state.counters["cut_wire_x_file"] = cut_ratio;
  state.counters["cut_puts"] = cut_puts;
  state.counters["cut_media_items"] = items;
}

BENCHMARK(KestroUpload_OneRequest40MiB)->Apply(with_stats);
BENCHMARK(KestroUploadPeer_Curl40MiB)->Apply(with_stats);
BENCHMARK(KestroUpload_Receipt1GiB)->Apply(with_stats);
BENCHMARK(KestroUploadPeer_CurlPut1GiB)->Apply(with_stats);
BENCHMARK(KestroDownload_1GiB)->Apply(with_stats);
BENCHMARK(KestroDownloadPeer_Curl1GiB)->Apply(with_stats);
BENCHMARK(KestroDownloadPeer_CurlThenSync1GiB)->Apply(with_stats);
// Run once without with_stats: the results are byte and request counts, not a time to average.
BENCHMARK(KestroResume_BytesSentAgain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
