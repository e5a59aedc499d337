#!/bin/sh
# Builds the Debian package with CPack and checks its control fields and its contents.
# Usage: package.sh CPACK CPACK_CONFIG OUT_DIR VERSION PRIVATE_DIR APP_ID
set -eu
cpack=$1 config=$2 out=$3 version=$4 private=$5 app_id=$6
# CPack finds the programs with file and computes their dependencies with dpkg-shlibdeps.
for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v $tool >/dev/null || {
    echo "$tool is not installed (Debian packages dpkg-dev, file)"
    exit 77
  }
done

rm -rf "$out"
mkdir -p "$out"
"$cpack" -G DEB --config "$config" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  exit 1
}
deb=$(ls "$out"/*.deb)
[ "$(printf '%s\n' "$deb" | wc -l)" -eq 1 ] || { echo "expected one package: $deb"; exit 1; }

status=0
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  [ "$(field "$1")" = "$2" ] || { echo "$1: '$(field "$1")', expected '$2'"; status=1; }
}
expect_field Package systemcal
expect_field Version "$version-1"
expect_field Section science
expect_field Architecture "$(dpkg --print-architecture)"
field Maintainer | grep -q '<.*@.*>' || { echo "Maintainer without an address"; status=1; }
# Computed from the programs' libraries; our private board library is no package's.
depends=$(field Depends)
depends_on=$(printf '%s\n' "$depends" | tr '|' ',' | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  printf '%s\n' "$depends_on" | grep -qxF "$package" ||
    { echo "Depends lacks $package: $depends"; status=1; }
done
if printf '%s\n' "$depends_on" | grep korvex; then
  echo "Depends names the board library: $depends"
  status=1
fi

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in \
  ./usr/bin/systemcal \
  ./usr/bin/korvex-bench \
  "./usr/$private/systemcal" \
  "./usr/$private/libkorvex.so" \
  "./usr/share/applications/$app_id.desktop" \
  "./usr/share/metainfo/$app_id.metainfo.xml" \
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  printf '%s\n' "$contents" | grep -qxF "$file" || { echo "not in the package: $file"; status=1; }
done
exit $status
