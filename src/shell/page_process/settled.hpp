#pragma once
// Shared by the shell and its web extension in the page process.

namespace pixmora::shell {

// Sent to the page process once the start has settled.
inline constexpr char kStartSettledMessage[] = "pixmora:start-settled";

// The folder beside the executable that holds the web extension, and nothing else.
inline constexpr char kPageProcessFolder[] = "page-process";

}  // namespace pixmora::shell
