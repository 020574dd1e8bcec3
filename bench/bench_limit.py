"""optimal_plan near the limit of reading the costs once, against ot.emd and SciPy, in one run.

    python3.12 bench/bench_limit.py [--sizes 1000 5000] [--repeat R] [--only NAME ...]
                                    [--no-emd-above N]

Not a test: it prints a Markdown table. Every family has a fixed seed and is given to every
solver as NumPy int64 arrays; each call is timed whole (optimal_plan as a user calls it:
reading, balancing, the engine, the certificate, the plan as lists). Each time is the median of
R rounds (default 3), the solvers taking turns.

ot.emd's gap is its plan's exact cost (rounded to integers) minus optimal_plan's total, with
"!" after it when that plan does not ship every supply and demand exactly (POT works in floats:
a plan off its marginals can cost less than the optimum).

`scans` is optimal_plan's time over one full scan of the costs: one pass of
`(C - u[:, None] - v[None, :]).min()` over the int64 costs C into a buffer allocated beforehand
(the least an exact solver must do: read every cost once). `x emd` is optimal_plan's time over
ot.emd's and `x lsa` over scipy.optimize.linear_sum_assignment's (assignments only; below 1:
optimal_plan is faster). `gap` is the peer's total minus optimal_plan's, exact integers (ot.emd's
plan rounded first); optimal_plan's total is proved optimal by its certificate on every row.

Families (n x n):

    wide random   supplies 1..10^6, demands a random split of the total; costs 0..10^6
    geographic    points on a 1000-km square; costs the rounded distances; quantities in tens
    images        two sqrt(n) x sqrt(n) histograms (weights 0..255); squared grid distances
    i*j           supplies and demands 1..100 balanced; costs i*j (anti-Monge: the optimum runs
                  along the anti-diagonal)
    |i-j|^2       quantities as i*j; costs (i-j)^2 (Monge)
    assign random assignment (all ones), costs 0..10^6
    assign equal  assignment, every cost 7
"""

from __future__ import annotations

import argparse
import math
import statistics
import time
from functools import partial

import numpy as np
import peers

from morvane_optimal import optimal_plan

try:
    from scipy.optimize import linear_sum_assignment
except ImportError:  # pragma: no cover
    linear_sum_assignment = None

I64 = np.int64


def split(rng, total, parts):
    cuts = np.sort(rng.integers(0, total + 1, parts - 1))
    return np.diff(np.concatenate(([0], cuts, [total]))).astype(I64)


def wide_random(rng, n):
    supply = rng.integers(1, 10**6, n)
    return supply, split(rng, int(supply.sum()), n), rng.integers(0, 10**6, (n, n))


def geographic(rng, n):
    sources = rng.random((n, 2)) * 1000
    shops = rng.random((n, 2)) * 1000
    costs = np.rint(np.hypot(*(sources[:, None, :] - shops[None, :, :]).transpose(2, 0, 1)))
    supply = rng.integers(1, 10, n) * 10
    return supply, split(rng, int(supply.sum()) // 10, n) * 10, costs


def images(rng, n):
    side = math.isqrt(n)
    a = rng.integers(0, 256, side * side)
    b = rng.integers(0, 256, side * side)
    gap = int(a.sum() - b.sum())
    (b if gap > 0 else a)[0] += abs(gap)
    y, x = np.divmod(np.arange(side * side), side)
    return a, b, (y[:, None] - y[None, :]) ** 2 + (x[:, None] - x[None, :]) ** 2


def quantities(rng, n):
    supply = rng.integers(1, 101, n)
    return supply, split(rng, int(supply.sum()), n)


def i_times_j(rng, n):
    return *quantities(rng, n), np.multiply.outer(np.arange(n), np.arange(n))


def squared_gap(rng, n):
    return *quantities(rng, n), np.subtract.outer(np.arange(n), np.arange(n)) ** 2


def assignment(costs):
    def family(rng, n):
        return np.ones(n), np.ones(n), costs(rng, n)

    return family


FAMILIES = {
    "wide random": wide_random,
    "geographic": geographic,
    "images": images,
    "i*j": i_times_j,
    "|i-j|^2": squared_gap,
    "assign random": assignment(lambda rng, n: rng.integers(0, 10**6, (n, n))),
    "assign equal": assignment(lambda rng, n: np.full((n, n), 7)),
}


def run_optimal(supply, demand, costs):
    start = time.perf_counter()
    total, _ = optimal_plan(supply, demand, costs)
    return time.perf_counter() - start, int(total)


def run_emd(supply, demand, costs):
    start = time.perf_counter()
    plan, _ = peers.emd(supply, demand, costs, max_iterations=10**10)
    elapsed = time.perf_counter() - start
    plan = np.rint(plan).astype(I64)
    exact = (plan.sum(1) == supply).all() and (plan.sum(0) == demand).all()
    return elapsed, (int((plan.astype(object) * costs).sum()), exact)


def run_lsa(costs):
    start = time.perf_counter()
    rows, columns = linear_sum_assignment(costs)
    elapsed = time.perf_counter() - start
    return elapsed, int(costs[rows, columns].astype(object).sum())


def scan_time(costs, repeat=5):
    """One full int64 scan: (C - u[:, None] - v[None, :]).min() into a buffer made before."""
    rng = np.random.default_rng(0)
    u = rng.integers(-1000, 1000, costs.shape[0])
    v = rng.integers(-1000, 1000, costs.shape[1])
    buffer = np.empty(costs.shape, I64)
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        np.subtract(costs, u[:, None], out=buffer)
        np.subtract(buffer, v[None, :], out=buffer)
        buffer.min()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def median_runs(repeat, solvers):
    times = {name: [] for name in solvers}
    totals = {}
    for _ in range(repeat):
        for name, solve in solvers.items():
            elapsed, total = solve()
            times[name].append(elapsed)
            totals[name] = total
    return {name: statistics.median(t) for name, t in times.items()}, totals


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=[1000, 5000])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--no-emd-above", type=int, default=10**9, help="skip ot.emd above n")
    args = parser.parse_args()

    print(
        "| family | n x n | optimal_plan s | scans | ot.emd s | x emd | gap | lsa s | x lsa | gap |"
    )
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for size in args.sizes:
        for seed, (name, family) in enumerate(FAMILIES.items()):
            if args.only and name not in args.only:
                continue
            rng = np.random.default_rng(seed)
            supply, demand, costs = (np.ascontiguousarray(x, dtype=I64) for x in family(rng, size))
            solvers = {"optimal": partial(run_optimal, supply, demand, costs)}
            if peers.ot is not None and size <= args.no_emd_above:
                solvers["emd"] = partial(run_emd, supply, demand, costs)
            if linear_sum_assignment is not None and name.startswith("assign"):
                solvers["lsa"] = partial(run_lsa, costs)
            times, totals = median_runs(args.repeat, solvers)
            scan = scan_time(costs)
            base = times["optimal"]
            cells = [name, f"{len(supply)}", f"{base:.3f}", f"{base / scan:.1f}"]
            for peer in ("emd", "lsa"):
                if peer in times:
                    total, exact = totals[peer] if peer == "emd" else (totals[peer], True)
                    gap = f"{total - totals['optimal']}" + ("" if exact else " !")
                    cells += [f"{times[peer]:.3f}", f"{base / times[peer]:.2f}", gap]
                else:
                    cells += ["-", "-", "-"]
            print("| " + " | ".join(cells) + " |", flush=True)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
