#!/usr/bin/env bash
# Runs the end-to-end test files in the real application, several at a time.
# Each file runs in an environment of its own (isolated.sh): private HOME and
# XDG folders, its own Xvfb display and its own session bus, so files never
# share an application instance, a keyring or a window.
#   tests/e2e/run.sh [build-dir] [name-filter ...]
# PIXMORA_E2E_JOBS sets how many files run at once (default: half the cores, at most 4).
# A further file starts only while the machine has PIXMORA_E2E_MIN_FREE_MB of
# memory available (default 1536): each file runs a whole web engine, and a
# shared machine that runs out of memory fails files at random.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${1:-build}"
shift || true
export PIXMORA_BINARY="$PWD/$BUILD_DIR/pixmora"
export PIXMORA_E2E_ARTIFACTS="$PWD/tests/e2e/artifacts"
mkdir -p "$PIXMORA_E2E_ARTIFACTS"

files=()
for f in tests/e2e/*.test.mjs; do
  if (($# == 0)); then
    files+=("$f")
  else
    for want in "$@"; do
      [[ "$f" == *"$want"* ]] && { files+=("$f"); break; }
    done
  fi
done
((${#files[@]})) || { echo "no end-to-end test file matches: $*" >&2; exit 1; }

cores=$(nproc)
jobs=${PIXMORA_E2E_JOBS:-$(((cores / 2) < 4 ? (cores / 2 > 0 ? cores / 2 : 1) : 4))}
# One file may take at most this long; a hung file fails instead of hanging CI.
file_limit=${PIXMORA_E2E_FILE_LIMIT:-900}
min_free_kb=$((${PIXMORA_E2E_MIN_FREE_MB:-1536} * 1024))
memory_short() {
  local avail
  avail=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  ((avail < min_free_kb))
}

logs="$(mktemp -d)"
declare -A pid_file=()
failed=()
cleanup() {
  for pid in "${!pid_file[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap cleanup EXIT

finish() {
  local pid=$1 status=$2 file=${pid_file[$1]}
  unset "pid_file[$pid]"
  # Whatever the file left running in its process group goes with it.
  kill -KILL -- "-$pid" 2>/dev/null || true
  local log="$logs/$(basename "$file").log"
  echo "=== $file (exit $status)"
  cat "$log"
  ((status == 0)) || failed+=("$file")
}

# Reaps one finished file; `wait -n -p` names which one it was.
reap_one() {
  local done_pid status=0
  wait -n -p done_pid "${!pid_file[@]}" || status=$?
  finish "$done_pid" "$status"
}

started=$(date +%s)
for file in "${files[@]}"; do
  while ((${#pid_file[@]} >= jobs)) || { ((${#pid_file[@]} > 0)) && memory_short; }; do reap_one; done
  log="$logs/$(basename "$file").log"
  setsid timeout --kill-after=10 "$file_limit" tests/e2e/isolated.sh \
    node --test --test-concurrency=1 "$file" >"$log" 2>&1 &
  pid_file[$!]=$file
done
while ((${#pid_file[@]})); do reap_one; done

echo "=== ${#files[@]} end-to-end files in $(($(date +%s) - started)) s, $jobs at a time"
if ((${#failed[@]})); then
  printf 'failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
