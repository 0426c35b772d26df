#!/usr/bin/env bash
# Extraction benchmark: a package of 20,000 files of 1 KiB in 100 folders, as .tar.zst, installed
# under Wine by the program's own install run (kvx_install_tool.exe run: the integrity check, both
# extraction passes, the file list, installed.db), against the floor of Wine itself: a program of
# the benchmark's own (bench_write_files.exe) that makes the same files with nothing but
# CreateFileW, WriteFile and CloseHandle. The two take turns, ROUNDS rounds (5 by default), each
# into a fresh directory; every round's times and ratio are printed, then the median ratio. GNU
# tar extracting the same archive natively is printed for reference. Goal: ours at most 1.3 times
# the floor.
# Usage: [ROUNDS=N] [FILES=N] scripts/bench-extract.sh [WORKDIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
work=${1:-/tmp/kvx-bench-extract}
rounds=${ROUNDS:-5}
files=${FILES:-20000}
folders=100

cmake --build "$build" -j8 --target kvx_install_tool bench_write_files >/dev/null 2>&1
rm -rf "$work"
mkdir -p "$work/tree/usr/share/bench"
python3 - "$work/tree/usr/share/bench" "$files" "$folders" <<'PY'
import os, sys
base, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = b"x" * 1023 + b"\n"
for d in range(folders):
    os.makedirs(os.path.join(base, "d%d" % d), exist_ok=True)
for i in range(files):
    with open(os.path.join(base, "d%d" % (i % folders), "f%d" % i), "wb") as f:
        f.write(data)
PY
tar --format=gnu --owner=0 --group=0 --sort=name -cf - -C "$work/tree" usr | zstd -q -3 -c >"$work/bench.tar.zst"
size=$(stat -c %s "$work/bench.tar.zst")
digest=$(sha512sum "$work/bench.tar.zst" | cut -d' ' -f1)
win() { echo "Z:$(echo "$1" | tr / '\\')"; }
printf 'install\tbench\t1\t%s\t%s\t%s\t-\n' "$(win "$work/bench.tar.zst")" "$size" "$digest" >"$work/plan.txt"
echo "archive: $files files of 1 KiB in $folders folders, $size bytes as .tar.zst"

. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
trap kvx_wine_end EXIT

ratios=()
for round in $(seq "$rounds"); do
    rm -rf "$work/floor" "$work/root" "$work/cwd"
    mkdir -p "$work/root" "$work/cwd"
    floor=$(wine "$build/tests/tools/bench_write_files.exe" "$(win "$work/floor")" "$folders" "$files" 1024 | tr -d '\r')
    ours=$(cd "$work/cwd" && wine "$build/tests/tools/kvx_install_tool.exe" run "$(win "$work/root")" \
        "$(win "$work/plan.txt")" -q --no-write-registry | tr -d '\r' | sed -n 's/.*install_seconds=\([0-9.]*\).*/\1/p')
    [ -f "$work/root/usr/share/bench/d$((folders - 1))/f$((files - 1))" ] || { echo "round $round: ours did not install"; exit 1; }
    ratio=$(python3 -c "print('%.2f' % ($ours / $floor))")
    ratios+=("$ratio")
    echo "round $round: ours $ours s, floor (CreateFileW/WriteFile/CloseHandle) $floor s, ratio $ratio"
done
rm -rf "$work/native"
mkdir -p "$work/native"
native=$( { /usr/bin/time -f %e tar --zstd -xf "$work/bench.tar.zst" -C "$work/native"; } 2>&1 )
python3 - "${ratios[@]}" <<PY
import statistics, sys
r = [float(x) for x in sys.argv[1:]]
print("median ratio (ours / floor): %.2f   goal: at most 1.30" % statistics.median(r))
print("GNU tar natively, for reference: $native s")
PY
