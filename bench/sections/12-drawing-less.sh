#!/usr/bin/env bash
# Drawing less: what the renderer leaves out or draws more cheaply, each change's saving (measured
# by hand against a build with that one change turned off, quoted here), and the bare renderer's
# CPU per drawn frame now (measured in this run). Contract: bench/report.sh.
set -euo pipefail

in=${BENCH_INPUT:?}
tmp=${BENCH_TMP:?}
quick=${BENCH_QUICK:-0}

photos=("$in"/photo*.jpg)
slide=3
[ "$quick" = 1 ] && { photos=("${photos[@]:0:2}"); slide=0.5; }

# CPU (user + system, every thread) per drawn frame of the bare renderer at 720.
render_cpu() {
  local pkg=$1 template=$2 out cpu frames
  out=$( { TIMEFORMAT='cpu=%U+%S'; time build/bin/bench_export render --theme "build/packages/$pkg.pkg" \
      --template "$template" --photos "${photos[@]}" --slide-seconds "$slide" --quality 720 --quiet \
      -o "$tmp/drawing-less.mp4" 2>/dev/null; } 2>&1)
  cpu=$(sed -n 's/.*cpu=\([0-9.]*\)+\([0-9.]*\).*/\1 \2/p' <<<"$out" | awk '{ print $1 + $2 }')
  frames=$(tr ' ' '\n' <<<"$out" | sed -n 's/^frames_drawn=//p')
  awk -v c="$cpu" -v f="$frames" 'BEGIN { printf "%.1f ms (%d frames, %.1f s of CPU)", 1000 * c / f, f, c }'
}

echo "12-drawing-less: bare renderer, SlideshowGlide" >&2
glide=$(render_cpu slideshow-glide SlideshowGlide)
echo "12-drawing-less: bare renderer, PhotoClassic" >&2
classic=$(render_cpu photo-classic PhotoClassic)

cat <<EOF
## Drawing less

The bare renderer (\`bench_export render\`: the export's frames drawn and read back, nothing
encoded) at 720 x 1280 with ${#photos[@]} photos, slides of $slide s, in this run: CPU time of all
threads per drawn frame, SlideshowGlide **$glide**, PhotoClassic **$classic**.

Command: \`TIMEFORMAT='%U+%S'; time build/bin/bench_export render --theme build/packages/PKG.pkg --template NAME --photos P --slide-seconds 3 --quality 720 -o X.mp4\`

EOF
cat <<'EOF'
What the renderer leaves out or draws more cheaply. Each keeps the exported pictures bit for
bit: every sample theme in each orientation at 360 (BeatPulse with particles, an overlay and a
frame) gives the same video stream before and after (`ffmpeg -i OUT.mp4 -map 0:v -c copy -f md5 -`),
and so do SlideshowGlide and PhotoClassic at 720. The savings were measured by hand against a
build with that one change turned off: the bare renderer at 720 with the ten photos, slides of
1 s, the two builds' runs interleaved, three each after a warm-up, medians of the CPU time of
all threads. The machine was shared with seven developers' builds and tests (load average 80 to
200 on 15 cores), so only the ratios count.

| change | how it stays exact | SlideshowGlide: CPU off / on | PhotoClassic: off / on |
|---|---|---|---|
| a camera's own target not drawn when only a recording's redraw of that camera shows it (headless, while only recordings watch) | the recording draws the camera again into its own frame anyway; left out only when that camera alone draws its target, clears its colour (so no later frame builds on it) and nothing in the scene, active or not, samples the target | **1.24** (26.8 s against 22.9 s of CPU for 301 frames: about 13 ms less per drawn frame under this load) | **1.16** (68.4 s against 59.0 s of CPU) |
| opaque UI elements drawn without blending | only elements of the default UI shader at full alpha in their colour, material colour and gradient, from a texture opaque in every pixel (noted at upload) or none: blending at alpha 1 gives the drawn colour exactly | 0.99 (no change beyond the noise, though the photos now draw without blending) | **1.16** (72.4 s against 65.1 s; turned off, the cover test goes too, since it needs opaque elements) |
| nothing drawn under an element that covers the viewport opaquely | the same opaque elements, when their rectangle covers the centre of every pixel of the camera's viewport (a quarter-pixel margin); drawing never reads depth, so nothing else depends on what is left out; covered images keep their texture on the GPU and their chosen picture | 1.03 (noise: the sample themes do not cover their viewport opaquely over other layers) | 1.02 (noise) |
| the recording reads the texture its camera only copies (the output camera's one raw image showing the theme's picture over the whole frame) | the camera is read from that texture only when its whole drawing is one untinted, unturned raw image of the default UI shader showing a render texture of the frame's size over exactly the whole target, with no image effect, particles, lines or lights, over a black background; where a texel is not opaque its colour is multiplied by its alpha, rounded as the 8-bit blend rounds (tests/engine/record/recorder_frames_test.cpp compares both ways pixel for pixel, translucent texels included); every sample theme in each orientation at 360, 480 and 720 gives the same video stream | **0.83** (whole export, `--jobs 1`, three pairs: 93.4 s against 112.8 s of CPU; wall 0.83) | **0.81** (91.0 s against 112.6 s; wall 0.84) |
| images drawn before an opaque upright element leave out the pixels it paints | the opaque elements above whose rectangle lies upright on the target; an image drawn before one of them by the same camera is drawn through up to four scissors around the pixels whose centres that rectangle covers with a quarter pixel to spare: the same triangles, so every other pixel gets exactly the fragments it got before; only where at least 64 x 64 pixels are left out (tests/engine/render/render_scene_test.cpp compares both ways byte for byte: later canvases, turned, filled, off-corner viewports); every sample theme in each orientation at 360 and 720, and BeatPulse and PhotoClassic with particles, an overlay and a frame, give the same video stream | **1.42** (whole export, `--jobs 1`, four pairs: 94.7 s against 66.9 s of CPU; wall 1.10. `--jobs auto`, five pairs: CPU 1.29, wall **1.27**) | 1.01 (noise: `--jobs auto`, four pairs; wall 0.99) |

The copy removed is the output camera's: in an export `_FinalOutPutCamera` drew the theme's
picture into its stretch target each drawn frame (the 6.6 ms of the profile above, taken before),
which nothing reads, and the recorder then drew the same camera again into its own frame to read
it back. Only the recorder's drawing was left, and it is now left out too where the camera only
copies the theme's picture (the row above): the recorder reads the theme camera's target itself. A preview, a window, a screenshot
(`Renderer::renderFrame`) or anything that samples the target still has it drawn.

SlideshowGlide draws each slide as a soft shadow, a white border and the photo, over a faded
copy of a photo as its backdrop: the shadow and the border lie mostly under the opaque photo,
and the backdrop under all three slides. Left out one at a time, the backdrop photo had cost
18 s of the bare renderer's 63 s of CPU, the shadows and glows 9 s and the borders 4 s.
Drawn through scissors, each of these is now drawn only around the photo it lies under (the
largest such part when several would do).

A whole 30 s export at 720 with the ten photos (slides of 3 s, `vantrel export`, interleaved with
the build before these changes, three runs each, medians): CPU of the whole export (drawing, encoding, everything) 0.82 of before for SlideshowGlide (80.1 s against 97.7 s) and 0.82 for PhotoClassic (78.1 s against 91.7 s); wall time 0.95 and 0.96 of before, which on this loaded machine mostly measures the load (SlideshowGlide 88.9 s against 103.4 s, PhotoClassic 82.3 s against 102.9 s for 30 s and 24 s of video; normally about 12 s); peak memory 360 against 367 MB and 370 against 375 MB.

Tried and not kept, or not done:

- Photos read from the one nearest mip level instead of blending two (trilinear): PhotoClassic
  at 720 took 6 % less CPU (61.5 s against 64.2 s, measured the same way; SlideshowGlide at 720
  was bit for bit unchanged), and its pictures stayed within 47.6 dB PSNR (mean 57 dB) of the
  trilinear ones; but at 360, where the photos (kept at the 1080 cap) are drawn at a third of
  their size or less, BeatPulse fell to 41.6 dB (mean 45 dB), under the 45 dB bound. Not kept.
  Photos kept near the video's size rather than the cap would make most minification go away.
- Mipmaps made only once a texture is first drawn smaller than itself: not built. It would save
  the chain's making at upload and its memory (a third more per photo), not fill; at 360 every
  sample theme draws its photos smaller than their textures, so it would save nothing there.
- Static layers drawn once into a cached target: among the sample themes only SlideshowGlide's
  backdrop canvas (backdrop, seven glows, caption: about 1.4 screens of fill) is a candidate; a
  cached copy still costs a full screen to composite, so at best the glows' 0.4 screen is saved.
  Exact invalidation needs every input of every element
  (transforms, colours, sprites and their pixels, materials, effects, texts and the glyph
  atlas); a fingerprint of the recorded draw calls would give it. Not built in this round.
- Front to back with a depth test: not built. The scissors above leave out what a later opaque
  rectangle paints without a depth buffer, exactly and with the same fragments elsewhere; a
  depth test would add a depth read to every fragment of every layer.
  What it would add over the scissors: turned opaque elements, and more than one rectangle
  left out of one image. Among the sample themes no such case is large.
EOF
