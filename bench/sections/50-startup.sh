#!/usr/bin/env bash
# Start-up: process start to the first preview frame of a theme (BeatPulse when built, else
# SlideshowGlide, with Sparkles and ten 12-megapixel photos). BENCH_QUICK=1: one run instead of three.
set -euo pipefail
. bench/photo-input.sh
runs=3
[ "${BENCH_QUICK:-}" = 1 ] && runs=1
echo "## Start-up"
echo
echo "From just before the process is started to the end of the first frame of the theme's own (its"
echo "components started and drawn), the project sent as the host app sends it; then the same project"
echo "again in the same process, with the program loaded, shaders built and files cached."
echo
best=""
for r in $(seq "$runs"); do
  out=$(build/bin/bench_startup --input "$PHOTO_DIR" --launched-ns "$(date +%s%N)")
  total=$(printf '%s\n' "$out" | sed -n 's/^| process start to first preview frame | \([0-9]*\) ms.*/\1/p')
  if [ -z "$best" ] || [ "$total" -lt "$best" ]; then best=$total; keep=$out; fi
done
printf '%s\n' "$keep"
echo
echo "The fastest of $runs runs. Command: \`build/bin/bench_startup --input $PHOTO_DIR --launched-ns \$(date +%s%N)\`"
echo
echo "No target is set for start-up; the table shows where it goes."
