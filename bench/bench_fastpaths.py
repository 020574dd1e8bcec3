"""optimal_plan on small problems, sparse networks, networks with no plan, and 2 x n, side by
side with the peers in one run; and how soon Ctrl-C stops a large sparse solve.

    python3.12 bench/bench_fastpaths.py [--repeat R] [--only small infeasible sparse skinny
                                         interrupt] [--size 50000]

Every time is the whole call (input as NumPy int64 arrays or SciPy sparse arrays, result
built), the median of R rounds with the solvers taking turns; `ratio` is the time over the
named peer's. `gap` is the peer's total minus optimal_plan's (exact integers): 0 on every row
where both solved. The rows say plainly where optimal_plan loses.

- small: 3 x 3 and 10 x 10 random problems, per call (best of 5 batches), against
  morvane.solve_vam + morvane.optimize_modi (lists) and ot.emd (float arrays).
- infeasible: 50 000 x 50 000 geographic networks (each shop linked to its 5 nearest depots,
  20 % spare supply) with no plan: one shop needing 10^6 units, a region's depots emptied,
  random quantities. optimal_plan's ValueError against OR-Tools' INFEASIBLE status.
- sparse: the same networks with supply = demand and 5 / 10 / 20 routes per shop, against
  POT's ot.emd on a SciPy COO cost matrix and OR-Tools' SimpleMinCostFlow.
- skinny: 2 x n dense for n up to 10^6, against OR-Tools (and the growth with n).
- interrupt: SIGINT sent from a thread while optimal_plan runs on sparse networks; the time
  from the signal to KeyboardInterrupt (median of R).
"""

from __future__ import annotations

import argparse
import os
import signal
import statistics
import sys
import threading
import time
import warnings
from functools import partial

import numpy as np
import scipy.sparse
from scipy.spatial import cKDTree

import morvane
from morvane_optimal import optimal_plan

I64 = np.int64


def median_of(repeat, solvers):
    """{name: (median seconds, result)}, the solvers taking turns."""
    times = {name: [] for name in solvers}
    results = {}
    for _ in range(repeat):
        for name, solve in solvers.items():
            start = time.perf_counter()
            results[name] = solve()
            times[name].append(time.perf_counter() - start)
    return {name: (statistics.median(t), results[name]) for name, t in times.items()}


# --- small --------------------------------------------------------------------------------


def per_call(fn, batch):
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(batch):
            fn()
        best = min(best, (time.perf_counter() - start) / batch)
    return best


def vam_modi(supply, demand, costs):
    return morvane.optimize_modi(supply, demand, costs, morvane.solve_vam(supply, demand, costs)[1])


def small(args):
    import ot

    print("\n## small problems (per call, best of 5 batches)\n")
    print("| shape | optimal_plan lists µs | arrays µs | vam+modi µs | ot.emd µs | gap emd |")
    print("|---|---|---|---|---|---|")
    rng = np.random.default_rng(7)
    for side in (3, 10):
        rows = []
        for _ in range(20):
            s = rng.integers(1, 100, side)
            d = rng.integers(1, 100, side)
            d[-1] += max(0, s.sum() - d.sum())
            s[-1] += max(0, d.sum() - s.sum())
            rows.append((s, d, rng.integers(1, 1000, (side, side))))
        times = {"lists": [], "arrays": [], "modi": [], "emd": []}
        gaps = set()
        for s, d, c in rows:
            sl, dl, cl = s.tolist(), d.tolist(), c.tolist()
            times["lists"].append(per_call(partial(optimal_plan, sl, dl, cl), 400))
            times["arrays"].append(per_call(partial(optimal_plan, s, d, c), 400))
            times["modi"].append(per_call(partial(vam_modi, sl, dl, cl), 400))
            sf, df, cf = s.astype(float), d.astype(float), c.astype(float)
            times["emd"].append(per_call(partial(ot.emd, sf, df, cf), 100))
            plan = ot.emd(sf, df, cf)
            gaps.add(int((np.rint(plan).astype(I64) * c).sum()) - optimal_plan(s, d, c)[0])
        med = {k: statistics.median(v) * 1e6 for k, v in times.items()}
        print(
            f"| {side}×{side} | {med['lists']:.1f} | {med['arrays']:.1f} | {med['modi']:.1f} |"
            f" {med['emd']:.1f} | {sorted(gaps)} |"
        )


# --- geographic sparse networks -------------------------------------------------------------


def geographic(size, routes, seed, spare=0.2):
    """(supply, demand, csr costs): depots (rows) and shops (columns) in the unit square, each
    shop linked to its `routes` nearest depots; distances in units of 10^-4."""
    rng = np.random.default_rng(seed)
    depots, shops = rng.random((size, 2)), rng.random((size, 2))
    distance, nearest = cKDTree(depots).query(shops, k=routes)
    rows = nearest.ravel()
    cols = np.repeat(np.arange(size), routes)
    costs = (distance.ravel() * 10_000).astype(I64) + 1
    matrix = scipy.sparse.csr_array((costs, (rows, cols)), shape=(size, size))
    demand = rng.integers(1, 100, size).astype(I64)
    supply = partition(rng, int(demand.sum() * (1 + spare)), size)
    return supply, demand, matrix, depots


def partition(rng, total, parts):
    cuts = np.sort(rng.integers(0, total + 1, parts - 1))
    return np.diff(np.concatenate([[0], cuts, [total]])).astype(I64)


def balanced_routes(supply, demand, matrix):
    """The problem with a dummy column (as optimal_plan balances it), as CSR arrays."""
    m, n = matrix.shape
    surplus = int(supply.sum() - demand.sum())
    indptr, indices, costs = matrix.indptr.astype(I64), matrix.indices.astype(I64), matrix.data
    if surplus > 0:
        indices = np.insert(indices, indptr[1:], n)
        costs = np.insert(costs, indptr[1:], 0)
        indptr = indptr + np.arange(m + 1)
        demand = np.append(demand, surplus)
    return supply, demand, indptr, indices, costs


def ortools(supply, demand, matrix):
    """OR-Tools' status and cost (None unless optimal), arcs added in the timed call."""
    from ortools.graph.python import min_cost_flow

    s, d, indptr, indices, costs = balanced_routes(supply, demand, matrix)
    m, n = len(s), len(d)
    flow = min_cost_flow.SimpleMinCostFlow()
    tails = np.repeat(np.arange(m, dtype=I64), np.diff(indptr))
    flow.add_arcs_with_capacity_and_unit_cost(
        tails, m + indices, np.full(len(indices), int(s.sum()), I64), costs
    )
    flow.set_nodes_supplies(np.arange(m + n), np.concatenate([s, -d]))
    status = flow.solve()
    return status, int(flow.optimal_cost()) if status == flow.OPTIMAL else None


def refused(supply, demand, matrix):
    try:
        optimal_plan(supply, demand, matrix)
    except ValueError as error:
        return str(error)
    return None


def infeasible(args):
    from ortools.graph.python import min_cost_flow

    print(f"\n## no plan: {args.size}² networks, 5 nearest depots per shop, 20 % spare supply\n")
    print("| case | optimal_plan s | OR-Tools s | ratio | OR-Tools status | message |")
    print("|---|---|---|---|---|---|")
    supply, demand, matrix, depots = geographic(args.size, 5, 1)
    one = demand.copy()
    one[0] = 10**6
    one_supply = supply + partition(np.random.default_rng(2), 10**6, supply.size)
    region = supply.copy()
    emptied = (depots[:, 0] < 0.2) & (depots[:, 1] < 0.2)
    region[emptied] = 0
    region[~emptied] += partition(
        np.random.default_rng(3), int(supply[emptied].sum()), int((~emptied).sum())
    )
    rng = np.random.default_rng(4)
    random_supply = rng.integers(0, 200, supply.size).astype(I64)
    random_demand = rng.integers(0, 160, demand.size).astype(I64)
    cases = {
        "one shop needs 10^6": (one_supply, one, matrix),
        "a region's depots emptied": (region, demand, matrix),
        "random quantities": (random_supply, random_demand, matrix),
    }
    for name, (s, d, c) in cases.items():
        res = median_of(
            args.repeat,
            {"optimal": partial(refused, s, d, c), "ortools": partial(ortools, s, d, c)},
        )
        t, message = res["optimal"]
        to, (status, _) = res["ortools"]
        shown = (message or "SOLVED (no error)")[:90]
        infeasible_status = status == min_cost_flow.SimpleMinCostFlow.INFEASIBLE
        print(
            f"| {name} | {t:.3f} | {to:.3f} | {t / to:.2f} |"
            f" {'INFEASIBLE' if infeasible_status else status} | {shown} |"
        )


def run_emd_sparse(supply, demand, matrix):
    import ot

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        plan = ot.emd(
            supply.astype(float),
            demand.astype(float),
            matrix.tocoo().astype(float),
            numItermax=10**10,
        )
    plan = scipy.sparse.coo_array(plan)
    rows, cols = plan.coords
    cost = np.asarray(matrix[rows, cols]).ravel()
    return int((np.rint(plan.data).astype(I64).astype(object) * cost).sum())


def sparse(args):
    print(f"\n## balanced sparse: {args.size}² networks, supply = demand\n")
    print(
        "| routes per shop | optimal_plan s | ot.emd s | ratio | OR-Tools s | ratio"
        " | gaps (emd, OR-Tools) |"
    )
    print("|---|---|---|---|---|---|---|")
    for routes in (5, 10, 20):
        supply, demand, matrix, _ = geographic(args.size, routes, 10 + routes, spare=0.0)
        # supply = demand: each shop's demand held by one of its depots drawn at random (so a
        # plan exists, and the nearest depots are not always the answer)
        csc = matrix.tocsc()
        pick = np.random.default_rng(routes).integers(0, routes, demand.size)
        depot = csc.indices[csc.indptr[:-1] + pick]
        supply = np.bincount(depot, demand, supply.size).astype(I64)
        if refused(supply, demand, matrix) is not None:
            print(f"| {routes} | (no plan on this draw) | | | | | |")
            continue
        res = median_of(
            args.repeat,
            {
                "optimal": partial(first, optimal_plan, supply, demand, matrix),
                "emd": partial(run_emd_sparse, supply, demand, matrix),
                "ortools": partial(second, ortools, supply, demand, matrix),
            },
        )
        t, total_opt = res["optimal"]
        te, total_emd = res["emd"]
        to, total_ort = res["ortools"]
        print(
            f"| {routes} | {t:.3f} | {te:.3f} | {t / te:.2f} | {to:.3f} | {t / to:.2f} |"
            f" {total_emd - total_opt}, {total_ort - total_opt} |"
        )


def first(fn, *args):
    return fn(*args)[0]


def second(fn, *args):
    return fn(*args)[1]


def timed_cpu(cpu, supply, demand, costs):
    start = time.process_time()
    total = optimal_plan(supply, demand, costs)[0]
    cpu.append(time.process_time() - start)
    return total


def skinny(args):
    print("\n## 2 × n dense\n")
    print("| n | optimal_plan s | CPU s | OR-Tools s | ratio | gap |")
    print("|---|---|---|---|---|---|")
    for n in (125_000, 250_000, 500_000, 1_000_000):
        rng = np.random.default_rng(n)
        demand = rng.integers(1, 100, n).astype(I64)
        supply = partition(rng, int(demand.sum() * 1.2), 2)
        costs = rng.integers(1, 1000, (2, n)).astype(I64)
        matrix = scipy.sparse.csr_array(costs)
        cpu = []
        res = median_of(
            args.repeat,
            {
                "optimal": partial(timed_cpu, cpu, supply, demand, costs),
                "ortools": partial(second, ortools, supply, demand, matrix),
            },
        )
        t, total = res["optimal"]
        to, total_ort = res["ortools"]
        print(
            f"| {n} | {t:.3f} | {statistics.median(cpu):.3f} | {to:.3f} | {t / to:.2f}"
            f" | {total_ort - total} |"
        )


def interrupt(args):
    print("\n## Ctrl-C on sparse solves (SIGINT from a thread; latency to KeyboardInterrupt)\n")
    print("| network | routes | delays s | latencies s (median, max) |")
    print("|---|---|---|---|")
    for side, per_row in ((25_000, 8), (60_000, 8)):
        rng = np.random.default_rng(side)
        rows = np.repeat(np.arange(side), per_row)
        cols = rng.integers(0, side, rows.size)
        cols[::per_row] = np.arange(side)  # every shop reached: a plan exists
        matrix = scipy.sparse.coo_array(
            (rng.integers(1, 1000, rows.size).astype(I64), (rows, cols)), (side, side)
        ).tocsr()
        supply = rng.integers(40, 100, side).astype(
            I64
        )  # each shop served by its own depot: a plan exists
        demand = rng.integers(1, 40, side).astype(I64)
        latencies = []
        delays = (0.02, 0.05, 0.1, 0.2, 0.3, 0.5, 0.8, 1.0, 1.5, 2.0)
        for delay in delays:
            sent = []

            def fire(delay=delay, sent=sent):
                time.sleep(delay)
                sent.append(time.perf_counter())
                os.kill(os.getpid(), signal.SIGINT)

            thread = threading.Thread(target=fire)
            thread.start()
            try:
                optimal_plan(supply, demand, matrix)
                end = None
            except KeyboardInterrupt:
                end = time.perf_counter()
            except ValueError:
                end = None
            try:
                thread.join()
                time.sleep(0.01)  # a signal sent after the solve ended is taken here
            except KeyboardInterrupt:
                end = None
            if end is not None and sent:
                latencies.append(end - sent[0])
        shown = (
            f"{statistics.median(latencies):.3f}, {max(latencies):.3f}"
            if latencies
            else "(ended first)"
        )
        print(f"| {side}² | {matrix.nnz} | {', '.join(map(str, delays))} | {shown} |")
        print(f"|   each | | | {', '.join(f'{x:.3f}' for x in latencies)} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--size", type=int, default=50_000)
    parser.add_argument(
        "--only", nargs="*", default=["small", "infeasible", "sparse", "skinny", "interrupt"]
    )
    args = parser.parse_args()
    print(f"python {sys.version.split()[0]}, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    for name in args.only:
        globals()[name](args)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
