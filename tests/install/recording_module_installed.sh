#!/bin/sh
# The recording module is installed where the installed wizard opens it (its private folder
# and the path the build gave it), every library it needs is found, and it exports its table's
# entry alone.
# Usage: recording_module_installed.sh PRIVATE_DIR PATH_FROM_THE_WIZARD
set -eu
module=$1/$2
[ -f "$module" ] || { echo "no recording module at $module"; exit 1; }
if ldd "$module" | grep 'not found'; then
  echo "$module needs libraries the system lacks (above)"
  exit 1
fi
exports=$(nm -D --defined-only "$module" | awk '{print $3}')
[ "$exports" = systemcal_recording_table ] ||
  { echo "$module exports: $exports; expected systemcal_recording_table alone"; exit 1; }
echo "$module: found, loadable, one entry"
