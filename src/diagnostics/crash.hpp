#pragma once
// Crash capture: a record in "crash" when the core terminates (an uncaught
// exception on any thread, std::terminate) or dies of a fatal signal, and the
// settling of those records by the person's consent.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace pixmora::diagnostics {

inline constexpr std::size_t kCrashRecordLimit = 5;

// Puts the crash hooks in front of the ones installed before (which still run
// after them) and points them at `dir`/crash. Only the first call installs.
void install_panic_hook(const std::filesystem::path& dir);

// Every record in "crash": with `send`, each one that parses is queued (as
// kind "error" with `as_error`) and deleted; without, all are deleted.
void settle_crashes(const std::filesystem::path& dir, bool send, bool as_error);

// The record the fatal-signal hook writes, built with async-signal-safe code
// only: kind "crash", area "panic", no code. `out` must hold at least
// kCrashRecordBuffer bytes; answers the length written.
inline constexpr std::size_t kCrashRecordBuffer = 16384;
std::size_t format_crash_record(char* out, std::string_view message, std::string_view stack, std::int64_t time,
                                std::string_view version, std::string_view os);

// The signal-safe twin of `normalise` for ASCII text; answers the length written to `out`.
std::size_t normalise_ascii(std::string_view text, char* out, std::size_t capacity);

}  // namespace pixmora::diagnostics
