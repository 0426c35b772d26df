#!/usr/bin/env bash
# Runs every benchmark of the project, one after another, and prints one table of their figures:
# ours, the peer's or the floor's, the ratio and the goal of each (scripts/bench-table.py reads
# the benchmarks' own output). Each benchmark's full output stays in OUTDIR/<name>.log and its
# work files in OUTDIR/<name>/.
# Usage: [ROUNDS=N] [BENCHMARKS="index decompress ..."] scripts/bench-all.sh [OUTDIR]
#   ROUNDS goes to every benchmark (each defaults to 5); BENCHMARKS picks some of them by name.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/kvx-bench-all}
# name and script of every benchmark, in the order they run: the index, decompression, signature
# and acquisition, solving, extraction, downloads, the download worker and the chooser.
all=(index:bench-index.sh decompress:bench-decompress.sh acquisition:bench-index-fetch.sh
    solve:bench-solve.sh extract:bench-extract.sh download:bench-download.sh
    download-worker:bench-download-worker.sh chooser:bench-chooser.sh)
wanted=${BENCHMARKS:-}

mkdir -p "$out"
bash "$top/scripts/build.sh" || exit 1
# One Wine prefix for all of them: made by the first benchmark when it is not ready yet, then kept.
export KVX_FRESH_PREFIX=${KVX_FRESH_PREFIX:-0}

status=0
for entry in "${all[@]}"; do
    name=${entry%%:*}
    script=$top/scripts/${entry#*:}
    if [ -n "$wanted" ] && [[ " $wanted " != *" $name "* ]]; then
        continue
    fi
    rm -f "$out/$name.log" "$out/$name.status"
    if [ ! -f "$script" ]; then
        echo "missing" >"$out/$name.status"
        continue
    fi
    echo "== $name: $(basename "$script") (output in $out/$name.log)"
    start=$(date +%s)
    bash "$script" "$out/$name" >"$out/$name.log" 2>&1
    rc=$?
    echo "$rc $(($(date +%s) - start))" >"$out/$name.status"
    [ "$rc" = 0 ] || { echo "   $name ended with exit code $rc"; status=1; }
done
echo
python3 "$top/scripts/bench-table.py" "$out" ${wanted:+--only "$wanted"}
exit $status
