#pragma once

namespace pixmora::helper {

// Relays newline-delimited JSON-RPC between standard I/O and the running
// application until standard input ends; does not return.
int run_relay();

}  // namespace pixmora::helper
