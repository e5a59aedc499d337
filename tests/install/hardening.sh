#!/bin/sh
# Checks with Debian's checksec that every ELF file of the package that package.sh built is
# hardened as Debian hardens its own: full RELRO (bound at start-up, then read-only), a stack
# protector, a non-executable stack, position-independent code and, where the build is
# optimised (FORTIFY is ON), fortified calls.
# Usage: hardening.sh PACKAGE_DIR FORTIFY
set -eu
command -v checksec >/dev/null || { echo "checksec is not installed (Debian package checksec)"; exit 77; }
deb=$(ls "$1"/*.deb)
fortify=$2
root="$1/hardening"
rm -rf "$root"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"

status=0
found=0
for file in $(find "$root" -type f | sort); do
  file -b "$file" | grep -q '^ELF' || continue
  found=$((found + 1))
  name=${file#"$root"}
  # relro,canary,nx,pie,rpath,runpath,symbols,fortify_source,fortified,fortify-able,file
  report=$(checksec --output=csv --file="$file")
  echo "$name: $(printf '%s\n' "$report" | cut -d, -f1-10)"
  field() { printf '%s\n' "$report" | cut -d, -f"$1"; }
  relro=$(field 1) canary=$(field 2) nx=$(field 3) pie=$(field 4) fortified=$(field 8)
  [ "$relro" = "Full RELRO" ] || { echo "$name: $relro, expected Full RELRO"; status=1; }
  [ "$canary" = "Canary found" ] || { echo "$name: no stack protector"; status=1; }
  [ "$nx" = "NX enabled" ] || { echo "$name: executable stack"; status=1; }
  case $pie in
    "PIE enabled" | "DSO") ;;
    *) echo "$name: $pie, expected a position-independent executable"; status=1 ;;
  esac
  if [ "$fortify" = ON ] && [ "$fortified" != Yes ]; then
    echo "$name: no fortified calls"
    status=1
  fi
done
[ $found -gt 0 ] || { echo "no ELF file in $deb"; status=1; }
[ "$fortify" = ON ] || echo "(fortified calls not checked: the build is not optimised)"
exit $status
