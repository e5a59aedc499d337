#!/bin/sh
# The staged user units as systemd reads them: systemd-analyze finds nothing wrong, the service
# starts the installed systemcal-history with sync --if-set, and the timer runs it hourly and
# shortly after login.
# Usage: systemd_units.sh STAGE UNIT_DIR  (UNIT_DIR relative to STAGE, as installed)
set -eu
stage=$1 units=$stage/$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed (systemd)"; exit 77; }
service=$units/systemcal-sync.service timer=$units/systemcal-sync.timer
status=0
exec_start=$(sed -n 's/^ExecStart=//p' "$service")
[ "$exec_start" = "/usr/bin/systemcal-history sync --if-set" ] ||
  { echo "ExecStart: '$exec_start', expected the installed tool's sync --if-set"; status=1; }
[ -x "$stage/usr/bin/systemcal-history" ] || { echo "the tool is not installed"; status=1; }
grep -qx 'OnCalendar=hourly' "$timer" || { echo "the timer does not run hourly"; status=1; }
grep -q '^OnStartupSec=' "$timer" || { echo "the timer does not run after login"; status=1; }
# systemd-analyze checks that ExecStart's program exists: the staged one stands in for it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=/usr/bin/|ExecStart=$stage/usr/bin/|" "$service" >"$work/systemcal-sync.service"
cp "$timer" "$work/"
if ! out=$(cd "$work" && systemd-analyze verify --man=no ./systemcal-sync.timer ./systemcal-sync.service 2>&1); then
  printf '%s\n' "$out"
  status=1
fi
# A warning is as good as an error here.
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  status=1
fi
[ $status -ne 0 ] || echo "the user timer and its service are sound"
exit $status
