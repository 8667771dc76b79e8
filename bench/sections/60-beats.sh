#!/usr/bin/env bash
# Beat accuracy: the generated tempo test set through the module's sampler and beat rule
# (bench/beats.cpp). Also refreshes the measured part of docs/beats.md (everything after its
# "measured by bench/sections/60-beats.sh" line). BENCH_QUICK=1: the first six songs only.
set -euo pipefail
args=(--dir "$BENCH_TMP/beats")
[ "${BENCH_QUICK:-}" = 1 ] && args+=(--quick)
table=$(build/bin/bench_beats "${args[@]}")
echo "## Beat accuracy"
echo
echo "Songs with known beat times (tools/song_generator.cpp: 80 to 170 BPM, straight, swung and"
echo "syncopated, -24 to -8 LUFS, a fade-in, a quiet intro, a tempo change), read as the music player"
echo "reads a song and played through the sample themes' sampler and threshold in fixed-step 60 fps"
echo "frames. What the figures mean: [beats.md](beats.md)."
echo
printf '%s\n' "$table"
echo
echo "Command: \`build/bin/bench_beats --dir DIR\`"
if [ "${BENCH_QUICK:-}" != 1 ]; then
  marker='<!-- measured by bench/sections/60-beats.sh -->'
  if grep -qF "$marker" docs/beats.md; then
    { sed "/$(printf '%s' "$marker" | sed 's/[/.*]/\\&/g')/q" docs/beats.md
      echo
      echo "Measured $(date -u '+%Y-%m-%d'), \`build/bin/bench_beats\`:"
      echo
      printf '%s\n' "$table"; } >"$BENCH_TMP/beats.md"
    cp "$BENCH_TMP/beats.md" docs/beats.md
  fi
fi
