#!/usr/bin/env bash
# Export speed: `vantrel export` of SlideshowGlide and PhotoClassic with ten 4000 x 3000 photos,
# fixed step, at 720, 480 and 360, against (a) the bare encoder (the same number of pictures of
# the same size through the recorder's libx264 settings, nothing rendered), (b) the bare renderer
# (the same export with every frame rendered and read back but nothing encoded) and (c) an FFmpeg
# command-line slideshow of the same photos (bench/ffmpeg-slideshow.sh). Contract: bench/report.sh.
set -euo pipefail

in=${BENCH_INPUT:?}
tmp=${BENCH_TMP:?}
quick=${BENCH_QUICK:-0}

photos=("$in"/photo*.jpg)
qualities=(720 480 360)
themes=("slideshow-glide SlideshowGlide" "photo-classic PhotoClassic")
slide=3
if [ "$quick" = 1 ]; then
  photos=("${photos[@]:0:2}")
  qualities=(360)
  themes=("slideshow-glide SlideshowGlide")
  slide=1
fi

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
duration() { ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 "$1"; }
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }
height_of() { case $1 in 720) echo 1280 ;; 480) echo 854 ;; *) echo 640 ;; esac; }
bitrate_of() { case $1 in 720) echo 6000000 ;; 480) echo 4000000 ;; *) echo 2000000 ;; esac; }

rows=()
notes=()
for theme in "${themes[@]}"; do
  read -r pkg template <<<"$theme"
  args=(--theme "build/packages/$pkg.pkg" --template "$template" --photos "${photos[@]}" --slide-seconds "$slide" --quiet)
  for q in "${qualities[@]}"; do
    echo "10-export: $template at $q" >&2
    out=$tmp/export-$pkg-$q.mp4
    t0=$(now)
    build/bin/vantrel export "${args[@]}" --quality "$q" -y -o "$out"
    t1=$(now)
    video=$(duration "$out")
    export_rt=$(calc "$video / ($t1 - $t0)")

    frames=$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$out")
    enc=$(build/bin/bench_export encoder "$out" --quality "$q")
    enc_rt=$(calc "$(field fps <<<"$enc") / 30")

    ren=$(build/bin/bench_export render "${args[@]}" --quality "$q" -o "$tmp/render.mp4" 2>/dev/null)
    ren_rt=$(calc "$(field realtime <<<"$ren")")

    song=build/packages/$pkg.m4a
    ff_slide=$(calc "$video / ${#photos[@]}")
    t0=$(now)
    bench/ffmpeg-slideshow.sh "$tmp/ffmpeg.mp4" "$q" "$(height_of "$q")" "$(bitrate_of "$q")" "$ff_slide" "$song" "${photos[@]}"
    t1=$(now)
    ff_video=$(duration "$tmp/ffmpeg.mp4")
    ff_rt=$(calc "$ff_video / ($t1 - $t0)")

    min=$(awk "BEGIN { print ($enc_rt < $ren_rt) ? $enc_rt : $ren_rt }")
    ratio=$(calc "$export_rt / $min")
    bound=$(calc "(1 / (1 / $enc_rt + 1 / $ren_rt)) / $min")
    vs_ff=$(calc "$export_rt / $ff_rt")
    rows+=("| $template | ${q}x$(height_of "$q") | $(calc "$video") s, $frames frames | $export_rt | $enc_rt | $ren_rt | **$ratio** | $bound | $ff_rt | **$vs_ff** |")
    if [ "$q" = 720 ]; then
      met_overlap=$(awk "BEGIN { print ($ratio >= 0.8) ? \"met\" : \"not met\" }")
      met_ff=$(awk "BEGIN { print ($vs_ff > 1) ? \"met\" : \"not met\" }")
      notes+=("- $template at 720: export / min(a, b) = $ratio (target 0.8: **$met_overlap**); export / FFmpeg script = $vs_ff (target above 1: **$met_ff**). Doing (a) and (b) one after the other would give 1/(1/a + 1/b) = $bound of min(a, b).")
    fi
  done
done

cat <<EOF
## Export speed

Real-time factors (video seconds per wall second; higher is faster), all measured in this run,
one after the other for each row. (a) the bare encoder, (b) the bare renderer, (c) the FFmpeg
script; "bound" is 1/(1/a + 1/b) as a share of min(a, b): what doing both (a) and (b) one after
the other would allow. It is not an upper bound: neither the bare encoder nor the bare renderer
keeps every core busy (llvmpipe's threads and libx264's do not scale to the machine), so an export
that overlaps them can go faster, and did in two rows of an earlier run.

| theme | size | video | export | (a) encoder | (b) renderer | export / min(a, b) | bound / min(a, b) | (c) FFmpeg | export / (c) |
|---|---|---|---|---|---|---|---|---|---|
$(printf '%s\n' "${rows[@]}")

Commands (P = the photos, ${#photos[@]} of 4000 x 3000 in \$BENCH_INPUT; slide ${slide} s):

    build/bin/vantrel export --theme build/packages/PKG.pkg --template NAME --photos P --slide-seconds $slide --quality Q --quiet -o OUT.mp4
    build/bin/bench_export encoder OUT.mp4 --quality Q            # (a): OUT's pictures, decoded first, through the recorder's writer
    build/bin/bench_export render EXPORT-OPTIONS -o X.mp4         # (b): the same export, frames rendered and read back, not encoded
    bench/ffmpeg-slideshow.sh F.mp4 W H BITRATE SLIDE build/packages/PKG.m4a P   # (c): xfade slideshow with the song, veryfast, same bitrate

Targets (judged at 720):

$(if [ ${#notes[@]} -gt 0 ]; then printf '%s\n' "${notes[@]}"; else echo "- not judged in a quick run (no 720 export)"; fi)
EOF
