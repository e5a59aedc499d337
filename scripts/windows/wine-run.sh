#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, as CTest and the scripts do: the DLLs it
# imports are found in the cross-built libraries, Qt's and the compiler's runtime; Qt finds its
# plugins and, on the offscreen platform, real fonts. A prefix of its own (WINEPREFIX, or one
# per user in the temporary folder) keeps the user's Wine as it is.
#
#   scripts/windows/wine-run.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
triplet=${SYSTEMCAL_MINGW_TRIPLET:-x86_64-w64-mingw32}
deps=${SYSTEMCAL_WINDOWS_DEPS:-/var/cache/systemcal-windows/$triplet}
deps=$(readlink -f "$deps")
runtime=$(dirname "$("$triplet-g++-posix" -print-libgcc-file-name)")

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

WINEPATH="$(windows_path "$deps/bin");$(windows_path "$deps/qt6/bin");$(windows_path "$runtime")"
WINEPATH+=";$(windows_path "/usr/$triplet/lib")"
export WINEPATH
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/systemcal-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
# No prompt for Wine's .NET and HTML engines, which nothing here uses.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export QT_PLUGIN_PATH=${QT_PLUGIN_PATH:-$(windows_path "$deps/qt6/plugins")}
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-$(windows_path /usr/share/fonts/truetype/liberation)}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
exec wine "$@"
