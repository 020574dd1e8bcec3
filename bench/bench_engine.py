"""The optimum's network-simplex engine against POT's ot.emd and OR-Tools, in one run.

    python3.12 bench/bench_engine.py [--repeat R] [--only NAME ...] [--whole] [--no-large]

Not a test: it prints a Markdown table. Every family has fixed seeds; NumPy int64 arrays go
to every solver and each call is timed whole (ot.emd converts them to float64 itself; OR-Tools'
time includes adding the arcs). `engine` is morvane_optimal._engine.solve_dense (or
solve_sparse), or with --whole morvane_optimal.optimal_plan. Each time is the median of R
rounds (default 3), the solvers taking turns. A ratio is engine time / peer time (below 1: the
engine is faster). `gap` is the peer's total minus the engine's, both exact integers (ot.emd's
plan rounded to integers first; "-" when the peer did not run); the engine's total is proved
optimal by its potentials in every row (the certificate is checked, not timed).

Families at about 1000 x 1000 (the median and the worst ratio against ot.emd are printed
below the table), then the distribution shapes and a sparse problem against OR-Tools:

    wide random     supplies 1..10^6, demands a random split of the total; costs 0..10^6
    round           quantities multiples of 100; costs multiples of 10 up to 100 (ties)
    geographic      points on a 1000-km square; costs the distances rounded to km; quantities
                    in tens (10..90)
    images          two 32x32 histograms (1024 x 1024), integer weights; costs the squared grid
                    distances
    assign random   assignment (all ones), costs 0..10^6
    assign i*j      assignment, costs i*j
    assign |i-j|    assignment, costs |i-j|
    few x many      50 x 20 000, costs 1..1000, quantities random
    many x few      its transpose
    5 x 200000 ...  the shape of a distribution network, costs 1..1000 (OR-Tools only)
    sparse 20000    20 000 x 20 000, 8 routes per source (one of them i -> i), a dummy column
"""

from __future__ import annotations

import argparse
import statistics
import time
from functools import partial

import numpy as np
import peers
from peers import min_cost_flow, ot

from morvane_optimal import _engine

I64 = np.int64


def split(rng, total, parts):
    """`total` cut into `parts` non-negative integers at random."""
    cuts = np.sort(rng.integers(0, total + 1, parts - 1))
    return np.diff(np.concatenate(([0], cuts, [total]))).astype(I64)


def wide_random(rng):
    supply = rng.integers(1, 10**6, 1000)
    return supply, split(rng, int(supply.sum()), 1000), rng.integers(0, 10**6, (1000, 1000))


def round_numbers(rng):
    supply = rng.integers(1, 11, 1000) * 100
    demand = split(rng, int(supply.sum()) // 100, 1000) * 100
    return supply, demand, rng.integers(0, 11, (1000, 1000)) * 10


def geographic(rng):
    sources = rng.random((1000, 2)) * 1000
    shops = rng.random((1000, 2)) * 1000
    costs = np.rint(np.hypot(*(sources[:, None, :] - shops[None, :, :]).transpose(2, 0, 1)))
    supply = rng.integers(1, 10, 1000) * 10
    demand = split(rng, int(supply.sum()) // 10, 1000) * 10
    return supply, demand, costs


def images(rng):
    a = rng.integers(0, 256, 1024)
    b = rng.integers(0, 256, 1024)
    gap = int(a.sum() - b.sum())
    (b if gap > 0 else a)[0] += abs(gap)
    y, x = np.divmod(np.arange(1024), 32)
    costs = (y[:, None] - y[None, :]) ** 2 + (x[:, None] - x[None, :]) ** 2
    return a, b, costs


def assignment(costs):
    def family(rng):
        n = 1000
        return np.ones(n), np.ones(n), costs(rng, n)

    return family


def few_many(m, n, transpose=False):
    def family(rng):
        supply = rng.integers(1, 1000, m) * (n // m)
        demand = split(rng, int(supply.sum()), n)
        costs = rng.integers(1, 1001, (m, n))
        if transpose:
            return demand, supply, costs.T
        return supply, demand, costs

    return family


DENSE = {
    "wide random": wide_random,
    "round": round_numbers,
    "geographic": geographic,
    "images": images,
    "assign random": assignment(lambda rng, n: rng.integers(0, 10**6, (n, n))),
    "assign i*j": assignment(lambda rng, n: np.multiply.outer(np.arange(n), np.arange(n))),
    "assign |i-j|": assignment(lambda rng, n: abs(np.subtract.outer(np.arange(n), np.arange(n)))),
    "few x many": few_many(50, 20_000),
    "many x few": few_many(50, 20_000, transpose=True),
}
LARGE = {
    "5 x 200000": few_many(5, 200_000),
    "200000 x 5": few_many(5, 200_000, transpose=True),
    "20 x 50000": few_many(20, 50_000),
    "50000 x 20": few_many(20, 50_000, transpose=True),
}


def sparse_family(rng, n=20_000, per_row=8):
    """CSR routes: each source i reaches destination i and 7 more at random, and a dummy column
    at cost 10^6 that takes the surplus (supply 60..160, demand 0..60)."""
    supply = rng.integers(60, 161, n)  # i alone can serve destination i: a plan exists
    demand = rng.integers(0, 61, n)
    demand = np.append(demand, int(supply.sum()) - int(demand.sum()))
    others = rng.integers(0, n - 1, (n, per_row - 1))
    others += others >= np.arange(n)[:, None]  # never i itself
    columns = np.hstack([np.arange(n)[:, None], others, np.full((n, 1), n)])
    columns.sort(axis=1)
    keep = np.ones(columns.shape, bool)
    keep[:, 1:] = columns[:, 1:] != columns[:, :-1]  # duplicates summed away: one route each
    costs = rng.integers(1, 1001, columns.shape)
    costs[columns == n] = 10**6
    indptr = np.concatenate([[0], np.cumsum(keep.sum(1))])
    return (
        supply.astype(I64),
        demand.astype(I64),
        indptr.astype(I64),
        columns[keep].astype(I64),
        costs[keep].astype(I64),
    )


# ---------------------------------------------------------------------------------------------
# The solvers: each returns its plan's exact total (a Python int), or raises.


def certified_total(supply, demand, costs, flow, u, v):
    assert (flow.sum(1) == supply).all() and (flow.sum(0) == demand).all()
    reduced = costs - u[:, None] - v[None, :]
    assert (reduced >= 0).all() and (reduced[flow > 0] == 0).all()
    return int((flow.astype(object) * costs).sum())


def run_engine(supply, demand, costs, whole):
    if whole:
        from morvane_optimal import optimal_plan

        start = time.perf_counter()
        result = optimal_plan(supply, demand, costs)
        return time.perf_counter() - start, int(result[0])
    start = time.perf_counter()
    feasible, flow, u, v = _engine.solve_dense(supply, demand, costs, None)
    elapsed = time.perf_counter() - start
    assert feasible
    return elapsed, certified_total(supply, demand, costs, flow, u, v)


def run_emd(supply, demand, costs):
    start = time.perf_counter()
    # int64 inputs: the plan comes back in integers, which is exact on these data.
    plan, _ = peers.emd(supply, demand, costs, max_iterations=10**10)
    elapsed = time.perf_counter() - start
    return elapsed, int((np.rint(plan).astype(I64).astype(object) * costs).sum())


def run_ortools(supply, demand, indptr, indices, costs):
    m = len(supply)
    start = time.perf_counter()
    tails = np.repeat(np.arange(m, dtype=I64), np.diff(indptr))
    capacity = np.full(len(indices), int(supply.sum()), I64)
    total = peers.ortools_total(supply, demand, tails, indices, capacity, costs)
    elapsed = time.perf_counter() - start
    return elapsed, total


def dense_csr(costs):
    m, n = costs.shape
    return (
        np.arange(0, m * n + 1, n, dtype=I64),
        np.tile(np.arange(n, dtype=I64), m),
        costs.ravel(),
    )


def median_runs(repeat, solvers):
    """Runs every solver `repeat` times, taking turns; the median time and the total of each."""
    times = {name: [] for name in solvers}
    totals = {}
    for _ in range(repeat):
        for name, solve in solvers.items():
            elapsed, total = solve()
            times[name].append(elapsed)
            totals[name] = total
    return {name: statistics.median(t) for name, t in times.items()}, totals


def cell(times, totals, name, base):
    if name not in times:
        return "-", "-", "-"
    gap = totals[name] - totals["engine"]
    return f"{times[name]:.3f}", f"{base / times[name]:.2f}", f"{gap}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--whole", action="store_true", help="time optimal_plan, not the engine")
    parser.add_argument("--no-large", action="store_true", help="skip the distribution shapes")
    parser.add_argument("--no-ortools-dense", action="store_true")
    args = parser.parse_args()

    print(
        "| family | shape | engine s | ot.emd s | engine/emd | emd gap | OR-Tools s "
        "| engine/OR | OR gap |"
    )
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    ratios = []
    families = dict(DENSE)
    if not args.no_large:
        families.update(LARGE)
    for seed, (name, family) in enumerate(families.items()):
        if args.only and name not in args.only:
            continue
        rng = np.random.default_rng(seed)
        supply, demand, costs = (np.ascontiguousarray(x, dtype=I64) for x in family(rng))
        solvers = {"engine": partial(run_engine, supply, demand, costs, args.whole)}
        if ot is not None and name in DENSE:
            solvers["emd"] = partial(run_emd, supply, demand, costs)
        if min_cost_flow is not None and not (args.no_ortools_dense and name in DENSE):
            solvers["ortools"] = partial(run_ortools, supply, demand, *dense_csr(costs))
        times, totals = median_runs(args.repeat, solvers)
        base = times["engine"]
        emd = cell(times, totals, "emd", base)
        ort = cell(times, totals, "ortools", base)
        if "emd" in times:
            ratios.append((base / times["emd"], name))
        shape = f"{len(supply)} x {len(demand)}"
        print(
            f"| {name} | {shape} | {base:.3f} | {emd[0]} | {emd[1]} | {emd[2]} | {ort[0]} "
            f"| {ort[1]} | {ort[2]} |",
            flush=True,
        )

    if not args.only or "sparse 20000" in args.only:
        problem = sparse_family(np.random.default_rng(99))

        def sparse_engine():
            start = time.perf_counter()
            feasible, flow, u, v = _engine.solve_sparse(*problem)
            elapsed = time.perf_counter() - start
            assert feasible
            rows = np.repeat(np.arange(len(problem[0])), np.diff(problem[2]))
            reduced = problem[4] - u[rows] - v[problem[3]]
            assert (reduced >= 0).all() and (reduced[flow > 0] == 0).all()
            return elapsed, int((flow.astype(object) * problem[4]).sum())

        solvers = {"engine": sparse_engine}
        if min_cost_flow is not None:
            solvers["ortools"] = partial(run_ortools, *problem)
        times, totals = median_runs(args.repeat, solvers)
        ort = cell(times, totals, "ortools", times["engine"])
        print(
            f"| sparse 20000 | 20000 x 20001 ({len(problem[3])} routes) | "
            f"{times['engine']:.3f} | - | - | - | {ort[0]} | {ort[1]} | {ort[2]} |"
        )

    if ratios:
        ratios.sort()
        print(
            f"\nengine / ot.emd over {len(ratios)} families: median "
            f"{statistics.median(r for r, _ in ratios):.2f}, worst {ratios[-1][0]:.2f} "
            f"({ratios[-1][1]})"
        )
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
