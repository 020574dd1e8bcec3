"""morvane_optimal.optimal_plan, the whole call, against POT's ot.emd and OR-Tools, in one run.

    python3.12 bench/bench_optimal.py [--repeat R] [--only NAME ...] [--no-large] [--no-threads]

Not a test: it prints Markdown tables. The families and the peers' calls are bench_engine.py's
(its docstring describes them; fixed seeds): NumPy int64 arrays go to every solver, and
optimal_plan is timed whole, as a user calls it: reading the arguments, balancing, the
engine's solve, the certificate and the result (the plan as lists of Python ints, the exact
total). Each time is the median of R rounds (default 3), the solvers taking turns; `x emd` and
`x OR` are optimal_plan's time over the peer's (below 1: optimal_plan is faster). `gap` is
the peer's total minus optimal_plan's, both exact integers (ot.emd's plan rounded first).

`engine` is the share of optimal_plan's time spent in the engine's call, from one more,
instrumented call; the rest is the Python around it (reading, certificate, result).

The sparse rows pass the routes as SciPy sparse arrays and get the plan back as a csr_array:
bench_engine.py's family (20 000 x 20 001, 8 routes per source and a last column that takes the
surplus at 10^6), the same shape with the surplus left to optimal_plan's dummy column (at cost
0), and a balanced one whose every supply equals its own destination's demand.

The masked rows are dense families with a share of their cells masked at random (no route
there; NumPy masked arrays), against OR-Tools given the routes that are left.

The last table runs two wide random problems of 2000 x 2000 one after the other, then in two
threads (the engine releases the interpreter lock), medians of at least 5 rounds: with two idle
cores, the best the threads can do is half the time.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import statistics
import time
from functools import partial

import bench_engine
import numpy as np
import scipy.sparse
from bench_engine import DENSE, LARGE, dense_csr, median_runs, run_emd, run_ortools

from morvane_optimal import _certificate, _inputs, _solve, optimal_plan, optimal_solution

I64 = np.int64


def run_optimal(supply, demand, costs):
    start = time.perf_counter()
    total, _ = optimal_plan(supply, demand, costs)
    return time.perf_counter() - start, total


def stages(supply, demand, costs):
    """optimal_plan's stages, each timed: reading and balancing, the engine, the rest."""
    start = time.perf_counter()
    problem = _inputs.read_problem(supply, demand, costs)
    read = time.perf_counter()
    flow, u, v, scanned = _solve.solve(problem)
    engine = time.perf_counter()
    assert _certificate.certify(problem, flow, u, v, scanned) is not None
    return read - start, engine - read, time.perf_counter() - engine


def row(name, shape, times, totals, engine_share):
    base = times["optimal"]
    cells = [name.replace("|", "\\|"), shape, f"{base:.3f}", f"{engine_share:.0%}"]
    for peer in ("emd", "ortools"):
        if peer in times:
            gap = totals[peer] - totals["optimal"]
            cells += [f"{times[peer]:.3f}", f"{base / times[peer]:.2f}", str(gap)]
        else:
            cells += ["-", "-", "-"]
    print("| " + " | ".join(cells) + " |", flush=True)


def sparse_engine_family(rng):
    """bench_engine's sparse family as a csr_array: a last column takes the surplus at 10^6."""
    supply, demand, indptr, indices, costs = bench_engine.sparse_family(rng)
    return (
        supply,
        demand,
        scipy.sparse.csr_array((costs, indices, indptr), (supply.size, demand.size)),
    )


def sparse_random(balanced):
    """20 000 x 20 000, 8 routes per source at random (one of them i -> i), costs 1..999; the
    quantities tight (supplies 0..99, demands equal to them) or, unless `balanced`, with 60..160
    of supply and 0..60 of demand, so that the dummy column (at cost 0) takes the surplus."""

    def family(rng, n=20_000, per_row=8):
        rows = np.repeat(np.arange(n), per_row)
        columns = (rows + rng.integers(0, n, rows.size)) % n
        columns[::per_row] = np.arange(n)
        routes = scipy.sparse.coo_array((rng.integers(1, 1000, rows.size), (rows, columns)), (n, n))
        if balanced:
            supply = rng.integers(0, 100, n)
            return supply, supply.copy(), routes
        return rng.integers(60, 161, n), rng.integers(0, 61, n), routes

    return family


def masked(family, share=0.3):
    """A dense family with `share` of its cells masked at random (no route there)."""

    def make(rng):
        supply, demand, costs = (np.asarray(x, dtype=I64) for x in family(rng))
        return supply, demand, np.ma.masked_array(costs, rng.random(costs.shape) < share)

    return make


MASKED = {
    "wide random, 30 % masked": masked(DENSE["wide random"]),
    "geographic, 30 % masked": masked(DENSE["geographic"]),
    "assign random, 30 % masked": masked(DENSE["assign random"]),
    "few x many, 30 % masked": masked(DENSE["few x many"]),
    "wide random, 70 % masked": masked(DENSE["wide random"], 0.7),
}

SPARSE = {
    "sparse 20000": sparse_engine_family,
    "sparse, dummy at 0": sparse_random(balanced=False),
    "sparse, tight": sparse_random(balanced=True),
}


def wide_random(rng, n):
    """bench_engine's wide random family at n x n."""
    supply = rng.integers(1, 10**6, n)
    return supply, bench_engine.split(rng, int(supply.sum()), n), rng.integers(0, 10**6, (n, n))


def threads_table(repeat):
    rng = np.random.default_rng(2024)
    problems = [wide_random(rng, 2000) for _ in range(2)]
    problems = [tuple(np.ascontiguousarray(x, dtype=I64) for x in p) for p in problems]
    serial_times, thread_times = [], []
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for _ in range(max(repeat, 5)):
            start = time.perf_counter()
            serial = [optimal_plan(*p)[0] for p in problems]
            serial_times.append(time.perf_counter() - start)
            start = time.perf_counter()
            threaded = list(pool.map(lambda p: optimal_plan(*p)[0], problems))
            thread_times.append(time.perf_counter() - start)
            assert threaded == serial
    one, two = statistics.median(serial_times), statistics.median(thread_times)
    print("\n| two wide random 2000 x 2000 | one after the other (s) | two threads (s) | ratio |")
    print("|---|---:|---:|---:|")
    print(f"| optimal_plan | {one:.3f} | {two:.3f} | {two / one:.2f} |")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--no-large", action="store_true", help="skip the distribution shapes")
    parser.add_argument("--no-threads", action="store_true")
    args = parser.parse_args()
    load = os.getloadavg()
    print(f"load average before: {load[0]:.2f}, {load[1]:.2f}, {load[2]:.2f}\n")
    print(
        "| family | shape | optimal_plan s | engine | ot.emd s | × emd | emd gap"
        " | OR-Tools s | × OR | OR gap |"
    )
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    ratios = []
    families = dict(DENSE)
    if not args.no_large:
        families.update(LARGE)
    for seed, (name, family) in enumerate(families.items()):
        if args.only and name not in args.only:
            continue
        rng = np.random.default_rng(seed)
        supply, demand, costs = (np.ascontiguousarray(x, dtype=I64) for x in family(rng))
        solvers = {"optimal": partial(run_optimal, supply, demand, costs)}
        if bench_engine.ot is not None and name in DENSE:
            solvers["emd"] = partial(run_emd, supply, demand, costs)
        if bench_engine.min_cost_flow is not None:
            solvers["ortools"] = partial(run_ortools, supply, demand, *dense_csr(costs))
        times, totals = median_runs(args.repeat, solvers)
        read, engine, rest = stages(supply, demand, costs)
        if "emd" in times:
            ratios.append((times["optimal"] / times["emd"], name))
        row(name, f"{len(supply)} × {len(demand)}", times, totals, engine / (read + engine + rest))

    for name, make in MASKED.items():
        if args.only and name not in args.only:
            continue
        supply, demand, costs = make(np.random.default_rng(7))
        problem = _inputs.read_problem(supply, demand, costs)
        allowed = ~np.ma.getmaskarray(costs)
        solvers = {"optimal": partial(run_optimal, supply, demand, costs)}
        if bench_engine.min_cost_flow is not None:
            csr = scipy.sparse.csr_array((costs.data[allowed], np.nonzero(allowed)), costs.shape)
            solvers["ortools"] = partial(
                run_ortools,
                supply,
                demand,
                csr.indptr.astype(I64),
                csr.indices.astype(I64),
                csr.data.astype(I64),
            )
        times, totals = median_runs(args.repeat, solvers)
        read, engine, rest = stages(supply, demand, costs)
        m, n = problem.shape
        row(
            name,
            f"{m} × {n} ({int(allowed.sum())} routes)",
            times,
            totals,
            engine / (read + engine + rest),
        )

    for name, make in SPARSE.items():
        if args.only and name not in args.only:
            continue
        supply, demand, routes = make(np.random.default_rng(99))
        problem = _inputs.read_problem(supply, demand, routes)  # balanced, for OR-Tools

        def sparse_optimal(supply=supply, demand=demand, routes=routes):
            start = time.perf_counter()
            solution = optimal_solution(supply, demand, routes)
            elapsed = time.perf_counter() - start
            assert scipy.sparse.issparse(solution.allocation)
            return elapsed, solution.total

        solvers = {"optimal": sparse_optimal}
        if bench_engine.min_cost_flow is not None:
            solvers["ortools"] = partial(
                run_ortools,
                problem.supply,
                problem.demand,
                problem.indptr,
                problem.indices,
                problem.costs,
            )
        times, totals = median_runs(args.repeat, solvers)
        read, engine, rest = stages(supply, demand, routes)
        m, n = problem.shape
        shape = f"{m} × {n} ({problem.indices.size} routes)"
        row(name, shape, times, totals, engine / (read + engine + rest))

    if ratios:
        ratios.sort()
        print(
            f"\noptimal_plan / ot.emd over {len(ratios)} families: median"
            f" {statistics.median(r for r, _ in ratios):.2f}, worst {ratios[-1][0]:.2f}"
            f" ({ratios[-1][1]})"
        )
    if not args.no_threads:
        threads_table(args.repeat)
    load = os.getloadavg()
    print(f"\nload average after: {load[0]:.2f}, {load[1]:.2f}, {load[2]:.2f}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
