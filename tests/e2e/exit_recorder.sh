#!/usr/bin/env bash
# Stands in for the application binary so a test can see how the process ended:
# runs $PIXMORA_E2E_REAL_BINARY and writes "<status> <end time in ms>" to
# $PIXMORA_E2E_EXIT_FILE (a status above 128 is death by signal 128 + n).
"$PIXMORA_E2E_REAL_BINARY" "$@"
status=$?
echo "$status $(($(date +%s%N) / 1000000))" >"$PIXMORA_E2E_EXIT_FILE.tmp"
mv "$PIXMORA_E2E_EXIT_FILE.tmp" "$PIXMORA_E2E_EXIT_FILE"
