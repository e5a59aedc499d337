#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Sourced by ./run and ./test; safe to run again.
set -euo pipefail

systemcal_packages=(cmake ninja-build g++ qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev libsqlitecpp-dev nettle-dev zlib1g-dev
  libpq-dev postgresql postgresql-common
  desktop-file-utils appstream dpkg-dev file lintian man-db checksec strace sqlite3 poppler-utils
  "$@")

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
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

systemcal_install_missing
