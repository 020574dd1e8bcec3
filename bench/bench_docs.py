"""Regenerate docs/bench.md's measured sections (and docs/bench.png) from one run of this tree.

    python3.12 bench/bench_docs.py                  every part below, one after the other
    python3.12 bench/bench_docs.py --only small     the 3x3 section alone, in under a minute
    python3.12 bench/bench_docs.py --output-dir D   into D/bench.md (from a copy of docs/bench.md)

The module measured is the one `python3.12` imports: the installed build (`pip install
".[bench]"`) or a dev build on PYTHONPATH (`PYTHONPATH=build/dev:src`). The parts run one after
the other, each in its own process (so one benchmark at a time has the machine), and each
writes its own `## ` sections; a section no part writes stays as it was.

    peers    bench/bench_peers.py: the header, Targets, All instances, the 3x3 worked example,
             Conversion throughput, and bench.png
    small    the 3x3 worked example's section again, with the best of 7 of `python -m timeit
             -r 7` for each function and for optimize_modi from the north-west corner plan
             (the README's figures); the medians table is peers' when peers ran just before
    modi     bench/bench_modi_peers.py --markdown: the Wide-supply MODI family section (groups
             1000 and 2000 from solve_vam, 3 rounds; from solve_nwcr, and the 3000 group, one
             round)
    optimal  bench/bench_optimal.py: the optimal_plan on realistic data section
"""

from __future__ import annotations

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
PARTS = ["peers", "small", "modi", "optimal"]

SMALL = "3×3 worked example, per call"
MODI = "Wide-supply MODI family"
OPTIMAL = "optimal_plan on realistic data"

EXAMPLE = "s,d,c=[20,30,25],[10,25,30],[[8,6,10],[9,12,13],[14,9,16]]"
TIMEIT = [  # (label, setup after the example, statement)
    ("`solve_nwcr`", "", "morvane.solve_nwcr(s,d,c)"),
    ("`solve_least_cost`", "", "morvane.solve_least_cost(s,d,c)"),
    ("`solve_vam`", "", "morvane.solve_vam(s,d,c)"),
    (
        "`optimize_modi`, from the least-cost plan",
        "a=morvane.solve_least_cost(s,d,c)[1]",
        "morvane.optimize_modi(s,d,c,a)",
    ),
    (
        "`optimize_modi`, from the north-west corner plan (3 pivots)",
        "a=morvane.solve_nwcr(s,d,c)[1]",
        "morvane.optimize_modi(s,d,c,a)",
    ),
]
MODI_TARGET_US = 1.0  # optimize_modi from the north-west corner plan, best of 7


def run(args: list[str]) -> str:
    """Runs a Python script of bench/ with this interpreter; its output, echoed as it goes."""
    print(f"\n$ python3.12 {' '.join(args)}", flush=True)
    process = subprocess.run(
        [sys.executable, *args], cwd=ROOT, capture_output=True, text=True, check=False
    )
    sys.stdout.write(process.stdout)
    if process.returncode != 0:
        sys.stderr.write(process.stderr)
        raise SystemExit(f"{args[0]} failed ({process.returncode})")
    return process.stdout


def sections(text: str) -> tuple[str, dict[str, str]]:
    """The text before the first `## ` heading, and each section's body by its title."""
    head, *rest = re.split(r"(?m)^(?=## )", text)
    out = {}
    for section in rest:
        title, _, body = section.partition("\n")
        out[title.removeprefix("## ").strip()] = body
    return head, out


def replace_section(path: Path, title: str, body: str) -> None:
    """Replaces (or appends) the section `## title` of path with body."""
    head, found = sections(path.read_text())
    found[title] = "\n" + body.strip("\n") + "\n\n"
    text = head + "".join(f"## {name}\n{text}" for name, text in found.items())
    path.write_text(text.rstrip("\n") + "\n")


def commit() -> str:
    described = subprocess.run(
        ["git", "describe", "--always", "--dirty"],
        cwd=ROOT,
        capture_output=True,
        text=True,
        check=False,
    )
    return described.stdout.strip() or "?"


def now() -> str:
    return f"{datetime.datetime.now(datetime.UTC):%Y-%m-%d %H:%M} UTC"


def load() -> str:
    return ", ".join(f"{x:.2f}" for x in os.getloadavg())


def best_of_7(setup: str, statement: str) -> float:
    """Seconds per call, best of `python -m timeit -r 7`."""
    output = run(["-m", "timeit", "-r", "7", "-s", setup, statement])
    number, unit = re.search(r"best of 7: ([\d.]+) (\w+) per loop", output).groups()
    return float(number) * {"nsec": 1e-9, "usec": 1e-6, "msec": 1e-3, "sec": 1.0}[unit]


def small_part(path: Path, medians_from_peers: bool) -> None:
    if medians_from_peers:  # the table bench_peers.py has just written, kept as it is
        _, found = sections(path.read_text())
        medians = found[SMALL].strip("\n")
    else:
        medians = medians_table()
    rows = []
    for label, extra, statement in TIMEIT:
        setup = f"import morvane; {EXAMPLE}" + (f"; {extra}" if extra else "")
        seconds = best_of_7(setup, statement)
        rows.append((label, seconds))
    nw = rows[-1][1] * 1e6
    verdict = "held" if nw <= MODI_TARGET_US else "**not met**"
    lines = [
        medians,
        "",
        f"Best of 7, `python3.12 -m timeit -r 7` on the same example ({now()}, load average"
        f" {load()}, commit {commit()}), the figures the README quotes:",
        "",
        "| call | µs per call |",
        "|---|---|",
        *(f"| {label} | {seconds * 1e6:.2f} |" for label, seconds in rows),
        "",
        f"Target: `optimize_modi` from the north-west corner plan ≤ {MODI_TARGET_US:g} µs —"
        f" {verdict} ({nw:.2f} µs). The command, for a check by hand:",
        "",
        "```sh",
        f'python3.12 -m timeit -r 7 -s "import morvane; {EXAMPLE};'
        f' a=morvane.solve_nwcr(s,d,c)[1]" "morvane.optimize_modi(s,d,c,a)"',
        "```",
    ]
    replace_section(path, SMALL, "\n".join(lines))


def medians_table() -> str:
    """bench_peers.py's 3x3 table (medians of timeit repeats), measured here on its own."""
    sys.path.insert(0, str(BENCH))
    import bench_peers  # it imports tests/model.py and numpy

    example = bench_peers.example_bench(bench_peers.availability(), repeat=7)
    header = ["function", "morvane (µs/call)", "model (µs/call)", "model ÷ morvane"]
    lines = [
        [
            e["function"],
            f"{e['morvane'] * 1e6:.3f}",
            f"{e['model'] * 1e6:.1f}",
            f"{e['model'] / e['morvane']:.0f}",
        ]
        for e in example
    ]
    s, d, c = bench_peers.EXAMPLE
    return "\n".join(
        [
            f"`solve_nwcr({s}, {d}, {c})` and the same for the other methods; `optimize_modi`"
            f" starts from the least-cost plan `{bench_peers.EXAMPLE_ALLOCATION}`. Median of"
            " `timeit` repeats.",
            "",
            bench_peers.markdown_table(header, lines),
        ]
    )


def group_medians(table: str) -> dict[str, str]:
    return dict(re.findall(r"\*\*group (\S+), median\*\* \|[ |]*\*\*([\d.]+)\*\*", table))


def modi_part(path: Path) -> None:
    started, before = now(), load()
    common = ["bench/bench_modi_peers.py", "--markdown"]
    main = run([*common, "--repeat", "3"])
    nwcr = run([*common, "--repeat", "1", "--starts", "nwcr", "--families", "wide"])
    large = run([*common, "--repeat", "1", "--groups", "3000"])
    medians = group_medians(main)
    gaps = re.findall(r"\| ([\d.-]+)% \|", main + nwcr + large)
    all_optimal = bool(gaps) and all(float(g) == 0 for g in gaps)
    limits = {"1000": 3.0, "2000": 3.5}
    verdicts = [
        f"≤ {limit:g} at {group}: {medians[group]} — "
        + ("held" if float(medians[group]) <= limit else "**not met**")
        for group, limit in limits.items()
        if group in medians
    ]
    lines = [
        f"`python3.12 bench/bench_modi_peers.py --markdown --repeat 3` (groups 1000 and 2000,"
        f" `solve_vam` start), run by `bench/bench_docs.py` on {started} (load average before:"
        f" {before}; after: {load()}), commit {commit()}. Families: *wide* (balanced, supplies"
        " (m + 1)·a + 1 with a in 1..100, spread widely, so every basis is a spanning tree and"
        " MODI runs to the optimum) and *round* (quantities multiples of 10, degenerate: MODI"
        " starts from `morvane_optimal.spanning_tree_start`'s ordering of the same VAM plan,"
        ' whose time, "order", is not in the ratio). Costs 1..1000 and 1..10⁶. Medians of 3'
        " rounds; ratio = (start + modi) / ot.emd, measured round by round, so that a change of"
        " load between rounds moves it less than the times; gap = (total − ot.emd's total) /"
        " ot.emd's total, in exact integers.",
        "",
        "Target, (solve_vam + optimize_modi) / ot.emd, median of each group's rows, every plan at"
        f" the optimum ({'gap 0.000 % on every row' if all_optimal else '**not every gap is 0**'}):"
        f" {'; '.join(verdicts)}.",
        "",
        main.strip("\n"),
        "",
        "With the ordering counted, the round rows are higher by order / ot.emd.",
        "",
        "Less favourable: from `solve_nwcr`, one round each (`--repeat 1 --starts nwcr"
        " --families wide`): MODI enters the cell with the most negative reduced cost, which it"
        " must find among all cells at every pivot, and the north-west corner plan leaves it many"
        " more pivots to make.",
        "",
        nwcr.strip("\n"),
        "",
        "Larger: the 3000 group from `solve_vam`, one round each (`--repeat 1 --groups 3000`;"
        " a refused row is one whose costs spread too far for `spanning_tree_start`'s exact"
        " 32-bit potentials):",
        "",
        large.strip("\n"),
    ]
    replace_section(path, MODI, "\n".join(lines))


def optimal_part(path: Path) -> None:
    output = run(["bench/bench_optimal.py", "--repeat", "3"])
    intro = (
        f"`python3.12 bench/bench_optimal.py --repeat 3`, run by `bench/bench_docs.py` on"
        f" {now()}, commit {commit()}; what it measures is in its docstring. Its output:"
    )
    replace_section(path, OPTIMAL, intro + "\n\n" + output.strip("\n"))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", nargs="*", choices=PARTS, default=PARTS, help="parts to run")
    parser.add_argument("--output-dir", type=Path, default=ROOT / "docs")
    args = parser.parse_args()
    out = args.output_dir.resolve()
    out.mkdir(parents=True, exist_ok=True)
    path = out / "bench.md"
    if out != ROOT / "docs" and not path.exists():
        shutil.copy(ROOT / "docs" / "bench.md", path)
    begin = time.perf_counter()
    took = {}
    for part in PARTS:
        if part not in args.only:
            continue
        start = time.perf_counter()
        if part == "peers":
            run(["bench/bench_peers.py", "--output-dir", str(out)])
        elif part == "small":
            small_part(path, medians_from_peers="peers" in args.only)
        elif part == "modi":
            modi_part(path)
        else:
            optimal_part(path)
        took[part] = time.perf_counter() - start
    summary = ", ".join(f"{part} {seconds / 60:.1f} min" for part, seconds in took.items())
    total = (time.perf_counter() - begin) / 60
    print(f"\nwrote {path} ({summary}; {total:.1f} min in all)")


if __name__ == "__main__":
    main()
