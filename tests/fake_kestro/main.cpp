// The fake Kestro service as a program, for tests in other processes:
//   fake_kestro [--port N]
// prints "origin http://127.0.0.1:<port>", then "media https://127.0.0.1:<port>"
// and "ca <PEM file>" once it listens, and serves until its standard input
// closes or it is told to stop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "fake_kestro.hpp"

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--port") == 0) port = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  pixmora::fake::FakeKestro fake;
  fake.start(port);
  std::printf("origin %s\nmedia %s\nca %s\n", fake.origin().c_str(), fake.media_origin().c_str(),
              fake.ca_file().c_str());
  std::fflush(stdout);

  // A pipe on standard input that closes also ends it, so a test that dies leaves no server behind.
  struct stat in {};
  if (fstat(0, &in) == 0 && S_ISFIFO(in.st_mode)) std::thread([] {
    char buf[256];
    while (read(0, buf, sizeof buf) > 0) {
    }
    kill(getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&stop_signals, &sig);
  fake.stop();
  return 0;
}
