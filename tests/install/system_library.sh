#!/bin/sh
# Installs a board library into the system's own library directory, seen only inside a private
# mount namespace (an overlay over that directory and a loader cache that lists it), and checks
# that the staged utility loads it in place of ours. Skips (77) where no such namespace is
# allowed.
# Usage: system_library.sh LAUNCHER PRIVATE_DIR BOARD_LIBRARY
set -eu
launcher=$1 private_dir=$2 board_library=$3
here=$(dirname "$(readlink -f "$0")")

if [ "${SYSTEMCAL_TEST_NAMESPACE:-}" != 1 ]; then
  unshare --map-root-user --mount true 2>/dev/null || {
    echo "no private mount namespace here (unshare --map-root-user --mount)"
    exit 77
  }
  SYSTEMCAL_TEST_NAMESPACE=1 exec unshare --map-root-user --mount sh "$0" "$@"
fi
unset SYSTEMCAL_TEST_NAMESPACE LD_LIBRARY_PATH
ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)

# The directory the loader takes the C library from is one of the system's own.
libc=$(LD_TRACE_LOADED_OBJECTS=1 "$private_dir/systemcal" |
  sed -n 's/^[[:space:]]*libc\.so\.6 => \([^ ]*\) .*/\1/p')
system_dir=$(dirname "$(readlink -f "$libc")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/board"
cp "$board_library" "$work/board/libkorvex.so"
mount -t overlay overlay -o "lowerdir=$work/board:$system_dir" "$system_dir" || {
  echo "cannot mount an overlay over $system_dir here"
  exit 77
}
"$ldconfig" -X -C "$work/ld.so.cache"
mount --bind "$work/ld.so.cache" /etc/ld.so.cache

sh "$here/run_installed.sh" "$launcher" "$private_dir" "$system_dir/libkorvex.so" ""
