#!/usr/bin/env bash
# `./run bench`: builds (release), makes the benchmark inputs, runs every section script and
# writes docs/performance.md.
#
# Contract of a section script (bench/sections/NN-name.sh, run in name order):
#   - It is run from the source root with bash; build/ is already built (release), so the
#     programs are in build/bin/ and the theme packages in build/packages/.
#   - BENCH_INPUT names a directory of inputs made here (cached between runs):
#       photo01.jpg ... photo10.jpg   ten 4000 x 3000 JPEGs (FFmpeg test sources with grain)
#   - BENCH_QUICK=1 asks for a short smoke run (the whole report in under a minute): fewer
#     repetitions, shorter videos; the figures are then not the ones to quote.
#   - BENCH_TMP is a scratch directory of its own, removed afterwards.
#   - It prints one markdown section on standard output: a "## " heading, a table of figures,
#     the command that produced them, and each target met or explained. Progress and diagnostics
#     go to standard error. Since the machine is shared and noisy, figures are ratios measured in
#     the same run; absolute times only as context.
#   - A failing section prints what failed in its section and exits non-zero; the report keeps
#     going and says so.
#
#   bench/report.sh [SECTION-NAME-PATTERN]   e.g. bench/report.sh 10-export (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

pattern=${1:-}
started=$(date -u '+%Y-%m-%d %H:%M UTC')
quick=${BENCH_QUICK:-0}
export BENCH_QUICK=$quick

scripts/install-deps
cmake --preset release >/dev/null
cmake --build --preset release -j "${BENCH_JOBS:-6}" >&2

# Inputs: ten 4000 x 3000 photos, made once.
export BENCH_INPUT=build/bench-input  # relative: sections run from the source root, and the report names it
mkdir -p "$BENCH_INPUT"
sources=("testsrc2" "smptehdbars" "mandelbrot=maxiter=200" "cellauto=rule=110" "rgbtestsrc"
         "gradients=n=5:seed=3" "life=mold=10:ratio=0.5:death_color=#203040:life_color=#f0c060"
         "testsrc" "colorspectrum" "yuvtestsrc")
for i in "${!sources[@]}"; do
  out=$(printf '%s/photo%02d.jpg' "$BENCH_INPUT" $((i + 1)))
  [ -s "$out" ] && continue
  src=${sources[$i]}
  case "$src" in *=*) src="$src:size=4000x3000" ;; *) src="$src=size=4000x3000" ;; esac
  echo "bench: making $out" >&2
  ffmpeg -loglevel error -y -f lavfi -i "$src" -frames:v 1 -vf "noise=alls=12:allf=t,format=yuvj420p" -q:v 3 "$out"
done

BENCH_TMP=$(mktemp -d /tmp/vantrel-bench-XXXXXX)
export BENCH_TMP
trap 'rm -rf "$BENCH_TMP"' EXIT

gl=$(build/bin/bench_export glinfo 2>/dev/null || true)
cpu=$(grep -m1 "model name" /proc/cpuinfo | sed 's/.*: //')

body=$BENCH_TMP/sections.md
: >"$body"
failed=()
for s in bench/sections/*.sh; do
  name=$(basename "$s" .sh)
  [ -n "$pattern" ] && [[ "$name" != *$pattern* ]] && continue
  echo "bench: $name" >&2
  if ! bash "$s" >>"$body"; then
    failed+=("$name")
    printf '\n_The section %s failed in this run; see its output above._\n' "$name" >>"$body"
  fi
  printf '\n' >>"$body"
done

mode="full run"
[ "$quick" = 1 ] && mode="quick smoke run (BENCH_QUICK=1): short inputs, figures not to be quoted"
{
  echo "# Performance"
  echo
  echo "Written by \`./run bench\` (bench/report.sh), started $started; $mode."
  echo
  echo "| machine | |"
  echo "|---|---|"
  echo "| cores (\`nproc\`) | $(nproc) |"
  echo "| CPU | $cpu |"
  echo "| GL renderer | ${gl:-unknown} |"
  echo "| load average at the start | $(cut -d' ' -f1-3 /proc/loadavg) |"
  echo
  echo "The machine is shared: every figure that matters is a ratio of two measurements taken in"
  echo "the same run, and absolute times are context only. To rerun: \`./run bench\` (all sections),"
  echo "\`bench/report.sh 10-export\` (one section), \`BENCH_QUICK=1 ./run bench\` (a smoke run)."
  echo "Each section names the command that produced its figures."
  echo
  cat "$body"
} >docs/performance.md
echo "bench: wrote docs/performance.md" >&2
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: sections that failed: ${failed[*]}" >&2
  exit 1
fi
