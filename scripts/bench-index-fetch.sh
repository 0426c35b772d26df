#!/usr/bin/env bash
# Index acquisition benchmark: a synthetic 60,000-package index (scripts/gen-bench-index.py),
# compressed with zstd and signed with the test build's RSA-4096 key, served by python's
# http.server on 127.0.0.1. Ours (tests/tools/kvx_index_tool.exe under Wine) fetches the index and
# its signature, verifies, then parses and loads it into the package database while a thread of
# its own decompresses it, as the program does; the native pipeline fetches the Debian list of the
# same packages and its signature with curl, verifies with gpgv, decompresses with zstd -dc and
# converts with deb2solv. The two take turns, ROUNDS rounds; each stage's time, both totals, each
# round's ratio and the median ratio are printed. Our decompress time is the decoder's own, spent
# beside the parse: our total is fetch + verify + parse_load, the native one the sum of its stages.
# Usage: [ROUNDS=N] scripts/bench-index-fetch.sh [OUTDIR] [PACKAGES]   (N rounds, 5 by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
out=${1:-/tmp/kvx-bench-fetch}
count=${2:-60000}
rounds=${ROUNDS:-5}

for tool in curl gpgv zstd deb2solv gpg python3; do
    command -v "$tool" >/dev/null || { echo "bench-index-fetch: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
cmake --build "$build" -j8 --target kvx_index_tool >/dev/null
keys=$build/tests/keys
[ -d "$keys/gnupg" ] || { echo "bench-index-fetch: $keys/gnupg is missing: build the tests first" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/site/x86_64" "$out/native" "$out/ours"
python3 "$top/scripts/gen-bench-index.py" "$out/gen" "$count" >/dev/null
export GNUPGHOME=$out/gnupg
cp -r "$keys/gnupg" "$GNUPGHOME"
rm -f "$GNUPGHOME"/S.*
sign() { gpg --batch --quiet --yes --pinentry-mode loopback --passphrase '' --local-user korvex@test.invalid \
    --digest-algo SHA512 --detach-sign --output "$1.sig" "$1"; }
# Ours reads the index without source archives, the like-for-like counterpart of the Debian list.
zstd -q -19 -T0 -c "$out/gen/setup-binary.ini" >"$out/site/x86_64/setup.zst"
zstd -q -19 -T0 -c "$out/gen/Packages" >"$out/site/Packages.zst"
sign "$out/site/x86_64/setup.zst"
sign "$out/site/Packages.zst"
gpg --batch --quiet --export korvex@test.invalid >"$out/native/korvex.gpg"
gpgconf --kill gpg-agent 2>/dev/null || true

port_file=$out/port
python3 - "$out/site" "$port_file" >"$out/server.log" 2>&1 <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
server_pid=$!
. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
trap 'kill $server_pid 2>/dev/null; kvx_wine_end' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
[ -s "$port_file" ] || { echo "bench-index-fetch: the http server did not start" >&2; exit 1; }
site="http://127.0.0.1:$(cat "$port_file")/"

now() { date +%s.%N; }
run_native() {
    local d=$out/native t0 t1 t2 t3 t4
    rm -f "$d/Packages.zst" "$d/Packages.zst.sig" "$d/Packages" "$d/Packages.solv"
    t0=$(now)
    curl -sSf -o "$d/Packages.zst.sig" "${site}Packages.zst.sig"
    curl -sSf -o "$d/Packages.zst" "${site}Packages.zst"
    t1=$(now)
    gpgv --quiet --keyring "$d/korvex.gpg" "$d/Packages.zst.sig" "$d/Packages.zst" 2>/dev/null
    t2=$(now)
    zstd -q -dc "$d/Packages.zst" >"$d/Packages"
    t3=$(now)
    deb2solv -r <"$d/Packages" >"$d/Packages.solv"
    t4=$(now)
    python3 -c "import sys; t=[float(x) for x in sys.argv[1:]]; print('fetch_seconds %.3f verify_seconds %.3f decompress_seconds %.3f parse_load_seconds %.3f total_seconds %.3f' % (t[1]-t[0], t[2]-t[1], t[3]-t[2], t[4]-t[3], t[4]-t[0]))" "$t0" "$t1" "$t2" "$t3" "$t4"
}
run_ours() {
    local t0 t1 line
    t0=$(now)
    line=$(cd "$out/ours" && wine "$build/tests/tools/kvx_index_tool.exe" bench "$site" 2>/dev/null | grep -E '_seconds|^packages')
    t1=$(now)
    echo "$line" | tr -d '\r' | tr '\n' ' '
    python3 -c "import sys; print('process_seconds %.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$t0" "$t1"
}

# A first run of each warms the caches (Wine's server, the page cache) and is not counted.
run_native >/dev/null
run_ours >/dev/null
results=$out/results
: >"$results"
for r in $(seq "$rounds"); do
    echo "native $(run_native)" >>"$results"
    echo "ours $(run_ours)" >>"$results"
done
python3 - "$results" "$count" <<'PY'
import re, statistics, sys
rows = {"native": [], "ours": []}
for line in open(sys.argv[1]):
    side, rest = line.split(" ", 1)
    rows[side].append({k: float(v) for k, v in re.findall(r"(\w+_seconds|packages|versions) (\S+)", rest)})
stages = ["fetch_seconds", "verify_seconds", "decompress_seconds", "parse_load_seconds", "total_seconds"]
print("index acquisition, %s packages, %d rounds (ours and native alternating)" % (sys.argv[2], len(rows["ours"])))
print("%-22s %10s %10s" % ("median seconds", "ours", "native"))
for stage in stages:
    print("%-22s %10.3f %10.3f" % (stage.replace("_seconds", ""), statistics.median(r[stage] for r in rows["ours"]),
                                    statistics.median(r[stage] for r in rows["native"])))
print("(ours decompresses beside parse_load: its decompress time is inside its parse_load time)")
print("%-22s %10.3f %10s" % ("ours with Wine start", statistics.median(r["process_seconds"] for r in rows["ours"]), ""))
if rows["ours"] and "packages" in rows["ours"][0]:
    print("ours loaded %d packages, %d versions" % (rows["ours"][0]["packages"], rows["ours"][0]["versions"]))
ratios = [o["total_seconds"] / n["total_seconds"] for o, n in zip(rows["ours"], rows["native"])]
with_start = [o["process_seconds"] / n["total_seconds"] for o, n in zip(rows["ours"], rows["native"])]
print("total ratio (ours / native) of each round: %s; median %.2f" % (" ".join("%.2f" % r for r in ratios),
                                                                       statistics.median(ratios)))
print("with Wine's process start (ours / native): %s; median %.2f" % (" ".join("%.2f" % r for r in with_start),
                                                                       statistics.median(with_start)))
PY
