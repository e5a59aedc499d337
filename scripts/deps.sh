#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need, only those that are
# missing. Run by ./run and ./test; safe to run again. Extra packages may be named as arguments,
# or, after --only, packages to install instead of the project's. Each list below is what a
# minimal Debian 12 (debootstrap --variant=minbase) lacks for one purpose.
set -euo pipefail

# The compiler and the build: CMake finds several libraries through pkg-config.
systemcal_build_tools=(cmake ninja-build g++ pkg-config)
# The libraries the programs and the tests link.
systemcal_libraries=(qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libsqlite3-dev libsqlitecpp-dev nettle-dev zlib1g-dev libpq-dev)
# The face the window's layout is measured in, or one of the same metrics: without it the
# wizard's texts overrun their controls. The Debian package depends on it too.
systemcal_fonts=(fonts-liberation)
# The lab database's tests run a throwaway PostgreSQL cluster (pg_virtualenv).
systemcal_database=(postgresql postgresql-common)
# What the tests check the Debian package, its desktop entry, metainfo and manual pages with.
systemcal_package_checks=(desktop-file-utils appstream dpkg-dev file lintian man-db checksec)
# What the other tests trace, query and read back with: system calls, SQLite databases, PDFs.
systemcal_test_tools=(strace sqlite3 poppler-utils)

if [ "${1:-}" = --only ]; then
  # A host tool of a script, such as debootstrap for scripts/fresh-check.sh, without the rest.
  shift
  systemcal_packages=("$@")
else
  systemcal_packages=("${systemcal_build_tools[@]}" "${systemcal_libraries[@]}"
    "${systemcal_fonts[@]}" "${systemcal_database[@]}" "${systemcal_package_checks[@]}"
    "${systemcal_test_tools[@]}" "$@")
fi

systemcal_install_missing() {
  local missing=()
  local p
  for p in "${systemcal_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Waits for another apt run to finish rather than failing on its lock.
  local apt=(apt-get -o DPkg::Lock::Timeout=900)
  "${sudo[@]}" "${apt[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" "${apt[@]}" install -y -qq "${missing[@]}"
}

systemcal_install_missing
