#!/usr/bin/env bash
# Export in segments side by side (`vantrel export --jobs N`): wall time against the hand-tuned
# FFmpeg script (bench/ffmpeg-slideshow.sh) at 720, cores busy, peak memory of all the export's
# processes together, two cores with --jobs auto against --jobs 1, and scaling with the workers,
# the video's length and the number of photos. Contract: bench/report.sh.
#
# The commands of a comparison run in turn (A B A B ...), REPS times each; the tables give the
# median, and the minimum beside it.
set -euo pipefail

in=${BENCH_INPUT:?}
tmp=${BENCH_TMP:?}
quick=${BENCH_QUICK:-0}

photos=("$in"/photo*.jpg)
reps=${BENCH_REPS:-3}
slide=3
lengths=(15 30 60 120)
counts=(10 30 60)
workers=(1 2 4 7 8 auto)
# A shorter run on a busy machine: BENCH_REPS, BENCH_SLIDE, BENCH_LENGTHS, BENCH_COUNTS, BENCH_WORKERS.
slide=${BENCH_SLIDE:-$slide}
[ -n "${BENCH_LENGTHS:-}" ] && read -ra lengths <<<"$BENCH_LENGTHS"
[ -n "${BENCH_COUNTS:-}" ] && read -ra counts <<<"$BENCH_COUNTS"
[ -n "${BENCH_WORKERS:-}" ] && read -ra workers <<<"$BENCH_WORKERS"
if [ "$quick" = 1 ]; then
  photos=("${photos[@]:0:2}")
  reps=1
  slide=1
  lengths=(2 4)
  counts=(2 4)
  workers=(1 2 auto)
fi
cores=$(nproc)
# What --jobs auto picks (autoJobs in app/parallel_export.cpp).
auto=$(awk -v c="$cores" 'BEGIN { k = int((c + 1) / 4); if (k < 2) k = 2; if (k > 4) k = 4; print (c <= 2) ? 1 : k }')

calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { tr ' ' '\n' | grep . | sort -g | head -1; }

# Runs "$@" and prints "WALL CPU PEAK_KB": wall seconds, user + system seconds of the command and
# every process under it, and the largest sum of the resident memory of all of them at once
# (sampled every 50 ms from /proc).
measure() {
  local stats=$tmp/time.txt peak=0
  /usr/bin/time -f "%e %U %S" -o "$stats" "$@" >/dev/null 2>"$tmp/measure.err" &
  local top=$!
  while kill -0 "$top" 2>/dev/null; do
    # Every process under the timer: the export and its workers.
    local sum
    sum=$(ps -e -o pid=,ppid=,rss= | awk -v top="$top" '
      { parent[$1] = $2; rss[$1] = $3 }
      END {
        for (p in parent) { q = p; while (q in parent && q != top && q > 1) q = parent[q]; if (q == top && p != top) s += rss[p] }
        print s + 0
      }')
    [ "$sum" -gt "$peak" ] && peak=$sum
    sleep 0.05
  done
  wait "$top" || { echo "12-segments: failed: $*" >&2; cat "$tmp/measure.err" >&2; return 1; }
  read -r wall user sys <"$stats"
  echo "$wall $(calc "$user + $sys") $peak"
}

# export OPTIONS... : the usual export of PKG with the photos given, at 720.
export_args() {
  local pkg=$1 template=$2 slide_s=$3
  shift 3
  echo --theme "build/packages/$pkg.pkg" --template "$template" --photos "$@" --slide-seconds "$slide_s" --quality 720 --quiet -y
}

# Photo lists of N photos, the ten inputs repeated.
photo_list() {
  local n=$1 i list=()
  for ((i = 0; i < n; i++)); do list+=("${photos[$((i % ${#photos[@]}))]}"); done
  echo "${list[@]}"
}

rows_ff=()
notes=()
declare -A wall cpu mem
for theme in "slideshow-glide SlideshowGlide" "photo-classic PhotoClassic"; do
  read -r pkg template <<<"$theme"
  echo "12-segments: $template at 720 against the FFmpeg script" >&2
  # shellcheck disable=SC2046
  read -ra args <<<"$(export_args "$pkg" "$template" "$slide" "${photos[@]}")"
  ff_slide=""
  auto_w=() one_w=() ff_w=() auto_c=() auto_m=() one_m=()
  for ((r = 0; r < reps; r++)); do
    read -r w c m < <(measure build/bin/vantrel export "${args[@]}" --jobs auto -o "$tmp/auto.mp4")
    auto_w+=("$w"); auto_c+=("$c"); auto_m+=("$m")
    if [ -z "$ff_slide" ]; then
      video=$(ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 "$tmp/auto.mp4")
      ff_slide=$(calc "$video / ${#photos[@]}")
    fi
    read -r w c m < <(measure bench/ffmpeg-slideshow.sh "$tmp/ffmpeg.mp4" 720 1280 6000000 "$ff_slide" "build/packages/$pkg.m4a" "${photos[@]}")
    ff_w+=("$w")
    read -r w c m < <(measure build/bin/vantrel export "${args[@]}" --jobs 1 -o "$tmp/one.mp4")
    one_w+=("$w"); one_m+=("$m")
  done
  a=$(echo "${auto_w[*]}" | median) f=$(echo "${ff_w[*]}" | median) o=$(echo "${one_w[*]}" | median)
  busy=$(calc "$(echo "${auto_c[*]}" | median) / $a")
  ma=$(echo "${auto_m[*]}" | median) mo=$(echo "${one_m[*]}" | median)
  target=1.0
  [ "$template" = PhotoClassic ] && target=1.3
  ratio=$(calc "$a / $f")
  met=$(awk "BEGIN { print ($ratio <= $target) ? \"met\" : \"not met\" }")
  rows_ff+=("| $template | $(calc "$video") s | $o (min $(echo "${one_w[*]}" | minimum)) | $a (min $(echo "${auto_w[*]}" | minimum)) | $f (min $(echo "${ff_w[*]}" | minimum)) | $(calc "$o / $f") | **$ratio** | $target: **$met** | $busy of $cores | $((mo / 1024)) MB | $((ma / 1024)) MB | $(calc "$ma / $mo") |")
done

echo "12-segments: two cores" >&2
read -ra args <<<"$(export_args slideshow-glide SlideshowGlide "$slide" "${photos[@]}")"
two_auto=() two_one=()
for ((r = 0; r < reps; r++)); do
  read -r w _ _ < <(measure taskset -c 0,1 build/bin/vantrel export "${args[@]}" --jobs auto -o "$tmp/two-auto.mp4")
  two_auto+=("$w")
  read -r w _ _ < <(measure taskset -c 0,1 build/bin/vantrel export "${args[@]}" --jobs 1 -o "$tmp/two-one.mp4")
  two_one+=("$w")
done
ta=$(echo "${two_auto[*]}" | median) t1=$(echo "${two_one[*]}" | median)

echo "12-segments: scaling with the workers" >&2
rows_k=()
base=""
for k in "${workers[@]}"; do
  ws=()
  for ((r = 0; r < reps; r++)); do
    read -r w c m < <(measure build/bin/vantrel export "${args[@]}" --jobs "$k" -o "$tmp/k.mp4")
    ws+=("$w")
  done
  med=$(echo "${ws[*]}" | median)
  [ -z "$base" ] && base=$med
  rows_k+=("| $k | $med | $(calc "$base / $med") | $(calc "$c / $w") | $((m / 1024)) MB |")
done

echo "12-segments: scaling with the video's length" >&2
rows_len=()
for len in "${lengths[@]}"; do
  s=$(calc "$len / ${#photos[@]}")
  read -ra largs <<<"$(export_args slideshow-glide SlideshowGlide "$s" "${photos[@]}")"
  read -r w c m < <(measure build/bin/vantrel export "${largs[@]}" -o "$tmp/len.mp4")
  rows_len+=("| $len s | $w | $(calc "$len / $w") | $((m / 1024)) MB |")
done

echo "12-segments: scaling with the number of photos" >&2
rows_n=()
for n in "${counts[@]}"; do
  # shellcheck disable=SC2207
  list=($(photo_list "$n"))
  s=$(calc "${lengths[1]} / $n")
  read -ra nargs <<<"$(export_args slideshow-glide SlideshowGlide "$s" "${list[@]}")"
  read -r w c m < <(measure build/bin/vantrel export "${nargs[@]}" -o "$tmp/n.mp4")
  rows_n+=("| $n | $w | $((m / 1024)) MB |")
done

cat <<EOF
## Export in segments side by side

\`vantrel export --jobs N\` makes the video in N worker processes, each drawing and encoding one
segment of the output frames, and joins them without encoding again (docs/desktop-host.md).
Measured on $cores processors, where --jobs auto starts $auto workers.
Walls are medians of $reps runs in turn (seconds); "busy" is the CPU time of every process of the
export over its wall time, in cores; "memory" the largest sum of the resident memory of all the
export's processes at once (sampled every 50 ms).

| theme (720 x 1280, ${#photos[@]} photos) | video | --jobs 1 | --jobs auto | FFmpeg script | 1 / script | auto / script | target | busy (auto) | memory (1) | memory (auto) | auto / 1 |
|---|---|---|---|---|---|---|---|---|---|---|---|
$(printf '%s\n' "${rows_ff[@]}")

On two cores (\`taskset -c 0,1\`), SlideshowGlide: --jobs auto $ta s, --jobs 1 $t1 s (auto / 1 = **$(calc "$ta / $t1")**; target at most 1: **$(awk "BEGIN { print ($ta <= $t1 * 1.02) ? \"met\" : \"not met\" }")**; auto is one process there).

Workers (SlideshowGlide, 720, the same video):

| --jobs | wall | speed-up over 1 | busy (last run) | memory (last run) |
|---|---|---|---|---|
$(printf '%s\n' "${rows_k[@]}")

Against the video's length (SlideshowGlide, 720, ${#photos[@]} photos, --jobs auto, one run each):

| video | wall | video seconds per wall second | memory |
|---|---|---|---|
$(printf '%s\n' "${rows_len[@]}")

Against the number of photos (SlideshowGlide, 720, ${lengths[1]} s, --jobs auto, one run each):

| photos | wall | memory |
|---|---|---|
$(printf '%s\n' "${rows_n[@]}")

Commands (P = the photos of \$BENCH_INPUT):

    build/bin/vantrel export --theme build/packages/PKG.pkg --template NAME --photos P --slide-seconds $slide --quality 720 --quiet --jobs K -o OUT.mp4
    bench/ffmpeg-slideshow.sh F.mp4 720 1280 6000000 SLIDE build/packages/PKG.m4a P
    taskset -c 0,1 build/bin/vantrel export ... --jobs auto   # and --jobs 1
EOF
