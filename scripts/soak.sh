#!/usr/bin/env bash
# Builds the soak (bench/soak.cpp, release preset) and runs it: once on its own, for the
# allocator's figures and the verdict on growth, then under heaptrack, or valgrind's massif
# when heaptrack is missing, for the peak heap and what is still allocated at exit. Arguments go
# to the soak (--ticks N, --repaints N, --max-growth-kib N; see bench/soak.cpp). The profiles
# land in out/soak/. SOAK_BUILD_DIR names another build directory than the preset's build/.
# Exits with the soak's own status: 1 when the heap grew.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

if [ -n "${SOAK_BUILD_DIR:-}" ]; then
  build=$SOAK_BUILD_DIR
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target soak
else
  build=build
  cmake --preset release >/dev/null
  cmake --build --preset release --target soak
fi
soak=$build/bench/soak
export QT_QPA_PLATFORM=offscreen
unset KORVEX_BENCH  # the soak sets its own bench; a bench file of the user's plays no part
out=out/soak
mkdir -p "$out"

echo "== soak"
status=0
"$soak" "$@" || status=$?

# The soak's own figures under a profiler count the profiler's memory too: they go to the log,
# and the profiler's summary is shown instead.
echo
if command -v heaptrack >/dev/null && command -v heaptrack_print >/dev/null; then
  echo "== soak under heaptrack (log and data in $out/)"
  rm -f "$out"/heaptrack.zst "$out"/heaptrack.gz
  heaptrack -o "$out/heaptrack" "$soak" "$@" >"$out/heaptrack.log" 2>&1 || true
  data=
  for candidate in "$out"/heaptrack.zst "$out"/heaptrack.gz; do
    [ -f "$candidate" ] && data=$candidate
  done
  if [ -z "$data" ]; then
    echo "heaptrack wrote no data; see $out/heaptrack.log"
  else
    heaptrack_print -f "$data" 2>/dev/null |
      grep -E '^(calls to allocation functions|peak heap memory consumption|total memory leaked|suppressed leaks)' || true
  fi
elif command -v valgrind >/dev/null; then
  echo "== soak under valgrind --tool=massif (log and data in $out/)"
  valgrind --tool=massif --massif-out-file="$out/massif.out" "$soak" "$@" \
    >"$out/massif.log" 2>&1 || true
  awk -F= '/^mem_heap_B=/ { heap = $2; if (heap > peak) peak = heap }
           END { if (NR == 0) { print "massif wrote no data"; exit }
                 printf "peak heap memory consumption: %d B\n", peak
                 printf "still allocated at the last snapshot (exit): %d B\n", heap }' \
    "$out/massif.out"
else
  echo "neither heaptrack nor valgrind is installed: no profile of the soak"
fi
exit "$status"
