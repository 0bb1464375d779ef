#!/usr/bin/env bash
# Measures the shell in the real application under Xvfb: IPC round trip,
# raw-body throughput, the time from process start to first paint, idle
# memory, and the main loop's longest stall while large arguments arrive;
# a second argument names one page benchmark alone (project_ipc.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
export PIXMORA_BINARY="$PWD/$BUILD_DIR/pixmora"
if [[ -n "${2:-}" ]]; then
  exec tests/e2e/isolated.sh node "bench/$2"
fi
tests/e2e/isolated.sh node bench/shell.bench.mjs
tests/e2e/isolated.sh node bench/main_loop.bench.mjs
