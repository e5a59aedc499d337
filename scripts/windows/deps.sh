#!/usr/bin/env bash
# Everything the Windows build needs, from Debian alone: the mingw-w64 cross compilers, Wine and
# NSIS as packages, and the libraries the programs link, cross-built from Debian's own source
# packages into a cache outside the clone. The cache is named by the source versions, reached
# through the fixed link the toolchain files use (/var/cache/systemcal-windows/TRIPLET), and
# reused when present, so that a second run only checks.
#
#   scripts/windows/deps.sh [x86_64|i686]
#
# SYSTEMCAL_WINDOWS_CACHE moves the cache; SYSTEMCAL_WINDOWS_JOBS (3) caps the parallel jobs.
# Each library is logged to LIBRARY.log in the cache and marked done only when it installed.
set -euo pipefail
# Read whole before it runs, so that an edit to this file cannot change a run under way.
{

arch=${1:-x86_64}
case "$arch" in
x86_64 | i686) ;;
*)
  echo "usage: $0 [x86_64|i686]" >&2
  exit 2
  ;;
esac
triplet=$arch-w64-mingw32
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
cache=${SYSTEMCAL_WINDOWS_CACHE:-/var/cache/systemcal-windows}
jobs=${SYSTEMCAL_WINDOWS_JOBS:-3}
started=$SECONDS

say() { printf '[windows deps %4ds] %s\n' $((SECONDS - started)) "$*"; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# --- Debian packages --------------------------------------------------------------------------
packages=(
  "g++-mingw-w64-${arch//_/-}-posix" # the cross compilers, with posix threads for std::thread
  mingw-w64-tools                    # windres, widl and the cross pkg-config
  wine wine64                        # runs the tests and the installer
  nsis                               # makensis, for the installer
  xvfb xauth xdotool                 # the window under Wine, for its tests and screenshots
  fonts-liberation                   # the font the window's tests measure under Wine
  dpkg-dev                           # apt-get source unpacks with dpkg-source
  autoconf automake                  # Nettle's install regenerates its config header
  tcl                                # SQLite makes its amalgamation with tclsh
  perl make pkg-config cmake ninja-build xz-utils
  qt6-base-dev qt6-base-dev-tools # the host Qt whose moc, rcc and uic the cross build runs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# --- Source packages, through apt lists of our own -------------------------------------------
# deb-src entries for the Debian mirrors apt already uses; the machine's own sources stay as
# they are, and so do its lists.
"${sudo[@]}" mkdir -p "$cache"
[ -w "$cache" ] || "${sudo[@]}" chown "$(id -u):$(id -g)" "$cache"
apt_dir=$cache/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
if [ -f /etc/apt/sources.list ]; then
  grep -E '^deb[[:space:]].*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
    >"$apt_dir/sources.list" || true
fi
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  # One deb822 stanza at a time; only Debian's own, binary entries become source entries.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /URIs:[^\n]*debian/ && /Types:[^\n]*deb([ \n]|$)/ {
         gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" \
    >"$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  grep -E '^deb[[:space:]].*debian' "$f" | sed 's/^deb /deb-src /' \
    >"$apt_dir/sources.list.d/$(basename "$f")" || true
done
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=$(id -un)")
# Refreshed once a day; a failed refresh with lists already there keeps those.
if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null)" ]; then
  say "reading the source lists"
  apt-get "${apt_opts[@]}" update -qq ||
    [ -n "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*')" ]
fi

sources=(zlib sqlite3 nettle sqlitecpp googletest nlohmann-json3 openssl postgresql-15 qt6-base)
# Each source at the newest version the mirror serves (a security archive may list sources it
# does not hold), fetched once into the cache and unpacked there with Debian's patches.
declare -A version srcdir
fetch() { # SOURCE
  local s=$1 v dir
  for v in $(apt-cache "${apt_opts[@]}" showsrc "$s" | awk '/^Version:/ { print $2 }' |
    sort -u | sort -rV); do
    dir=$cache/src/$s/${v//:/_}
    if [ ! -f "$dir/.fetched" ]; then
      rm -rf "$dir" && mkdir -p "$dir"
      (cd "$dir" && apt-get "${apt_opts[@]}" source -qq "$s=$v") >"$dir.log" 2>&1 || continue
      touch "$dir/.fetched"
    fi
    version[$s]=$v
    srcdir[$s]=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    return 0
  done
  echo "no source package $s could be fetched from the mirror (see $cache/src/$s/*.log)" >&2
  return 1
}
for s in "${sources[@]}"; do fetch "$s"; done

# The cache's name follows every source version and the recipe below: raise the recipe when a
# change to the builds must not reuse what an older one left.
recipe=1
manifest=$(for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done)
tag=$(printf 'recipe %s\n%s\n' "$recipe" "$manifest" | sha256sum | cut -c1-12)
prefix=$cache/$triplet-$tag
link=$cache/$triplet
mkdir -p "$prefix/.built"
echo "$manifest" >"$prefix/VERSIONS"
say "sources ready; cache $prefix"

# --- Cross builds ----------------------------------------------------------------------------
toolchain=$repo/cmake/windows/$triplet.cmake
export SYSTEMCAL_WINDOWS_DEPS=$prefix
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
cc=$triplet-gcc-posix
cxx=$triplet-g++-posix
work=$cache/work/$triplet
mkdir -p "$work"

srcdir() { echo "${srcdir[$1]}"; }

cmake_build() { # SOURCE_DIR BUILD_DIR CMAKE_ARGS...
  local src=$1 bld=$2
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  cmake --build "$bld" -j "$jobs"
  cmake --install "$bld"
}

build_zlib() {
  # Static, as libz.a, so that the libraries and programs link it in and no DLL is shipped
  # (Debian's source has no Windows resource file for the DLL either).
  local bld=$work/zlib
  cmake -S "$(srcdir zlib)" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$bld" -j "$jobs" --target zlibstatic
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$bld/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$(srcdir zlib)/zlib.h" "$bld/zconf.h" "$prefix/include/"
}

build_sqlite3() {
  # The amalgamation is made on the host, then compiled for the target with the options that
  # matter to the history as Debian's own library has them.
  local src
  src=$(srcdir sqlite3)
  rm -rf "$work/sqlite3" && mkdir -p "$work/sqlite3"
  if [ -f "$src/sqlite3.c" ]; then
    cp "$src/sqlite3.c" "$src/sqlite3.h" "$src/sqlite3ext.h" "$work/sqlite3/"
  else
    (cd "$work/sqlite3" && "$src/configure" --disable-tcl >/dev/null && make sqlite3.c)
  fi
  (cd "$work/sqlite3" && "$cc" -O2 -c sqlite3.c -o sqlite3.o -DSQLITE_THREADSAFE=1 \
    -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_SECURE_DELETE \
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_MATH_FUNCTIONS &&
    "$triplet-ar" rcs libsqlite3.a sqlite3.o)
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  cp "$work/sqlite3/libsqlite3.a" "$prefix/lib/"
  cp "$work/sqlite3/sqlite3.h" "$work/sqlite3/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
Name: SQLite
Description: SQL database engine
Version: ${version[sqlite3]%%-*}
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
}

build_nettle() {
  local src
  src=$(srcdir nettle)
  rm -rf "$work/nettle" && mkdir -p "$work/nettle"
  (cd "$work/nettle" && "$src/configure" --host="$triplet" --prefix="$prefix" CC="$cc" \
    --disable-shared --enable-mini-gmp --disable-documentation --disable-openssl \
    --disable-assembler && make -j "$jobs" && make install)
}

build_sqlitecpp() {
  cmake_build "$(srcdir sqlitecpp)" "$work/sqlitecpp" -DSQLITECPP_INTERNAL_SQLITE=OFF \
    -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_BUILD_TESTS=OFF \
    -DSQLITECPP_BUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=OFF \
    -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a"
}

build_googletest() {
  cmake_build "$(srcdir googletest)" "$work/googletest" -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF
}

build_nlohmann_json3() {
  cmake_build "$(srcdir nlohmann-json3)" "$work/nlohmann-json3" -DJSON_BuildTests=OFF \
    -DJSON_Install=ON
}

build_openssl() {
  local src target=mingw64
  [ "$arch" = x86_64 ] || target=mingw
  src=$(srcdir openssl)
  rm -rf "$work/openssl" && cp -a "$src" "$work/openssl"
  (cd "$work/openssl" && ./Configure "$target" --cross-compile-prefix="$triplet-" \
    --prefix="$prefix" --libdir=lib no-tests shared CC=gcc-posix CXX=g++-posix &&
    make -j "$jobs" build_sw && make install_sw)
}

build_libpq() {
  # Only the client library, with TLS from the OpenSSL above, so that the lab is reached with
  # sslmode=verify-full from Windows too.
  local src
  src=$(srcdir postgresql-15)
  rm -rf "$work/libpq" && mkdir -p "$work/libpq"
  (cd "$work/libpq" && "$src/configure" --host="$triplet" --prefix="$prefix" CC="$cc" \
    --without-readline --without-icu --without-zlib --without-gssapi --without-ldap \
    --with-ssl=openssl CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" &&
    make -C src/backend generated-headers &&
    make -C src/interfaces/libpq -j "$jobs" &&
    make -C src/interfaces/libpq install && make -C src/include install &&
    make -C src/port install && make -C src/common install)
}

build_qt6_base() {
  # Only what the programs use: Core, Gui (QPdfWriter), Widgets and Test, the windows and
  # offscreen platforms and the windowsvista style. Debian's source lacks the tablet's
  # third-party headers, so the tablet is off; moc, rcc and uic are the host's.
  # A build that was stopped part of the way (the machine's session ended) goes on where it
  # was: Ninja rebuilds only what is missing.
  local src
  src=$(srcdir qt6-base)
  if [ -f "$work/qt6-base/build.ninja" ]; then
    (cd "$work/qt6-base" && cmake --build . --parallel "$jobs" && cmake --install .)
    return
  fi
  rm -rf "$work/qt6-base" && mkdir -p "$work/qt6-base"
  (cd "$work/qt6-base" && "$src/configure" -prefix "$prefix/qt6" -release -shared -opensource \
    -confirm-license -qt-host-path /usr -nomake examples -nomake tests -no-dbus -no-icu \
    -no-opengl -no-feature-sql -no-feature-network -no-feature-printsupport \
    -no-feature-concurrent -no-feature-xml -no-feature-tabletevent -no-feature-vulkan \
    -qt-zlib -qt-libpng -qt-pcre -no-libjpeg -qt-harfbuzz -qt-freetype \
    -no-feature-openssl -- -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_NO_PACKAGE_VERSION_CHECK=TRUE \
    -DQT_BUILD_TESTS=OFF &&
    cmake --build . --parallel "$jobs" && cmake --install .)
}

# SYSTEMCAL_WINDOWS_STEPS="qt6-base ..." builds only those (for example Qt beside the others in
# a second run); the link moves only once every library is there.
all_steps=(zlib sqlite3 nettle sqlitecpp googletest nlohmann-json3 openssl libpq qt6-base)
step() { # NAME FUNCTION
  local name=$1 t=$SECONDS
  if [ -n "${SYSTEMCAL_WINDOWS_STEPS:-}" ] && [[ " $SYSTEMCAL_WINDOWS_STEPS " != *" $name "* ]]; then
    return 0
  fi
  if [ -f "$prefix/.built/$name" ]; then
    say "$name: cached"
    return 0
  fi
  say "$name: building (log: $prefix/$name.log)"
  local rc=0
  # errexit holds inside the subshell only when its status is not tested on the spot.
  set +e
  (
    set -e
    "$2"
  ) >"$prefix/$name.log" 2>&1
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    say "$name: FAILED, the end of its log:"
    tail -n 30 "$prefix/$name.log" >&2
    return 1
  fi
  echo "$((SECONDS - t))" >"$prefix/.built/$name"
  say "$name: built in $((SECONDS - t)) s"
}

# The small libraries first; Qt, the long one, last and niced, since other builds share the
# machine.
step zlib build_zlib
step sqlite3 build_sqlite3
step nettle build_nettle
step sqlitecpp build_sqlitecpp
step googletest build_googletest
step nlohmann-json3 build_nlohmann_json3
step openssl build_openssl
step libpq build_libpq
# The link moves once the libraries without a window are there: the Windows build then builds
# and tests everything but the window, and the window too once Qt is in the same cache.
link_when_ready() {
  local name
  for name in "${all_steps[@]}"; do
    [ "$name" = qt6-base ] && continue
    if [ ! -f "$prefix/.built/$name" ]; then
      say "not all libraries are built yet ($name is missing); the link stays as it was"
      return 0
    fi
  done
  ln -sfn "$(basename "$prefix")" "$link.new" && mv -T "$link.new" "$link"
  say "ready: $link -> $(basename "$prefix")"
}
link_when_ready
if [ "${SYSTEMCAL_WINDOWS_SKIP_QT:-}" = 1 ]; then
  [ -f "$prefix/.built/qt6-base" ] || say "Qt skipped (SYSTEMCAL_WINDOWS_SKIP_QT=1)"
  exit 0
fi
niced_qt() {
  renice -n 10 -p "$BASHPID" >/dev/null
  build_qt6_base
}
step qt6-base niced_qt
say "Qt ready in $prefix/qt6"
exit 0
}
