#!/usr/bin/env bash
# Builds the program and runs it under Wine with the arguments given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
. "$top/scripts/wine-env.sh"
trap kvx_wine_end EXIT
KVX_FRESH_PREFIX=${KVX_FRESH_PREFIX:-0} kvx_wine_start "$top"
set +e
wine "${KVX_BUILD_DIR:-$top/build}/setup-x86_64.exe" "$@"
rc=$?

exit $rc
