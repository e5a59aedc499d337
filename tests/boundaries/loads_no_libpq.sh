#!/usr/bin/env bash
# Fails when the program would load libpq: a DT_NEEDED of its own, one of a library it loads
# (ldd), or a PQ* symbol it imports. It must import SQLite's open, which the history needs,
# or the check read the wrong file.
set -euo pipefail
program=$1
imports=$(nm -D --undefined-only "$program")
grep -q '\bsqlite3_open_v2\b' <<<"$imports" || { echo "$program imports no sqlite3_open_v2: wrong file?"; exit 1; }
found=0
if readelf -d "$program" | grep 'NEEDED' | grep 'libpq'; then
  echo "$program needs libpq itself (above)"
  found=1
fi
if ldd "$program" | grep 'libpq'; then
  echo "$program loads libpq through a library it needs (above)"
  found=1
fi
if grep -E ' U PQ[a-zA-Z]+' <<<"$imports"; then
  echo "$program imports libpq's functions (above)"
  found=1
fi
[ $found -eq 0 ] || exit 1
echo "$program loads no libpq"
