#!/bin/sh
# Installs the utility into a fresh staging folder as its package does (prefix /usr), then
# checks the installed layout and that no installed program keeps a search path of the build.
# Usage: stage.sh CMAKE BUILD_DIR STAGE_DIR COMPONENT PRIVATE_DIR APP_ID
set -eu
cmake=$1 build=$2 stage=$3 component=$4 private=$5 app_id=$6

rm -rf "$stage"
DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr --component "$component" >/dev/null

status=0
for file in \
  usr/bin/systemcal \
  usr/bin/korvex-bench \
  "usr/$private/systemcal" \
  "usr/$private/libkorvex.so" \
  "usr/share/applications/$app_id.desktop" \
  "usr/share/metainfo/$app_id.metainfo.xml" \
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  [ -f "$stage/$file" ] || { echo "not installed: /$file"; status=1; }
done
for program in usr/bin/systemcal usr/bin/korvex-bench "usr/$private/systemcal"; do
  [ -x "$stage/$program" ] || { echo "not executable: /$program"; status=1; }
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
# The launcher alone decides where our board library is found.
for elf in usr/bin/korvex-bench "usr/$private/systemcal" "usr/$private/libkorvex.so"; do
  if readelf -d "$stage/$elf" | grep -E '\((RUNPATH|RPATH)\)'; then
    echo "keeps a library search path: /$elf"
    status=1
  fi
done
exit $status
