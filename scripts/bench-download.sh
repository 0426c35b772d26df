#!/usr/bin/env bash
# Download benchmark: one file (500 MB by default) served by python3's http.server on loopback,
# fetched by get_url_to_file under Wine, by curl natively and by a bare loop of the same WinINet
# calls under Wine (the floor Wine's WinINet sets), in turns, ROUNDS rounds; prints each side's
# throughput per round, the round's ratios and their medians.
# Usage: [ROUNDS=N] [MEGABYTES=M] scripts/bench-download.sh [OUTDIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
out=${1:-/tmp/kvx-bench-download}
rounds=${ROUNDS:-5}
megabytes=${MEGABYTES:-500}

mkdir -p "$out/served"
if [ "$(stat -c %s "$out/served/big.bin" 2>/dev/null || echo 0)" != $((megabytes * 1000000)) ]; then
    head -c $((megabytes * 1000000)) /dev/urandom >"$out/served/big.bin"
fi
cmake --build "$build" -j8 --target bench_download >/dev/null
. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$out/served" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; kvx_wine_end' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
url="http://127.0.0.1:$port/big.bin"
target="$out/fetched.bin"
wtarget="Z:$(echo "$target" | tr / '\\')"
bytes=$((megabytes * 1000000))

wine_seconds() {
    rm -f "$target"
    local line
    line=$(wine "$build/tests/tools/bench_download.exe" "$1" "$url" "$wtarget" | tr -d "\r")
    [ "$(stat -c %s "$target")" = "$bytes" ] || { echo "bench: $1 fetched a file of the wrong size" >&2; exit 1; }
    echo "$line" | sed -n 's/^seconds \([0-9.]*\)$/\1/p'
}
curl_seconds() {
    rm -f "$target"
    curl -s -o "$target" -w '%{time_total}' "$url"
}

results=()
for round in $(seq "$rounds"); do
    c=$(curl_seconds)
    o=$(wine_seconds ours)
    b=$(wine_seconds bare)
    results+=("$c $o $b")
    python3 -c "
c, o, b, n = $c, $o, $b, $bytes / 1e6
print(f'round $round: curl {n / c:7.1f} MB/s   ours {n / o:7.1f} MB/s   bare WinINet {n / b:7.1f} MB/s   '
      f'ours/curl {c / o:.2f}   ours/bare {b / o:.2f}')"
done
rm -f "$target"
printf '%s\n' "${results[@]}" | python3 -c "
import statistics, sys
rows = [tuple(map(float, line.split())) for line in sys.stdin if line.strip()]
n = $bytes / 1e6
print()
print(f'median throughput: curl {statistics.median(n / c for c, _, _ in rows):.1f} MB/s, '
      f'ours {statistics.median(n / o for _, o, _ in rows):.1f} MB/s, '
      f'bare WinINet {statistics.median(n / b for _, _, b in rows):.1f} MB/s')
print(f'median ratio ours/curl {statistics.median(c / o for c, o, _ in rows):.2f} (goal 0.90), '
      f'ours/bare WinINet {statistics.median(b / o for _, o, b in rows):.2f} (goal 0.95 where WinINet is the limit)')
"
