#!/bin/sh
# Installs the utility into a fresh staging folder as its package does (prefix /usr), then
# checks the installed layout and that no installed program keeps a search path of the build.
# Usage: stage.sh CMAKE BUILD_DIR STAGE_DIR COMPONENT PRIVATE_DIR APP_ID FILE...
# (each FILE relative to the root, as the package installs it)
set -eu
cmake=$1 build=$2 stage=$3 component=$4 private=$5 app_id=$6
shift 6

rm -rf "$stage"
DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr --component "$component" >/dev/null

status=0
for file in "$@"; do
  [ -f "$stage/$file" ] || { echo "not installed: /$file"; status=1; }
done
for program in "$stage"/usr/bin/* "$stage/usr/$private/systemcal"; do
  [ -x "$program" ] || { echo "not executable: ${program#"$stage"}"; status=1; }
done
for program in "$stage"/usr/bin/*; do
  [ -f "$stage/usr/share/man/man1/${program##*/}.1.gz" ] ||
    { echo "no manual page: ${program#"$stage"}"; status=1; }
done
# The desktop entry starts the installed launcher and shows the installed icon.
desktop="$stage/usr/share/applications/$app_id.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
if [ -z "$exec_name" ] || [ ! -x "$stage/usr/bin/$exec_name" ]; then
  echo "the desktop entry's Exec names no installed program: '$exec_name'"
  status=1
fi
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$stage/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
  { echo "the desktop entry's Icon names no installed icon: '$icon_name'"; status=1; }
# The launcher alone decides where our board library is found: no installed ELF file keeps a
# library search path.
search_paths=$(find "$stage" -type f -exec sh -c '
  for file; do
    head -c4 "$file" | grep -q ELF && readelf -d "$file" | grep -qE "\((RUNPATH|RPATH)\)" &&
      echo "keeps a library search path: $file"
  done; true' sh {} +)
[ -z "$search_paths" ] || { printf '%s\n' "$search_paths"; status=1; }
exit $status
