#!/usr/bin/env bash
# Builds everything and runs every test under Wine, in a Windows 10 prefix made for this run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
# The tests' scratch directories go under the build directory, made empty for each run, so no run
# leaves them behind in /tmp (and folder browsers under test do not walk a crowded /tmp). It is set
# before the Wine server starts: the server's directory is under TMPDIR, and a Wine program that
# sees another TMPDIR would start a server of its own.
export TMPDIR="${KVX_BUILD_DIR:-$top/build}/test-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
. "$top/scripts/wine-env.sh"
trap kvx_wine_end EXIT
kvx_wine_start "$top"
cd "${KVX_BUILD_DIR:-$top/build}"
# The test programs share one Wine server and desktop, and a program that holds the desktop slows or
# stalls the others: they run one at a time unless KVX_TEST_JOBS says otherwise.
ctest --output-on-failure -j"${KVX_TEST_JOBS:-1}" "$@"
