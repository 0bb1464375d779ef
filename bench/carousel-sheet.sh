#!/usr/bin/env bash
# Contact sheet of every carousel look: one row of pages per look.
# Needs librsvg2-bin and imagemagick. Output: the PNG path given, default /tmp/pixmora-sheet.png.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-/tmp/pixmora-sheet.png}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Let librsvg find the carried fonts by their file family names.
cat > "$work/fonts.conf" <<CONF
<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$PWD/ui/node_modules/@expo-google-fonts</dir><dir>$PWD/ui/node_modules/@fontsource-variable</dir><include ignore_missing="yes">/etc/fonts/fonts.conf</include><cachedir>$work/cache</cachedir></fontconfig>
CONF
(cd ui && SHEET_DIR="$work/svg" npx vitest run --config vitest.bench.config.ts carousel-sheet >/dev/null)
rows=()
for look in $(ls "$work/svg" | sed 's/-[0-9]*\.svg$//' | awk '!seen[$0]++'); do
  for svg in "$work/svg/$look"-*.svg; do
    FONTCONFIG_FILE="$work/fonts.conf" rsvg-convert -w 216 "$svg" -o "${svg%.svg}.png"
  done
  montage "$work/svg/$look"-*.png -tile x1 -geometry +4+4 -background '#d8d8d8' "$work/row-$look.png"
  convert "$work/row-$look.png" -gravity West -background '#d8d8d8' -splice 150x0 -pointsize 18 -annotate +8+0 "$look" "$work/row-$look.png"
  rows+=("$work/row-$look.png")
done
convert "${rows[@]}" -append "$out"
echo "$out"
