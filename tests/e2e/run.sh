#!/usr/bin/env bash
# Runs the end-to-end tests in the real application under Xvfb, with a
# private HOME and XDG folders and a private session bus.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${1:-build}"
export PIXMORA_BINARY="$PWD/$BUILD_DIR/pixmora"
export PIXMORA_E2E_ARTIFACTS="$PWD/tests/e2e/artifacts"
mkdir -p "$PIXMORA_E2E_ARTIFACTS"

scratch="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
  XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/run" TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 GTK_A11Y=none LIBGL_ALWAYS_SOFTWARE=1

# Xvfb picks a free display and tells us which.
exec 3<> "$scratch/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -s "$scratch/display" ]] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$scratch/display")"

dbus-run-session -- node --test --test-concurrency=1 tests/e2e/
