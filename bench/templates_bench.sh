#!/usr/bin/env bash
# Importing a 1 GiB template pack (8 templates just under 128 MiB, 32 fonts)
# next to copying the same folder with cp -r and syncing the copies, then the
# listing benchmarks. The inputs are made once under PIXMORA_BENCH_DIR (keep
# it on a real disk) and kept for the next run.
#   bench/templates_bench.sh [build-dir]     REPEAT=3
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
BENCH="${PIXMORA_BENCH:-$PWD/$BUILD_DIR/pixmora_bench}"
export PIXMORA_BENCH_DIR="${PIXMORA_BENCH_DIR:-/var/tmp/pixmora-templates-bench}"
REPEAT="${REPEAT:-3}"
D="$PIXMORA_BENCH_DIR"
[[ -x "$BENCH" ]] || { echo "build $BENCH first: ninja -C $BUILD_DIR pixmora_bench"; exit 1; }

echo "generating inputs in $D (kept for the next run)"
PIXMORA_BENCH_MODE=templates-generate "$BENCH"
echo "pack: $(du -sh "$D/large-pack" | cut -f1)"

best=""
for _ in $(seq "$REPEAT"); do
  rm -rf "$D/copy"
  start=$(date +%s.%N)
  cp -r "$D/large-pack" "$D/copy"
  sync "$D"/copy/* "$D/copy"
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc)
  [[ -z "$best" || $(echo "$t < $best" | bc) == 1 ]] && best=$t
done
rm -rf "$D/copy"
echo "floor (cp -r + sync of the copies): best ${best}s of $REPEAT"

for _ in $(seq "$REPEAT"); do
  PIXMORA_BENCH_MODE=templates-import "$BENCH"
done

"$BENCH" --benchmark_filter=Template
