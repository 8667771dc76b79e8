#!/usr/bin/env bash
# Where an export's time goes: a profile taken by hand with perf (quoted here, not rerun: perf is
# not part of the runner) and what the export pipeline does about it. Contract: bench/report.sh.
set -euo pipefail

cat <<'EOF'
## Where the export's time goes

Profile of a 720 export of SlideshowGlide with the ten photos (taken by hand on this machine,
not by the runner):

    perf record -F 499 build/bin/vantrel export --theme build/packages/slideshow-glide.pkg \
        --template SlideshowGlide --photos P --slide-seconds 3 --quiet --jobs 1 -o OUT.mp4
    perf report --no-children --sort dso        # and --sort comm

| where | share of CPU samples |
|---|---|
| llvmpipe's fragment code (JIT, 62 %) and rasteriser (swrast_dri.so, 7 %), on its 15 threads | 69 % |
| libx264 | 19 % |
| the kernel (page faults, thread wake-ups) | 5 % |
| libswscale (RGBA to YUV 4:2:0), on the encoder thread | 3 % |
| libavcodec (AAC) and libturbojpeg (the photos) | 2 % |
| the main thread's own code (frame loop, scene, draw calls) | under 1 % |

(Taken again with `--jobs 1`, four of the photos and `perf record -F 499` without `-g`, on the
shared machine under a load average of about 120; an earlier profile of this table gave
libx264 7 %, which did not hold: libx264 takes about a fifth of the export's CPU.)

The same profile of the bare renderer (`bench_export render`) puts 97 % on llvmpipe's threads.
Timing each camera with a `glFinish` around it (by hand) gave, per drawn frame at 720 x 1280:
the theme camera 28 ms (the backdrop, three full-screen backdrop copies, three slides with
shadow, border and photo, glows and the caption: about eight screens of alpha-blended,
trilinear-filtered fill), the output camera into its own target 6.6 ms, the recorder's capture
(the output camera again, into the recorder's frame, read back) 6.2 ms, the preview canvas on the
unseen screen 8.8 ms.

What the export does about it:

- Frames no output slot shows are not drawn at all. The export steps at 60 frames a second and
  records 30: the camera input tells the recorder only that the clock moved on, and the renderer
  skips those frames (when every render texture is cleared by the first camera drawing into it,
  so no picture depends on the frame before). The file is bit for bit the one drawing every frame
  gives (checked with `ffmpeg -i OUT.mp4 -map 0:v -c copy -f md5 -`). Half the fill.
- Headless, with only a recording watching, the overlay canvases (they draw only onto the screen
  nobody sees) are left out, and elements of the default UI shader with no opacity (the slideshow's
  hidden backdrop copies) are not drawn.
- PhotoClassic's bloom uses its quarter-resolution mode.
- Rendering, readback, conversion and encoding overlap: the frame is read into a pixel-pack
  buffer behind a fence and handed on a frame later; conversion and libx264 run on the encoder
  thread behind a bounded queue; libx264 runs 8 frame threads rather than its own choice of 22:
  faster here (108 to 124 against 62 to 65 frames a second for 300 pictures, by hand with
  `bench_export encoder OUT.mp4 --frames 300 --threads 8` and `--threads 0`), and every thread not
  started saves its pictures' memory.

Why a single-process export stays near the bare renderer, and below the FFmpeg script: on a machine without a GPU, drawing
is CPU work on the same cores as encoding, and here the bare renderer (b) is several times slower
than the bare encoder (a), so the export is bound by (b); because encoding overlaps with drawing
(and needs about a quarter of the CPU the drawing does), the export stays close to (b), as the
table shows. (1/(1/a + 1/b) would limit it only if each alone used every core; neither does,
since llvmpipe's threads and libx264's do not scale to the machine, so an export that overlaps
them can exceed it, and did in two rows of an earlier run. The cores one process leaves idle are
what the segments of `--jobs` use: see "Export in segments side by side".) The bare renderer needs about 110 ms of CPU per drawn 720 x 1280 frame (GNU time of
`bench_export render`: about 100 s of user time for 901 frames), all of it in llvmpipe. The
FFmpeg script draws nothing: each photo is scaled once and held, the cross-fade touches two
pictures only during its half second, so it runs near the encoder's speed, which an export that
draws about eight screens of blended, filtered fill a frame in software cannot match. What would
reach it: a GPU (the renderer's CPU time per frame becomes a few ms of GPU time, the export
becomes encoder-bound, and there it keeps pace with the bare encoder, which is already faster
than the script), or themes that draw less fill per frame (fewer full-screen layers, opaque
layers drawn without blending).
EOF
