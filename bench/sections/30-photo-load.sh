#!/usr/bin/env bash
# Photo load: ChangeImages with ten 12-megapixel photos to the first spawned frame, against a full
# decode plus resize of the same files. BENCH_QUICK=1: one repetition instead of five.
set -euo pipefail
. bench/photo-input.sh
reps=5
[ "${BENCH_QUICK:-}" = 1 ] && reps=1
cmd=(build/bin/bench_photo_load --input "$PHOTO_DIR" --reps "$reps")
echo "## Photo load"
echo
echo "Ten 4000 x 3000 JPEGs through \`ChangeImages\`, then the theme again, until the first frame of"
echo "the spawned theme; the plain way is a full TurboJPEG decode and the area resize to the 1080 cap"
echo "of each photo on one thread. Medians of interleaved repetitions."
echo
"${cmd[@]}"
echo
echo "Command: \`${cmd[*]}\`"
