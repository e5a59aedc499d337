#!/usr/bin/env bash
# Starts the built utility on the simulated board (or on a real board library, when one is on
# the library path), in out/, where it saves its calibration files. Without a display it runs
# the walkthrough instead: the real wizard, offscreen, through one complete calibration of a
# simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
# Calibrations made here are trials: they go into a history of their own, not the user's, and
# to no lab database, where a record is never taken back.
mkdir -p out
export SYSTEMCAL_HISTORY="${SYSTEMCAL_HISTORY:-$PWD/out/history.sqlite3}"
unset SYSTEMCAL_LAB
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The simulated bench lives in a file, so that `build/simulator/korvex-bench input VOLTS`
  # in another terminal can apply an input while the wizard runs.
  KORVEX_BENCH=$(realpath -m -- "${KORVEX_BENCH:-out/bench.json}")
  export KORVEX_BENCH
  [ -e "$KORVEX_BENCH" ] || build/simulator/korvex-bench reset >/dev/null
  echo "Simulated bench: $KORVEX_BENCH (change it with: build/simulator/korvex-bench --help)"
  # Started in out/, so that its calibration files land there and not in the checkout.
  cd out
  exec ../build/ui/systemcal
fi
out=out/walkthrough
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY): running the walkthrough instead."
echo
build/tools/systemcal-walkthrough --out "$out" "$@"
echo
echo "Screenshots of every page, the calibration file, the accuracy picture (accuracy.png), the"
echo "sweep's numbers (sweep.csv) and the printed record of the run (record.pdf) are in $out/."
# The tools read the history this run recorded into only when told so.
tools_env="SYSTEMCAL_HISTORY=$(realpath --relative-to=. -- "$SYSTEMCAL_HISTORY")"
echo "What the file holds, and the run that wrote it:"
echo "  $tools_env build/tools/systemcal-inspect $out/calibration.bin"
echo "The calibrations recorded here: $tools_env build/tools/systemcal-history list"
echo "Other boards and ranges: build/tools/systemcal-walkthrough --help"
