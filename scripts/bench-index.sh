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

# Ours loads two inputs: setup.ini, whose blocks all name a source archive and so yield a source
# version beside every binary one (twice the versions of the list), and setup-binary.ini, the
# same index without them: the like-for-like counterpart of deb2solv's input.
# The machine is shared: each run counts its fastest of three.
fastest_ours() {
    local winpath best="" run seconds
    winpath="Z:$(echo "$1" | tr / '\\')"
    for _ in 1 2 3; do
        run=$(wine "$build/tests/tools/bench_index.exe" "$winpath")
        seconds=$(echo "$run" | sed -n 's/.*parse_load_seconds \([0-9.]*\).*/\1/p')
        if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $seconds < $best else 1)"; then
            best=$seconds
            fastest=$run
        fi
    done
    echo "$fastest"
}
best_deb=""
for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$out/deb2solv.time" deb2solv -r <"$out/Packages" >"$out/Packages.solv"
    read -r s k <"$out/deb2solv.time"
    if [ -z "$best_deb" ] || python3 -c "import sys; sys.exit(0 if $s < $best_deb else 1)"; then
        best_deb=$s
        deb_seconds=$s
        deb_kib=$k
    fi
done
deb_versions=$(grep -c '^Package: ' "$out/Packages")
deb_packages=$(sed -n 's/^Package: //p' "$out/Packages" | sort -u | wc -l)

echo "deb2solv (Packages): seconds $deb_seconds peak_kib $deb_kib packages $deb_packages versions $deb_versions"
for input in setup-binary.ini setup.ini; do
    ours=$(fastest_ours "$out/$input")
    echo
    echo "ours ($input):"
    echo "$ours"
    python3 - "$input" "$ours" "$deb_seconds" "$deb_kib" "$deb_versions" <<'PY'
import re, sys
name, run, ds, dk, dv = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
def field(key):
    return float(re.search(r"\b%s (\S+)" % key, run).group(1))
s, k, b = field("parse_load_seconds"), field("peak_kib"), field("baseline_kib")
versions = int(field("versions")) + int(field("source_versions"))
note = "same versions as deb2solv" if versions == dv else "%d versions against deb2solv's %d" % (versions, dv)
print("%s: %s" % (name, note))
print("time ratio (ours / deb2solv): %.2f" % (s / ds if ds else float("inf")))
print("peak memory ratio (ours / deb2solv): %.2f" % (k / dk))
print("peak memory ratio without Wine's start-up working set: %.2f" % ((k - b) / dk))
PY
done
