/*
 * Records a fatal signal or an uncaught exception as a JSON file in the crash folder, which
 * settle_crashes later offers to accept and deletes. install_panic_hook fills the global buffers
 * and arms the recorders last, because the signal path cannot allocate or ask for the environment
 * itself. A signal runs through record_signal and then chain, which passes it to the earlier
 * handler. An exception runs through on_terminate, which marks its thread so that the closing
 * abort is not recorded twice. The pthread_create here gives new threads a signal stack, so their
 * stack overflows can be recorded too.
 */
#include "diagnostics/crash.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "diagnostics/queue.hpp"
#include "diagnostics/report.hpp"
#include "redaction/redaction.hpp"

namespace pixmora::diagnostics {

namespace {

// Everything below up to install_panic_hook runs inside a fatal-signal handler:
// no allocation, no locks, no stdio; only system calls and plain loops.

constexpr int kMaxFrames = 48;
constexpr std::size_t kModuleName = 48;
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Set as the last step of installing, so a recorder that sees it true finds the buffers below
// filled. It stays false when the crash path does not fit.
std::atomic<bool> g_armed{false};
// Lets installing happen once. A second run would save on_fatal_signal as its own predecessor, and
// chain would then call it without end.
std::atomic<bool> g_installed{false};
// The thread whose terminate hook has written its record; the abort that follows is not a second crash.
std::atomic<long> g_terminating_tid{0};
// The handler reads these buffers without a lock, so they must not change once g_armed is true.
char g_crash_dir[PATH_MAX];
char g_version[64];
char g_os[64];
char g_process_comm[16];
// Indexed by signal number; chain looks up here what was installed before.
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
constexpr std::size_t kSignalStackBytes = 128 * 1024;
alignas(16) char g_alt_stack[kSignalStackBytes];

// Appends text to a fixed buffer. What does not fit is dropped, so n stays within cap and output
// is cut instead of overrunning. No terminating NUL is written; a caller that needs one adds it.
struct Out {
  char* p;
  std::size_t cap;
  std::size_t n = 0;
  void put(char c) {
    if (n < cap) p[n++] = c;
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  // Digits come out lowest first, so they are collected in t and put in reverse. The do-while
  // makes 0 print as "0", and 16 digits hold all 64 bits.
  void hex(std::uint64_t v) {
    char t[16];
    int k = 0;
    do {
      t[k++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (k) put(t[--k]);
  }
  // Pads with zeros on the left up to width: dec(7, 3) collects one digit, puts two zeros and
  // gives "007". A longer number is not cut.
  void dec(std::uint64_t v, int width = 0) {
    char t[24];
    int k = 0;
    do {
      t[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    for (int pad = k; pad < width; ++pad) put('0');
    while (k) put(t[--k]);
  }
  // A JSON string as the record writer writes it.
  void json(std::string_view s) {
    put('"');
    for (char ch : s) {
      auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        case '\b': put("\\b"); break;
        case '\f': put("\\f"); break;
        case '\n': put("\\n"); break;
        case '\r': put("\\r"); break;
        case '\t': put("\\t"); break;
        default:
          if (c < 0x20) {
            put("\\u00");
            put("0123456789abcdef"[c >> 4]);
            put("0123456789abcdef"[c & 15]);
          } else {
            put(ch);
          }
      }
    }
    put('"');
  }
  std::string_view view() const { return {p, n}; }
};

// cap must be at least 1, since cap - 1 would wrap at 0. Longer text is cut so that the NUL always
// fits.
void copy_text(char* dst, std::size_t cap, std::string_view src) {
  std::size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

long current_tid() { return syscall(SYS_gettid); }

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The offset counts from the start of the mapped file, so it stays the same when the module is
// loaded at another address in the next run.
struct Frame {
  std::uintptr_t addr = 0;
  std::uintptr_t offset = 0;
  char module[kModuleName + 1] = "?";
  bool found = false;
};

// Moves p past the digits it reads and stops at the first other character. Upper-case digits are
// not accepted; the maps file prints lower case.
std::uintptr_t parse_hex(const char*& p, const char* end) {
  std::uintptr_t v = 0;
  while (p < end) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = (v << 4) | static_cast<std::uintptr_t>(d);
    ++p;
  }
  return v;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
void match_mapping(const char* line, std::size_t len, Frame* frames, int n) {
  const char* p = line;
  const char* end = line + len;
  std::uintptr_t start = parse_hex(p, end);
  if (p >= end || *p != '-') return;
  ++p;
  std::uintptr_t stop = parse_hex(p, end);
  for (int field = 0; field < 1 && p < end; ++field) {  // perms
    while (p < end && *p == ' ') ++p;
    while (p < end && *p != ' ') ++p;
  }
  while (p < end && *p == ' ') ++p;
  std::uintptr_t file_offset = parse_hex(p, end);
  for (int field = 0; field < 2 && p < end; ++field) {  // dev, inode
    while (p < end && *p == ' ') ++p;
    while (p < end && *p != ' ') ++p;
  }
  while (p < end && *p == ' ') ++p;
  const char* base = p;
  // Keeps what follows the last slash, so folder names, a home folder among them, stay out of the
  // record.
  for (const char* q = p; q < end; ++q)
    if (*q == '/') base = q + 1;
  for (int i = 0; i < n; ++i) {
    Frame& f = frames[i];
    // The end address is exclusive, and a frame already found is left alone.
    if (f.found || f.addr < start || f.addr >= stop) continue;
    f.found = true;
    // For a mapping 1000-3000 at file offset 2000 (all hex), address 1234 gives 1234 - 1000 + 2000
    // = 2234.
    f.offset = f.addr - start + file_offset;
    std::size_t k = 0;
    for (const char* q = base; q < end && k < kModuleName; ++q) {
      char c = *q;
      bool plain = word_char(c) || c == '.' || c == '-' || c == '+' || c == '[' || c == ']';
      f.module[k++] = plain ? c : '_';
    }
    // A mapping without a file has an empty name; it is shown as "?" but keeps its offset.
    if (k == 0) f.module[k++] = '?';
    f.module[k] = '\0';
  }
}

// Which loaded file each address lies in, and where in it.
void resolve(Frame* frames, int n) {
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[4096];
  char line[PATH_MAX + 128];
  // Lives across reads, because a line of the maps file can begin in one 4096-byte block and end
  // in the next.
  std::size_t len = 0;
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    for (ssize_t i = 0; i < r; ++i) {
      if (buf[i] == '\n') {
        match_mapping(line, len, frames, n);
        // The rest of an overlong line is dropped up to its newline; the address fields at the
        // front are kept.
        len = 0;
      } else if (len < sizeof line) {
        line[len++] = buf[i];
      }
    }
  }
  if (len) match_mapping(line, len, frames, n);
  ::close(fd);
}

void put_frame(Out& out, const Frame& f) {
  out.put(std::string_view(f.module));
  if (f.found) {
    out.put("+0x");
    out.hex(f.offset);
  }
}

// These modules hold the machinery of abort and throw. Skipping their frames lets the "at" line
// point to the code that called them.
bool runtime_module(const Frame& f) {
  std::string_view m(f.module);
  return m.starts_with("libc.so") || m.starts_with("libstdc++.so") || m.starts_with("libgcc_s.so");
}

// "main" for the main thread, "unnamed" for a thread that never set a name
// (it carries the process's), else its name.
void thread_name(char out[17]) {
  // On Linux the first thread's id equals the process id.
  if (current_tid() == ::getpid()) {
    copy_text(out, 17, "main");
    return;
  }
  char name[17] = {};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  if (name[0] == '\0' || std::strncmp(name, g_process_comm, 16) == 0) {
    copy_text(out, 17, "unnamed");
    return;
  }
  // Replacing other characters keeps a newline or a parenthesis in a name from breaking the
  // one-line "at ... (thread ...)" form.
  for (char* c = name; *c; ++c)
    if (!word_char(*c) && *c != '-' && *c != '.' && *c != ' ') *c = '_';
  copy_text(out, 17, name);
}

// "at <where> (thread <name>)" and one line per frame.
std::size_t format_stack(char* buf, std::size_t cap, const Frame* frames, int n, const Frame* at) {
  // The first line reads like "at app+0x2234 (thread main)", and the frames follow as "#0
  // app+0x2234". If cap is reached, the deepest frames are the ones lost.
  Out out{buf, cap};
  char name[17];
  thread_name(name);
  out.put("at ");
  if (at) put_frame(out, *at);
  else out.put("?");
  out.put(" (thread ");
  out.put(std::string_view(name));
  out.put(")");
  for (int i = 0; i < n; ++i) {
    out.put("\n#");
    out.dec(static_cast<std::uint64_t>(i));
    out.put(" ");
    put_frame(out, frames[i]);
  }
  return out.n;
}

// Reads the folder with the raw system call, since opendir allocates. A folder that does not exist
// yet counts as 0, so the first record can still be written.
std::size_t count_records() {
  int fd = ::open(g_crash_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  alignas(8) char buf[4096];
  std::size_t count = 0;
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name
      unsigned short reclen;
      // The length sits at 8 + 8 = 16 and the name at 16 + 2 + 1 = 19. The name ends with a NUL,
      // which bounds the view.
      std::memcpy(&reclen, buf + off + 16, sizeof reclen);
      std::string_view name(buf + off + 19);
      if (name.size() > 5 && name.ends_with(".json")) ++count;
      off += reclen;
    }
  }
  ::close(fd);
  return count;
}

std::int64_t clock_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec < 0 ? 0 : static_cast<std::int64_t>(ts.tv_sec);
}

std::uint32_t random32() {
  std::uint32_t r = 0;
  // Without GRND_NONBLOCK the call could wait for the kernel's random pool. The fallback mixes
  // clock and thread id, which is enough to keep file names apart.
  if (syscall(SYS_getrandom, &r, sizeof r, GRND_NONBLOCK) == static_cast<long>(sizeof r)) return r;
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(ts.tv_nsec) ^ static_cast<std::uint32_t>(current_tid() << 16);
}

// A write may take just part of the bytes, so it repeats with the rest. Zero bytes written counts
// as failure, which rules out an endless loop.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The record under its unique name, through a ".tmp" sibling and a rename.
void write_record_file(std::string_view record, std::int64_t time) {
  // Beyond the folder the name needs a slash, 12 digits, a dash, 8 hex digits, ".json" and the
  // NUL: 28 bytes, within the extra 40.
  char path[PATH_MAX + 40];
  char tmp[PATH_MAX + 40];
  Out p{path, sizeof path - 1};
  p.put(std::string_view(g_crash_dir));
  p.put('/');
  // Twelve digits with leading zeros, 1700000000 becoming 001700000000, make names sort by time
  // when sorted as text.
  p.dec(static_cast<std::uint64_t>(time), 12);
  p.put('-');
  char h[8];
  format_hex8(random32(), h);
  p.put(std::string_view(h, 8));
  std::size_t stem = p.n;
  p.put(".json");
  path[p.n] = '\0';
  std::memcpy(tmp, path, stem);
  // Five bytes, because the NUL is copied along with ".tmp". A half-written file under this name
  // is not counted as a record.
  std::memcpy(tmp + stem, ".tmp", 5);
  ::mkdir(g_crash_dir, 0700);  // an existing folder is fine
  int fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // The data must reach the disk before the rename, or a power loss could leave the final name on
  // an incomplete record.
  bool ok = write_all(fd, record) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp, path) != 0) ::unlink(tmp);
}

std::string_view signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
  }
  return "signal";
}

// Must stay a function of its own: the frame skipping below counts it as the first of two frames.
// The checks run cheapest first, and the record limit keeps repeated crashes from filling the
// folder.
[[gnu::noinline]] void record_signal(int sig, siginfo_t* info, void* context) {
  if (!g_armed.load()) return;
  if (g_terminating_tid.load() == current_tid()) return;
  if (count_records() >= kCrashRecordLimit) return;

  void* addrs[kMaxFrames + 2];
  int n = ::backtrace(addrs, kMaxFrames + 2);
  Frame frames[kMaxFrames + 1];
  int first = n > 2 ? 2 : n;  // this function and the handler
  // Stays 0 unless the kernel itself raised the signal (si_code above 0). After abort() or kill()
  // the instruction pointer lies in a system call wrapper and says nothing about a fault.
  std::uintptr_t pc = 0;
#if defined(__x86_64__)
  if (context && info && info->si_code > 0)
    pc = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)info;
  (void)context;
#endif
  // Starting at the faulting address also drops the signal trampoline: for handler frames 0 and 1,
  // trampoline 2 and fault 3, first becomes 3. If the address is not in the trace, first keeps its
  // value from above.
  if (pc)
    for (int i = 0; i < n; ++i)
      if (reinterpret_cast<std::uintptr_t>(addrs[i]) == pc) first = i;
  int count = 0;
  for (int i = first; i < n && count < kMaxFrames; ++i) frames[count++].addr = reinterpret_cast<std::uintptr_t>(addrs[i]);
  // The loop above fills at most kMaxFrames entries, so the last slot is free for the fault
  // address.
  Frame& fault = frames[kMaxFrames];
  fault.addr = pc;
  resolve(frames, count);
  if (pc) resolve(&fault, 1);

  // The place is the fault address if there is one, else the first frame outside the runtime
  // libraries, else the first frame at all.
  const Frame* at = pc ? &fault : nullptr;
  for (int i = 0; !at && i < count; ++i)
    if (!runtime_module(frames[i])) at = &frames[i];
  if (!at && count) at = &frames[0];

  char message[64];
  Out m{message, sizeof message};
  m.put("fatal signal ");
  m.put(signal_name(sig));
  // Sized to the limit itself, so format_crash_record does not have to shorten a stack built here.
  char stack[kStackLimit];
  std::size_t stack_len = format_stack(stack, sizeof stack, frames, count, at);
  char record[kCrashRecordBuffer];
  std::int64_t now = clock_seconds();
  std::size_t len = format_crash_record(record, m.view(), std::string_view(stack, stack_len), now, g_version, g_os);
  write_record_file(std::string_view(record, len), now);
}

void chain(int sig, siginfo_t* info, void* context) {
  const struct sigaction& prev = g_previous[sig];
  // The two handler fields may share storage; SA_SIGINFO tells which one holds the valid pointer.
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
    prev.sa_sigaction(sig, info, context);
    return;
  }
  // A real fault must not be ignored: returning would run the same failing instruction again. It
  // goes on to the default action below.
  if (prev.sa_handler == SIG_IGN && info && info->si_code <= 0) return;  // a sent signal the process ignores
  if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  // The default action: end the process by this signal once the handler returns.
  struct sigaction dfl {};
  // The signal is blocked while its handler runs, so the raise stays pending until the handler
  // returns and then meets the default action.
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  // An earlier handler may return and let the program go on, so the interrupted code must find its
  // errno unchanged.
  int saved = errno;
  record_signal(sig, info, context);
  chain(sig, info, context);
  errno = saved;
}

// --- the terminate hook (ordinary code: it may allocate) -------------------------------

std::string current_exception_text() {
  // Rethrowing is the way to reach the value behind an exception_ptr. Types without a usable text
  // give "panic", and print_terminate_line takes that word as a sign to leave out the what() line.
  std::exception_ptr e = std::current_exception();
  if (!e) return "panic";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? std::string(s) : std::string("panic");
  } catch (...) {
  }
  return "panic";
}

// Runs outside a signal handler, so it can use the ordinary report functions. Everything thrown is
// swallowed, because an exception leaving here would call terminate again from within the hook.
[[gnu::noinline]] void record_terminate() {
  if (!g_armed.load()) return;
  try {
    const fs::path crash = g_crash_dir;
    if (json_files(crash).size() >= kCrashRecordLimit) return;
    void* addrs[kMaxFrames + 2];
    int n = ::backtrace(addrs, kMaxFrames + 2);
    Frame frames[kMaxFrames];
    int count = 0;
    for (int i = n > 2 ? 2 : n; i < n && count < kMaxFrames; ++i)  // this function and the hook
      frames[count++].addr = reinterpret_cast<std::uintptr_t>(addrs[i]);
    resolve(frames, count);
    const Frame* at = nullptr;
    for (int i = 0; !at && i < count; ++i)
      if (!runtime_module(frames[i])) at = &frames[i];
    char stack[kStackLimit];
    // With no frame outside the runtime libraries the first frame serves; with no frames at all
    // the place is "?".
    std::size_t stack_len = format_stack(stack, sizeof stack, frames, count, at ? at : count ? &frames[0] : nullptr);
    const std::int64_t now = now_seconds();
    Report report = build_report(environment(), "crash", "panic", std::nullopt, current_exception_text(),
                                 std::string_view(stack, stack_len), now);
    (void)write_json(crash / unique_name(now), to_json(report));
  } catch (...) {
  }
}

// What the standard library's own handler prints, with the exception's text
// masked first: an exception may carry a token or a URL with its query.
void print_terminate_line() {
  try {
    std::string type = "unknown";
    if (const std::type_info* t = abi::__cxa_current_exception_type()) {
      // The demangled name comes from malloc and must go through free, which accepts null. On
      // failure the raw type name is printed.
      int status = 0;
      char* demangled = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
      type = status == 0 && demangled ? demangled : t->name();
      std::free(demangled);
    }
    std::string line;
    if (std::current_exception()) {
      line = "terminate called after throwing an instance of '" + type + "'\n";
      std::string what = current_exception_text();
      if (what != "panic") line += "  what():  " + redaction::for_log(what) + "\n";
    } else {
      line = "terminate called without an active exception\n";
    }
    std::fputs(line.c_str(), stderr);
  } catch (...) {
  }
}

[[noreturn]] void on_terminate() {
  // Stored before recording, so that both the final abort and a fault on this thread during
  // record_terminate are skipped by record_signal.
  g_terminating_tid.store(current_tid());
  record_terminate();
  // The library's default handler would print the exception's text unmasked.
  if (g_previous_terminate && g_previous_terminate != __gnu_cxx::__verbose_terminate_handler) g_previous_terminate();
  print_terminate_line();
  std::abort();
}

// --- a signal stack for every thread -----------------------------------------------

// A stack overflow can only be recorded on a stack of its own, and each thread
// needs its own one: the main thread has g_alt_stack, every other thread gets
// one for its lifetime from the start routine below.
// Stacks of threads that ended, kept for the next threads: mapping and
// unmapping one per thread would cost every short-lived thread two system
// calls and a TLB shoot-down across the process.
constexpr std::size_t kKeptSignalStacks = 64;
// Guards the array and its count together.
std::mutex g_kept_mutex;
void* g_kept[kKeptSignalStacks];
std::size_t g_kept_count = 0;

std::size_t page_size() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// A signal stack with a guard page below it, so an overflow of this stack faults too.
void* take_signal_stack() {
  {
    // The lock is released before mmap, so threads do not wait for each other's mapping. A reused
    // stack still has its guard page.
    std::lock_guard lock(g_kept_mutex);
    if (g_kept_count > 0) return g_kept[--g_kept_count];
  }
  // One page more than the signal stack: with 4096-byte pages, 131072 + 4096 = 135168 bytes. The
  // lowest page becomes the guard, as stacks grow downwards. give_back_signal_stack must unmap the
  // same size.
  void* area = ::mmap(nullptr, kSignalStackBytes + page_size(), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  ::mprotect(area, page_size(), PROT_NONE);
  return area;
}

void give_back_signal_stack(void* area) {
  {
    std::lock_guard lock(g_kept_mutex);
    if (g_kept_count < kKeptSignalStacks) {
      g_kept[g_kept_count++] = area;
      return;
    }
  }
  ::munmap(area, kSignalStackBytes + page_size());
}

// Holds a signal stack for the thread that constructs it. sigaltstack acts on the calling thread,
// so the object must be built and destroyed on that same thread. A null area_ means nothing is
// owned, because there already was a stack or none could be set, and the destructor then changes
// nothing.
class ThreadSignalStack {
 public:
  ThreadSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one already
    void* area = take_signal_stack();
    if (!area) return;
    stack_t alt{};
    // The usable part begins above the guard page.
    alt.ss_sp = static_cast<char*>(area) + page_size();
    alt.ss_size = kSignalStackBytes;
    if (::sigaltstack(&alt, nullptr) != 0) {
      give_back_signal_stack(area);
      return;
    }
    area_ = area;
  }
  ~ThreadSignalStack() {
    if (!area_) return;
    stack_t off{};
    // Switched off before it is given back. In the other order a new thread could take the area
    // while this one's handler could still run on it.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    give_back_signal_stack(area_);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* area_ = nullptr;
};

// Allocated by pthread_create and owned by the new thread once it has started; if starting fails,
// the creator still owns it.
struct ThreadStart {
  void* (*routine)(void*);
  void* arg;
};

void* start_with_signal_stack(void* p) {
  // Copied and freed before the routine runs, so a thread that ends by pthread_exit or
  // cancellation does not leak it.
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  ThreadSignalStack stack;  // released however the routine ends (return, pthread_exit, cancel)
  return start.routine(start.arg);
}

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

}  // namespace pixmora::diagnostics

// Every thread of the process starts through here (std::thread, the runtime's
// pools, the libraries' own threads), so each one gets its signal stack.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
  using namespace pixmora::diagnostics;
  // RTLD_NEXT finds the definition after this one, the library's own; a plain lookup could return
  // this function and recurse. The static keeps the result for later calls.
  static const auto real = reinterpret_cast<PthreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (!real) return EAGAIN;
  auto* start = new (std::nothrow) ThreadStart{routine, arg};
  // Out of memory the thread still starts, just without its own signal stack.
  if (!start) return real(thread, attr, routine, arg);
  int rc = real(thread, attr, start_with_signal_stack, start);
  // On success the new thread may already have freed start, so it must not be touched then.
  if (rc != 0) delete start;
  return rc;
}

namespace pixmora::diagnostics {

// --- shared with the tests -----------------------------------------------------------

std::size_t normalise_ascii(std::string_view text, char* out, std::size_t capacity) {
  // Picks the first non-blank line and evens out what varies between runs. "worker12 failed at
  // deadbeef" becomes "worker0 failed at x": the digit run shrinks to one 0, and the word made of
  // six or more hex digits becomes x. Text without such a line gives length 0.
  std::string_view line;
  std::size_t i = 0;
  // The test includes the end position: the last piece sets i to size + 1 and ends the loop, and
  // empty text takes one harmless pass.
  while (i <= text.size()) {
    std::size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view l = text.substr(i, nl - i);
    while (!l.empty() && ascii_space(l.front())) l.remove_prefix(1);
    while (!l.empty() && ascii_space(l.back())) l.remove_suffix(1);
    if (!l.empty()) {
      line = l;
      break;
    }
    i = nl + 1;
  }
  Out o{out, capacity};
  for (std::size_t k = 0; k < line.size();) {
    if (word_char(line[k])) {
      std::size_t end = k;
      bool hex = true;
      while (end < line.size() && word_char(line[end])) {
        char c = line[end];
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        ++end;
      }
      // A decimal number counts too: 12345 has five digits and becomes 0, while 123456 becomes x.
      if (hex && end - k >= 6) {
        o.put('x');
      } else {
        for (std::size_t q = k; q < end;) {
          if (line[q] >= '0' && line[q] <= '9') {
            o.put('0');
            while (q < end && line[q] >= '0' && line[q] <= '9') ++q;
          } else {
            o.put(line[q++]);
          }
        }
      }
      k = end;
    } else {
      o.put(line[k++]);
    }
  }
  return o.n;
}

std::size_t format_crash_record(char* buf, std::string_view message, std::string_view stack, std::int64_t time,
                                std::string_view version, std::string_view os) {
  // The texts are plain ASCII here, so bytes are characters.
  char cut_stack[kStackLimit + 4];
  // The mark is three UTF-8 bytes but one character: kStackLimit - 1 bytes plus 3 make kStackLimit
  // + 2 bytes and kStackLimit characters. The buffer is declared outside the if because stack
  // keeps pointing into it.
  if (stack.size() > kStackLimit) {
    std::memcpy(cut_stack, stack.data(), kStackLimit - 1);
    std::memcpy(cut_stack + kStackLimit - 1, "…", 3);
    stack = std::string_view(cut_stack, kStackLimit + 2);
  }
  char cut_message[kMessageLimit + 4];
  if (message.size() > kMessageLimit) {
    std::memcpy(cut_message, message.data(), kMessageLimit - 1);
    std::memcpy(cut_message + kMessageLimit - 1, "…", 3);
    message = std::string_view(cut_message, kMessageLimit + 2);
  }

  // The signature hashes the evened-out message and the first stack line, so crashes that differ
  // just in numbers share one. Deeper frames do not count.
  char source[1024];
  Out s{source, sizeof source};
  s.put("crash|panic||");
  char norm[512];
  s.put(std::string_view(norm, normalise_ascii(message, norm, sizeof norm)));
  s.put('|');
  // norm can be reused, since the message has already been copied into source.
  s.put(std::string_view(norm, normalise_ascii(stack, norm, sizeof norm)));
  char sig[8];
  format_hex8(fnv1a(s.view()), sig);
  char at[kHourStampBuffer];
  std::size_t at_len = format_hour_stamp(time, at);

  // buf must hold kCrashRecordBuffer bytes; no size is passed in to check it.
  Out o{buf, kCrashRecordBuffer};
  auto field = [&](std::string_view indent, std::string_view key, std::string_view value, bool last) {
    o.put(indent);
    o.json(key);
    o.put(": ");
    o.json(value);
    o.put(last ? "\n" : ",\n");
  };
  o.put("{\n");
  field("  ", "app", kApp, false);
  field("  ", "version", version, false);
  field("  ", "build", kBuild, false);
  field("  ", "platform", kPlatform, false);
  field("  ", "kind", "crash", false);
  field("  ", "message", message, false);
  field("  ", "stack", stack, false);
  o.put("  \"context\": {\n");
  field("    ", "area", "panic", false);
  o.put("    \"code\": null,\n");
  field("    ", "os", os, false);
  field("    ", "arch", kArch, false);
  field("    ", "signature", std::string_view(sig, 8), false);
  field("    ", "at", std::string_view(at, at_len), true);
  o.put("  }\n}");
  return o.n;
}

// --- installing and settling -------------------------------------------------------

void install_panic_hook(const fs::path& dir) {
  if (g_installed.exchange(true)) return;
  const std::string crash = (dir / "crash").string();
  // With a path that does not fit, nothing is installed and the process keeps its earlier
  // handlers.
  if (crash.size() >= sizeof g_crash_dir) return;
  copy_text(g_crash_dir, sizeof g_crash_dir, crash);
  // Taken now and copied, because environment() returns strings and the signal path must not
  // allocate.
  Environment env = environment();
  copy_text(g_version, sizeof g_version, env.version);
  copy_text(g_os, sizeof g_os, env.os);
  ::prctl(PR_GET_NAME, g_process_comm, 0, 0, 0);
  // The first backtrace loads the unwinder; a signal handler must not be the one to do that.
  void* warm[4];
  (void)::backtrace(warm, 4);

  g_previous_terminate = std::set_terminate(on_terminate);

  // This call affects the calling thread alone, so installing has to run on the main thread. The
  // static array outlives every use of it.
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&alt, nullptr);  // lets the main thread record a stack overflow
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    // SA_ONSTACK runs the handler on the signal stack; after a stack overflow the normal one has
    // no room left for it.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, &g_previous[sig]);
  }
  g_armed.store(true);
}

// Each listed record is removed whether or not it was sent or could be parsed, so none is settled
// twice. as_error changes the kind from crash to error before the report goes to accept.
void settle_crashes(const fs::path& dir, bool send, bool as_error) {
  const std::int64_t now = now_seconds();
  std::error_code ec;
  for (const fs::path& file : json_files(dir / "crash")) {
    if (send) {
      auto report = parse_report(read_small_file(file).value_or(""));
      if (report) {
        if (as_error) report->kind = "error";
        (void)accept(dir, *report, now);
      }
    }
    fs::remove(file, ec);
  }
}

}  // namespace pixmora::diagnostics
