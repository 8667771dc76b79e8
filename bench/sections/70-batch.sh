#!/usr/bin/env bash
# Many videos: videos per hour for a six-job batch (SlideshowGlide and BeatPulse in the three
# orientations, 10 s each at 720) run here with `vantrel batch --jobs auto` and with --jobs 1, and
# through a single-node SLURM cluster of its own (scripts/slurm-cluster, as root) whose node has as
# many processors as the local pool has slots; the scheduler's cost per task from a batch whose
# six tasks end at once (a missing photo); and, when the export makes segments, one 60 s video
# as K segment tasks and a join against one task. BENCH_QUICK=1: 4 s videos at 360.
# Contract: bench/report.sh.
set -euo pipefail

in=${BENCH_INPUT:?}
tmp=${BENCH_TMP:?}
seconds=10 q=720 long=60
if [ "${BENCH_QUICK:-0}" = 1 ]; then seconds=4 q=360 long=12; fi
vantrel=$PWD/build/bin/vantrel
packages=$PWD/build/packages
slots=$(( $(nproc) / 2 )); [ "$slots" -ge 1 ] || slots=1; [ "$slots" -le 6 ] || slots=6

photos() { # N: a JSON array of N of the inputs
  local out="" i
  for ((i = 0; i < $1; i++)); do out+="${out:+,}\"$PWD/$(printf '%s/photo%02d.jpg' "$in" $((i % 10 + 1)))\""; done
  echo "[$out]"
}
jobs_file() { # FILE OUTDIR [missing]: the six jobs
  local file=$1 out=$2 missing=${3:-} theme tmpl o p
  : >"$file"
  mkdir -p "$out"
  p=$(photos 5)
  [ -n "$missing" ] && p="[\"$tmp/no-such-photo.jpg\"]"
  for theme in slideshow-glide:SlideshowGlide beat-pulse:BeatPulse; do
    tmpl=${theme#*:} theme=${theme%%:*}
    for o in portrait insta square; do
      printf '{"id":"%s-%s","theme":"%s/%s.pkg","template":"%s","photos":%s,"slideSeconds":%s,"quality":%s,"orientation":"%s","names":["Ava","Leo"],"output":"%s/%s-%s.mp4"}\n' \
        "$theme" "$o" "$packages" "$theme" "$tmpl" "$p" "$(awk "BEGIN { print $seconds / 5 }")" "$q" "$o" "$out" "$theme" "$o" >>"$file"
    done
  done
}
wall() { # COMMAND...: its wall seconds on stdout, its output to stderr
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >&2 || true
  t1=$(date +%s.%N)
  awk "BEGIN { printf \"%.1f\", $t1 - $t0 }"
}
per_hour() { awk "BEGIN { printf \"%.0f\", $1 * 3600 / $2 }"; }

echo "70-batch: six exports here, --jobs auto" >&2
jobs_file "$tmp/auto.jsonl" "$tmp/auto"
t_auto=$(wall "$vantrel" batch "$tmp/auto.jsonl" --jobs auto --quiet)
echo "70-batch: six exports here, --jobs $slots" >&2
jobs_file "$tmp/slots.jsonl" "$tmp/slots"
t_slots=$(wall "$vantrel" batch "$tmp/slots.jsonl" --jobs "$slots" --quiet)
echo "70-batch: six exports here, --jobs 1" >&2
jobs_file "$tmp/one.jsonl" "$tmp/one"
t_one=$(wall "$vantrel" batch "$tmp/one.jsonl" --jobs 1 --quiet)
rows=("| here, --jobs auto ($(( $(nproc) / 2 < 6 ? $(nproc) / 2 : 6 )) at once) | $t_auto | $(per_hour 6 "$t_auto") |"
      "| here, --jobs $slots | $t_slots | $(per_hour 6 "$t_slots") |"
      "| here, --jobs 1 | $t_one | $(per_hour 6 "$t_one") |")

slurm_note="" seg_rows=()
cluster=/tmp/vantrel-bench-slurm-$$
if out=$(scripts/slurm-cluster start "$cluster" "$slots" 2>&2); then
  trap 'scripts/slurm-cluster stop "$cluster"' EXIT
  export "$out"
  echo "70-batch: six exports through SLURM ($slots processors)" >&2
  jobs_file "$tmp/slurm.jsonl" "$tmp/slurm"
  t_slurm=$(wall "$vantrel" batch "$tmp/slurm.jsonl" --slurm --quiet)
  rows+=("| SLURM, one node of $slots processors, a task per video | $t_slurm | $(per_hour 6 "$t_slurm") |")
  echo "70-batch: six tasks that end at once, through SLURM and here" >&2
  jobs_file "$tmp/empty-slurm.jsonl" "$tmp/empty-slurm" missing
  t_empty_slurm=$(wall "$vantrel" batch "$tmp/empty-slurm.jsonl" --slurm --quiet)
  jobs_file "$tmp/empty-local.jsonl" "$tmp/empty-local" missing
  t_empty_local=$(wall "$vantrel" batch "$tmp/empty-local.jsonl" --jobs "$slots" --quiet)
  over=$(awk "BEGIN { printf \"%.2f\", ($t_empty_slurm - $t_empty_local) / 6 }")
  slurm_note="Six tasks that end at once (a missing photo) take $t_empty_slurm s through SLURM against $t_empty_local s here: about **$over s of scheduling and polling per task** on this idle single-node cluster (sched_interval=2, one squeue a second). Against the ${seconds} s videos' time, SLURM ran the batch in $t_slurm s where the same $slots slots here took $t_slots s."
  if "$vantrel" export --help | grep -q -- '--segment'; then
    for k in 1 "$slots"; do
      printf '{"id":"long","theme":"%s/slideshow-glide.pkg","template":"SlideshowGlide","photos":%s,"slideSeconds":%s,"quality":%s,"output":"%s/long-%s.mp4"}\n' \
        "$packages" "$(photos 10)" "$(awk "BEGIN { print $long / 10 }")" "$q" "$tmp" "$k" >"$tmp/long-$k.jsonl"
      echo "70-batch: one ${long} s video through SLURM, $k segment task(s)" >&2
      if [ "$k" = 1 ]; then
        t=$(wall "$vantrel" batch "$tmp/long-$k.jsonl" --slurm --quiet)
      else
        t=$(wall "$vantrel" batch "$tmp/long-$k.jsonl" --slurm --segments "$k" --quiet)
      fi
      seg_rows+=("| $k | $t | $(per_hour 1 "$t") |")
    done
  fi
else
  slurm_note="The SLURM figures need root and slurm-wlm (scripts/slurm-cluster could not start a cluster here)."
fi

cat <<EOF2
## Many videos: vantrel batch

Six exports of ${seconds} s at $q (SlideshowGlide and BeatPulse, portrait, insta and square, five
photos each), as one batch. Wall seconds for the whole batch on this shared machine, and the
videos an hour they come to.

| how | wall seconds | videos per hour |
|---|---|---|
$(printf '%s\n' "${rows[@]}")

$slurm_note

EOF2
if [ ${#seg_rows[@]} -gt 0 ]; then
  cat <<EOF2
One ${long} s SlideshowGlide video at $q through SLURM, as one task or as K segment tasks and a join:

| segment tasks | wall seconds | videos per hour |
|---|---|---|
$(printf '%s\n' "${seg_rows[@]}")

EOF2
else
  echo "One long video in segment tasks: this export makes no segments (vantrel export --help lists no --segment)."
  echo
fi
echo "Command: \`bench/report.sh 70-batch\` (docs/distributed.md reads these figures)."
