#!/usr/bin/env bash
# Proves the README's two commands on a fresh system: makes a minimal Debian 12 with
# debootstrap, clones the committed checkout into its /root (mode 700, as Debian leaves it) and
# there, as root and without a display, runs ./run (set-up, build, walkthrough) and the set-up
# and configure step of ./test; with --full, the whole ./test.
# Usage: scripts/fresh-check.sh [--full] [--keep]
# (--keep leaves the system, unmounted, for a look inside with chroot; its folder is printed)
# Needs root. Where it cannot run here (not root, no debootstrap to be had, mounting refused) it
# prints one line "fresh-system check SKIPPED: REASON" and exits 0. The downloaded packages are
# kept in SYSTEMCAL_FRESH_CACHE (default /var/cache/systemcal-fresh-check) for the next run.
set -euo pipefail
# All in one function, read whole before it runs, and the exit on the same line: the check
# takes minutes, in which the checkout may change under it.
main() {
  cd "$(dirname "$0")/.."
  source=$PWD

  full=false keep=false
  for option in "$@"; do
    case "$option" in
      --full) full=true ;;
      --keep) keep=true ;;
      *)
        echo "usage: scripts/fresh-check.sh [--full] [--keep]" >&2
        exit 2
        ;;
    esac
  done

  say() { echo "fresh-system check: $*"; }
  skip() {
    echo "fresh-system check SKIPPED: $*"
    exit 0
  }

  [ "$(id -u)" -eq 0 ] || skip "needs root, to make the system, mount into it and chroot"
  if ! command -v debootstrap >/dev/null; then
    scripts/deps.sh --only debootstrap >/dev/null 2>&1 || true
    command -v debootstrap >/dev/null || skip "debootstrap is not installed and cannot be installed"
  fi

  # Run as root on a checkout of another user's too.
  git_source() { git -c safe.directory="$source" -C "$source" "$@"; }
  if [ -n "$(git_source status --porcelain)" ]; then
    say "WARNING: the work tree has uncommitted changes, which this check does not test"
  fi
  commit=$(git_source rev-parse HEAD)

  # The package source and proxy of this machine's apt: the sources it has for bookworm, else
  # Debian's own.
  mirror_of() {
    apt-cache policy 2>/dev/null | awk -v want="$1/main" '$3 == want { print $2; exit }'
  }
  mirror=$(mirror_of bookworm)
  mirror=${mirror:-http://deb.debian.org/debian}
  eval "$(apt-config shell apt_http_proxy Acquire::http::Proxy apt_https_proxy Acquire::https::Proxy)"
  proxy_env=()
  [ -n "${apt_http_proxy:-}" ] && export http_proxy=$apt_http_proxy
  [ -n "${apt_https_proxy:-}" ] && export https_proxy=$apt_https_proxy
  [ -n "${http_proxy:-}" ] && proxy_env+=("http_proxy=$http_proxy")
  [ -n "${https_proxy:-}" ] && proxy_env+=("https_proxy=$https_proxy")

  cache=${SYSTEMCAL_FRESH_CACHE:-/var/cache/systemcal-fresh-check}
  mkdir -p "$cache/debootstrap" "$cache/apt-archives/partial"
  # One check at a time uses the cache: apt and debootstrap lock it against each other.
  exec 9>"$cache/lock"
  flock -n 9 || { say "waiting for another check that uses $cache"; flock 9; }
  root=$(mktemp -d /var/tmp/systemcal-fresh.XXXXXX)
  mounted=()

  # Ends every process still running inside the system, then unmounts what was mounted, newest
  # first, and removes the system: only when nothing is mounted in it any more.
  cleanup() {
    local status=$? pid i left
    trap - EXIT INT TERM HUP
    set +e
    for signal in TERM KILL; do
      for pid in /proc/[0-9]*; do
        pid=${pid#/proc/}
        if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
          say "ending process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)), left running in the system"
          kill -s $signal "$pid" 2>/dev/null
        fi
      done
      [ $signal = TERM ] && sleep 1
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount "${mounted[i]}" || umount -l "${mounted[i]}" || status=1
    done
    # What debootstrap mounted itself, were it stopped before it unmounted.
    for left in $(awk -v root="$root/" 'index($2, root) == 1 { print $2 }' /proc/self/mounts | tac); do
      umount "$left" || umount -l "$left" || status=1
    done
    rm -f "$root.debootstrap.log"
    left=$(awk -v root="$root/" 'index($2, root) == 1 { print $2 }' /proc/self/mounts)
    if [ -n "$left" ]; then
      say "still mounted, so $root is kept: $left"
      status=1
    elif $keep; then
      say "the system is kept in $root"
    else
      rm -rf --one-file-system "$root"
    fi
    exit $status
  }
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP

  started=$SECONDS
  step() { say "$* ($((SECONDS - started)) s)"; }

  step "debootstrap --variant=minbase bookworm from $mirror into $root"
  debootstrap --variant=minbase --cache-dir="$cache/debootstrap" bookworm "$root" "$mirror" \
    >"$root.debootstrap.log" 2>&1 || {
    tail -n 30 "$root.debootstrap.log"
    say "FAILED: debootstrap"
    exit 1
  }

  # What a fresh installation's apt would use: the same source, its updates and security.
  {
    echo "deb $mirror bookworm main"
    for suite in bookworm-updates bookworm-security; do
      suite_mirror=$(mirror_of $suite)
      [ -n "$suite_mirror" ] && echo "deb $suite_mirror $suite main"
    done
  } >"$root/etc/apt/sources.list"
  [ -n "${apt_http_proxy:-}" ] && echo "Acquire::http::Proxy \"$apt_http_proxy\";" >"$root/etc/apt/apt.conf.d/01proxy"
  [ -n "${apt_https_proxy:-}" ] && echo "Acquire::https::Proxy \"$apt_https_proxy\";" >>"$root/etc/apt/apt.conf.d/01proxy"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  [ -e "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n' >"$root/etc/hosts"
  # Packages install without starting their services (PostgreSQL's), as in any chroot, and
  # without syncing every file they unpack: the system is thrown away after the check.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"

  bind_into() {
    mkdir -p "$root$2"
    mount --bind "$1" "$root$2" 2>/dev/null || return 1
    mounted+=("$root$2")
  }
  for where in /proc /sys /dev /dev/pts; do
    bind_into "$where" "$where" || skip "mounting $where into the system was refused"
  done
  bind_into "$cache/apt-archives" /var/cache/apt/archives ||
    skip "mounting the package cache into the system was refused"

  in_system() {
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb "${proxy_env[@]}" \
      ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/bash -c "$1"
  }
  in_system 'chown _apt:root /var/cache/apt/archives/partial 2>/dev/null || true'

  step "cloning $commit into /root/systemcal"
  chmod 700 "$root/root"
  git init -q "$root/root/systemcal"
  git -c safe.directory="$source" -C "$root/root/systemcal" fetch -q "$source" "$commit"
  git -C "$root/root/systemcal" checkout -q --detach FETCH_HEAD

  # What each command prints goes to a log beside the cache; shown here are the packages
  # installed, the walkthrough's report, and the log's end when a command fails.
  mkdir -p "$cache/logs"
  run_in_checkout() {
    local name=$1 log=$cache/logs/$2.log
    step "$name (all it prints: $log)"
    if ! in_system "cd /root/systemcal && $name" >"$log" 2>&1; then
      tail -n 60 "$log"
      say "FAILED: $name"
      exit 1
    fi
    grep '^Installing missing packages:' "$log" || true
  }
  run_in_checkout ./run run
  sed -n '/^No display/,$p' "$cache/logs/run.log"
  grep -q "max error after calibration:" "$cache/logs/run.log" ||
    { say "FAILED: ./run did not print \"max error after calibration:\""; exit 1; }
  [ -s "$root/root/systemcal/out/walkthrough/record.pdf" ] ||
    { say "FAILED: ./run left no out/walkthrough/record.pdf"; exit 1; }
  if $full; then
    run_in_checkout ./test test
    tail -n 3 "$cache/logs/test.log"
  else
    run_in_checkout "./test --configure-only" test
  fi
  step "passed"
}

main "$@"; exit
