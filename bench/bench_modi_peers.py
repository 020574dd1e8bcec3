"""optimize_modi against POT's ot.emd on wide-supply non-degenerate problems.

Run as `python3.12 bench/bench_modi_peers.py [--quick] [--repeat R] [--sizes ...]` with the
built module on PYTHONPATH (POT: `python3.12 -m pip install pot`). Not a test: it prints a
table, one line per instance and start:

    emd        ot.emd on the same balanced problem (float64 arrays prepared beforehand)
    start      solve_vam or solve_nwcr, called with Python lists (conversion included)
    modi       optimize_modi from that start, likewise
    ratio      (start + modi) / emd, per round
    gap        (morvane's total - emd's total) / emd's total, totals in exact integers
    n          rounds run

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
"""

from __future__ import annotations

import argparse
import statistics
import time

import numpy as np

import morvane

try:
    import ot
except ImportError:  # pragma: no cover - POT is an optional peer
    ot = None

SIZES = [(1000, 1000), (2000, 2000), (3000, 3000), (1000, 3000)]
QUICK_SIZES = [(200, 200), (500, 500), (300, 600)]
COST_RANGES = [1000, 1_000_000]
SLOW = 20.0  # seconds: a call slower than this is run once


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


def run(m: int, n: int, top: int, repeat: int, starts: list[str]) -> None:
    """One line per start. The three calls of a round run back to back and each round gives
    its own ratio, so that a change of load between rounds moves the times more than the
    ratios; the medians over the rounds are printed."""
    supply, demand, costs = instance(m, n, top, seed=m * 7919 + n + top)
    lists = supply.tolist(), demand.tolist(), costs.tolist()
    a, b, c = supply.astype(np.float64), demand.astype(np.float64), costs.astype(np.float64)

    def emd():
        return exact_total(np.rint(ot.emd(a, b, c, numItermax=10**9)), costs)

    for name in starts:
        start = STARTS[name]
        rounds = []
        for _ in range(repeat):
            emd_time, emd_total = once(emd) if ot is not None else (float("nan"), None)
            start_time, (_, allocation) = once(lambda start=start: start(*lists))
            modi_time, (_, improved) = once(
                lambda allocation=allocation: morvane.optimize_modi(*lists, allocation)
            )
            rounds.append((emd_time, start_time, modi_time, (start_time + modi_time) / emd_time))
            if start_time + modi_time > SLOW:
                break
        total = exact_total(improved, costs)
        emd_ms, start_ms, modi_ms, ratio = (
            statistics.median(r[k] for r in rounds) for k in range(4)
        )
        gap = "n/a" if emd_total is None else f"{100 * (total - emd_total) / emd_total:.3f}%"
        print(
            f"{m:>5} x {n:<5} {top:>8} {emd_ms * 1e3:>9.0f} {name:>5} {start_ms * 1e3:>9.0f}"
            f" {modi_ms * 1e3:>9.0f} {ratio:>7.2f} {gap:>8} {len(rounds):>3}",
            flush=True,
        )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true", help="small sizes only")
    parser.add_argument("--repeat", type=int, default=3, help="runs per timing (median)")
    parser.add_argument("--sizes", nargs="*", default=None, help="shapes as MxN, e.g. 1000x1000")
    parser.add_argument("--costs", nargs="*", type=int, default=COST_RANGES, help="cost tops")
    parser.add_argument("--starts", nargs="*", default=list(STARTS), choices=list(STARTS))
    args = parser.parse_args()
    if args.sizes:
        sizes = [tuple(int(x) for x in s.split("x")) for s in args.sizes]
    else:
        sizes = QUICK_SIZES if args.quick else SIZES
    if ot is None:
        print("POT is not installed: no ot.emd column (python3.12 -m pip install pot)")
    print(
        f"{'m x n':<13} {'costs':>8} {'emd ms':>9} {'start':>5} {'start ms':>9}"
        f" {'modi ms':>9} {'ratio':>7} {'gap':>8} {'n':>3}"
    )
    for m, n in sizes:
        for top in args.costs:
            run(m, n, top, args.repeat, args.starts)


if __name__ == "__main__":
    main()
