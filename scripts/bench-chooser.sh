#!/usr/bin/env bash
# Chooser benchmark. Loads a synthetic index of PACKAGES packages (gen-bench-index.py) into the
# package database under Wine and times three steps of the chooser's list (bench_chooser.exe):
# the All (Full) view shown, a search typed and the Category view expanded, each until the list
# has painted. In every round the same program then fills a bare list view of the same control
# with the same number of callback items, the floor; it prints both, each round's ratio and the
# medians. Goal: ours at most 1.5 times the floor in every step (the medians of the ratios).
#
# Usage: [ROUNDS=N] [SEARCH=TEXT] scripts/bench-chooser.sh [OUTDIR] [PACKAGES]
#   N rounds (5 by default), the search text "lib" by default, 60000 packages by default.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
out=${1:-/tmp/kvx-bench-chooser}
count=${2:-60000}
rounds=${ROUNDS:-5}
search=${SEARCH:-lib}
mkdir -p "$out"
python3 "$top/scripts/gen-bench-index.py" "$out" "$count"
cmake --build "$build" -j8 --target bench_chooser >/dev/null
# Without its debug sections, as the program is shipped (Wine reads a whole image when loading it).
bench="$out/bench_chooser.exe"
x86_64-w64-mingw32-strip -o "$bench" "$build/tests/tools/bench_chooser.exe"
# A prefix of the benchmark's own, so that a test run in the build's prefix is left alone.
export KVX_WINEPREFIX=${KVX_BENCH_WINEPREFIX:-$out/wineprefix}
. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
trap kvx_wine_end EXIT
wine "$bench" --rounds "$rounds" --search "$search" "Z:$(echo "$out/setup.ini" | tr / '\\')"
