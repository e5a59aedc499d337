#!/usr/bin/env bash
# Fails when the executable imports a symbol of the simulator's control API (korvex_sim::), or
# when it imports none of the board library's six operations, which would mean the check read
# the wrong file.
set -euo pipefail
program=$1
imports=$(nm -D --undefined-only -C "$program")
grep -q '\bADC_GetScan\b' <<<"$imports" || { echo "$program imports no ADC_GetScan: wrong file?"; exit 1; }
if grep 'korvex_sim::' <<<"$imports"; then
  echo "$program imports the simulator's control API (above)"
  exit 1
fi
echo "$program imports the board library's operations only"
