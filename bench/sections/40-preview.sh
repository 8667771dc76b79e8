#!/usr/bin/env bash
# Preview frame: CPU per frame by frame step and allocations per frame between beats, for
# BeatPulse (when its package was built; else SlideshowGlide) with Sparkles.
# BENCH_QUICK=1: 90 frames instead of 600.
set -euo pipefail
. bench/photo-input.sh
frames=600
[ "${BENCH_QUICK:-}" = 1 ] && frames=90
cmd=(build/bin/bench_preview_frame --input "$PHOTO_DIR" --frames "$frames")
echo "## Preview frame"
echo
echo "The project in the preview, headless, drawn every frame as in a window (Mesa llvmpipe here:"
echo "its rasteriser threads are the GPU and are not counted). CPU time is the frame thread's own;"
echo "\"module CPU\" is every frame step but rendering. Allocations: operator new on the frame's"
echo "thread. Frames between beats: no synchronizer's beat fired in them."
echo
"${cmd[@]}"
echo
echo "Command: \`${cmd[*]}\` (add \`--trace-allocs\` for where the allocations come from, \`--no-render\`"
echo "to leave drawing out)"
echo
echo "What still allocates between beats is first-time work, each once per theme instance or per new"
echo "high: the first play of an animation clip (its curve bindings are made and kept), the delivery"
echo "of an animation event (the receiving components are listed), the first upload of a texture,"
echo "and a particle or glyph list reaching a new longest. None of it repeats in a steady run; making"
echo "it zero would mean binding every clip and uploading every texture when the theme spawns, and"
echo "sizing particle and glyph lists for their maximum up front."
