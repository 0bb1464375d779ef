/*
 * Starts a program in a process group of its own, watches for its end, and kills and reaps it.
 * Child::spawn prepares pipes, signal state, environment and arguments; wait_end only looks at the
 * end and leaves the process a zombie. Callers therefore wait, then kill_group, then reap, since
 * the unreaped leader keeps its pid and group id from being reused. read_lines splits one stream
 * into bounded lines on the calling thread, while run_short handles both output streams and a
 * deadline in a single loop.
 */
#include "ai_engines/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "mcp_shared/mcp_shared.hpp"

extern char** environ;

namespace pixmora::ai_engines {

using namespace std::chrono;

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this check a self-move would close the very descriptor it should keep.
  if (this != &o) {
    reset();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Fd::~Fd() { reset(); }

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  // Forgetting the number prevents a second close, which could hit an unrelated descriptor that
  // has since been given the same number.
  fd_ = -1;
}

// Close-on-exec keeps the flag out of the started engines. If eventfd fails, the descriptor stays
// negative and raise does nothing.
Wake::Wake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Wake::raise() {
  if (!fd_) return;
  // An eventfd takes eight-byte writes and adds them to its counter; any counter above zero makes
  // it readable.
  std::uint64_t one = 1;
  // Never read back: the descriptor stays readable for every waiter.
  (void)!::write(fd_.get(), &one, sizeof one);
}

namespace {

// Ties the two spawn structures to a scope, so every return from Child::spawn destroys them.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Both ends close on exec, so a child keeps only the copies made for 0, 1 and 2. A write end
  // leaking into another child would hold back end of file here.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // Called by number, so no libc wrapper is needed. Where the call is missing or fails the answer
  // is -1, and wait_end falls back to short polls.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

// Ended (and still a zombie), running, or the question failed.
Child::State probe_end(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    // WNOWAIT leaves the process reapable. With WNOHANG the call also returns 0 when nothing has
    // ended, so si_pid tells the two apart: 0 means still running.
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0) return info.si_pid == 0 ? Child::State::Running : Child::State::Ended;
    if (errno != EINTR) return Child::State::Failed;
  }
}

int poll_ms(steady_clock::duration d) {
  auto ms = duration_cast<milliseconds>(d).count();
  // poll takes a negative timeout as "forever", so a passed deadline becomes 0. The upper cap
  // keeps the value within an int; the callers loop and ask again.
  if (ms < 0) return 0;
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

}  // namespace

std::optional<Child> Child::spawn(const ProcessSpec& spec, Input input) {
  Child child;
  // The child's ends live in locals and close when this function returns. The parent must not keep
  // the write ends, or its own reads would never see end of file.
  Fd in_read, out_write, err_write;
  if (input == Input::Pipe && !make_pipe(in_read, child.in_)) return std::nullopt;
  if (!make_pipe(child.out_, out_write) || !make_pipe(child.err_, err_write)) return std::nullopt;

  SpawnActions sa;
  if (input == Input::Pipe) posix_spawn_file_actions_adddup2(&sa.actions, in_read.get(), 0);
  else posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&sa.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&sa.actions, err_write.get(), 2);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&sa.actions, spec.cwd->c_str());

  // A group of its own; no signal blocked or ignored because this process does.
  posix_spawnattr_setpgroup(&sa.attr, 0);
  // Blocked and ignored signals are both inherited across exec, so the mask is emptied and these
  // signals are set back to their default action.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::set<std::string, std::less<>> overridden;
  for (const auto& [name, _] : spec.env) overridden.insert(name);
  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    // An inherited variable that the spec sets again is left out, so the child sees just the new
    // value. Entries without "=" are passed on as they are.
    if (eq != std::string_view::npos && overridden.contains(entry.substr(0, eq))) continue;
    env_store.emplace_back(entry);
  }
  for (const auto& [name, value] : spec.env) env_store.push_back(name + "=" + value);
  // The pointers refer into env_store, which must not grow from here on: a reallocation would
  // leave them dangling. The same holds for argv and argv_store below.
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_store{spec.program.string()};
  argv_store.insert(argv_store.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error itself rather than setting errno, and takes the program as a
  // path, without searching PATH.
  if (::posix_spawn(&pid, spec.program.c_str(), &sa.actions, &sa.attr, argv.data(), envp.data()) != 0 || pid <= 0)
    return std::nullopt;
  child.pid_ = pid;
  child.pidfd_ = Fd(open_pidfd(pid));
  return child;
}

// The source is left with no pid and marked reaped, so its destructor does not kill the process
// that has just changed owner.
Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::move(o.pidfd_)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      reaped_(std::exchange(o.reaped_, true)) {}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    kill_group();
    reap();
  }
}

Child::State Child::wait_end(milliseconds limit, int wake) {
  auto until = steady_clock::now() + limit;
  for (;;) {
    // Asked before the clock is read, so a limit of zero is a single question that does not block;
    // run_short uses it that way.
    auto state = probe_end(pid_);
    if (state != State::Running) return state;
    auto now = steady_clock::now();
    if (now >= until) return State::Running;
    pollfd fds[2];
    nfds_t n = 0;
    // A pidfd becomes readable when its process ends, so poll returns at once instead of at the
    // next step.
    if (pidfd_) fds[n++] = {pidfd_.get(), POLLIN, 0};
    if (wake >= 0) fds[n++] = {wake, POLLIN, 0};
    // Without a pidfd the end is only seen by asking again, so ask often.
    auto step = pidfd_ ? until - now : std::min<steady_clock::duration>(until - now, milliseconds(5));
    int rc = ::poll(fds, n, poll_ms(step));
    // The wake entry, when there is one, was added last and so sits at n - 1. The answer may be
    // Running well before the limit, so the caller has to check its own flag.
    if (rc > 0 && wake >= 0 && (fds[n - 1].revents & POLLIN)) return probe_end(pid_);
  }
}

void Child::kill_group() {
  // Once reaped, the pid may be given to another process, so no signal is sent any more.
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

std::optional<int> Child::reap() {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  // Set even when waitpid fails, so nothing signals or waits for this pid again. A process ended
  // by a signal has no exit code and gives none.
  reaped_ = true;
  pidfd_.reset();
  if (got == pid_ && WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

// Drops a sequence that a cut left incomplete at the end.
static std::size_t utf8_boundary(std::string_view s) {
  std::size_t n = s.size();
  // Steps back over continuation bytes to the last lead byte and compares the length it announces
  // with the bytes present. For "a" followed by E2 82, back is 2 and len is 3, so the boundary is
  // 1 and just "a" stays.
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return len > back ? n - back : n;
  }
  return n;
}

void read_lines(int fd, int stop, std::size_t max_line, const std::function<bool(std::string_view)>& on_line) {
  std::string line;
  bool skipping = false;  // past `max_line` of the current line
  bool cut = false;
  auto deliver = [&]() {
    std::string_view v(line);
    // A cut line stops somewhere in its middle, so its last byte may be part of a character, and a
    // carriage return there would not belong to the line ending.
    if (cut) v = v.substr(0, utf8_boundary(v));
    else if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    bool go_on = on_line(v);
    line.clear();
    skipping = cut = false;
    return go_on;
  };
  char buf[8192];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    int rc = ::poll(fds, stop >= 0 ? 2 : 1, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the data, so a raised stop ends the reading even with bytes waiting, and
    // the line begun so far is not delivered.
    if (stop >= 0 && (fds[1].revents & POLLIN)) return;
    // A hang-up or an error also leads to read, whose result then tells end of file from failure.
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      if (n == 0 && (!line.empty() || cut)) deliver();
      return;
    }
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      auto nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      if (!skipping) {
        // The line never holds more than max_line bytes, so this cannot wrap. With a maximum of 10
        // and 8 bytes held, a part of 5 adds 2 and the rest is skipped up to the line feed.
        std::size_t room = max_line - line.size();
        if (part.size() > room) {
          line.append(part.substr(0, room));
          skipping = cut = true;
        } else {
          line.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      if (!deliver()) return;
      chunk.remove_prefix(nl + 1);
    }
  }
}

std::optional<ShortRun> run_short(const ProcessSpec& spec, milliseconds limit) {
  auto child = Child::spawn(spec, Child::Input::Null);
  if (!child) return std::nullopt;
  auto until = steady_clock::now() + limit;
  struct Stream {
    Fd* fd;
    std::string text;
    bool open = true;
  } streams[2] = {{&child->out()}, {&child->err()}};
  bool ended = false;
  char buf[8192];
  for (;;) {
    if (!ended) {
      auto state = child->wait_end(milliseconds(0));
      if (state == Child::State::Failed) break;
      ended = state == Child::State::Ended;
    }
    bool reading = streams[0].open || streams[1].open;
    // Both conditions are needed, because output may still sit in the pipes after the process has
    // ended. If a descendant keeps a pipe open, the loop runs to the limit and what was read still
    // counts as the result.
    if (ended && !reading) break;
    auto now = steady_clock::now();
    if (now >= until) break;
    // Twenty milliseconds at most between the questions whether the process has ended.
    auto step = duration_cast<milliseconds>(std::min<steady_clock::duration>(until - now, milliseconds(20)));
    // With both streams closed there is nothing left to poll, so the wait is on the process
    // itself.
    if (!reading) {
      if (child->wait_end(step) == Child::State::Failed) break;
      continue;
    }
    pollfd fds[2];
    Stream* which[2];
    nfds_t n = 0;
    for (auto& s : streams)
      if (s.open) {
        which[n] = &s;
        fds[n++] = {s.fd->get(), POLLIN, 0};
      }
    int rc = ::poll(fds, n, poll_ms(step));
    if (rc < 0 && errno != EINTR) break;
    for (nfds_t i = 0; rc > 0 && i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        // End of file, or a read error: what was read is kept.
        which[i]->open = false;
        which[i]->fd->reset();
        continue;
      }
      auto& text = which[i]->text;
      // Beyond kMaxLine bytes per stream the data is still read but dropped, so the process does
      // not block on a full pipe.
      if (text.size() < kMaxLine) text.append(buf, std::min<std::size_t>(static_cast<std::size_t>(got), kMaxLine - text.size()));
    }
  }
  // Whatever the engine left running in its group ends with the probe.
  child->kill_group();
  // The limit passed, or waiting or polling failed. The process has just been sent SIGKILL;
  // reaping it here leaves no zombie.
  if (!ended) {
    child->reap();
    return std::nullopt;
  }
  auto code = child->reap();
  ShortRun out;
  out.success = code && *code == 0;
  auto text_of = [](const Stream& s) { return mcp_shared::valid_utf8(s.text) ? s.text : std::string(); };
  out.stdout_text = text_of(streams[0]);
  out.stderr_text = text_of(streams[1]);
  return out;
}

}  // namespace pixmora::ai_engines
