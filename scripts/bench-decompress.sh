#!/usr/bin/env bash
# Speed of our zstd and xz streams under Wine against the native tools on the same file.
# Makes a 200 MB sample (a tar of system files, like package contents), compresses it with zstd
# and xz, then decodes each three times with `zstd -dc` / `xz -dc` natively and with
# tests/tools/bench_decompress.exe under Wine, and prints the best MB/s of each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
bench=$build/tests/tools/bench_decompress.exe
size=${KVX_BENCH_BYTES:-200000000}
[ -x "$bench" ] || cmake --build "$build" -j8 --target bench_decompress >/dev/null
. "$top/scripts/wine-env.sh"
work=$(mktemp -d /tmp/kvx-bench.XXXXXX)
cleanup() { kvx_wine_end; rm -rf "$work"; }
trap cleanup EXIT
kvx_wine_start "$top"

tar cf - /usr/lib /usr/share 2>/dev/null | head -c "$size" >"$work/data" || true
actual=$(stat -c %s "$work/data")
zstd -q -3 -T8 -c "$work/data" >"$work/data.zst"
xz -6 -T8 -c "$work/data" >"$work/data.xz"
echo "sample: $actual bytes; zstd $(stat -c %s "$work/data.zst") bytes, xz $(stat -c %s "$work/data.xz") bytes"

native_best() { # command...: best MB/s of three runs of the command
    local best=0 t
    for _ in 1 2 3; do
        t=$( { /usr/bin/time -f %e "$@" >/dev/null; } 2>&1 )
        best=$(python3 -c "print(max($best, $actual / 1e6 / max($t, 0.001)))")
    done
    printf '%.1f' "$best"
}
ours_best() { # file: best MB/s of three runs of the Windows program
    local best=0 r
    for _ in 1 2 3; do
        r=$(wine "$bench" "Z:${1//\//\\}" | tr -d '\r' | awk '{print $1}')
        best=$(python3 -c "print(max($best, $r))")
    done
    printf '%.1f' "$best"
}

for fmt in zst xz; do
    case $fmt in
        zst) tool=(zstd -dc -T1 "$work/data.zst") ;;
        xz) tool=(xz -dc -T1 "$work/data.xz") ;;
    esac
    n=$(native_best "${tool[@]}")
    o=$(ours_best "$work/data.$fmt")
    pct=$(python3 -c "print(round(100 * $o / $n))")
    printf '%-4s native %8s MB/s   ours under Wine %8s MB/s   %s%%\n' "$fmt" "$n" "$o" "$pct"
done
