#!/bin/sh
# Runs a validator of the desktop data, or skips (77) when it is not installed.
# Usage: validate.sh TOOL [ARGUMENTS...]
command -v "$1" >/dev/null || {
  echo "$1 is not installed (Debian packages desktop-file-utils, appstream)"
  exit 77
}
exec "$@"
