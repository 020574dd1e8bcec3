"""optimize_modi against POT's ot.emd on problems where MODI runs to the optimum.

Run as `python3.12 bench/bench_modi_peers.py [--quick] [--repeat R] [--groups ...] [--sizes
...] [--markdown]` with the built module and src/ (for morvane_optimal) on PYTHONPATH (POT:
`python3.12 -m pip install pot`). Not a test: it prints a table (in Markdown with --markdown,
as docs/bench.md holds it; bench/bench_docs.py runs it so), one line per instance and start:

    family     wide (the wide-supply family below) or round (the round-number family below)
    emd        ot.emd on the same balanced problem (float64 arrays prepared beforehand)
    start      solve_vam or solve_nwcr, called with Python lists (conversion included)
    order ms   round family only: morvane_optimal.spanning_tree_start (it calls the start
               method itself and reorders the lines), not part of the ratio
    modi       optimize_modi from that start (ordered, for the round family), lists likewise
    ratio      (start + modi) / emd, per round
    gap        (morvane's total - emd's total) / emd's total, totals in exact integers
    n          rounds run

The sizes come in groups, a square and a rectangular shape of about as many cells, and each
group ends with the median ratio of its rows.

Each figure is the median over R rounds (default 3; a round whose start and modi take over
20 s is the last). The three calls of a round run back to back, so that on a shared, loaded
machine the ratio of a round holds better than the times: compare ratios, not times.

The family: balanced, supplies (m + 1) * a + 1 with a drawn from 1..100, demands m + 1
times a random split of the sum of the a's into n parts, the last demand plus m. A subset
of k supplies sums to k modulo m + 1, a subset of demands to 0 or m, so partial sums meet
only for all rows and all columns: every start and every MODI basis is a spanning tree and
MODI runs to the optimum. The wide draw of a spreads the supplies (with a in 1..2 the
problem is close to an assignment problem, which is the easy case). Costs are drawn from
1..1000 and from 1..1000000.

The round-number family: supplies 10 * (1..100), demands 10 times a random split of the
same sum, costs as above. Partial sums meet all the time, so the constructive plans are
degenerate and MODI from them may stop short; morvane_optimal.spanning_tree_start orders the
lines so that the start's top-up spans a tree, and MODI runs from there to the optimum.
"""

from __future__ import annotations

import argparse
import statistics
import time

import numpy as np
import peers
from peers import ot

import morvane
from morvane_optimal import spanning_tree_start

# Groups of shapes: a square one and a rectangular one of about as many cells.
GROUPS = {
    "1000": [(1000, 1000), (700, 1500)],
    "2000": [(2000, 2000), (1400, 3000)],
    "3000": [(3000, 3000), (2000, 4500)],
}
DEFAULT_GROUPS = ["1000", "2000"]
QUICK_SIZES = [(200, 200), (500, 500), (300, 600)]
COST_RANGES = [1000, 1_000_000]
FAMILIES = ["wide", "round"]
SLOW = 20.0  # seconds: a call slower than this is run once
MARKDOWN = False  # --markdown: rows of a Markdown table
COLUMNS = ["m × n", "family", "costs", "ot.emd (ms)", "start", "start (ms)", "order (ms)"]
COLUMNS += ["optimize_modi (ms)", "ratio", "gap", "rounds"]


def cost_range(top: int) -> str:
    return "1..10⁶" if top == 1_000_000 else f"1..{top}"


def instance(m: int, n: int, top: int, seed: int):
    """The balanced problem as (supply, demand, costs) arrays of int64."""
    rng = np.random.default_rng(seed)
    big = m + 1
    a = rng.integers(1, 101, size=m, dtype=np.int64)
    total = int(a.sum())
    assert total >= n, "each demand needs a part of at least 1"
    cuts = np.sort(rng.choice(np.arange(1, total), size=n - 1, replace=False))
    parts = np.diff(np.concatenate(([0], cuts, [total])))
    supply = big * a + 1
    demand = big * parts
    demand[-1] += m
    assert supply.sum() == demand.sum()
    costs = rng.integers(1, top + 1, size=(m, n), dtype=np.int64)
    return supply, demand, costs


def round_instance(m: int, n: int, top: int, seed: int):
    """The round-number problem as (supply, demand, costs) arrays of int64."""
    rng = np.random.default_rng(seed)
    a = rng.integers(1, 101, size=m, dtype=np.int64)
    total = int(a.sum())
    cuts = np.sort(rng.choice(np.arange(1, total), size=n - 1, replace=False))
    parts = np.diff(np.concatenate(([0], cuts, [total])))
    costs = rng.integers(1, top + 1, size=(m, n), dtype=np.int64)
    return 10 * a, 10 * parts, costs


INSTANCES = {"wide": instance, "round": round_instance}


def once(fn):
    begin = time.perf_counter()
    result = fn()
    return time.perf_counter() - begin, result


def exact_total(allocation, costs: np.ndarray) -> int:
    """The total of an allocation in 64 bits (morvane's own total wraps at 32 bits); the
    family's totals stay below 2^53."""
    plan = np.asarray(allocation, dtype=np.int64)
    return int((plan * costs).sum())


STARTS = {"vam": morvane.solve_vam, "nwcr": morvane.solve_nwcr}


def run(m: int, n: int, top: int, family: str, repeat: int, starts: list[str]) -> list[float]:
    """One line per start. The calls of a round run back to back and each round gives its own
    ratio, so that a change of load between rounds moves the times more than the ratios; the
    medians over the rounds are printed, and the ratios returned."""
    supply, demand, costs = INSTANCES[family](m, n, top, seed=m * 7919 + n + top)
    lists = supply.tolist(), demand.tolist(), costs.tolist()
    a, b, c = supply.astype(np.float64), demand.astype(np.float64), costs.astype(np.float64)

    def emd():
        return exact_total(np.rint(peers.emd(a, b, c)[0]), costs)

    ratios = []
    for name in starts:
        start = STARTS[name]
        if family == "round":
            try:
                spanning_tree_start(supply, demand, costs, start=name)
            except ValueError as refusal:  # costs too spread for exact 32-bit potentials
                if MARKDOWN:
                    cells = [f"{m}×{n}", family, cost_range(top), "", name, "", "", ""]
                    print("| " + " | ".join(cells) + f" | refused: {refusal} | | |", flush=True)
                else:
                    print(f"{m:>5} x {n:<5} {family:>6} {top:>8}   refused: {refusal}", flush=True)
                continue
        rounds = []
        for _ in range(repeat):
            emd_time, emd_total = once(emd) if ot is not None else (float("nan"), None)
            start_time, (_, allocation) = once(lambda start=start: start(*lists))
            order_time = float("nan")
            modi_args, modi_costs = (*lists, allocation), costs
            if family == "round":
                order_time, ordered = once(
                    lambda name=name: spanning_tree_start(supply, demand, costs, start=name)
                )
                modi_costs = ordered.costs
                modi_args = tuple(
                    x.tolist()
                    for x in (ordered.supply, ordered.demand, ordered.costs, ordered.allocation)
                )
            modi_time, (_, improved) = once(
                lambda modi_args=modi_args: morvane.optimize_modi(*modi_args)
            )
            rounds.append(
                (emd_time, start_time, order_time, modi_time, (start_time + modi_time) / emd_time)
            )
            if start_time + modi_time > SLOW:
                break
        total = exact_total(improved, modi_costs)
        emd_ms, start_ms, order_ms, modi_ms, ratio = (
            statistics.median(r[k] for r in rounds) for k in range(5)
        )
        ratios.append(ratio)
        gap = "n/a" if emd_total is None else f"{100 * (total - emd_total) / emd_total:.3f}%"
        order = "-" if family != "round" else f"{order_ms * 1e3:.0f}"
        if MARKDOWN:
            cells = [f"{m}×{n}", family, cost_range(top), f"{emd_ms * 1e3:.0f}", name]
            cells += [f"{start_ms * 1e3:.0f}", order.replace("-", "–"), f"{modi_ms * 1e3:.0f}"]
            cells += [f"{ratio:.2f}", gap, str(len(rounds))]
            print("| " + " | ".join(cells) + " |", flush=True)
            continue
        print(
            f"{m:>5} x {n:<5} {family:>6} {top:>8} {emd_ms * 1e3:>9.0f} {name:>5}"
            f" {start_ms * 1e3:>9.0f} {order:>9} {modi_ms * 1e3:>9.0f} {ratio:>7.2f} {gap:>8}"
            f" {len(rounds):>3}",
            flush=True,
        )
    return ratios


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true", help="small sizes only")
    parser.add_argument("--repeat", type=int, default=3, help="runs per timing (median)")
    parser.add_argument("--groups", nargs="*", default=None, choices=list(GROUPS))
    parser.add_argument("--sizes", nargs="*", default=None, help="shapes as MxN, e.g. 1000x1000")
    parser.add_argument("--costs", nargs="*", type=int, default=COST_RANGES, help="cost tops")
    parser.add_argument("--families", nargs="*", default=FAMILIES, choices=FAMILIES)
    parser.add_argument("--starts", nargs="*", default=["vam"], choices=list(STARTS))
    parser.add_argument("--markdown", action="store_true", help="a Markdown table")
    args = parser.parse_args()
    global MARKDOWN  # noqa: PLW0603
    MARKDOWN = args.markdown
    if args.sizes:
        groups = {s: [tuple(int(x) for x in s.split("x"))] for s in args.sizes}
    elif args.quick:
        groups = {f"{m}x{n}": [(m, n)] for m, n in QUICK_SIZES}
    else:
        groups = {g: GROUPS[g] for g in args.groups or DEFAULT_GROUPS}
    if ot is None:
        print("POT is not installed: no ot.emd column (python3.12 -m pip install pot)")
    if MARKDOWN:
        print("| " + " | ".join(COLUMNS) + " |\n" + "|---" * len(COLUMNS) + "|")
    else:
        print(
            f"{'m x n':<13} {'family':>6} {'costs':>8} {'emd ms':>9} {'start':>5}"
            f" {'start ms':>9} {'order ms':>9} {'modi ms':>9} {'ratio':>7} {'gap':>8} {'n':>3}"
        )
    for group, shapes in groups.items():
        ratios = []
        for m, n in shapes:
            for family in args.families:
                for top in args.costs:
                    ratios += run(m, n, top, family, args.repeat, args.starts)
        if not ratios:
            continue
        median = statistics.median(ratios)
        if MARKDOWN:
            blanks = " |" * (len(COLUMNS) - 4)  # up to the ratio column
            print(f"| **group {group}, median** |{blanks} **{median:.2f}** | | |")
        else:
            print(f"group {group}: median ratio {median:.2f} over {len(ratios)} rows")


if __name__ == "__main__":
    main()
