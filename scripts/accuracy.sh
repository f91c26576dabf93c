#!/usr/bin/env bash
# The accuracy of the shipped models on one split of the gathered photos, as
# one Markdown table on the standard output (progress and times on the
# standard error stream).
#
#   scripts/accuracy.sh [--split fit|validation] [--photos DIR] [--build DIR] [--roads]
#
# The split's labels are models/photos/SPLIT-faces.txt (default validation);
# the photos are in DIR (default build/photos, gathered by scripts/photos.sh
# when some are missing there); the tools and the module are those of the
# build folder (default build/release, built with OpenCV for
# vexlune-opencv-detect). A row per shipped model:
#   - upright: vexlune-detect --loader-view, the photos as the single-image
#     request hands them to the detector, at the model's own level;
#   - the curve upright: the same with the model compiled with
#     --object-threshold 0 (every grouped hit reported), the most faces found
#     with at most 0, 1 and 2 false hits over every report level;
#   - vexlune-host's default road for stills (5 angles in 15-degree steps, the
#     filter where the model has one), and the same with --no-filter;
#   - the curve of that default road: the host with the lowered models (a copy
#     of the module beside them, for the module reads models only from its own
#     folder), swept over the filter's margin (filterScore) where the filter
#     runs, over the detector's confidence (score) where it does not;
#   - OpenCV's detectMultiScale with the same cascades (vexlune-opencv-detect);
#   - the split's labelled faces and photos.
# With --roads, a second table instead: vexlune-host on every road for stills
# (each model with its filter where it has one, at 1, 3, 5 and 7 angles in
# 15-degree steps), faces found / false hits and the wall time per photo with
# every processor, so that the default road can be chosen by measurement.
# Every count is vexlune-eval's (intersection over union >= 0.3, greedy). The
# outputs of every run are kept in build/accuracy/SPLIT.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
split=validation
photos=""
build="$root/build/release"
models=(Detector1 Detector2 Detector3)
roads=0

usage() { echo "usage: scripts/accuracy.sh [--split fit|validation] [--photos DIR] [--build DIR] [--roads]" >&2; exit 2; }
fail() { echo "accuracy: $*" >&2; exit 1; }

while (( $# )); do
  case "$1" in
    --split) (( $# >= 2 )) || usage; split="$2"; shift 2 ;;
    --photos) (( $# >= 2 )) || usage; photos="$2"; shift 2 ;;
    --build) (( $# >= 2 )) || usage; build="$2"; shift 2 ;;
    --roads) roads=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) usage ;;
  esac
done
[[ "$split" == fit || "$split" == validation ]] || fail "--split is fit or validation, not '$split'"
labels="$root/models/photos/$split-faces.txt"
work="$root/build/accuracy/$split"
lowered="$root/build/accuracy/module"

detect="$build/bench/vexlune-detect"
eval_tool="$build/bench/vexlune-eval"
opencv="$build/bench/vexlune-opencv-detect"
host="$build/host/vexlune-host"
compiler="$build/models/vexlune-model-compiler"
for tool in "$detect" "$eval_tool" "$host" "$compiler"; do
  [[ -x "$tool" ]] || fail "$tool is not built (./vexlune accuracy builds it)"
done
[[ -x "$opencv" ]] || fail "$opencv is not built: it needs libopencv-dev (scripts/setup.sh --bench installs it)"

# The photos of the split, by the names the labels give them.
mapfile -t names < <(grep -v '^[[:space:]]*\(#\|$\)' "$labels" | awk '{print $1}' | sort -u)
(( ${#names[@]} )) || fail "$labels names no photo"
missing_in() {  # dir: the names not there
  local n
  for n in "${names[@]}"; do [[ -f "$1/$n" ]] || echo "$n"; done
}
if [[ -z "$photos" ]]; then
  photos="$root/build/photos"
  if [[ -n "$(missing_in "$photos")" ]]; then
    echo "accuracy: gathering the photos into $photos" >&2
    "$root/scripts/photos.sh" --out "$photos"
  fi
fi
missing="$(missing_in "$photos")"
[[ -z "$missing" ]] || fail "photos not in $photos: $(echo $missing)"
files=()
for n in "${names[@]}"; do files+=("$photos/$n"); done

started=$SECONDS
step() {  # output, command...: runs the command into the output, timed
  local out="$1" t=$SECONDS; shift
  if ! "$@" >"$out"; then
    fail "failed: $* (output in $out)"
  fi
  echo "accuracy: $(basename "$out") $((SECONDS - t)) s" >&2
}

# The lowered models beside a copy of the module and of its filter files.
mkdir -p "$work" "$lowered"
step "$lowered/compile.log" "$compiler" --object-threshold 0 --out "$lowered"
cp "$build/module/Vexlune.so" "$build/module"/Filter*.bin "$lowered/"

# "found / false" of one run.
counts() {
  "$eval_tool" --all-labels "$labels" "$1" |
    awk '/^true positives/ { t = $3 } /^false positives/ { f = $3 } END { print t " / " f }'
}
# "at 0 / at 1 / at 2 false hits" of a run at every level; faces_total is set.
curve() {
  local line
  line="$("$eval_tool" --all-labels --curve "$labels" "$1" | tail -n 1)"
  [[ "$line" =~ ^faces\ ([0-9]+)\;\ found\ with\ at\ most\ 0\ false\ hits\ ([0-9]+),\ 1\ false\ hit\ ([0-9]+),\ 2\ false\ hits\ ([0-9]+)$ ]] ||
    fail "vexlune-eval --curve on $1 printed: $line"
  faces_total="${BASH_REMATCH[1]}"
  echo "${BASH_REMATCH[2]} / ${BASH_REMATCH[3]} / ${BASH_REMATCH[4]}"
}

# --roads: the host's roads for stills, timed.
if (( roads )); then
  mkdir -p "$work"
  echo "| road ($split) | faces found / false hits | seconds per photo |"
  echo "|---|---|---|"
  for m in "${models[@]}"; do
    filter="no filter"
    [[ -f "$build/module/Filter$m.bin" ]] && filter="filter"
    for n in 1 3 5 7; do
      out="$work/road-$m-$n.jsonl"
      t0=$(date +%s.%N)
      "$host" --quiet --module "$build/module/Vexlune.so" --detector "$m.bin" --rotations "$n" "${files[@]}" >"$out" ||
        fail "failed: vexlune-host --detector $m.bin --rotations $n (output in $out)"
      t1=$(date +%s.%N)
      per="$(awk -v a="$t0" -v b="$t1" -v n="${#files[@]}" 'BEGIN { printf "%.3f", (b - a) / n }')"
      echo "| $m, $n angle$( (( n > 1 )) && echo s), $filter | $(counts "$out") | $per |"
    done
  done
  echo "accuracy: $split roads measured in $((SECONDS - started)) s" >&2
  exit 0
fi

rows=()
for m in "${models[@]}"; do
  step "$work/$m-upright.txt" "$detect" --loader-view --model "$build/module/$m.bin" "${files[@]}"
  step "$work/$m-upright-every-level.txt" "$detect" --loader-view --model "$lowered/$m.bin" "${files[@]}"
  step "$work/$m-host.jsonl" "$host" --quiet --module "$build/module/Vexlune.so" --detector "$m.bin" "${files[@]}"
  step "$work/$m-host-no-filter.jsonl" "$host" --quiet --no-filter --module "$build/module/Vexlune.so" \
    --detector "$m.bin" "${files[@]}"
  step "$work/$m-host-every-level.jsonl" "$host" --quiet --module "$lowered/Vexlune.so" --detector "$m.bin" "${files[@]}"
  step "$work/$m-opencv.txt" "$opencv" --model "$m.bin" "${files[@]}"
  score=confidence
  [[ -f "$build/module/Filter$m.bin" ]] && score="filter's score"
  curve "$work/$m-upright-every-level.txt" >/dev/null  # sets faces_total (not in a subshell)
  upright="$(counts "$work/$m-upright.txt")"
  upright_curve="$(curve "$work/$m-upright-every-level.txt")"
  road="$(counts "$work/$m-host.jsonl")"
  road_no_filter="$(counts "$work/$m-host-no-filter.jsonl")"
  road_curve="$(curve "$work/$m-host-every-level.jsonl")"
  theirs="$(counts "$work/$m-opencv.txt")"
  rows+=("| $m | $upright | $upright_curve | $road | $road_no_filter | $road_curve ($score) | $theirs \
| $faces_total / ${#names[@]} |")
done

echo "| model ($split) | upright | upright curve, 0 / 1 / 2 false | host default | host --no-filter \
| host default curve, 0 / 1 / 2 false (swept score) | OpenCV | labelled faces / photos |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo "accuracy: $split split measured in $((SECONDS - started)) s" >&2
