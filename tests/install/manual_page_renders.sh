#!/bin/sh
# Renders a manual page as man shows it to a reader, at 80 columns, and fails on any warning of
# man or groff (lintian reports the same ones as groff-message); lexgrog must also find the
# page's whatis entry, its NAME line.
# Usage: manual_page_renders.sh PAGE
set -eu
page=$1
for tool in man lexgrog; do
  command -v $tool >/dev/null || { echo "$tool is not installed (Debian package man-db)"; exit 77; }
done
export LC_ALL=C.UTF-8 MANWIDTH=80
warnings=$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || {
  printf 'man failed on %s\n%s\n' "$page" "$warnings"
  exit 1
}
[ -z "$warnings" ] || { printf '%s\n' "$warnings"; exit 1; }
lexgrog "$page"
