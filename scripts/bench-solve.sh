#!/usr/bin/env bash
# Solving benchmark: the index benchmark's synthetic index of PACKAGES packages is loaded into the
# package database under Wine (bench_solve.exe), then two requests are solved with
# PackageDatabase::resolve_tasks: an install of 2,000 packages chosen here, and an update of
# everything against an installed-package database of 20,000 packages. Each request is written
# as a libsolv testcase of the same pool, solver flags and jobs, which libsolv's own testsolv
# solves natively in the same run, the two taking turns (each goes first in every other round).
#
# Like for like: ours is timed from the start of resolve_tasks to its end (what-provides, the
# solve with the pool's debug output at level 1 into the log, the ordered transaction printed
# through the debug output, each step's type, the plan written back into the packages); testsolv
# runs with "-v" (the same debug level, its output into a file) and "-r" on the testcase's
# "result transaction,order", and is timed by a clock preloaded into it
# (tests/tools/testsolv_clock.c) from its first what-provides, once the repositories are read
# (reading them is its load, as the index is ours), to the end of writing its result: the
# transaction by classes (its counterpart of the printed transaction) and the ordered steps (of
# the plan). Without "-r" testsolv prints the transaction through its debug output itself, but
# only for a request without problems, and both requests here leave some.
#
# The same problem: the testcase reader numbers the solvables repository by repository, and the
# order of the solvables steers libsolv's choices among equals (the order of the plan). The index
# is therefore loaded with every package's test versions in a section of their own at its end,
# so that the pool, too, numbers them repository by repository (bench_solve checks it); the
# packages, versions and repositories are those of the index as generated. INDEX_ORDER=generated
# loads the index as generated instead: the same actions come out, but libsolv breaks some ties
# otherwise and the orders differ.
#
# Prints each round's times and ratio, the medians, libsolv's own figures on both sides, and
# whether the two plans are the same, in the same order.
# Usage: [ROUNDS=N] [INDEX_ORDER=generated] scripts/bench-solve.sh [OUTDIR] [PACKAGES]
#   N rounds, 7 by default.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
out=${1:-/tmp/kvx-bench-solve}
count=${2:-60000}
rounds=${ROUNDS:-7}
index=setup-solve.ini
[ "${INDEX_ORDER:-}" = generated ] && index=setup.ini

python3 "$top/scripts/gen-bench-index.py" "$out" "$count" >/dev/null
# The requests, from the packages that can be installed at all (every requirement met by a
# version that can itself be installed; many of the synthetic index's cannot): 2,000 of them to
# install; an installed-package database of 20,000 packages, those at their oldest version that
# can be installed, filled up with others at a version the index does not have (records without
# dependencies, as packages gone from the index are). Then the index as loaded: each package's
# test versions moved to a section "@ NAME" of their own at its end.
python3 - "$out" <<'PY'
import random, re, sys
out = sys.argv[1]
packages, name, block = {}, None, None
for line in open(f"{out}/setup.ini"):
    if line.startswith("@ "):
        name = line[2:].strip()
        packages[name] = []
    elif line.startswith("version: ") and name:
        block = {"version": line[9:].strip(), "deps": []}
        packages[name].append(block)
    elif line.startswith("depends2: ") and block:
        for dep in filter(None, line[10:].strip().split(", ")):
            m = re.match(r"(\S+)(?: \(>= (\S+)\))?$", dep)
            block["deps"].append((m.group(1), m.group(2)))
def key(version):  # the generator's "major.minor-release"
    main, _, release = version.partition("-")
    return tuple(int(x) for x in main.split(".")) + (int(release or 0),)
ok = {(n, b["version"]): True for n, blocks in packages.items() for b in blocks}
changed = True
while changed:
    changed = False
    for n, blocks in packages.items():
        for b in blocks:
            if not ok[(n, b["version"])]:
                continue
            for dep, least in b["deps"]:
                if not any(ok[(dep, c["version"])] and (least is None or key(c["version"]) >= key(least))
                           for c in packages.get(dep, [])):
                    ok[(n, b["version"])] = False
                    changed = True
                    break
names = sorted(packages)
good = [n for n in names if any(ok[(n, b["version"])] for b in packages[n])]
rng = random.Random(15)
with open(f"{out}/install.txt", "w") as f:
    f.write("\n".join(rng.sample(good, 2000)) + "\n")
installed = rng.sample(good, min(20000, len(good)))
chosen = set(installed)
installed += rng.sample([n for n in names if n not in chosen], 20000 - len(installed))
with open(f"{out}/installed.db", "w", newline="\n") as f:
    f.write("INSTALLED.DB 3\n")
    for n in sorted(installed):
        versions = [b["version"] for b in packages[n] if ok[(n, b["version"])]]
        f.write(f"{n} {n}-{min(versions, key=key) if versions else '0.0-0'}.tar.bz2 1\n")
print(f"{len(good)} of {len(names)} packages can be installed")
head, _, body = open(f"{out}/setup.ini").read().partition("\n@ ")
sections, tests = [], []
for section in ("@ " + body).split("\n@ "):
    section = section if section.startswith("@ ") else "@ " + section
    name = section.split("\n", 1)[0]
    kept, moved, label = [], [], None
    for block in re.split(r"\n(?=\[(?:prev|test)\]\n)", section.rstrip("\n")):
        (moved if block.startswith("[test]\n") else kept).append(block)
    sections.append("\n".join(kept))
    tests.extend(name + "\n" + block for block in moved)
with open(f"{out}/setup-solve.ini", "w", newline="\n") as f:
    f.write(head + "\n" + "\n".join(sections + tests) + "\n")
print(f"{len(tests)} test versions moved to the end of the index")
PY
cmake --build "$build" -j8 --target bench_solve >/dev/null
cc -O2 -Wall -shared -fPIC -o "$out/testsolv_clock.so" "$top/tests/tools/testsolv_clock.c" -ldl
. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
trap kvx_wine_end EXIT

winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
run_ours() { # case args...
    local case=$1; shift
    wine "$build/tests/tools/bench_solve.exe" "$(winpath "$out/$index")" "$@" \
        --plan "$(winpath "$out/$case.plan")" --testcase "$(winpath "$out/$case")" \
        --log "$(winpath "$out/$case.log")" 2>/dev/null | grep -v '^AddAccess' || true
}
field() { echo "$1" | sed -n "s/.*\\b$2 \\([0-9.a-z]*\\).*/\\1/p" | head -n1; }
# libsolv's own figures in a log: what-provides, the solve and the ordering, in seconds.
libsolv_seconds() {
    python3 -c "
import re, sys
text = open(sys.argv[1], errors='replace').read()
ms = sum(int(m) for m in re.findall(r'(?:createwhatprovides|solver_solve|transaction ordering) took (\\d+) ms', text))
print('%.3f' % (ms / 1000))" "$1"
}

for case in install update; do
    if [ $case = install ]; then args=(--install "$(winpath "$out/install.txt")"); else
        args=(--installed "$(winpath "$out/installed.db")" --update); fi
    mkdir -p "$out/$case"
    ours_times="" ours_core="" peer_times="" peer_core="" peer_solve="" ratios=""
    run_peer() {
        LD_PRELOAD="$out/testsolv_clock.so" testsolv -v -r "$out/$case/testcase.t" \
            >"$out/$case.testsolv-v" 2>"$out/$case.clock" || true
    }
    # The testcase comes from our first run; from then on the two take turns at going first.
    run=$(run_ours $case "${args[@]}")
    for round in $(seq "$rounds"); do
        if [ $((round % 2)) = 1 ]; then
            [ "$round" = 1 ] || run=$(run_ours $case "${args[@]}")
            run_peer
        else
            run_peer
            run=$(run_ours $case "${args[@]}")
        fi
        s=$(field "$run" resolve_seconds)
        [ -n "$s" ] || { echo "bench_solve failed: $run" >&2; exit 1; }
        clock=$(grep '^testsolv_clock' "$out/$case.clock" || true)
        t=$(field "$clock" total)
        [ -n "$t" ] || { echo "testsolv gave no time: $(cat "$out/$case.clock")" >&2; exit 1; }
        ours_times+=" $s" peer_times+=" $t" peer_solve+=" $(field "$clock" solve)"
        ours_core+=" $(libsolv_seconds "$out/$case.log")" peer_core+=" $(libsolv_seconds "$out/$case.testsolv-v")"
        ratios+=" $(python3 -c "print('%.2f' % ($s / max($t, 0.001)))")"
    done
    # The plan testsolv gives, from a plain run (its output holds the result only).
    testsolv -r "$out/$case/testcase.t" >"$out/$case.testsolv" 2>&1 || true
    echo "== $case: $(echo "$run" | sed 's/load_seconds [0-9.]* //')"
    python3 - "$out" "$case" "$ours_times" "$peer_times" "$ratios" "$ours_core" "$peer_core" "$peer_solve" <<'PY'
import re, statistics, sys
out, case = sys.argv[1], sys.argv[2]
ours, peer, ratios, ours_core, peer_core, peer_solve = ([float(x) for x in a.split()] for a in sys.argv[3:9])
line = lambda xs: " ".join("%.3f" % x for x in xs)
print("ours resolve_tasks (Wine), seconds per round:      " + line(ours))
print("testsolv -v -r (native), what-provides to result:   " + line(peer))
print("ratio ours / testsolv, per round: %s; median %.2f (goal: at most 1.20); of the median times %.2f"
      % (" ".join("%.2f" % r for r in ratios), statistics.median(ratios),
         statistics.median(ours) / statistics.median(peer)))
print("  libsolv's own figures (what-provides, solve, ordering), ours: %s; testsolv: %s"
      % (line(ours_core), line(peer_core)))
print("  testsolv's solver_solve alone: %s; median of ours / testsolv on libsolv's own figures %.2f"
      % (line(peer_solve), statistics.median([c / max(p, 0.001) for c, p in zip(ours_core, peer_core)])))
print("  stricter, ours whole / testsolv's own figures only (no transaction written): median %.2f"
      % statistics.median([o / max(p, 0.001) for o, p in zip(ours, peer_core)]))

def strip(text):  # name-evr.arch@repo -> name-evr
    return re.sub(r"\.[^.@]*@.*$", "", text)
# The plans in their order; the fictitious packages are left out of ours, testsolv names them.
fictitious = re.compile(r"^(base-0\.0-0|_windows-[^-]*)$")
mine = [tuple(line.split()) for line in open(f"{out}/{case}.plan") if line.strip()]
steps = []
for text in open(f"{out}/{case}.testsolv"):
    m = re.match(r"^order\s+(\d+) (install|erase) (\S+)$", text.rstrip())
    if m and not fictitious.match(strip(m.group(3))):
        steps.append((int(m.group(1)), m.group(2), strip(m.group(3))))
theirs = [(kind, what) for _, kind, what in sorted(steps)]
if mine == theirs:
    verdict = "identical, in the same order"
elif sorted(mine) == sorted(theirs):
    verdict = "the same actions in another order (%d positions differ)" % sum(a != b for a, b in zip(mine, theirs))
else:
    verdict = "DIFFERENT: %d only ours, %d only testsolv" % (len(set(mine) - set(theirs)), len(set(theirs) - set(mine)))
print("plans: ours %d actions, testsolv %d actions; %s" % (len(mine), len(theirs), verdict))
PY
done
