#!/usr/bin/env bash
# The application binary links none of the libraries its stubs load on first use:
# one of them linked directly again would be mapped and relocated at every start.
#   start_libraries.sh PIXMORA_BINARY LAZY_STUBS.S
set -euo pipefail
binary="$1" stubs="$2"
needed="$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
lazy="$(sed -n 's/^# \(lib[^:]*\): [0-9]* functions$/\1/p' "$stubs")"
[[ -n "$lazy" ]] || { echo "no libraries in $stubs" >&2; exit 1; }
status=0
for lib in $lazy; do
  if grep -qxF "$lib" <<<"$needed"; then
    echo "$binary links $lib at start" >&2
    status=1
  fi
done
exit "$status"
