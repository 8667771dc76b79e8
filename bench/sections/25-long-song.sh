#!/usr/bin/env bash
# A 3-hour song against a 10 s one: the song streams as it plays, so the preview and a 10 s export
# take the same memory whatever the song's length. Peak resident memory from GNU time per
# process; the load's time and the memory the loaded, playing song adds from bench_audio.
# Contract: bench/report.sh. The songs are made here with FFmpeg (Opus, 6 kbit/s mono: a 110 Hz
# tone over pink noise), cached in BENCH_INPUT; they are not kept in git.
set -euo pipefail

in=${BENCH_INPUT:?}
tmp=${BENCH_TMP:?}
quick=${BENCH_QUICK:-0}
long_seconds=10800
[ "$quick" = 1 ] && long_seconds=1200

song() { # SECONDS OUT
  [ -s "$2" ] && return
  echo "25-long-song: making $2 ($1 s)" >&2
  ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=110:sample_rate=48000:duration=$1,volume=0.5" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.1:sample_rate=48000:duration=$1" \
    -filter_complex "[0][1]amix=inputs=2" -ac 1 -c:a libopus -b:a 6k "$2"
}
short_song=$in/song-10s.opus
long_song=$in/song-${long_seconds}s.opus
song 10 "$short_song"
song "$long_seconds" "$long_song"

photos=("$in"/photo01.jpg "$in"/photo02.jpg)
theme=(--theme build/packages/slideshow-glide.pkg --template SlideshowGlide --photos "${photos[@]}")
peak() { # OUT -- COMMAND... -> "peak_MB wall_s"
  local out=$1
  shift
  /usr/bin/time -f '%M %e' -o "$tmp/time" "$@" >/dev/null 2>"$tmp/$out.err" || { cat "$tmp/$out.err" >&2; return 1; }
  awk '{ printf "%.1f %.2f", $1 / 1024, $2 }' "$tmp/time"
}
row() { # LABEL SONG
  local label=$1 file=$2 e p load
  echo "25-long-song: $label" >&2
  e=$(peak export build/bin/vantrel export "${theme[@]}" --slide-seconds 5 --quality 720 --song "$file" --quiet -o "$tmp/export.mp4")
  p=$(peak preview build/bin/vantrel preview "${theme[@]}" --song "$file" --frames 600)
  load=$(BENCH_SONG=$file build/bin/bench_audio --benchmark_filter=LoadSong --benchmark_format=csv 2>/dev/null |
         awk -F, '/BM_LoadSong/ { print $NF }')
  video=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$tmp/export.mp4")
  set -- $e $p $load
  printf '| %s | %s | %.1f | %s | %s | %s | %s | %.3f |\n' "$label" "$(du -k "$file" | cut -f1) kB" "$video" "$1" "$2" "$3" "$4" "$5"
  echo "$1 $3" >"$tmp/$label.peaks"
}

cat <<EOF2
## A long song

The preview (600 headless frames) and a 720 export of SlideshowGlide (two photos, 5 s slides:
a 10 s video) with a 10 s song and with a ${long_seconds} s song (Opus, 6 kbit/s); each run a process of
its own. Peak resident memory from GNU time; the load from bench_audio (\`BM_LoadSong\`: the
song loader's job from start to done, then 10 s played under a fixed step).

| song | file | video s | export peak MB | export s | preview peak MB | preview s | load s |
|---|---|---|---|---|---|---|---|
EOF2
row "10 s" "$short_song"
row "${long_seconds} s" "$long_song"
read -r es ps <"$tmp/10 s.peaks"
read -r el pl <"$tmp/${long_seconds} s.peaks"
met() { awk "BEGIN { print ($1 <= $2 + 60) ? \"met\" : \"not met\" }"; }
cat <<EOF2

Command:

    bench/report.sh 25-long-song

Targets:

- Export with the long song within 60 MB of the short song's peak: $el MB against $es MB (**$(met "$el" "$es")**).
- Preview with the long song within 60 MB of the short song's peak: $pl MB against $ps MB (**$(met "$pl" "$ps")**).

Songs longer than 45 s stream: each playing source keeps 2 s of decoded audio in a ring that a
decode thread fills ahead of the play position; the clip's length is the container's. Shorter
files are decoded whole when they load, as before. The load of the long song includes its
loudness, measured by a decode-only pass over its first ten minutes.
EOF2
