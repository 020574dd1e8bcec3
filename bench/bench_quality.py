"""How far from the optimum each method's plan is, and how often optimize_modi reaches it.

    python3.12 bench/bench_quality.py            writes docs/quality.md and docs/quality.png
    python3.12 bench/bench_quality.py --quick    a small subset, to a temporary folder

Random problem families, fixed seeds: balanced, supply > demand (a dummy column) and demand >
supply (a dummy row); quantities 1..100, or multiples of 10 from 10 to 100; costs 1..100;
sizes from 5 x 6 to 1000 x 1000 (fewer instances at the large sizes). Supplies are drawn from
the quantity range; demands are a random split, in the same unit (1 or 10), of the total
supply (balanced), 4/5 of it (supply > demand) or 5/4 of it (demand > supply).

For every instance: the optimum (POT's ot.emd, network simplex; checked against SciPy's
linprog on the small sizes), the total of each constructive method, the total of
optimize_modi from each method's plan, and the total of morvane_optimal's optimal_plan. The
table gives each constructive method's median and worst % above the optimum, the share of
optimize_modi runs from each start that end at the optimum (with the median % above the
optimum of those that do not), optimal_plan's share (it must be 100 %) and how often its first
try (Vogel's start, ordered into a spanning tree) passed its check, and median times.
"""

from __future__ import annotations

import argparse
import datetime
import os
import statistics
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from time import perf_counter

import numpy as np
import peers

import morvane
from morvane_optimal import optimal_solution

ROOT = Path(__file__).resolve().parent.parent

if peers.ot is None or peers.linprog is None:
    sys.exit("bench_quality.py needs the bench extra (pip install '.[bench]'): POT and SciPy")

KINDS = ("balanced", "S>D", "D>S")
QUANTITIES = ("1..100", "×10")
STARTS = (
    ("NWCR", morvane.solve_nwcr),
    ("LC", morvane.solve_least_cost),
    ("VAM", morvane.solve_vam),
)
# (m, n, instances per family); six families per size
FULL_SIZES = [
    (5, 6, 1000),
    (20, 30, 200),
    (50, 80, 40),
    (100, 100, 40),
    (300, 300, 20),
    (1000, 1000, 5),
    (2000, 2000, 2),
]
QUICK_SIZES = [(5, 6, 30), (20, 30, 8), (50, 80, 3)]
LINPROG_MAX_CELLS = 50 * 80


def split(rng: np.random.Generator, total: int, parts: int) -> np.ndarray:
    """`parts` positive integers summing to `total` (uniform random cut points)."""
    cuts = np.sort(rng.choice(np.arange(1, total), size=parts - 1, replace=False))
    return np.diff(np.concatenate(([0], cuts, [total])))


def make_problem(rng: np.random.Generator, m: int, n: int, kind: str, quantities: str):
    unit = 10 if quantities == "×10" else 1
    supply = rng.integers(1, 100 // unit + 1, size=m) * unit
    units = int(supply.sum()) // unit
    target = {"balanced": units, "S>D": units * 4 // 5, "D>S": units * 5 // 4}[kind]
    demand = split(rng, max(target, n + 1), n) * unit
    costs = rng.integers(1, 101, size=(m, n))
    return supply.tolist(), demand.tolist(), costs.tolist()


def optimum(supply, demand, costs) -> tuple[int, float]:
    """The optimal total (ot.emd, checked against linprog when small) and ot.emd's time."""
    s, d = np.array(supply, dtype=np.float64), np.array(demand, dtype=np.float64)
    c = np.array(costs, dtype=np.float64)
    if s.sum() > d.sum():
        d = np.append(d, s.sum() - d.sum())
        c = np.hstack([c, np.zeros((len(s), 1))])
    elif d.sum() > s.sum():
        s = np.append(s, d.sum() - s.sum())
        c = np.vstack([c, np.zeros((1, len(d)))])
    c = np.ascontiguousarray(c)
    start = perf_counter()
    _, cost = peers.emd(s, d, c)
    seconds = perf_counter() - start
    best = round(cost)
    if c.size <= LINPROG_MAX_CELLS:
        lp = peers.linprog_total(s, d, c)
        if round(lp) != best:
            raise RuntimeError(f"ot.emd {best} and linprog {lp} disagree")
    return best, seconds


@dataclass
class Family:
    m: int
    n: int
    kind: str
    quantities: str
    gaps: dict[str, list[float]] = field(default_factory=dict)  # % above the optimum
    times: dict[str, list[float]] = field(default_factory=dict)  # seconds
    # MODI runs from a start that was a spanning tree (m + n - 1 positive cells), and how
    # many of them ended at the optimum
    tree_starts: int = 0
    tree_optimal: int = 0
    # optimal_plan's runs whose first try (the engine's plan) passed the check
    first_tries: int = 0

    def add(self, name: str, gap: float, seconds: float) -> None:
        self.gaps.setdefault(name, []).append(gap)
        self.times.setdefault(name, []).append(seconds)


def timed(fn, *args):
    start = perf_counter()
    result = fn(*args)
    return result, perf_counter() - start


def run_family(rng, m: int, n: int, kind: str, quantities: str, count: int) -> Family:
    family = Family(m, n, kind, quantities)
    for _ in range(count):
        supply, demand, costs = make_problem(rng, m, n, kind, quantities)
        best, seconds = optimum(supply, demand, costs)
        family.add("ot.emd", 0.0, seconds)

        def gap(total: int, best: int = best) -> float:
            return 100.0 * (total - best) / best

        for name, solve in STARTS:
            (total, plan), seconds = timed(solve, supply, demand, costs)
            family.add(name, gap(total), seconds)
            (total, _), modi_seconds = timed(morvane.optimize_modi, supply, demand, costs, plan)
            family.add(f"{name}+MODI", gap(total), seconds + modi_seconds)
            # a constructive plan is a forest: m + n - 1 positive cells make it a spanning tree
            if sum(q > 0 for row in plan for q in row) == len(plan) + len(plan[0]) - 1:
                family.tree_starts += 1
                family.tree_optimal += total == best
        solution, seconds = timed(optimal_solution, supply, demand, costs)
        family.add("optimal_plan", gap(solution.total), seconds)
        family.first_tries += solution.way == "engine"
    return family


def percent(value: float) -> str:
    return f"{value:.0f}" if value >= 10 else f"{value:.1f}" if value >= 0.1 else f"{value:.2f}"


def share_optimal(gaps: list[float]) -> float:
    return 100.0 * sum(g == 0 for g in gaps) / len(gaps)


def early_median(gaps: list[float]) -> str:
    early = [g for g in gaps if g > 0]
    return percent(statistics.median(early)) if early else "—"


HEADER = [
    "size",
    "family",
    "n",
    "NWCR med / worst %",
    "LC med / worst %",
    "VAM med / worst %",
    "MODI optimal from NWCR / LC / VAM",
    "MODI early: median % above",
    "optimal_plan optimal / first try",
]


def table_line(f: Family) -> list[str]:
    cells = [f"{f.m}×{f.n}", f"{f.kind}, {f.quantities}", str(len(f.gaps["ot.emd"]))]
    for name, _ in STARTS:
        g = f.gaps[name]
        cells.append(f"{percent(statistics.median(g))} / {percent(max(g))}")
    shares = [share_optimal(f.gaps[f"{name}+MODI"]) for name, _ in STARTS]
    cells.append(" / ".join(f"{s:.0f} %" for s in shares))
    cells.append(" / ".join(early_median(f.gaps[f"{name}+MODI"]) for name, _ in STARTS))
    runs = len(f.gaps["optimal_plan"])
    cells.append(f"{share_optimal(f.gaps['optimal_plan']):.0f} % / {f.first_tries} of {runs}")
    return cells


def pooled(families: list[Family], m: int, n: int, name: str) -> tuple[list[float], list[float]]:
    gaps: list[float] = []
    times: list[float] = []
    for f in families:
        if (f.m, f.n) == (m, n):
            gaps += f.gaps[name]
            times += f.times[name]
    return gaps, times


def where(path: str) -> str:
    """A path relative to the source tree when it lies in it."""
    resolved = Path(path).resolve()
    return str(resolved.relative_to(ROOT)) if resolved.is_relative_to(ROOT) else str(resolved)


def markdown_table(header: list[str], lines: list[list[str]]) -> str:
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(line) + " |" for line in lines]
    return "\n".join(out)


def plot(families: list[Family], sizes: list[tuple[int, int, int]], path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    labels = [f"{m}×{n}" for m, n, _ in sizes]
    x = np.arange(len(sizes))
    fig, (left, right) = plt.subplots(1, 2, figsize=(12, 4.8))
    styles = {"NWCR": ("tab:gray", "s"), "LC": ("tab:orange", "^"), "VAM": ("tab:blue", "o")}
    for name, _ in STARTS:
        color, marker = styles[name]
        shares = [share_optimal(pooled(families, m, n, f"{name}+MODI")[0]) for m, n, _ in sizes]
        left.plot(x, shares, marker=marker, color=color, label=f"{name} start, then optimize_modi")
        medians = [statistics.median(pooled(families, m, n, name)[0]) for m, n, _ in sizes]
        right.plot(x, medians, marker=marker, color=color, label=name)
    optimal = [share_optimal(pooled(families, m, n, "optimal_plan")[0]) for m, n, _ in sizes]
    left.plot(x, optimal, marker="*", markersize=11, color="tab:green", label="optimal_plan")
    modi = [statistics.median(pooled(families, m, n, "VAM+MODI")[0] or [0.0]) for m, n, _ in sizes]
    right.plot(
        x, modi, marker="o", color="tab:red", linestyle="--", label="VAM, then optimize_modi"
    )
    left.set_ylim(-3, 103)
    left.set_ylabel("runs that end at the optimum (%)")
    left.set_title("How often the plan is optimal (all six families pooled)", fontsize=10)
    right.set_yscale("symlog", linthresh=1)
    right.set_ylabel("median % above the optimum")
    right.set_title("How far from the optimum (median, all six families pooled)", fontsize=10)
    for ax in (left, right):
        ax.set_xticks(x, labels)
        ax.set_xlabel("problem size (rows × columns)")
        ax.grid(True, alpha=0.35)
        ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="small, fast subset")
    parser.add_argument(
        "--output-dir", type=Path, help="default: docs/ (a temporary folder with --quick)"
    )
    args = parser.parse_args()
    out_dir = args.output_dir or (
        Path(tempfile.mkdtemp(prefix="morvane-quality-")) if args.quick else ROOT / "docs"
    )
    out_dir.mkdir(parents=True, exist_ok=True)
    sizes = QUICK_SIZES if args.quick else FULL_SIZES
    started = datetime.datetime.now(datetime.UTC)
    load_before = os.getloadavg()
    clock = perf_counter()
    families = []
    for seed, (m, n, count) in enumerate(sizes, start=1):
        for kind in KINDS:
            for quantities in QUANTITIES:
                rng = np.random.default_rng([seed, KINDS.index(kind), QUANTITIES.index(quantities)])
                family = run_family(rng, m, n, kind, quantities, count)
                families.append(family)
                print(" | ".join(table_line(family)), flush=True)
    elapsed = perf_counter() - clock
    load_after = os.getloadavg()

    summary_header = [
        "size",
        "instances",
        "VAM: median % above",
        "VAM, then MODI: optimal",
        "MODI early: median / worst % above",
        "optimal_plan: optimal / first try",
        "MODI from a spanning-tree start (any method): optimal",
        "median time (ms): ot.emd / VAM+MODI / optimal_plan",
    ]
    summary = []
    for m, n, _ in sizes:
        vam = pooled(families, m, n, "VAM")[0]
        modi, modi_times = pooled(families, m, n, "VAM+MODI")
        optimal, optimal_times = pooled(families, m, n, "optimal_plan")
        emd_times = pooled(families, m, n, "ot.emd")[1]
        early = [g for g in modi if g > 0]
        at_size = [f for f in families if (f.m, f.n) == (m, n)]
        summary.append(
            [
                f"{m}×{n}",
                str(len(vam)),
                percent(statistics.median(vam)),
                f"{share_optimal(modi):.0f} % ({sum(g == 0 for g in modi)} of {len(modi)})",
                f"{percent(statistics.median(early))} / {percent(max(early))}" if early else "—",
                f"{share_optimal(optimal):.0f} % / {sum(f.first_tries for f in at_size)} of"
                f" {len(optimal)}",
                f"{sum(f.tree_optimal for f in at_size)} of {sum(f.tree_starts for f in at_size)}",
                " / ".join(
                    f"{statistics.median(t) * 1e3:.3g}"
                    for t in (emd_times, modi_times, optimal_times)
                ),
            ]
        )
    optimal_all = [g for f in families for g in f.gaps["optimal_plan"]]
    first_all = sum(f.first_tries for f in families)
    plot(families, sizes, out_dir / "quality.png")
    md = [
        "# How close to the optimum: morvane's methods on random problem families",
        "",
        f"Written by `python3.12 bench/bench_quality.py{' --quick' if args.quick else ''}` on"
        f" {started:%Y-%m-%d %H:%M} UTC in {elapsed / 60:.1f} min (CPython"
        f" {sys.version.split()[0]}, morvane from {where(morvane.__file__)}; load"
        f" average before {load_before[0]:.2f}, after {load_after[0]:.2f} on 2 shared cores:"
        " the times are rough).",
        "",
        "Families, with fixed seeds: **balanced**, **S>D** (supply exceeds demand: a dummy"
        " column) and **D>S** (demand exceeds supply: a dummy row); supplies drawn from"
        " **1..100** or from the **multiples of 10** up to 100 (×10), demands a random split of"
        " the total supply (× 4/5 for S>D, × 5/4 for D>S) in the same unit; costs 1..100. The"
        " optimum is POT's `ot.emd` (network simplex), checked against SciPy's `linprog` up to"
        f' {LINPROG_MAX_CELLS:,} cells. "% above" is (total − optimum) / optimum.',
        "",
        "- **NWCR**, **LC**, **VAM**: `solve_nwcr`, `solve_least_cost`, `solve_vam`.",
        "- **MODI optimal from …**: the share of `optimize_modi` runs, started from that"
        " method's plan, that end at the optimum. The others stopped early: their start was"
        " degenerate (fewer than m + n − 1 positive cells, topped up by position), and the"
        " iterations ended before the optimum, as `optimize_modi` is defined to (see how it"
        " ends in the README). **MODI early**: how far above the optimum those runs ended.",
        "- **MODI from a spanning-tree start**: of the runs (from any of the three methods)"
        " whose start had m + n − 1 positive cells, a spanning tree, how many ended at the"
        " optimum.",
        "- **optimal_plan**: `morvane_optimal.optimal_plan` (Vogel's start with its lines"
        " ordered so that MODI's basis is a spanning tree, then a check in exact integers,"
        " falling back on other starts when the check fails). It must be optimal on every"
        f" instance: it was on {sum(g == 0 for g in optimal_all)} of {len(optimal_all)}."
        f" **first try**: its first run passed the check on {first_all} of"
        f" {len(optimal_all)} instances; the others needed a second start.",
        "",
        "![share of optimal plans and median gap, by size](quality.png)",
        "",
        "## Summary by size (the six families pooled)",
        "",
        markdown_table(summary_header, summary),
        "",
        "## Every family",
        "",
        markdown_table(HEADER, [table_line(f) for f in families]),
        "",
    ]
    (out_dir / "quality.md").write_text("\n".join(md))
    print(f"\nwrote {out_dir / 'quality.md'} and {out_dir / 'quality.png'} in {elapsed:.0f} s")
    return 0 if all(g == 0 for g in optimal_all) else 1


if __name__ == "__main__":
    sys.exit(main())
