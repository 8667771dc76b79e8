# Sourced by the section scripts: sets PHOTO_DIR to a folder with photo01.jpg .. photo10.jpg, ten
# 4000 x 3000 JPEGs. BENCH_INPUT when set; otherwise made once with FFmpeg's test sources (fractal
# detail with grain, so that they compress like photos) into build/bench-input/.
if [ -n "${BENCH_INPUT:-}" ]; then
  PHOTO_DIR=$BENCH_INPUT
else
  PHOTO_DIR=build/bench-input
  mkdir -p "$PHOTO_DIR"
  for i in 1 2 3 4 5 6 7 8 9 10; do
    f=$(printf '%s/photo%02d.jpg' "$PHOTO_DIR" "$i")
    [ -s "$f" ] && continue
    ffmpeg -loglevel error -y -f lavfi -i "mandelbrot=size=4000x3000:start_scale=$((i * 2))" \
      -vf "noise=alls=12:allf=u" -frames:v 1 -q:v 3 "$f" &
  done
  wait
fi
