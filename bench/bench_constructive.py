"""Timing of the cost-driven constructive methods as the problem grows.

Times `morvane.solve_least_cost` and `morvane.solve_vam`, with `solve_nwcr` as a baseline, on
n x n problems (costs 1..1000, supplies and demands 1..100, not balanced, fixed seeds) and
prints the median time of several repeats and its ratio to the previous size. Each call
includes converting the arguments and building the result lists, as a caller sees it; like
`timeit`, the cyclic garbage collector is paused while timing, so that its passes over the
caller's own lists do not land in the figures.

    PYTHONPATH=build/dev python3.12 bench/bench_constructive.py [--quick]
"""

import argparse
import gc
import statistics
import time

import numpy as np

import morvane

# solve_nwcr does one plain pass over the cells: its time is mostly what every call shares
# (converting the arguments, the allocation, the result lists), a baseline for the other two.
METHODS = [
    ("solve_nwcr", morvane.solve_nwcr),
    ("solve_least_cost", morvane.solve_least_cost),
    ("solve_vam", morvane.solve_vam),
]


def problem(n, seed):
    rng = np.random.default_rng(seed)
    supply = rng.integers(1, 101, size=n).tolist()
    demand = rng.integers(1, 101, size=n).tolist()
    costs = rng.integers(1, 1001, size=(n, n)).tolist()
    return supply, demand, costs


def median_time(function, args, repeats):
    times = []
    gc.disable()
    try:
        for _ in range(repeats):
            start = time.perf_counter()
            result = function(*args)
            times.append(time.perf_counter() - start)
            del result
    finally:
        gc.enable()
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="smaller sizes, fewer repeats")
    options = parser.parse_args()
    sizes = [250, 500, 1000] if options.quick else [250, 500, 1000, 2000]
    repeats = 3 if options.quick else 7

    problems = {n: problem(n, seed=n) for n in sizes}
    print(f"{'method':<18}{'n':>6}{'median s':>12}{'x previous':>12}")
    for name, function in METHODS:
        previous = None
        for n in sizes:
            seconds = median_time(function, problems[n], repeats)
            ratio = f"{seconds / previous:.2f}" if previous else "-"
            print(f"{name:<18}{n:>6}{seconds:>12.4f}{ratio:>12}", flush=True)
            previous = seconds


if __name__ == "__main__":
    main()
