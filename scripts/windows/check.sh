#!/usr/bin/env bash
# The Windows build's check, as CI runs it after the Linux suites: the cross-built libraries
# (from the cache when they are there), the build with the `windows` preset, and its tests
# under Wine in a prefix of their own. With Qt for Windows in the cache it builds and tests the
# window and the walkthrough too, whose calibration file must equal the Linux build's byte for
# byte; without it, CI does not spend an hour building Qt (scripts/windows/deps.sh does, by
# hand) and says so.
#
# What is not a fault of the code does not fail the check: no mirror to fetch the sources
# from and no cache. A build or a test that fails does.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
cache=${SYSTEMCAL_WINDOWS_CACHE:-/var/cache/systemcal-windows}
link=$cache/x86_64-w64-mingw32
jobs=${SYSTEMCAL_WINDOWS_JOBS:-3}

echo "== Windows: libraries"
steps="zlib sqlite3 nettle sqlitecpp googletest nlohmann-json3 openssl libpq"
if [ -f "$link/.built/qt6-base" ] || [ "${SYSTEMCAL_WINDOWS_QT:-}" = 1 ]; then
  steps+=" qt6-base"
fi
if ! SYSTEMCAL_WINDOWS_STEPS=$steps scripts/windows/deps.sh; then
  if [ ! -e "$link" ]; then
    echo "Windows check skipped: its libraries could not be made here and none are cached"
    exit 0
  fi
  echo "Windows libraries could not be refreshed; the cached ones are used"
fi
if [ ! -f "$link/.built/qt6-base" ]; then
  echo "Windows check: no Qt for Windows in $link; the window, the tools and the walkthrough" \
    "are not built or tested here (scripts/windows/deps.sh builds Qt, about an hour)"
fi

echo "== Windows: build"
rm -rf build-windows/CMakeCache.txt
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

echo "== Windows: tests under Wine"
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/systemcal-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
scripts/windows/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 || true # the prefix, made once
ctest --preset windows

if [ -x build-windows/bin/systemcal-walkthrough.exe ]; then
  echo "== Windows: the walkthrough gives the Linux build's bytes"
  scripts/windows/walkthrough_check.sh
fi
cd "$repo"
