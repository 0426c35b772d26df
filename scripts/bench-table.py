#!/usr/bin/env python3
"""Prints the table of scripts/bench-all.sh from the benchmarks' logs in OUTDIR.

    bench-table.py OUTDIR [--only "NAME ..."]

Every benchmark prints its figures in its own words; one reader per benchmark below takes the
medians (or, where the benchmark reports only that, the best run) and the goal out of its log.
A row shows the measure, our figure, the peer's or the floor's, the ratio of ours to theirs and
the goal that ratio is held to; "met" compares the two. A benchmark whose log cannot be read is
shown with the reason, and one that is not part of the project yet says so.
"""

import re
import statistics
import sys
from pathlib import Path
from typing import Callable, Dict, List, NamedTuple, Optional


class Row(NamedTuple):
    benchmark: str
    measure: str
    ours: str
    theirs: str  # the peer's or the floor's figure, named
    ratio: Optional[float]
    goal: str  # "<= 1.30" or ">= 0.80", then any further condition; "" for a row for reference
    condition_met: bool = True  # the goal's further condition (the solver's "same plan")

    def verdict(self) -> str:
        if self.ratio is None or not self.goal:
            return ""
        sign, value = self.goal.split()[:2]
        ok = self.ratio <= float(value.rstrip(",")) if sign == "<=" else self.ratio >= float(value.rstrip(","))
        return "met" if ok and self.condition_met else "NOT MET"


def numbers(text: str) -> List[float]:
    return [float(x) for x in re.findall(r"\d+(?:\.\d+)?", text)]


def search(pattern: str, text: str, what: str) -> re.Match:
    match = re.search(pattern, text, re.M)
    if not match:
        raise ValueError("no %s in the log" % what)
    return match


def index_rows(log: str) -> List[Row]:
    rows = []
    for section in re.split(r"^=== ", log, flags=re.M)[1:]:
        title = section.split("\n", 1)[0]
        real = title.startswith("real")
        deb = search(r"^deb2solv: fastest ([\d.]+) s, peak KiB of each round:(.*)$", section, "deb2solv line")
        deb_seconds, deb_kib = float(deb.group(1)), statistics.median(numbers(deb.group(2)))
        for part in re.split(r"^ours \(", section, flags=re.M)[1:]:
            index = part.split(")", 1)[0]
            if not real and index != "setup-binary.ini":
                continue
            load = float(search(r"parse_load_seconds ([\d.]+)", part, "parse_load_seconds").group(1))
            peak = float(search(r"peak_kib (\d+)", part, "peak_kib").group(1))
            time_ratio = float(search(r"^time ratio .*median ([\d.]+)", part, "time ratio").group(1))
            memory_ratio = float(search(r"^peak memory ratio .*median ([\d.]+)", part, "memory ratio").group(1))
            input_name = "real apt lists" if real else "synthetic index"
            rows.append(Row("index", "load time, %s" % input_name, "%.3f s" % load, "deb2solv %.3f s" % deb_seconds,
                            time_ratio, "<= 1.00" if real else ""))
            rows.append(Row("index", "peak memory, %s" % input_name, "%d KiB" % peak,
                            "deb2solv %d KiB" % deb_kib, memory_ratio, "<= 1.50" if real else ""))
    if not rows:
        raise ValueError("no input's figures in the log")
    return rows


def decompress_rows(log: str) -> List[Row]:
    rows = []
    for fmt, native, ours in re.findall(r"^(\w+)\s+native\s+([\d.]+) MB/s\s+ours under Wine\s+([\d.]+) MB/s", log,
                                        re.M):
        name = {"zst": "zstd", "xz": "xz"}.get(fmt, fmt)
        rows.append(Row("decompression", "%s throughput (best of 3)" % name, "%s MB/s" % ours,
                        "%s -dc %s MB/s" % (name, native), float(ours) / float(native), ">= 0.80"))
    if not rows:
        raise ValueError("no throughput lines in the log")
    return rows


def acquisition_rows(log: str) -> List[Row]:
    rows = []
    for stage, peer in (("verify", "gpgv"), ("total", "curl+gpgv+zstd+deb2solv")):
        match = search(r"^%s\s+([\d.]+)\s+([\d.]+)" % stage, log, "%s line" % stage)
        ours, native = float(match.group(1)), float(match.group(2))
        if stage == "total":
            ratio = float(search(r"^total ratio .*median ([\d.]+)", log, "total ratio").group(1))
            rows.append(Row("signature and acquisition", "fetch, verify, decompress, parse, load",
                            "%.3f s" % ours, "%s %.3f s" % (peer, native), ratio, "<= 1.00"))
        else:
            rows.append(Row("signature and acquisition", "signature check (stage, for reference)", "%.3f s" % ours,
                            "%s %.3f s" % (peer, native), ours / native if native else None, ""))
    return rows


def solve_rows(log: str) -> List[Row]:
    rows = []
    for section in re.split(r"^== ", log, flags=re.M)[1:]:
        case = section.split(":", 1)[0]
        ours = statistics.median(numbers(search(r"^ours resolve_tasks \(Wine\), seconds per round:(.*)$", section,
                                                "our times").group(1)))
        peer = statistics.median(numbers(search(r"^testsolv -v[^(]*\(native\)[^:]*:(.*)$", section,
                                                "testsolv times").group(1)))
        ratio = float(search(r"^ratio ours / testsolv, per round: .*median ([\d.]+)", section, "ratio").group(1))
        plans = search(r"^plans: .*; (.*)$", section, "plan comparison").group(1)
        what = {"install": "install 2,000 packages", "update": "update against 20,000 installed"}.get(case, case)
        # The same actions in another order (steps that do not depend on each other) count as the
        # same plan; the measure says which it was.
        if plans.startswith(("the same plan", "identical")):
            same, said = True, "same plan"
        elif plans.startswith("the same actions"):
            same, said = True, "same actions, another order"
        else:
            same, said = False, "plans differ"
        rows.append(Row("solving", "%s (%s)" % (what, said), "%.3f s" % ours, "testsolv %.3f s" % peer, ratio,
                        "<= 1.20, same plan", same))
    if not rows:
        raise ValueError("no case in the log")
    return rows


def extract_rows(log: str) -> List[Row]:
    rounds = re.findall(r"^round \d+: ours ([\d.]+) s, floor .*? ([\d.]+) s, ratio", log, re.M)
    if not rounds:
        raise ValueError("no rounds in the log")
    ratio = float(search(r"^median ratio \(ours / floor\): ([\d.]+)", log, "median ratio").group(1))
    files = search(r"^archive: ([\d,]+) files", log, "archive line").group(1)
    return [Row("extraction", "%s files from .tar.zst" % "{:,}".format(int(files.replace(",", ""))), "%.2f s" % statistics.median(float(o) for o, _ in rounds),
                "Wine floor %.2f s" % statistics.median(float(f) for _, f in rounds), ratio, "<= 1.30")]


def download_rows(log: str) -> List[Row]:
    speeds = search(r"^median throughput: curl ([\d.]+) MB/s, ours ([\d.]+) MB/s, bare WinINet ([\d.]+) MB/s", log,
                    "median throughput")
    ratios = search(r"^median ratio ours/curl ([\d.]+).*ours/bare WinINet ([\d.]+)", log, "median ratios")
    curl, ours, bare = speeds.groups()
    return [Row("downloads", "one file over loopback http, against curl", "%s MB/s" % ours, "curl %s MB/s" % curl,
                float(ratios.group(1)), ">= 0.90"),
            Row("downloads", "the same, against bare WinINet (either goal)", "%s MB/s" % ours,
                "WinINet loop %s MB/s" % bare, float(ratios.group(2)), ">= 0.95")]


def download_worker_rows(log: str) -> List[Row]:
    times = search(r"^median: curl \+ sha512sum ([\d.]+) s, download worker ([\d.]+) s", log, "median times")
    ratio = float(search(r"^median ratio ours/native ([\d.]+)", log, "median ratio").group(1))
    return [Row("download worker", "200 archives, fetched and checked", "%s s" % times.group(2),
                "curl+sha512sum %s s" % times.group(1), ratio, "<= 1.10")]


def chooser_rows(log: str) -> List[Row]:
    rows = []
    for step, count, ours, floor, ratio in re.findall(
            r"^(.+?) \((\d+) rows\): median ours ([\d.]+) ms, median floor ([\d.]+) ms, ratios.*; median ratio ([\d.]+)",
            log, re.M):
        rows.append(Row("chooser", "%s (%s rows)" % (step, "{:,}".format(int(count))), "%s ms" % ours,
                        "bare list view %s ms" % floor, float(ratio), "<= 1.50"))
    if not rows:
        raise ValueError("no step's medians in the log")
    return rows


def generic_rows(name: str) -> Callable[[str], List[Row]]:
    """A benchmark without a reader of its own: its median ratio lines and the goals they name."""
    def read(log: str) -> List[Row]:
        rows = []
        for line in log.splitlines():
            match = re.search(r"median(?: ratio)?[^\d]*([\d.]+)", line)
            if match and "ratio" in line:
                goal = re.search(r"goal[^\d]*([\d.]+)", line)
                rows.append(Row(name, line.strip()[:60], "", "", float(match.group(1).rstrip(".")),
                                "<= %s" % goal.group(1).rstrip(".") if goal else ""))
        if not rows:
            raise ValueError("no median ratio in the log")
        return rows
    return read


READERS: Dict[str, Callable[[str], List[Row]]] = {
    "index": index_rows,
    "decompress": decompress_rows,
    "acquisition": acquisition_rows,
    "solve": solve_rows,
    "extract": extract_rows,
    "download": download_rows,
    "download-worker": download_worker_rows,
    "chooser": chooser_rows,
}


def table(out: Path, only: Optional[List[str]]) -> str:
    rows: List[Row] = []
    notes = []
    for name, reader in READERS.items():
        if only and name not in only:
            continue
        status_file = out / (name + ".status")
        status = status_file.read_text().split() if status_file.is_file() else ["not-run"]
        if status[0] == "missing":
            notes.append("%s: not part of the project yet (no script)" % name)
            continue
        if status[0] == "not-run":
            notes.append("%s: not run" % name)
            continue
        log = (out / (name + ".log")).read_text(errors="replace")
        try:
            rows += reader(log)
        except ValueError as e:
            notes.append("%s: exit code %s; %s (see %s)" % (name, status[0], e, out / (name + ".log")))
            continue
        if status[0] != "0":
            notes.append("%s: exit code %s (see %s)" % (name, status[0], out / (name + ".log")))
        if len(status) > 1:
            notes.append("%s: took %s s" % (name, status[1]))
    header = ("benchmark", "measure", "ours", "peer or floor", "ratio", "goal", "")
    cells = [header] + [(r.benchmark, r.measure, r.ours, r.theirs, "%.2f" % r.ratio if r.ratio is not None else "",
                         r.goal or "(reference)", r.verdict()) for r in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]
    lines = ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip() for row in cells]
    lines.insert(1, "  ".join("-" * width for width in widths).rstrip())
    lines.append("")
    lines.append("ratio: ours divided by the peer's or floor's figure (a time, memory, or a throughput for the rows")
    lines.append("with a goal of at least); the figures are the medians of the rounds where the benchmark has rounds.")
    lines += notes
    return "\n".join(lines) + "\n"


def main(argv: List[str]) -> int:
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    only = argv[argv.index("--only") + 1].split() if "--only" in argv else None
    sys.stdout.write(table(Path(argv[1]), only))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
