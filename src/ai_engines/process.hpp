#pragma once
// Child processes of the engines: each starts as the leader of a process
// group of its own, so one SIGKILL ends it with everything it started. The
// leader stays unreaped until the group has been killed, so the group id can
// never name another program's group.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixmora::ai_engines {

namespace fs = std::filesystem;

// What to start: the program, its arguments after argv[0], variables set on
// top of the inherited environment, and the working folder.
struct ProcessSpec {
  fs::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<fs::path> cwd;
};

// Longest output or error line kept; the rest of a longer line is skipped.
inline constexpr std::size_t kMaxLine = 1 << 20;

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// A readable-once-raised flag that poll() can wait on (an eventfd).
class Wake {
 public:
  Wake();
  void raise();
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
};

class Child {
 public:
  enum class Input { Null, Pipe };
  // None when the process could not be started or a pipe is missing.
  static std::optional<Child> spawn(const ProcessSpec& spec, Input input);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();  // kills and reaps a child nobody waited for

  pid_t pid() const { return pid_; }
  Fd& in() { return in_; }
  Fd& out() { return out_; }
  Fd& err() { return err_; }

  enum class State { Running, Ended, Failed };
  // Waits up to `limit` for the process to end (it stays unreaped), waking
  // early when `wake` (if any) is raised.
  State wait_end(std::chrono::milliseconds limit, int wake = -1);
  // SIGKILL to the group and to the process itself.
  void kill_group();
  // Reaps the process (blocking); its exit code when it exited normally.
  std::optional<int> reap();

 private:
  Child() = default;
  pid_t pid_ = -1;
  Fd pidfd_;
  Fd in_, out_, err_;
  bool reaped_ = false;
};

// Reads `fd` line by line (8 KiB reads) until end of file, a read error or
// `stop` is raised. Each line, without its line feed and cut to `max_line`
// bytes, goes to `on_line`; answering false ends the reading. A last line
// without a line feed is delivered at end of file.
void read_lines(int fd, int stop, std::size_t max_line, const std::function<bool(std::string_view)>& on_line);

struct ShortRun {
  std::string stdout_text;
  bool success = false;
  std::string stderr_text;
};

// Runs to the end with no input within `limit`: the process's output (text
// that is not UTF-8 reads as empty), or none when it could not start or ran
// past the limit (it is killed then).
std::optional<ShortRun> run_short(const ProcessSpec& spec, std::chrono::milliseconds limit);

}  // namespace pixmora::ai_engines
