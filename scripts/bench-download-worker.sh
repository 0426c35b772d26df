#!/usr/bin/env bash
# Download-worker benchmark: COUNT archives (200 by default) of 1 MiB to 20 MiB (sizes drawn with a
# fixed seed) served by python3's http.server on loopback. Ours: the download worker under Wine
# (tests/tools/bench_download_worker.exe) fetches every archive into an empty local package
# directory and checks its size and SHA-512. Native: one curl fetches the same list, then
# sha512sum checks it. The two take turns, ROUNDS rounds; prints both times of each round, the
# round's ratio and the median ratio (goal: ours at most 1.10 times the native pair).
# Usage: [ROUNDS=N] [COUNT=C] scripts/bench-download-worker.sh [OUTDIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
out=${1:-/tmp/kvx-bench-download-worker}
rounds=${ROUNDS:-5}
count=${COUNT:-200}

for tool in curl sha512sum python3; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
cmake --build "$build" -j8 --target bench_download_worker >/dev/null

# The archives and their list: path, size, SHA-512 (for ours) and sha512sum's check file.
mkdir -p "$out/site"
python3 - "$out" "$count" <<'PY'
import hashlib, os, random, sys
from pathlib import Path
out, count = Path(sys.argv[1]), int(sys.argv[2])
rng = random.Random(16)
rows, block = [], os.urandom(1 << 20)
for i in range(count):
    size = rng.randint(1 << 20, 20 << 20)
    rel = f"x86_64/release/bench{i:03d}/bench{i:03d}-1.0-1.tar.xz"
    path = out / "site" / rel
    if not path.is_file() or path.stat().st_size != size:
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "wb") as f:
            left, salt = size, i.to_bytes(4, "little")
            while left:
                chunk = (salt + block)[:min(left, 1 << 20)]
                f.write(chunk)
                left -= len(chunk)
    digest = hashlib.sha512(path.read_bytes()).hexdigest()
    rows.append((rel, size, digest))
(out / "list.txt").write_text("".join(f"{r} {s} {d}\n" for r, s, d in rows))
(out / "sums.txt").write_text("".join(f"{d}  native/{r}\n" for r, s, d in rows))
print(f"{count} archives, {sum(s for _, s, _ in rows) / (1 << 20):.0f} MiB in all")
PY

. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$out/site" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; kvx_wine_end' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
site="http://127.0.0.1:$port/"
sed "s|^\([^ ]*\) .*|url = \"$site\1\"\noutput = \"native/\1\"|" "$out/list.txt" >"$out/curl.cfg"
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

native_seconds() {
    rm -rf "$out/native"
    local start end
    start=$(date +%s.%N)
    (cd "$out" && curl -s --create-dirs -K curl.cfg && sha512sum -c --quiet sums.txt) >&2 ||
        { echo "bench: the native pair failed" >&2; exit 1; }
    end=$(date +%s.%N)
    python3 -c "print(f'{$end - $start:.3f}')"
}
our_seconds() {
    rm -rf "$out/local"
    mkdir -p "$out/local"
    local report
    report=$(wine "$build/tests/tools/bench_download_worker.exe" "$(winpath "$out/list.txt")" "$site" \
        "$(winpath "$out/local")" | tr -d '\r') || { echo "bench: the download worker failed: $report" >&2; exit 1; }
    echo "$report" | sed -n 's/^seconds \([0-9.]*\)$/\1/p'
}

results=()
for round in $(seq "$rounds"); do
    n=$(native_seconds)
    o=$(our_seconds)
    results+=("$n $o")
    python3 -c "print(f'round $round: curl + sha512sum {$n:7.2f} s   download worker {$o:7.2f} s   ours/native {$o / $n:.2f}')"
done
rm -rf "$out/native" "$out/local"
printf '%s\n' "${results[@]}" | python3 -c "
import statistics, sys
rows = [tuple(map(float, line.split())) for line in sys.stdin if line.strip()]
print()
print(f'median: curl + sha512sum {statistics.median(n for n, _ in rows):.2f} s, '
      f'download worker {statistics.median(o for _, o in rows):.2f} s')
print(f'median ratio ours/native {statistics.median(o / n for n, o in rows):.2f} (goal at most 1.10)')
"
