#!/usr/bin/env bash
# Solving benchmark: the index benchmark's synthetic index of PACKAGES packages is loaded into the
# package database under Wine (bench_solve.exe), then two requests are solved with
# PackageDatabase::resolve_tasks: an install of 2,000 packages chosen here, and an update of
# everything against an installed-package database of 20,000 packages. Each request is written
# as a libsolv testcase of the same pool, solver flags and jobs, which libsolv's own testsolv
# solves natively in the same run. Prints both times, each round's ratio and the median, and
# whether the two plans are the same.
# Usage: [ROUNDS=N] scripts/bench-solve.sh [OUTDIR] [PACKAGES]   (N rounds, 5 by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KVX_BUILD_DIR:-$top/build}
out=${1:-/tmp/kvx-bench-solve}
count=${2:-60000}
rounds=${ROUNDS:-5}

python3 "$top/scripts/gen-bench-index.py" "$out" "$count" >/dev/null
# The requests, from the packages that can be installed at all (every requirement met by a
# version that can itself be installed; many of the synthetic index's cannot): 2,000 of them to
# install; an installed-package database of 20,000 packages, those at their oldest version that
# can be installed, filled up with others at a version the index does not have (records without
# dependencies, as packages gone from the index are).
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
PY
cmake --build "$build" -j8 --target bench_solve >/dev/null
. "$top/scripts/wine-env.sh"
kvx_wine_start "$top"
trap kvx_wine_end EXIT

winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
run_ours() { # case args...
    local case=$1; shift
    wine "$build/tests/tools/bench_solve.exe" "$(winpath "$out/setup.ini")" "$@" \
        --plan "$(winpath "$out/$case.plan")" --testcase "$(winpath "$out/$case")" \
        --log "$(winpath "$out/$case.log")" 2>/dev/null | grep -v '^AddAccess' || true
}
seconds_of() { echo "$1" | sed -n 's/.*resolve_seconds \([0-9.]*\).*/\1/p'; }
# libsolv's own figures in a log: what-provides, the solve and the ordering, in seconds.
libsolv_seconds() {
    python3 -c "
import re, sys
text = open(sys.argv[1], errors='replace').read()
ms = sum(int(m) for m in re.findall(r'(?:createwhatprovides|solver_solve|transaction ordering) took (\d+) ms', text))
print('%.3f' % (ms / 1000))" "$1"
}
wall() { # output file, command...: the wall seconds of the command
    local file=$1; shift
    /usr/bin/time -f "%e" -o "$out/time" "$@" >"$file" 2>/dev/null || true
    cat "$out/time"
}

for case in install update; do
    if [ $case = install ]; then args=(--install "$(winpath "$out/install.txt")"); else
        args=(--installed "$(winpath "$out/installed.db")" --update); fi
    mkdir -p "$out/$case"
    ours_times="" core_times="" peer_times="" whole_times="" ratios=""
    for _ in $(seq "$rounds"); do
        run=$(run_ours $case "${args[@]}")
        s=$(seconds_of "$run")
        c=$(libsolv_seconds "$out/$case.log")
        # libsolv's own timing of its work in testsolv (what-provides, the solve, the ordering of
        # the transaction), at the debug level of the program's pool (1, "-v"); then the plain
        # run, for the plan.
        testsolv -v -r "$out/$case/testcase.t" >"$out/$case.testsolv-v" 2>&1 || true
        t=$(libsolv_seconds "$out/$case.testsolv-v")
        w=$(wall "$out/$case.testsolv" testsolv -r "$out/$case/testcase.t")
        ours_times+=" $s" core_times+=" $c" peer_times+=" $t" whole_times+=" $w"
        ratios+=" $(python3 -c "print('%.2f' % ($s / max($t, 0.001)))")"
    done
    echo "== $case: $(echo "$run" | sed 's/load_seconds [0-9.]* //')"
    python3 - "$out" "$case" "$ours_times" "$peer_times" "$whole_times" "$ratios" "$core_times" <<'PY'
import re, statistics, sys
out, case = sys.argv[1], sys.argv[2]
ours = [float(x) for x in sys.argv[3].split()]
peer = [float(x) for x in sys.argv[4].split()]
whole = [float(x) for x in sys.argv[5].split()]
ratios = [float(x) for x in sys.argv[6].split()]
core = [float(x) for x in sys.argv[7].split()]
print("ours resolve_tasks (Wine), seconds per round: " + " ".join("%.3f" % x for x in ours))
print("  of which libsolv's own figures (what-provides, solve, ordering): " + " ".join("%.3f" % x for x in core))
print("testsolv -v (native), createwhatprovides + solver_solve + ordering, seconds per round: "
      + " ".join("%.3f" % x for x in peer))
print("testsolv whole run (native, reading the testcase included), seconds per round: "
      + " ".join("%.3f" % x for x in whole))
print("ratio ours / testsolv, per round: %s; median %.2f (goal: at most 1.20)"
      % (" ".join("%.2f" % r for r in ratios), statistics.median(ratios)))
print("ratio of libsolv's own figures, ours (Wine) / testsolv (native), median %.2f"
      % statistics.median([c / max(p, 0.001) for c, p in zip(core, peer)]))

def strip(text):  # name-evr.arch@repo -> name-evr
    return re.sub(r"\.[^.@]*@.*$", "", text)
# The plans in their order; the fictitious packages are left out of ours, testsolv names them.
fictitious = re.compile(r"^(base-0\.0-0|_windows-[^-]*)$")
mine = [tuple(line.split()) for line in open(f"{out}/{case}.plan") if line.strip()]
steps = []
for line in open(f"{out}/{case}.testsolv"):
    m = re.match(r"^order\s+(\d+) (install|erase) (\S+)$", line.rstrip())
    if m and not fictitious.match(strip(m.group(3))):
        steps.append((int(m.group(1)), m.group(2), strip(m.group(3))))
theirs = [(kind, what) for _, kind, what in sorted(steps)]
if mine == theirs:
    verdict = "the same plan, in the same order"
elif sorted(mine) == sorted(theirs):
    verdict = "the same actions, in another order"
else:
    verdict = "DIFFERENT: %d only ours, %d only testsolv" % (len(set(mine) - set(theirs)), len(set(theirs) - set(mine)))
print("plans: ours %d actions, testsolv %d actions; %s" % (len(mine), len(theirs), verdict))
PY
done
