#!/usr/bin/env bash
# Usage: starts_without_the_history.sh PROGRAM MODULE
# Fails when PROGRAM would load SQLite or Nettle as it starts (a DT_NEEDED of its own or of a
# library it needs, or a symbol of theirs it imports): the history's recording is MODULE's, which
# the program opens only when Finish records. MODULE must need both, or the check proves nothing.
set -euo pipefail
program=$1
module=$2
libraries='libsqlite3|libnettle'
for library in libsqlite3 libnettle; do
  readelf -d "$module" | grep 'NEEDED' | grep -q "$library" ||
    { echo "$module needs no $library: wrong file?"; exit 1; }
done
found=0
if ldd "$program" | grep -E "$libraries"; then
  echo "$program loads the history's libraries as it starts (above)"
  found=1
fi
if nm -D --undefined-only "$program" | grep -E ' U (sqlite3_|nettle_)'; then
  echo "$program imports the history's libraries' functions (above)"
  found=1
fi
[ $found -eq 0 ] || exit 1
echo "$program starts without SQLite and Nettle; $module brings them"
