#pragma once
// How freed memory goes back to the system, here and in the web engine's processes.
#include <cstddef>

namespace pixmora::platform {

// glibc keeps a freed block of a few megabytes (a painted layer, a decoded
// image) in its heap and raises the size it maps blocks at, so the web
// process holds tens of megabytes it no longer uses. Blocks from this size up
// are mapped on their own and go back when freed.
inline constexpr std::size_t kOwnMappingFrom = 4u << 20;

// Sets that for this process and, through GLIBC_TUNABLES, for the processes it
// starts (the web engine's); a person's own GLIBC_TUNABLES stays as it is, and
// programs launched for the person get theirs. Call before any thread starts.
void return_freed_blocks();

}  // namespace pixmora::platform
