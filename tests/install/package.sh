#!/bin/sh
# Builds the Debian package with CPack and checks its control fields, its control files and its
# contents.
# Usage: package.sh CPACK CPACK_CONFIG OUT_DIR VERSION FILE...
# (VERSION as the package gives it, with its Debian revision; each FILE relative to the root)
set -eu
cpack=$1 config=$2 out=$3 version=$4
shift 4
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
expect_field Version "$version"
expect_field Section science
expect_field Architecture "$(dpkg --print-architecture)"
field Maintainer | grep -q '<.*@.*>' || { echo "Maintainer without an address"; status=1; }
# Computed from the programs' libraries, and the face the windows are laid out for; our private
# board library is no package's.
depends=$(field Depends)
depends_on=$(printf '%s\n' "$depends" | tr '|' ',' | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-liberation; do
  printf '%s\n' "$depends_on" | grep -qxF "$package" ||
    { echo "Depends lacks $package: $depends"; status=1; }
done
if printf '%s\n' "$depends_on" | grep korvex; then
  echo "Depends names the board library: $depends"
  status=1
fi

# Nothing to do at install or removal: no maintainer scripts, no triggers.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort |
  paste -sd' ')
[ "$control_files" = "control md5sums" ] ||
  { echo "control files: '$control_files', expected 'control md5sums'"; status=1; }

# The changelog's newest entry names the version being packaged.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/systemcal/changelog.Debian.gz |
  gzip -dc >"$out/changelog" || { echo "the package has no readable changelog"; status=1; }
changelog_version=$(dpkg-parsechangelog -l "$out/changelog" -S Version 2>&1) || true
[ "$changelog_version" = "$version" ] ||
  { echo "the changelog's newest entry: '$changelog_version', expected '$version'"; status=1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in "$@"; do
  printf '%s\n' "$contents" | grep -qxF "./$file" ||
    { echo "not in the package: /$file"; status=1; }
done
exit $status
