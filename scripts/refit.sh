#!/usr/bin/env bash
# Fits every fitted file that ships again from the gathered photos, or checks
# that they come out byte for byte as shipped (see models/compiler/README.md
# and models/filter/README.md, "Refit").
#
# Usage: scripts/refit.sh [--check] [--subset] [--photos DIR] [--fit LABELS] [--validation LABELS]
#                         [--threads N] [--build DIR]
#   --check       write everything into a temporary folder and compare it with
#                 the shipped files; exit 1 naming each file that differs (and
#                 the lines that differ in the text files)
#   --subset      fit on the small subset of models/refit (subset-fit.txt,
#                 subset-validation.txt) instead, and write (or with --check
#                 compare) the SHA-256 of every file made in
#                 models/refit/subset-expected.txt, never the shipped files:
#                 the cheap check CI runs (./vexlune photos --only gathers them)
#   --photos      the folder of the photos (default: build/photos, as ./vexlune photos fills it)
#   --fit         a label file of the photos fitted on; given more than once, their
#                 photos in the order given (default: models/photos/fit-faces.txt and
#                 models/photos/fit-negatives.txt)
#   --validation  the label file the filters' thresholds are chosen on
#                 (default: models/photos/validation-faces.txt)
#   --threads     threads of the searches (default 0: every processor; the files are the same)
#   --build       the Release build folder with the tools (default: build/release)
# Relative paths are taken from the folder it is called in. Progress goes to
# the standard error stream. The files, in the order they are made:
#   models/compiler/data/alt-neighbours.txt  Detector1's (and Detector2's) tail, its level chosen here
#   models/compiler/data/levels.txt          Detector2's profile level and Detector3's level
#   models/filter/shipped/FilterDetector1.bin, FilterDetector2.bin, FilterDetector3.bin
#                                            fitted on the fit photos, each threshold then
#                                            chosen on the validation photos
#   models/filter/shipped/FilterLevelDetector1.bin, FilterLevelDetector3.bin
#                                            the filtered road's report level, chosen with it
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

check=0
subset=0
photos="$root/build/photos"
fits=()
validation="$root/models/photos/validation-faces.txt"
threads=0
build="$root/build/release"
while (( $# )); do
  case "$1" in
    --check) check=1; shift ;;
    --subset) subset=1; shift ;;
    --photos|--fit|--validation|--threads|--build)
      (( $# >= 2 )) || { echo "refit: $1 needs a value" >&2; exit 2; }
      case "$1" in
        --photos) photos="$2" ;;
        --fit) fits+=("$2") ;;
        --validation) validation="$2" ;;
        --threads) threads="$2" ;;
        --build) build="$2" ;;
      esac
      shift 2 ;;
    *) sed -n '6,25p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
if (( subset )); then
  fits=("$root/models/refit/subset-fit.txt")
  validation="$root/models/refit/subset-validation.txt"
elif (( ${#fits[@]} == 0 )); then
  fits=("$root/models/photos/fit-faces.txt" "$root/models/photos/fit-negatives.txt")
fi
[[ -f "$validation" ]] || { echo "refit: $validation: no such label file (--validation names another)" >&2; exit 2; }
for f in "${fits[@]}"; do
  [[ -f "$f" ]] || { echo "refit: $f: no such label file (--fit names another)" >&2; exit 2; }
done
[[ -d "$photos" ]] || { echo "refit: $photos: no such folder of photos (./vexlune photos gathers them; --photos names another)" >&2; exit 2; }
[[ "$threads" =~ ^[0-9]+$ ]] || { echo "refit: --threads takes a number" >&2; exit 2; }
photos="$(cd "$photos" && pwd)"
validation="$(cd "$(dirname "$validation")" && pwd)/$(basename "$validation")"
compiler="$build/models/vexlune-model-compiler"
levelfit="$build/models/vexlune-level-fit"
scorefit="$build/models/vexlune-score-fit"
trainer="$build/models/filter/vexlune-filter-trainer"
operating="$build/models/filter/vexlune-operating-point"
for tool in "$compiler" "$levelfit" "$scorefit" "$trainer" "$operating"; do
  [[ -x "$tool" ]] || { echo "refit: $tool is not built (./vexlune refit builds it)" >&2; exit 2; }
done

data="$root/models/compiler/data"
shipped="$root/models/filter/shipped"
tail_file="alt-neighbours.txt"
start=$SECONDS
tmp="$(mktemp -d -t vexlune-refit.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
out="$tmp/out"
mkdir -p "$out"
# The fit photos as one label file: the one given, or the files given joined
# into one named after them (fit-faces+fit-negatives.txt), the name the
# levels' comments give.
if (( ${#fits[@]} == 1 )); then
  fit="$(cd "$(dirname "${fits[0]}")" && pwd)/$(basename "${fits[0]}")"
else
  fit="$tmp/$(for f in "${fits[@]}"; do basename "$f" .txt; done | paste -sd '+').txt"
  awk 1 "${fits[@]}" > "$fit"  # each line ends in a newline, the last of a file too
fi

say() { echo "refit: $*" >&2; }
# The shipped value of a level: the tail file's "level" line, or a line of levels.txt.
tail_level() { awk '$1 == "level" { print $2 }' "$1"; }
listed_level() { awk -v m="$2" -v c="$3" '$1 == m && $2 == c { print $3 }' "$1"; }
# vexlune-level-fit's two lines (the comment with its figures, the level's line) into a file.
choose_level() {  # output-file, model, current level, entry, extra options...
  local file="$1" model="$2" current="$3" entry="$4"; shift 4
  "$levelfit" --model "$model" --labels "$fit" --photos "$photos" --level "$current" \
    --entry "$entry" --threads "$threads" "$@" > "$file"
}
chosen() { tail -n 1 "$1" | awk '{ print $NF }'; }
same_number() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 == b + 0) }'; }
# The data files with the given levels: the tail weights (the alt cascade's own
# stump weights, once more at the window's eight neighbours from stage 15 on)
# and levels.txt, each level with the comment of its choice.
write_data() {  # folder, the three choices' files (tail, Detector2, Detector3)
  local dir="$1"
  mkdir -p "$dir"
  "$scorefit" --cascade haarcascade_frontalface_alt.xml --features plain --slope 30 \
    --shifts "0,0 1,0 -1,0 0,1 0,-1 1,1 -1,1 1,-1 -1,-1" --shifted-from 15 \
    --level "$(chosen "$2")" \
    --note "Its level chosen by vexlune-level-fit (./vexlune refit, scripts/refit.sh):" \
    --note "$(head -n 1 "$2" | sed 's/^# level: //')" \
    --out "$dir/$tail_file"
  {
    echo "# Report levels of the shipped classifiers without a tail weight file, on their final"
    echo "# score (confidence 0.5 there), read by vexlune-model-compiler (models/compiler/ReportLevels.h)."
    echo "# Written by ./vexlune refit (scripts/refit.sh): each level chosen by vexlune-level-fit on"
    echo "# the fit photos: the most faces found less false hits, the wider gap on a tie, the middle of"
    echo "# the gap, on every grouped hit of the model as the single-image request hands photos over."
    cat "$3" "$4"
  } > "$dir/levels.txt"
}

# 1. The levels. Each is chosen on every grouped hit of the models compiled
#    at the levels as they stand (objectT 0), a hit's score read from its
#    confidence. A level moves the report threshold, but the confidences are
#    floats that saturate and the search compares them (the grouping, across
#    Detector2's two classifiers too), so the hits may move a little with the
#    levels: the levels are chosen again at the levels a pass gave until a
#    pass gives them back (the rule's levels on the models as written), at
#    most 6 passes. The first pass measures the shipped data.
say "choosing the levels on $(basename "$fit") (photos in $photos)"
source_data="$data"
current=("$(tail_level "$data/$tail_file")" "$(listed_level "$data/levels.txt" Detector2 second)" \
         "$(listed_level "$data/levels.txt" Detector3 main)")
settled=""
for pass in 1 2 3 4 5 6; do
  "$compiler" --out "$tmp/measure$pass" --tails "$source_data" --levels "$source_data/levels.txt" --object-threshold 0
  choose_level "$tmp/tail$pass" "$tmp/measure$pass/Detector1.bin" "${current[0]}" "level"
  choose_level "$tmp/second$pass" "$tmp/measure$pass/Detector2.bin" "${current[1]}" "Detector2 second" --second
  choose_level "$tmp/main$pass" "$tmp/measure$pass/Detector3.bin" "${current[2]}" "Detector3 main"
  next=("$(chosen "$tmp/tail$pass")" "$(chosen "$tmp/second$pass")" "$(chosen "$tmp/main$pass")")
  say "pass $pass: measured at tail ${current[0]}, Detector2 second ${current[1]}, Detector3 main ${current[2]}: chosen ${next[*]}"
  write_data "$tmp/data$pass" "$tmp/tail$pass" "$tmp/second$pass" "$tmp/main$pass"
  if same_number "${next[0]}" "${current[0]}" && same_number "${next[1]}" "${current[1]}" &&
     same_number "${next[2]}" "${current[2]}"; then
    settled="$tmp/data$pass"
    break
  fi
  current=("${next[@]}")
  source_data="$tmp/data$pass"
done
[[ -n "$settled" ]] || { echo "refit: the levels did not settle in 6 passes" >&2; exit 1; }
for f in "$tmp/tail$pass" "$tmp/second$pass" "$tmp/main$pass"; do
  say "$(tail -n 1 "$f") ($(head -n 1 "$f" | sed 's/^# [^:]*: //'))"
done
cp "$settled/$tail_file" "$settled/levels.txt" "$out/"

# 4. The models from the new data, and the filters fitted on their hits:
#    Detector2's with its hits on profile faces as faces, so that its profile
#    hits stay.
"$compiler" --out "$tmp/models" --tails "$out" --levels "$out/levels.txt"
for n in 1 2 3; do
  say "fitting FilterDetector$n.bin"
  profile=(); (( n == 2 )) && profile=(--profile-faces)
  "$trainer" --model "$tmp/models/Detector$n.bin" --fit "$fit" --photos "$photos" --threads "$threads" \
    "${profile[@]}" --out "$out/FilterDetector$n.bin" | tail -n 1 | sed 's/^/refit: /' >&2
done

# 5. Each filter's threshold chosen on the validation photos along the host's
#    road for stills: the most faces found with at most one false hit per 40 of
#    them. For Detector1 and Detector3 with the report level of the filtered
#    road (FilterLevelDetectorN.bin) from a grid, for a lower level finds more
#    faces where the filter judges them; Detector2 at its own level and at most
#    one false hit per 20 (at 40 its filter keeps only the faces it is surest
#    of, losing a quarter of them; a search per level costs it minutes).
for n in 1 2 3; do
  say "choosing FilterDetector$n.bin's threshold on $(basename "$validation")"
  choice=(--object-threshold 0.5 0.4 0.3 0.2 0.15 0.1 0.05 --ratio 40 --write-level "$out/FilterLevelDetector$n.bin")
  (( n == 2 )) && choice=(--object-threshold 0.5 --ratio 20)
  "$operating" --model "$tmp/models/Detector$n.bin" --filter "$out/FilterDetector$n.bin" \
    --labels "$validation" --photos "$photos" --threads "$threads" "${choice[@]}" \
    --write-filter "$out/FilterDetector$n.bin" > "$tmp/operating$n.txt"
  grep -i "chosen" "$tmp/operating$n.txt" | tail -n 1 | sed 's/^/refit: /' >&2 || true
done

# 5. Into the tree, or compared with it.
targets=("$data/$tail_file" "$data/levels.txt")
made=("$out/$tail_file" "$out/levels.txt")
for n in 1 2 3; do
  targets+=("$shipped/FilterDetector$n.bin")
  made+=("$out/FilterDetector$n.bin")
done
for n in 1 3; do
  targets+=("$shipped/FilterLevelDetector$n.bin")
  made+=("$out/FilterLevelDetector$n.bin")
done
if (( subset )); then
  # The subset's files are recorded by their SHA-256, never shipped.
  expected="$root/models/refit/subset-expected.txt"
  (cd "$out" && for f in "${made[@]}"; do sha256sum "$(basename "$f")"; done) > "$tmp/subset-expected.txt"
  if (( ! check )); then
    cp "$tmp/subset-expected.txt" "$expected"
    say "written: ${expected#"$root"/} ($((SECONDS - start)) s)"
    exit 0
  fi
  if cmp -s "$tmp/subset-expected.txt" "$expected"; then
    say "same: every file of the subset's fit (${expected#"$root"/}), checked in $((SECONDS - start)) s"
    exit 0
  fi
  echo "refit --check --subset: differs from ${expected#"$root"/}:" >&2
  diff "$expected" "$tmp/subset-expected.txt" | grep '^[<>]' | sed 's/^</  expected: /; s/^>/  made:     /' >&2 || true
  exit 1
fi
if (( ! check )); then
  for i in "${!targets[@]}"; do
    if cmp -s "${made[$i]}" "${targets[$i]}"; then
      say "unchanged: ${targets[$i]#"$root"/}"
    else
      cp "${made[$i]}" "${targets[$i]}"
      say "written: ${targets[$i]#"$root"/}"
    fi
  done
  say "done in $((SECONDS - start)) s"
  exit 0
fi
differ=0
for i in "${!targets[@]}"; do
  name="${targets[$i]#"$root"/}"
  if cmp -s "${made[$i]}" "${targets[$i]}"; then
    say "same: $name"
    continue
  fi
  differ=1
  echo "refit --check: differs: $name" >&2
  case "$name" in
    *.txt)  # the differing lines, shipped (-) and refitted (+), cut at 160 characters
      diff "${targets[$i]}" "${made[$i]}" | grep '^[<>]' | sed 's/^</  shipped: /; s/^>/  refit:   /' | cut -c1-170 >&2 || true ;;
  esac
done
say "checked in $((SECONDS - start)) s"
exit "$differ"
