#!/usr/bin/env bash
# The walkthrough under Wine against the Linux build's: the same board, the same calibration
# file byte for byte (long double is the same 80-bit x87 format on both) and the same accuracy
# line. Uses the Linux walkthrough of build-test/ (./test builds it) or of build/.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=build-test/tools/systemcal-walkthrough
[ -x "$linux" ] || linux=build/tools/systemcal-walkthrough
if [ ! -x "$linux" ]; then
  echo "walkthrough check skipped: no Linux walkthrough built (./test builds it)"
  exit 0
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/systemcal-walkthrough.XXXXXX")
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/linux" "$out/windows"
SYSTEMCAL_HISTORY=$out/linux/history.sqlite3 QT_QPA_PLATFORM=offscreen \
  "$linux" --out "$out/linux" >"$out/linux.txt"
SYSTEMCAL_HISTORY=$out/windows/history.sqlite3 QT_QPA_PLATFORM=offscreen \
  scripts/windows/wine-run.sh build-windows/bin/systemcal-walkthrough.exe --out "$out/windows" |
  tr -d '\r' >"$out/windows.txt"
cmp "$out/linux/calibration.bin" "$out/windows/calibration.bin"
accuracy() { grep -i 'accuracy' "$1" | sed 's/[0-9.]* s\b//'; }
if [ "$(accuracy "$out/linux.txt")" != "$(accuracy "$out/windows.txt")" ]; then
  echo "the accuracy lines differ:" >&2
  diff <(accuracy "$out/linux.txt") <(accuracy "$out/windows.txt") >&2
  exit 1
fi
echo "walkthrough: calibration.bin identical ($(sha256sum <"$out/linux/calibration.bin" | cut -c1-16)…)"
