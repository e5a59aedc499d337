#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer:
#   scripts/fuzz.sh TARGET SECONDS [LIBFUZZER_OPTION...]
# TARGET is fuzz_number_text, fuzz_spec_text, fuzz_cal_file, fuzz_bench_file or `all` (each in
# turn, SECONDS each). Builds with clang (AddressSanitizer, UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each target on a copy of its seed corpus in build-fuzz/work/TARGET/: the
# inputs it adds stay in corpus/ there and what it finds goes to findings/, never into the
# repository. To keep a finding as a regression test, copy it into fuzz/corpus/TARGET/.
# Exits non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(fuzz_number_text fuzz_spec_text fuzz_cal_file fuzz_bench_file)
usage() {
  echo "usage: $0 {$(IFS='|'; echo "${targets[*]}")|all} SECONDS [LIBFUZZER_OPTION...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
which=$1
seconds=$2
shift 2
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
if [ "$which" = all ]; then
  chosen=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $which "* ]]; then
  chosen=("$which")
else
  usage
fi

scripts/deps.sh clang-14 libclang-rt-14-dev

build=build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DSYSTEMCAL_FUZZ=ON >/dev/null
fi
cmake --build "$build" --parallel 2

# What the input of each target can usefully be: a calibration file is 131,072 bytes, and a
# few bytes more or less must be tried; a bench file is read up to 1 MiB, and its faults lie
# in how long and how deep a text is.
max_len() {
  case $1 in
    fuzz_cal_file) echo 131080 ;;
    fuzz_bench_file) echo 1048576 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
failed=()
summary=()
for target in "${chosen[@]}"; do
  work=$build/work/$target
  mkdir -p "$work/corpus" "$work/findings" "$work/tmp"
  # The seeds join what earlier runs found, so each run goes on from where the last stopped.
  cp -n fuzz/corpus/"$target"/* "$work/corpus/" 2>/dev/null || true
  if [ -d "$build/fuzz/generated_corpus/$target" ]; then
    cp -n "$build/fuzz/generated_corpus/$target"/* "$work/corpus/"
  fi
  options=(-max_total_time="$seconds" -max_len="$(max_len "$target")" -print_final_stats=1
           -artifact_prefix="$work/findings/")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  before=$(find "$work/findings" -type f | wc -l)

  echo "== $target: $seconds s on $(find "$work/corpus" -type f | wc -l) inputs"
  status=0
  # A target's scratch files go to its work directory; the timeout only guards against a hang
  # that libFuzzer itself does not catch.
  TMPDIR=$work/tmp timeout --signal=INT $((seconds + 120)) \
    "$build/fuzz/$target" "${options[@]}" "$@" "$work/corpus" 2>&1 |
    tee "$work/last-run.log" || status=$?

  found=$(($(find "$work/findings" -type f | wc -l) - before))
  # Inputs run: from the final statistics, or in -fork mode from the last progress line.
  runs=$({ grep -oE 'stat::number_of_executed_units: [0-9]+' "$work/last-run.log" ||
    grep -oE '^#[0-9]+:' "$work/last-run.log"; } | tail -1 | grep -oE '[0-9]+' || echo "?")
  line="$target: $seconds s, $runs runs, $(find "$work/corpus" -type f | wc -l) inputs in corpus,"
  line+=" $found new finding(s)"
  if [ "$status" -ne 0 ] || [ "$found" -gt 0 ]; then
    failed+=("$target")
    line+=" (exit $status; see $work/findings/ and $work/last-run.log)"
  fi
  summary+=("$line")
done

echo
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ]
