#!/usr/bin/env bash
# The comparison for the export figures: a slideshow of the same photos made with the FFmpeg
# command line alone. Each photo is decoded once, scaled to cover WIDTHxHEIGHT and cropped, held
# for SLIDE seconds and joined to the next with a half-second xfade slide; the song is cut to the
# video's length. Same frame rate, bitrate, keyframe interval and x264 preset as the recorder.
#
#   bench/ffmpeg-slideshow.sh OUT.mp4 WIDTH HEIGHT BITRATE SLIDE SONG PHOTO...
set -euo pipefail
out=$1 w=$2 h=$3 bitrate=$4 slide=$5 song=$6
shift 6
photos=("$@")
n=${#photos[@]}
fade=0.5
fps=30
# Every photo but the last is held for its own time plus the fade into the next one.
hold_frames=$(awk -v s="$slide" -v f="$fade" -v r="$fps" 'BEGIN { printf "%d", (s + f) * r }')
last_frames=$(awk -v s="$slide" -v r="$fps" 'BEGIN { printf "%d", s * r }')
length=$(awk -v s="$slide" -v n="$n" 'BEGIN { print s * n }')

inputs=()
graph=""
for ((i = 0; i < n; i++)); do
  inputs+=(-i "${photos[$i]}")
  frames=$hold_frames
  ((i == n - 1)) && frames=$last_frames
  graph+="[$i:v]scale=${w}:${h}:force_original_aspect_ratio=increase,crop=${w}:${h},setsar=1,format=yuv420p,"
  graph+="loop=loop=$((frames - 1)):size=1,setpts=N/${fps}/TB,fps=${fps}[p$i];"
done
prev="p0"
for ((i = 1; i < n; i++)); do
  offset=$(awk -v s="$slide" -v i="$i" 'BEGIN { print s * i }')
  graph+="[$prev][p$i]xfade=transition=slideleft:duration=${fade}:offset=${offset}[x$i];"
  prev="x$i"
done
graph=${graph%;}

ffmpeg -loglevel error -y "${inputs[@]}" -stream_loop -1 -i "$song" -filter_complex "$graph" \
  -map "[$prev]" -map "$n:a" -t "$length" -r "$fps" \
  -c:v libx264 -preset veryfast -b:v "$bitrate" -maxrate "$bitrate" -bufsize "$((bitrate * 2))" \
  -g "$fps" -keyint_min "$fps" -x264-params scenecut=0 -pix_fmt yuv420p \
  -c:a aac -b:a 128k -ar 48000 -ac 2 -movflags +faststart "$out"
