#!/bin/sh
# Runs lintian on the package that package.sh built and fails on any error or warning, and on
# its hints that the programs lack Debian's hardening (info level): the relocations not bound
# at start-up, and, where the build is optimised (FORTIFY is ON), calls not fortified. Its
# other remarks at info and pedantic level are printed as well, without failing.
# Usage: lintian.sh PACKAGE_DIR [FORTIFY]
set -eu
command -v lintian >/dev/null ||
  { echo "lintian is not installed (Debian package lintian)"; exit 77; }
deb=$(ls "$1"/*.deb)
log="$1/lintian.log"
status=0
lintian --fail-on error,warning --display-info --pedantic "$deb" >"$log" 2>&1 || status=$?
grep -v '^running with root privileges' "$log" || true
[ $status -eq 0 ] || echo "lintian: errors or warnings above (status $status)"
hints="hardening-no-relro hardening-no-bindnow"
[ "${2:-}" != ON ] || hints="$hints hardening-no-fortify-functions"
for hint in $hints; do
  if grep -q ": $hint" "$log"; then
    echo "lintian: $hint above"
    status=1
  fi
done
exit $status
