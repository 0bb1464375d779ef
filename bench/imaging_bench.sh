#!/usr/bin/env bash
# Imaging benchmarks next to libvips and ImageMagick on the same generated
# inputs: decoding, Lanczos3 resizing to 1080 wide, the encoders at the preset
# qualities, and batch export of FILES 12 MP JPEGs through three built-in
# presets (ig-feed, ig-post, web) at 1, 4 and all threads, with peak memory.
#   bench/imaging_bench.sh [build-dir]     FILES=200 THREADS="1 4 all" REPEAT=3
# The SSIM of scaled-decode outputs against full-decode ones, on any JPEGs:
#   PIXMORA_BENCH_MODE=ssim PIXMORA_BENCH_SSIM_FILES="a.jpg b.jpg" build/pixmora_bench
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
BENCH="${PIXMORA_BENCH:-$PWD/$BUILD_DIR/pixmora_bench}"
export PIXMORA_BENCH_DIR="${PIXMORA_BENCH_DIR:-/tmp/pixmora-imaging-bench}"
export PIXMORA_BENCH_FILES="${FILES:-200}"
THREADS="${THREADS:-1 4 all}"
REPEAT="${REPEAT:-3}"
ALL=$(nproc)
D="$PIXMORA_BENCH_DIR"
W="$D/work"
for tool in vips vipsthumbnail convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/install-deps.sh installs it)"; exit 1; }
done
[[ -x "$BENCH" ]] || { echo "build $BENCH first: ninja -C $BUILD_DIR pixmora_bench"; exit 1; }

echo "generating inputs in $D (kept for the next run)"
PIXMORA_BENCH_MODE=generate "$BENCH"
rm -rf "$W" && mkdir -p "$W"

# Best of REPEAT wall times (seconds) of a command.
best() {
  local b=""
  for _ in $(seq "$REPEAT"); do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [[ -z "$b" ]] || (( $(echo "$t < $b" | bc -l) )); then b=$t; fi
  done
  printf '%.3f' "$b"
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
ms() { printf '%.0f' "$(echo "$1 * 1000" | bc -l)"; }

echo
echo "== pixmora (Google Benchmark, in process) =="
"$BENCH" --benchmark_filter='BM_(Decode|Resize|Encode)' --benchmark_repetitions="$REPEAT" \
  --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out="$W/pixmora.json" \
  --benchmark_out_format=json >/dev/null
ours() {  # median real time in ms of one benchmark
  python3 - "$W/pixmora.json" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
runs = [b for b in data["benchmarks"] if b["name"].startswith(sys.argv[2])]
pick = [b for b in runs if b.get("aggregate_name") == "median"] or runs
b = pick[0]
print(f'{b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]:.0f}')
PY
}

# Raw copies so resize and encode timings leave decoding out.
vips copy "$D/batch/img000.jpg" "$W/src12.v"
convert "$D/batch/img000.jpg" "$W/src12.mpc"
vips resize "$W/src12.v" "$W/small.v" 0.3375 --kernel lanczos3 --vscale 0.45
convert "$W/src12.mpc" -resize '1080x1350!' "$W/small.mpc"

printf '\n%-34s %10s %10s %10s %8s %8s\n' "operation" "pixmora ms" "vips ms" "magick ms" "/vips" "/magick"
row() {  # name, ours ms, vips s, magick s
  local v m; v=$(ms "$3"); m=$(ms "$4")
  printf '%-34s %10s %10s %10s %8s %8s\n' "$1" "$2" "$v" "$m" "$(ratio "$2" "$v")" "$(ratio "$2" "$m")"
}
export VIPS_CONCURRENCY=1
row "decode 24 MP JPEG, orientation 6" "$(ours BM_Decode/jpeg_24mp)" \
  "$(best vips autorot "$D/jpeg24mp-o6.jpg" "$W/t.v")" "$(best convert "$D/jpeg24mp-o6.jpg" -auto-orient -limit thread 1 null:)"
row "decode 12 MP HEIC" "$(ours BM_Decode/heic_12mp)" \
  "$(best vips avg "$D/heic12mp.heic")" "$(best convert "$D/heic12mp.heic" -limit thread 1 null:)"
row "decode 4000x3000 PNG with alpha" "$(ours BM_Decode/png_4000)" \
  "$(best vips avg "$D/png4000x3000-alpha.png")" "$(best convert "$D/png4000x3000-alpha.png" -limit thread 1 null:)"
row "Lanczos3 12 MP -> 1080 wide" "$(ours BM_ResizeLanczos3To1080/)" \
  "$(best vips resize "$W/src12.v" "$W/r.v" 0.27 --kernel lanczos3)" \
  "$(best convert "$W/src12.mpc" -limit thread 1 -filter Lanczos -resize 1080x null:)"
row "JPEG q92 1080x1350" "$(ours BM_Encode/jpeg_q92)" \
  "$(best vips jpegsave "$W/small.v" "$W/e.jpg" --Q 92)" "$(best convert "$W/small.mpc" -limit thread 1 -quality 92 "$W/e.jpg")"
row "JPEG q85 1080x1350" "$(ours BM_Encode/jpeg_q85)" \
  "$(best vips jpegsave "$W/small.v" "$W/e.jpg" --Q 85)" "$(best convert "$W/small.mpc" -limit thread 1 -quality 85 "$W/e.jpg")"
row "WebP q82 1080x1350" "$(ours BM_Encode/webp_q82)" \
  "$(best vips webpsave "$W/small.v" "$W/e.webp" --Q 82)" "$(best convert "$W/small.mpc" -limit thread 1 -quality 82 "$W/e.webp")"
row "PNG level 9 1080x1350" "$(ours BM_Encode/png_level9)" \
  "$(best vips pngsave "$W/small.v" "$W/e.png" --compression 9 --filter all)" \
  "$(best convert "$W/small.mpc" -limit thread 1 -define png:compression-level=9 -define png:compression-filter=5 "$W/e.png")"
echo "(vips and ImageMagick figures include starting the process; the raw inputs leave decoding out of resize and encode)"

# --- batch export ---------------------------------------------------------------
ls "$D"/batch/img*.jpg | head -n "$PIXMORA_BENCH_FILES" > "$W/files"
vips_one() {  # one file through the three presets, as vipsthumbnail does them
  local f=$1 o=$2 n; n=$(basename "$f" .jpg)
  vipsthumbnail "$f" --size 1080x -o "$o/$n.jpg[Q=92]" &&
    vipsthumbnail "$f" --size 1080x1350 --smartcrop centre -o "$o/$n-ig.jpg[Q=85]" &&
    vipsthumbnail "$f" --size 1200x -o "$o/$n-webb.webp[Q=82]"
}
magick_one() {  # one decode, three outputs
  local f=$1 o=$2 n; n=$(basename "$f" .jpg)
  convert "$f" -limit thread 1 -auto-orient -filter Lanczos \
    \( +clone -resize 1080x -quality 92 -write "$o/$n.jpg" +delete \) \
    \( +clone -resize '1080x1350^' -gravity center -extent 1080x1350 -quality 85 -write "$o/$n-ig.jpg" +delete \) \
    -resize 1200x -quality 82 "$o/$n-webb.webp"
}
export -f vips_one magick_one
# Wall seconds and peak resident KiB of one run ("max RSS": the whole process
# for pixmora, the largest single process for the xargs-driven tools).
timed() { /usr/bin/time -f '%e %M' -o "$W/time" "$@" >/dev/null 2>"$W/err" || { cat "$W/err"; exit 1; }; cat "$W/time"; }

echo
echo "== batch export: $PIXMORA_BENCH_FILES files x 3 presets (ig-feed, ig-post, web) =="
printf '%-8s %12s %10s %12s %10s %12s %10s %8s %8s\n' threads "pixmora s" "peak MiB" "vips s" "peak MiB" "magick s" "peak MiB" "/vips" "/magick"
for t in $THREADS; do
  n=$t; [[ "$t" == all ]] && n=$ALL
  read -r ps pm < <(PIXMORA_BENCH_MODE=batch PIXMORA_BENCH_THREADS=$n timed "$BENCH")
  rm -rf "$W/v" && mkdir -p "$W/v"
  read -r vs vm < <(timed xargs -P "$n" -I{} bash -c 'vips_one "$1" "$2"' _ {} "$W/v" < "$W/files")
  rm -rf "$W/m" && mkdir -p "$W/m"
  read -r msec mm < <(timed xargs -P "$n" -I{} bash -c 'magick_one "$1" "$2"' _ {} "$W/m" < "$W/files")
  printf '%-8s %12s %10s %12s %10s %12s %10s %8s %8s\n' "$t($n)" "$ps" "$((pm / 1024))" "$vs" "$((vm / 1024))" \
    "$msec" "$((mm / 1024))" "$(ratio "$ps" "$vs")" "$(ratio "$ps" "$msec")"
done
echo "(vipsthumbnail shrinks JPEGs while decoding them and decodes each file once per preset;"
echo " pixmora and ImageMagick decode each file once at full size and resample with Lanczos3)"
