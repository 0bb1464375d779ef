#!/usr/bin/env bash
# Measures the shell in the real application under Xvfb: IPC round trip,
# raw-body throughput and the time from process start to first paint; a
# second argument names another page benchmark (project_ipc.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
export PIXMORA_BINARY="$PWD/$BUILD_DIR/pixmora"
scratch="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GTK_A11Y=none
exec 3<> "$scratch/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [[ -s "$scratch/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$scratch/display")"
dbus-run-session -- node "bench/${2:-shell.bench.mjs}"
