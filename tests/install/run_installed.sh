#!/bin/sh
# Starts the staged utility offscreen on the built-in simulated bench and checks, once it has
# started, that it is still running, which board library it loaded and the LD_LIBRARY_PATH the
# launcher handed it; then stops it. The caller sets LD_LIBRARY_PATH for the case.
# Usage: run_installed.sh LAUNCHER PRIVATE_DIR EXPECTED_LIBRARY EXPECTED_LD_LIBRARY_PATH
set -eu
launcher=$1 private_dir=$2 expected_library=$3 expected_path=$4
export QT_QPA_PLATFORM=offscreen
unset KORVEX_BENCH

canonical_list() {
  printf '%s' "$1" | tr ':' '\n' | while IFS= read -r dir; do readlink -f "$dir"; done |
    paste -sd:
}

# Where the system has a board library of its own, it rightly wins over ours.
if case $expected_library in "$private_dir"/*) true ;; *) false ;; esac &&
    env -u LD_LIBRARY_PATH LD_TRACE_LOADED_OBJECTS=1 "$private_dir/systemcal" 2>/dev/null |
    grep -q '^[[:space:]]*libkorvex\.so => /'; then
  echo "a board library is installed on this system: this case needs a system without one"
  exit 77
fi

log=$(mktemp)
"$launcher" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT

fail() {
  echo "$1"
  echo "--- output of the utility:"
  cat "$log"
  exit 1
}
running() { [ -r "/proc/$pid/stat" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat")" != Z ]; }

# The window system's plugin is loaded once the application object exists; the main window,
# which finds and prepares the board, follows.
tries=0
until grep -q libqoffscreen "/proc/$pid/maps" 2>/dev/null; do
  running || fail "the utility ended during start-up"
  tries=$((tries + 1))
  [ $tries -le 100 ] || fail "the utility did not start within 10 s"
  sleep 0.1
done
sleep 1
running || fail "the utility ended after start-up"

library=$(grep -o '/.*/libkorvex\.so$' "/proc/$pid/maps" | sort -u)
[ "$library" = "$(readlink -f "$expected_library")" ] ||
  fail "loaded board library: '$library', expected: '$expected_library'"
path=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^LD_LIBRARY_PATH=//p')
[ "$(canonical_list "$path")" = "$(canonical_list "$expected_path")" ] ||
  fail "LD_LIBRARY_PATH: '$path', expected: '$expected_path'"
echo "running with $library"
