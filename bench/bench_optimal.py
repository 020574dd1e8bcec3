"""morvane_optimal.optimal_plan against POT's ot.emd on realistic data, NumPy inputs to both.

    python3.12 bench/bench_optimal.py [--quick] [--repeat R] [--sizes 1000x1000 2000x2000]

Not a test: it prints one line per instance and a summary, as Markdown (docs/bench.md's
"optimal_plan on realistic data" section is this output). Families, fixed seeds:

    round      balanced; supplies and demands multiples of 10 (10..100 and a random split of
               the same total, in tens); costs 1..1000
    large S>D  supplies 10 000..1 000 000 in thousands, demands a split of 4/5 of the total
               supply; costs 1..100 000 (totals far beyond 2**31)
    large D>S  the same with demands a split of 5/4 of the total supply

Each round times ot.emd (float64 arrays of the balanced problem, prepared beforehand; its
iteration limit lifted) and optimal_plan (int64 arrays of the problem as given, balancing and
the check included) back to back, and takes their ratio; the figures are medians over R rounds
(default 3). On a shared, loaded machine the ratio holds better than the times. `gap` compares
the exact totals (ot.emd's plan rounded to integers and priced in Python integers). `way` is
the start whose run passed optimal_plan's check ("vam" means the first try). The last column
times the two morvane calls inside optimal_plan on their own (the ordered start prepared
beforehand): the difference is optimal_plan's own work (ordering, conversions, the check).
"""

from __future__ import annotations

import argparse
import os
import statistics
import time

import numpy as np

import morvane
from morvane_optimal import optimal_solution, spanning_tree_start

try:
    import ot
except ImportError:  # pragma: no cover - POT is an optional peer
    ot = None

SIZES = [(1000, 1000), (2000, 2000)]
QUICK_SIZES = [(200, 200), (300, 500)]


def split(rng, total: int, parts: int, unit: int) -> np.ndarray:
    """`total` (a multiple of `unit`) cut into `parts` positive multiples of `unit`."""
    cuts = np.sort(rng.choice(np.arange(1, total // unit), size=parts - 1, replace=False))
    return np.diff(np.concatenate(([0], cuts, [total // unit]))) * unit


def round_numbers(m: int, n: int, rng) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    supply = rng.integers(1, 11, m) * 10
    demand = split(rng, int(supply.sum()), n, 10)
    return supply, demand, rng.integers(1, 1001, (m, n))


def large(ratio: float):
    def family(m: int, n: int, rng) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
        supply = rng.integers(10, 1001, m) * 1000
        demand = split(rng, int(supply.sum() * ratio) // 1000 * 1000, n, 1000)
        return supply, demand, rng.integers(1, 100_001, (m, n))

    return family


FAMILIES = [("round", round_numbers), ("large S>D", large(0.8)), ("large D>S", large(1.25))]


def balanced(supply, demand, costs):
    surplus = int(supply.sum()) - int(demand.sum())
    if surplus > 0:
        return supply, np.append(demand, surplus), np.hstack([costs, np.zeros((len(supply), 1))])
    if surplus < 0:
        return np.append(supply, -surplus), demand, np.vstack([costs, np.zeros((1, len(demand)))])
    return supply, demand, costs


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--sizes", nargs="*", default=None)
    args = parser.parse_args()
    if ot is None:
        print("POT is not installed: python3.12 -m pip install pot")
        return 1
    sizes = (
        [tuple(map(int, s.split("x"))) for s in args.sizes]
        if args.sizes
        else (QUICK_SIZES if args.quick else SIZES)
    )
    load = os.getloadavg()
    print(f"load average before: {load[0]:.2f}, {load[1]:.2f}, {load[2]:.2f}\n")
    print(
        "| size | family | ot.emd (ms) | optimal_plan (ms) | × ot.emd | gap | way"
        " | its own solve_vam + optimize_modi (ms) |"
    )
    print("|---|---|---|---|---|---|---|---|")
    ratios: dict[tuple[int, int], list[float]] = {}
    failures = 0
    for m, n in sizes:
        for seed, (name, family) in enumerate(FAMILIES):
            rng = np.random.default_rng(1000 * m + n + seed)
            supply, demand, costs = family(m, n, rng)
            a, b, c = (
                np.ascontiguousarray(x, dtype=np.float64) for x in balanced(supply, demand, costs)
            )
            ordered = spanning_tree_start(supply, demand, costs)[:4]
            rounds = []
            for _ in range(args.repeat):
                start = time.perf_counter()
                flow = ot.emd(a, b, c, numItermax=10**9)
                emd_seconds = time.perf_counter() - start
                start = time.perf_counter()
                solution = optimal_solution(supply, demand, costs)
                seconds = time.perf_counter() - start
                start = time.perf_counter()
                morvane.solve_vam(supply, demand, costs)
                morvane.optimize_modi(*ordered)
                own = time.perf_counter() - start
                rounds.append((emd_seconds, seconds, seconds / emd_seconds, own))
            emd_total = int((np.rint(flow).astype(np.int64) * c.astype(np.int64)).sum())
            gap = (solution.total - emd_total) / emd_total
            failures += gap != 0
            emd_ms, ms, ratio, own_ms = (statistics.median(r[k] for r in rounds) for k in range(4))
            ratios.setdefault((m, n), []).append(ratio)
            print(
                f"| {m} × {n} | {name} | {1000 * emd_ms:.0f} | {1000 * ms:.0f} | {ratio:.2f}"
                f" | {100 * gap:.3f} % | {solution.way} | {1000 * own_ms:.0f} |",
                flush=True,
            )
    print()
    for (m, n), values in ratios.items():
        print(f"- {m} × {n}: median over the families {statistics.median(values):.2f} × ot.emd")
    load = os.getloadavg()
    print(f"\nload average after: {load[0]:.2f}, {load[1]:.2f}, {load[2]:.2f}")
    return 1 if failures else 0


if __name__ == "__main__":
    raise SystemExit(main())
