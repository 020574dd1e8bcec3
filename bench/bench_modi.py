"""Time of optimize_modi at n x n, started from a constructive allocation.

Run as `python3.12 bench/bench_modi.py [--quick]` with the built module on PYTHONPATH.
Costs are uniform in 1..1000 (fixed seeds); supplies and demands are chosen so that the
starting basis is a spanning tree (see `problem`). Totals can wrap at 32 bits. The
starting allocation comes from solve_vam when that works, else from solve_nwcr. Not a
test: it prints a table.
Iteration counts: build with -DCMAKE_CXX_FLAGS=-DMORVANE_MODI_STATS, which makes each call
report on stderr how many iterations it stepped.
"""

from __future__ import annotations

import argparse
import random
import time

import morvane


def problem(n: int, seed: int):
    """A balanced n x n problem whose North-West Corner start is not degenerate.

    Supplies are 1 more than a multiple of n + 1, demands (but the last) multiples of it, so
    no partial sum of supplies equals one of demands before the end: the start has
    2n - 1 positive cells in a spanning tree and the whole run stays on the tree route.
    """
    rng = random.Random(seed)
    step = n + 1
    costs = [[rng.randint(1, 1000) for _ in range(n)] for _ in range(n)]
    while True:
        supply = [step * rng.randint(1, 4) + 1 for _ in range(n)]
        demand = [step * rng.randint(1, 4) for _ in range(n - 1)]
        last = sum(supply) - sum(demand)
        if last > 0:
            return supply, demand + [last], costs


def starting_allocation(supply, demand, costs):
    try:
        return "vam", morvane.solve_vam(supply, demand, costs)
    except BaseException as error:  # the stub raises InternalFailure
        if isinstance(error, KeyboardInterrupt):
            raise
        return "nwcr", morvane.solve_nwcr(supply, demand, costs)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true", help="sizes 100 and 250 only")
    args = parser.parse_args()
    sizes = [100, 250] if args.quick else [250, 500, 1000]
    print(f"{'n':>6} {'start':>6} {'start total':>12} {'modi total':>12} {'seconds':>9}")
    for n in sizes:
        supply, demand, costs = problem(n, seed=n)
        method, (start_total, allocation) = starting_allocation(supply, demand, costs)
        begin = time.perf_counter()
        total, _ = morvane.optimize_modi(supply, demand, costs, allocation)
        elapsed = time.perf_counter() - begin
        print(f"{n:>6} {method:>6} {start_total:>12} {total:>12} {elapsed:>9.3f}", flush=True)


if __name__ == "__main__":
    main()
