// Social draft creation against the fake service on loopback: a draft of ten
// 8 MiB JPEG pages beside ten curl uploads of the same files in the same run,
// and a repeated creation of a draft that exists (one lookup request).
//   ninja -C build pixmora_bench && ./build/pixmora_bench --benchmark_filter=SocialDraft
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fake_kestro.hpp"
#include "kestro/config.hpp"
#include "kestro/credential.hpp"
#include "kestro/seams.hpp"
#include "kestro/social/create_draft.hpp"
#include "kestro/sync/uploads.hpp"
#include "platform/memory_keyring.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;

constexpr std::size_t kPages = 10;
constexpr std::size_t kPageBytes = 8 * 1024 * 1024;

struct DraftWorld {
  fs::path dir;
  fake::FakeKestro fake;
  platform::MemoryKeyring keyring;
  std::string access;
  std::vector<std::string> pages;
  int runs = 0;

  DraftWorld() {
    std::string tmpl = (fs::temp_directory_path() / "pixmora-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    fake.start();
    auto [a, r] = fake.issue_tokens();
    access = a;
    kestro::Stored record;
    record.access_token = a;
    record.refresh_token = r;
    record.expires_at = kestro::system_clock()->unix_seconds() + 86400;
    keyring.put("se.quarn.pixmora", kestro::kAccountItem, kestro::to_json_text(record));
    // Pages of noise behind a JPEG header: nothing compresses or is sparse.
    std::mt19937_64 noise(7);
    std::string bytes(kPageBytes, '\0');
    for (std::size_t i = 0; i < kPages; ++i) {
      for (std::size_t b = 0; b + 8 <= bytes.size(); b += 8) {
        std::uint64_t v = noise();
        std::memcpy(bytes.data() + b, &v, 8);
      }
      bytes[0] = '\xFF', bytes[1] = '\xD8', bytes[2] = '\xFF', bytes[3] = '\xE0';
      fs::path p = dir / ("page" + std::to_string(i) + ".jpg");
      std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      pages.push_back(p.string());
    }
  }
  // Another benchmark file may have pointed the configuration at its own fake.
  void activate(bool tls) {
    kestro::testing::set_keyring(&keyring);
    kestro::KestroConfig c = kestro::config_from_environment();
    c.api_origin = tls ? fake.media_origin() : fake.origin();
    c.media_origin = *kestro::MediaOrigin::parse(fake.media_origin());
    c.ca_file = fake.ca_file();
    kestro::testing::set_config(c);
  }
  kestro::DraftRequest request(const std::string& handoff) const {
    kestro::DraftRequest r;
    r.paths = pages;
    r.title = "Ten pages";
    r.caption = "A carousel of ten pages";
    r.format = "carousel";
    r.client_handoff_id = handoff;
    r.workspace = "ws-1";
    return r;
  }
};

DraftWorld& world() {
  static DraftWorld* w = new DraftWorld();  // lives to the end of the run
  return *w;
}

void with_stats(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
}

void SocialDraft_TenPagesOf8MiB(benchmark::State& state) {
  DraftWorld& w = world();
  w.activate(true);
  for (auto _ : state) {
    auto r = kestro::create_social_draft(w.request("bench-ten-" + std::to_string(++w.runs)));
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(kPages * kPageBytes) *
                                                  static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// The same ten files through the product's upload road alone: what the
// draft adds (lookup, fingerprints, intent records, the draft request) is the difference.
void SocialDraftPart_TenUploadsAlone(benchmark::State& state) {
  DraftWorld& w = world();
  w.activate(true);
  for (auto _ : state)
    for (const auto& page : w.pages)
      if (auto r = kestro::upload_authed(page, "delivery", std::string("ws-1")); !r) state.SkipWithError(r.error().c_str());
}

int run_curl(std::vector<std::string> args) {
  args.insert(args.begin(), {"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", world().fake.ca_file()});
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
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The floor: the same ten files, one curl upload each, to the same endpoint
// (without "Expect: 100-continue", whose wait would cost curl a second each).
void SocialDraftPeer_TenCurlUploads(benchmark::State& state) {
  DraftWorld& w = world();
  for (auto _ : state)
    for (const auto& page : w.pages)
      if (run_curl({"-H", "Authorization: Bearer " + w.access, "-H", "X-Quarn-Workspace: ws-1", "-H", "Expect:", "-F",
                    "file=@" + page + ";type=image/jpeg", "-F", "role=delivery",
                    w.fake.media_origin() + fake::FakeKestro::api("/media/upload")}) != 0)
        state.SkipWithError("curl failed");
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(kPages * kPageBytes) *
                                                  static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// A repeated attempt of a draft that exists: the lookup answers it.
void SocialDraft_RepeatedCreation(benchmark::State& state) {
  DraftWorld& w = world();
  const bool tls = state.range(0) != 0;
  w.activate(tls);
  auto first = kestro::create_social_draft(w.request("bench-repeat"));
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  w.fake.clear_requests();
  for (auto _ : state) {
    auto r = kestro::create_social_draft(w.request("bench-repeat"));
    if (!r || r->id != first->id) state.SkipWithError("not the existing draft");
  }
  state.counters["requests_per_run"] =
      static_cast<double>(w.fake.requests().size()) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(SocialDraft_TenPagesOf8MiB)->Apply(with_stats);
BENCHMARK(SocialDraftPart_TenUploadsAlone)->Apply(with_stats);
BENCHMARK(SocialDraftPeer_TenCurlUploads)->Apply(with_stats);
BENCHMARK(SocialDraft_RepeatedCreation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
