#!/usr/bin/env bash
# The media library and save queue figures in the real application, in an
# environment of its own (private HOME and XDG folders, Xvfb, session bus).
#   bench/library.sh [build-dir]     (needs about 3 GiB free under $TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
export PIXMORA_BINARY="$PWD/$BUILD_DIR/pixmora"
exec tests/e2e/isolated.sh node bench/library.bench.mjs
