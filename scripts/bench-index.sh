#!/usr/bin/env bash
# Index benchmark: makes a synthetic package index and a Debian "Packages" list of the same
# packages, loads the index into the package database under Wine (bench_index.exe) and, in the
# same run, converts the list natively with deb2solv; prints both figures and their ratios.
# Usage: scripts/bench-index.sh [OUTDIR] [PACKAGES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
out=${1:-/tmp/kvx-bench-index}
count=${2:-60000}

python3 "$top/scripts/gen-bench-index.py" "$out" "$count"
cmake --build "$build" -j8 --target bench_index >/dev/null
. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
trap kvx_wine_end EXIT

winpath="Z:$(echo "$out/setup.ini" | tr / '\\')"
# The machine is shared: each side runs three times and its fastest run counts.
best_ours=""
best_deb=""
for _ in 1 2 3; do
    run=$(wine "$build/tests/tools/bench_index.exe" "$winpath")
    seconds=$(echo "$run" | sed -n 's/.*parse_load_seconds \([0-9.]*\).*/\1/p')
    if [ -z "$best_ours" ] || python3 -c "import sys; sys.exit(0 if $seconds < $best_ours else 1)"; then
        best_ours=$seconds
        ours=$run
    fi
    /usr/bin/time -f "%e %M" -o "$out/deb2solv.time" deb2solv -r <"$out/Packages" >"$out/Packages.solv"
    read -r s k <"$out/deb2solv.time"
    if [ -z "$best_deb" ] || python3 -c "import sys; sys.exit(0 if $s < $best_deb else 1)"; then
        best_deb=$s
        deb_seconds=$s
        deb_kib=$k
    fi
done
echo "$ours"
echo "deb2solv: seconds $deb_seconds peak_kib $deb_kib"

our_seconds=$(echo "$ours" | sed -n 's/.*parse_load_seconds \([0-9.]*\).*/\1/p')
our_kib=$(echo "$ours" | sed -n 's/^peak_kib \([0-9]*\).*/\1/p')
base_kib=$(echo "$ours" | sed -n 's/.*baseline_kib \([0-9]*\).*/\1/p')
python3 - "$our_seconds" "$our_kib" "$base_kib" "$deb_seconds" "$deb_kib" <<'PY'
import sys
s, k, b, ds, dk = map(float, sys.argv[1:])
print("time ratio (ours / deb2solv): %.2f" % (s / ds if ds else float("inf")))
print("peak memory ratio (ours / deb2solv): %.2f" % (k / dk))
print("peak memory ratio without Wine's start-up working set: %.2f" % ((k - b) / dk))
PY
