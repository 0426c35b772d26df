#!/usr/bin/env bash
# Index benchmark: makes a synthetic package index and a Debian "Packages" list of the same
# packages, loads the index into the package database under Wine (bench_index.exe) and, in the
# same run, converts the list natively with deb2solv; prints both figures and their ratios.
# Usage: [ROUNDS=N] scripts/bench-index.sh [OUTDIR] [PACKAGES]   (N rounds, 5 by default)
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
# The machine is shared and its speed drifts: ours and deb2solv take turns, ROUNDS rounds of one
# run each, and each side counts its fastest run; the ratio of the two runs of each round is
# printed too (their median is the figure least moved by the drift).
rounds=${ROUNDS:-5}
run_ours() {
    wine "$build/tests/tools/bench_index.exe" "Z:$(echo "$1" | tr / '\\')"
}
seconds_of() { echo "$1" | sed -n 's/.*parse_load_seconds \([0-9.]*\).*/\1/p'; }
faster() { python3 -c "import sys; sys.exit(0 if $1 < $2 else 1)"; }
declare -A best_run best_seconds round_ratios
best_deb=""
for _ in $(seq "$rounds"); do
    /usr/bin/time -f "%e %M" -o "$out/deb2solv.time" deb2solv -r <"$out/Packages" >"$out/Packages.solv"
    read -r s k <"$out/deb2solv.time"
    if [ -z "$best_deb" ] || faster "$s" "$best_deb"; then
        best_deb=$s
        deb_kib=$k
    fi
    for input in setup-binary.ini setup.ini; do
        run=$(run_ours "$out/$input")
        seconds=$(seconds_of "$run")
        round_ratios[$input]="${round_ratios[$input]:-} $(python3 -c "print('%.2f' % ($seconds / $s if $s else 0))")"
        if [ -z "${best_seconds[$input]:-}" ] || faster "$seconds" "${best_seconds[$input]}"; then
            best_seconds[$input]=$seconds
            best_run[$input]=$run
        fi
    done
done
deb_seconds=$best_deb
deb_versions=$(grep -c '^Package: ' "$out/Packages")
deb_packages=$(sed -n 's/^Package: //p' "$out/Packages" | sort -u | wc -l)

echo "deb2solv (Packages): seconds $deb_seconds peak_kib $deb_kib packages $deb_packages versions $deb_versions"
for input in setup-binary.ini setup.ini; do
    ours=${best_run[$input]}
    echo
    echo "ours ($input):"
    echo "$ours"
    python3 - "$input" "$ours" "$deb_seconds" "$deb_kib" "$deb_versions" "${round_ratios[$input]}" <<'PY'
import re, statistics, sys
name, run, ds, dk, dv = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
rounds = [float(r) for r in sys.argv[6].split()]
def field(key):
    return float(re.search(r"\b%s (\S+)" % key, run).group(1))
s, k, b = field("parse_load_seconds"), field("peak_kib"), field("baseline_kib")
versions = int(field("versions")) + int(field("source_versions"))
note = "same versions as deb2solv" if versions == dv else "%d versions against deb2solv's %d" % (versions, dv)
print("%s: %s" % (name, note))
print("time ratio (ours / deb2solv), fastest runs: %.2f" % (s / ds if ds else float("inf")))
print("time ratio of each round: %s; median %.2f" % (" ".join("%.2f" % r for r in rounds), statistics.median(rounds)))
print("peak memory ratio (ours / deb2solv): %.2f" % (k / dk))
print("peak memory ratio without Wine's start-up working set: %.2f" % ((k - b) / dk))
PY
done
