#!/usr/bin/env bash
# Builds the program and runs it under Wine.
#   bash scripts/run.sh            the main job on the sample repository: serves it from python's
#                                  http.server on 127.0.0.1, installs it unattended into a fresh
#                                  root under build/sample-run/ and prints what was installed and
#                                  where the logs are (scripts/sample_run.py)
#   bash scripts/run.sh ARGS...    runs the program with ARGS (for example --help or --version)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
. "$top/scripts/wine-env.sh"
trap kvx_wine_end EXIT
KVX_FRESH_PREFIX=${KVX_FRESH_PREFIX:-0} kvx_wine_start "$top"
set +e
if [ $# -eq 0 ]; then
    python3 "$top/scripts/sample_run.py"
else
    wine "${KVX_BUILD_DIR:-$top/build}/setup-x86_64.exe" "$@"
fi
rc=$?

exit $rc
