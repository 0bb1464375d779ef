// A stand-in for a local AI engine in the engine benchmarks: answers the
// version and sign-in probes, and in a run prints assistant text lines that
// carry the moment they were written (CLOCK_MONOTONIC nanoseconds).
//   FAKE_ENGINE_DELAY_MS  time each probe takes (a real engine starts slowly)
//   FAKE_ENGINE_LINES     text lines a run prints (then a result)
//   FAKE_ENGINE_RATE      lines per second (0: as fast as the pipe takes them)
//   FAKE_ENGINE_HANG      1: a run never ends
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void sleep_until(long long ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000LL), static_cast<long>(ns % 1'000'000'000LL)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string first = argc > 1 ? argv[1] : "";
  long delay = env_number("FAKE_ENGINE_DELAY_MS", 0);
  if (first == "--version" || first == "auth" || first == "login") {
    if (delay > 0) usleep(static_cast<useconds_t>(delay * 1000));
    if (first == "--version") std::puts("1.0.0 (fake engine)");
    else if (first == "auth") std::puts("{\"loggedIn\": true}");
    else std::puts("Logged in using ChatGPT");
    return 0;
  }
  char buf[4096];
  while (read(0, buf, sizeof buf) > 0) {
  }
  if (env_number("FAKE_ENGINE_HANG", 0) == 1) {
    for (;;) pause();
  }
  long lines = env_number("FAKE_ENGINE_LINES", 0);
  long rate = env_number("FAKE_ENGINE_RATE", 0);
  long long start = now_ns();
  for (long i = 0; i < lines; ++i) {
    if (rate > 0) sleep_until(start + i * 1'000'000'000LL / rate);
    std::printf("{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"%lld\"}]}}\n", now_ns());
    std::fflush(stdout);
  }
  std::puts("{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"fake run done\"}");
  return 0;
}
