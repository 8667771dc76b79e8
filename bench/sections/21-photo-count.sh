#!/usr/bin/env bash
# Memory against the number of photos: the peak resident memory of a 30 s export of SlideshowGlide
# at 720 with 10, 30, 60 and 120 photos (the ten inputs over and over; each entry is a photo of its
# own in the list), each export a process of its own, its peak from GNU time.
# BENCH_QUICK=1: a 6 s export at 360 with 10 and 30 photos. Contract: bench/report.sh.
set -euo pipefail

in=${BENCH_INPUT:?}
tmp=${BENCH_TMP:?}
counts=(10 30 60 120) seconds=30 q=720
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  counts=(10 30) seconds=6 q=360
fi

rows=() peaks=()
for n in "${counts[@]}"; do
  photos=()
  for ((i = 0; i < n; i++)); do photos+=("$(printf '%s/photo%02d.jpg' "$in" $((i % 10 + 1)))"); done
  slide=$(awk "BEGIN { print $seconds / $n }")
  echo "21-photo-count: $n photos, $slide s each" >&2
  /usr/bin/time -f '%M %e' -o "$tmp/count.time" build/bin/vantrel export --theme build/packages/slideshow-glide.pkg \
    --template SlideshowGlide --photos "${photos[@]}" --slide-seconds "$slide" --quality "$q" --quiet \
    -o "$tmp/count.mp4" >/dev/null 2>&1
  read -r kb secs <"$tmp/count.time"
  mb=$(awk "BEGIN { printf \"%.1f\", $kb / 1024 }")
  peaks+=("$mb")
  rows+=("| $n | $slide | $mb | $secs |")
done
first=${peaks[0]} last=${peaks[-1]}
per=$(awk "BEGIN { printf \"%.2f\", ($last - $first) / (${counts[-1]} - ${counts[0]}) }")
met=$(awk "BEGIN { print ($per <= 0.5) ? \"met\" : \"not met\" }")

cat <<EOF2
## Memory per photo

A ${seconds} s export of SlideshowGlide at $q with more and more photos (4000 x 3000 JPEGs), each
export a process of its own; peak resident memory from GNU time.

| photos | seconds per slide | peak MB | wall seconds |
|---|---|---|---|
$(printf '%s\n' "${rows[@]}")

Command: \`vantrel export --theme build/packages/slideshow-glide.pkg --template SlideshowGlide --photos P... --slide-seconds S --quality $q -o OUT.mp4\`

Target: at most 0.5 MB more per added photo; from ${counts[0]} to ${counts[-1]} photos, $per MB per photo
(**$met**). A photo not on screen keeps only its pixels at the 1080 cap compressed as a JPEG (see
docs/photos.md); one a slot shows is decoded and uploaded when it is first drawn and released
once a whole frame has passed without it.
EOF2
