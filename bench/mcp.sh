#!/usr/bin/env bash
# MCP host benchmarks: the tools/call round trip through the HTTP transport and
# the core with the page answering at once (median and p95 over 1,000 calls),
# then requests per second with 32 connections (wrk) against the real host
# with its scripted page (tests/mcp/test_host.cpp).
#   bench/mcp.sh [build-dir]     DURATION=10s
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
command -v wrk >/dev/null || { echo "missing wrk (tools/install-deps.sh installs it)"; exit 1; }
[[ -x "$BUILD_DIR/pixmora_bench" && -x "$BUILD_DIR/mcp_test_host" ]] ||
  { echo "build first: ninja -C $BUILD_DIR pixmora_bench mcp_test_host"; exit 1; }

"$BUILD_DIR/pixmora_bench" --benchmark_filter=McpToolCall --benchmark_counters_tabular=true

scratch="$(mktemp -d)"
host_pid=""
cleanup() {
  [[ -n "$host_pid" ]] && kill "$host_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
mkfifo "$scratch/in"
"$BUILD_DIR/mcp_test_host" <"$scratch/in" >"$scratch/out" &
host_pid=$!
exec 3>"$scratch/in"
for _ in $(seq 1 100); do grep -q ready "$scratch/out" 2>/dev/null && break; sleep 0.1; done
conn="$XDG_DATA_HOME/se.quarn.pixmora/mcp/connection.json"
port=$(sed -n 's/.*"port": \([0-9]*\).*/\1/p' "$conn")
export PIXMORA_MCP_TOKEN=$(sed -n 's/.*"token": "\([^"]*\)".*/\1/p' "$conn")
echo "wrk: 32 connections, tools/call answered by the scripted page through mcp_call_result"
wrk -t4 -c32 -d"${DURATION:-10s}" --latency -s bench/mcp_tools_call.lua "http://127.0.0.1:$port/mcp"
exec 3>&-
