#!/usr/bin/env bash
# Index benchmark. Loads a package index into the package database under Wine (bench_index.exe)
# and, in the same run, converts the same packages natively with deb2solv; prints both figures,
# the ratio of each round and their medians.
#
# Two inputs:
#   real       the main input: the binary package lists apt keeps on this machine
#              (/var/lib/apt/lists), converted into our index format by apt-lists-to-ini.py;
#              deb2solv reads the original lists.
#   synthetic  an index made up by gen-bench-index.py and a Debian "Packages" list of the same
#              packages; ours loads setup-binary.ini (like for like) and setup.ini (a source
#              version beside every binary one).
# Goals, on the real input: our load takes no longer than deb2solv, and its peak memory is at most
# 1.5 times deb2solv's (the medians of the rounds' ratios).
#
# Usage: [ROUNDS=N] [INPUTS="real synthetic"] scripts/bench-index.sh [OUTDIR] [PACKAGES]
#   N rounds (5 by default); PACKAGES is the size of the synthetic index (60000 by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
out=${1:-/tmp/kvx-bench-index}
count=${2:-60000}
rounds=${ROUNDS:-5}
inputs=${INPUTS:-real synthetic}
mkdir -p "$out"

for input in $inputs; do
    case $input in
    real) python3 "$top/scripts/apt-lists-to-ini.py" "$out" ;;
    synthetic) python3 "$top/scripts/gen-bench-index.py" "$out" "$count" ;;
    *) echo "unknown input $input" >&2; exit 2 ;;
    esac
done
cmake --build "$build" -j8 --target bench_index >/dev/null
# Measured without its debug sections: Wine reads a whole image into memory when it loads it, and
# bench_index.exe carries some 18 MiB of debug information that Windows would never page in.
bench="$out/bench_index.exe"
x86_64-w64-mingw32-strip -o "$bench" "$build/tests/tools/bench_index.exe"
. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
trap kvx_wine_end EXIT

run_ours() {
    wine "$bench" "Z:$(echo "$1" | tr / '\\')"
}
field() { echo "$1" | sed -n "s/.*\\b$2 \\([0-9.]*\\).*/\\1/p" | head -n1; }
ratio() { python3 -c "print('%.2f' % ($1 / $2 if $2 else 0))"; }

# The machine is shared and its speed drifts: deb2solv and ours take turns, one run each per
# round, and every round's ratios are kept; their medians are the figures least moved by drift.
declare -A deb_list ours_inputs time_ratios memory_ratios best_seconds best_run deb_best deb_kib
deb_list[real]=apt-Packages
deb_list[synthetic]=Packages
ours_inputs[real]=apt-setup.ini
ours_inputs[synthetic]="setup-binary.ini setup.ini"
for _ in $(seq "$rounds"); do
    for input in $inputs; do
        /usr/bin/time -f "%e %M" -o "$out/deb2solv.time" deb2solv -r <"$out/${deb_list[$input]}" >"$out/deb2solv.solv"
        read -r s k <"$out/deb2solv.time"
        if [ -z "${deb_best[$input]:-}" ] || python3 -c "import sys; sys.exit(0 if $s < ${deb_best[$input]} else 1)"; then
            deb_best[$input]=$s
        fi
        deb_kib[$input]="${deb_kib[$input]:-} $k"
        for index in ${ours_inputs[$input]}; do
            run=$(run_ours "$out/$index")
            seconds=$(field "$run" parse_load_seconds)
            kib=$(field "$run" peak_kib)
            time_ratios[$index]="${time_ratios[$index]:-} $(ratio "$seconds" "$s")"
            memory_ratios[$index]="${memory_ratios[$index]:-} $(ratio "$kib" "$k")"
            if [ -z "${best_seconds[$index]:-}" ] ||
                python3 -c "import sys; sys.exit(0 if $seconds < ${best_seconds[$index]} else 1)"; then
                best_seconds[$index]=$seconds
                best_run[$index]=$run
            fi
        done
    done
done

for input in $inputs; do
    list="$out/${deb_list[$input]}"
    versions=$(grep -c '^Package: ' "$list")
    packages=$(sed -n 's/^Package: //p' "$list" | sort -u | wc -l)
    echo
    echo "=== $input input: deb2solv on ${deb_list[$input]} ($packages packages, $versions versions)"
    echo "deb2solv: fastest ${deb_best[$input]} s, peak KiB of each round:${deb_kib[$input]}"
    for index in ${ours_inputs[$input]}; do
        echo
        echo "ours ($index), fastest run:"
        echo "${best_run[$index]}"
        python3 - "$input" "$index" "${best_run[$index]}" "${deb_best[$input]}" "$versions" \
            "${time_ratios[$index]}" "${memory_ratios[$index]}" <<'PY'
import re, statistics, sys
input_name, name, run, deb_seconds, deb_versions = sys.argv[1:6]
times = [float(r) for r in sys.argv[6].split()]
memory = [float(r) for r in sys.argv[7].split()]
def field(key):
    return float(re.search(r"\b%s (\S+)" % key, run).group(1))
versions = int(field("versions")) + int(field("source_versions"))
print("%s: %d versions loaded (deb2solv's list has %s)" % (name, versions, deb_versions))
print("time ratio (ours / deb2solv) of each round: %s; median %.2f" %
      (" ".join("%.2f" % r for r in times), statistics.median(times)))
print("peak memory ratio (ours / deb2solv) of each round: %s; median %.2f" %
      (" ".join("%.2f" % r for r in memory), statistics.median(memory)))
print("our peak without the Wine process's start-up working set (%d KiB): %d KiB" %
      (field("baseline_kib"), field("peak_kib") - field("baseline_kib")))
if input_name == "real":
    t, m = statistics.median(times), statistics.median(memory)
    print("goal, time at most deb2solv's: %s (median %.2f)" % ("met" if t <= 1.0 else "NOT MET", t))
    print("goal, peak memory at most 1.5 times deb2solv's: %s (median %.2f)" % ("met" if m <= 1.5 else "NOT MET", m))
PY
    done
done
