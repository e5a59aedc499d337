#!/usr/bin/env bash
# Fails when a program or module would load libpq: a DT_NEEDED of its own, one of a library it
# loads (ldd), or a PQ* symbol it imports. Together they must import SQLite's open, which the
# history needs, or the check read the wrong files.
set -euo pipefail
found=0
sqlite=0
for file in "$@"; do
  imports=$(nm -D --undefined-only "$file")
  if grep -q '\bsqlite3_open_v2\b' <<<"$imports"; then sqlite=1; fi
  if readelf -d "$file" | grep 'NEEDED' | grep 'libpq'; then
    echo "$file needs libpq itself (above)"
    found=1
  fi
  if ldd "$file" | grep 'libpq'; then
    echo "$file loads libpq through a library it needs (above)"
    found=1
  fi
  if grep -E ' U PQ[a-zA-Z]+' <<<"$imports"; then
    echo "$file imports libpq's functions (above)"
    found=1
  fi
done
[ $sqlite -eq 1 ] || { echo "$* import no sqlite3_open_v2: wrong files?"; exit 1; }
[ $found -eq 0 ] || exit 1
echo "$* load no libpq"
