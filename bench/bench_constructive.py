"""Timing of the constructive methods: growth, a peer, conversion and small calls.

Four tables, each a set of ratios measured in one run (the machine may be shared, so compare
the figures of one run with each other, never with another run's):

1. growth: `solve_least_cost` and `solve_vam` (with `solve_nwcr` as a baseline) on n x n
   problems (costs 1..1000, supplies and demands 1..100, fixed seeds), balanced and unbalanced,
   median whole-call time and its ratio to the previous size (target: at most x4.5 per doubling
   from 1000 to 2000, what an n^2 log n method shows);
2. `solve_vam` against POT's `ot.emd` at 1000 x 1000, balanced, supply > demand and demand >
   supply (target: at most 0.2 x ot.emd); ot.emd gets the problem balanced the same way;
3. conversion: `solve_nwcr([1], [1], costs)` reads a single cost, so its time is almost only
   the conversion of `costs` (2000 x 2000), from NumPy int64, int32 and lists of ints
   (targets: 1,000 M values/s from NumPy, 300 M/s from lists);
4. 3 x 3 calls per call with `timeit` (targets: solve_nwcr 0.4 us, the other two 0.6 us).

Each call includes converting the arguments and building the result lists, as a caller sees
it; like `timeit`, the cyclic garbage collector is paused while timing. Times are the CPU time
of the calling thread (`time.thread_time`): every call here runs on that one thread, and on a
shared machine its CPU time is what the call costs, where wall time adds the waits for a core.
The sizes of one table are timed in turn, round after round, so that a change of load meets all
of them alike.

    PYTHONPATH=build/dev python3.12 bench/bench_constructive.py [--quick]
"""

import argparse
import functools
import gc
import statistics
import time
import timeit

import numpy as np
import peers

import morvane

# solve_nwcr does one plain pass over the cells: its time is mostly what every call shares
# (converting the arguments, the allocation, the result lists), a baseline for the other two.
METHODS = [
    ("solve_nwcr", morvane.solve_nwcr),
    ("solve_least_cost", morvane.solve_least_cost),
    ("solve_vam", morvane.solve_vam),
]

# supply total against demand total
SHAPES = ["balanced", "S>D", "D>S"]


def problem(n, seed, shape="S>D"):
    """An n x n problem as lists; `shape` says which side the dummy line lands on."""
    rng = np.random.default_rng(seed)
    supply = rng.integers(1, 101, size=n)
    demand = rng.integers(1, 101, size=n)
    costs = rng.integers(1, 1001, size=(n, n))
    if shape == "balanced":
        # move the difference onto the largest entries so that totals match
        gap = int(supply.sum() - demand.sum())
        side = demand if gap > 0 else supply
        side[np.argmax(side)] += abs(gap)
    elif shape == "S>D":
        supply[0] += max(0, int(demand.sum() - supply.sum())) + 50
    else:
        demand[0] += max(0, int(supply.sum() - demand.sum())) + 50
    return supply.tolist(), demand.tolist(), costs.tolist()


def timed(function, args):
    start = time.thread_time()
    result = function(*args)
    seconds = time.thread_time() - start
    del result
    return seconds


def median_times(calls, repeats):
    """Median time of each (function, args) in `calls`, timed in turn, round after round."""
    times = [[] for _ in calls]
    gc.disable()
    try:
        for _ in range(repeats):
            for k, (function, args) in enumerate(calls):
                times[k].append(timed(function, args))
    finally:
        gc.enable()
    return [statistics.median(t) for t in times]


def median_time(function, args, repeats):
    return median_times([(function, args)], repeats)[0]


def growth(sizes, repeats):
    print("1. growth (median s of the whole call; x previous size)")
    print(f"{'method':<18}{'shape':>10}{'n':>6}{'median s':>12}{'x previous':>12}")
    for shape in ("balanced", "S>D"):
        problems = {n: problem(n, seed=n, shape=shape) for n in sizes}
        for name, function in METHODS:
            previous = None
            times = median_times([(function, problems[n]) for n in sizes], repeats)
            for n, seconds in zip(sizes, times):
                ratio = f"{seconds / previous:.2f}" if previous else "-"
                print(f"{name:<18}{shape:>10}{n:>6}{seconds:>12.4f}{ratio:>12}", flush=True)
                previous = seconds


def balanced_arrays(supply, demand, costs):
    """The problem balanced as morvane balances it (dummy line of zero costs), for ot.emd."""
    a = np.array(supply, dtype=np.float64)
    b = np.array(demand, dtype=np.float64)
    c = np.array(costs, dtype=np.float64)
    gap = a.sum() - b.sum()
    if gap > 0:
        b = np.append(b, gap)
        c = np.hstack([c, np.zeros((c.shape[0], 1))])
    elif gap < 0:
        a = np.append(a, -gap)
        c = np.vstack([c, np.zeros((1, c.shape[1]))])
    return a, b, np.ascontiguousarray(c)


def against_emd(n, repeats):
    if peers.ot is None:
        print("2. ot.emd: POT is not installed (python3.12 -m pip install pot)")
        return
    print(f"2. solve_vam against ot.emd at {n} x {n} (median s; ratio; totals)")
    header = ["solve_vam", "ot.emd", "ratio", "vam total", "optimum"]
    print(f"{'shape':<10}" + "".join(f"{h:>12}" for h in header))
    for shape in SHAPES:
        supply, demand, costs = problem(n, seed=7, shape=shape)
        a, b, c = balanced_arrays(supply, demand, costs)
        vam, emd = median_times(
            [
                (morvane.solve_vam, (supply, demand, costs)),
                (functools.partial(peers.emd, max_iterations=10**9), (a, b, c)),
            ],
            repeats,
        )
        total = morvane.solve_vam(supply, demand, costs)[0]
        optimum = float((peers.emd(a, b, c)[0] * c).sum())
        print(
            f"{shape:<10}{vam:>12.4f}{emd:>12.4f}{vam / emd:>12.3f}{total:>12}{optimum:>12.0f}",
            flush=True,
        )


def conversion(n, repeats):
    print(f"3. conversion of a {n} x {n} cost matrix (solve_nwcr([1], [1], costs))")
    rng = np.random.default_rng(3)
    base = rng.integers(-1000, 1001, size=(n, n))
    inputs = [
        ("NumPy int64", base.astype(np.int64)),
        ("NumPy int32", base.astype(np.int32)),
        ("list of lists", base.tolist()),
    ]
    print(f"{'input':<16}{'median s':>12}{'M values/s':>12}")
    times = median_times([(morvane.solve_nwcr, ([1], [1], costs)) for _, costs in inputs], repeats)
    for (name, _), seconds in zip(inputs, times):
        print(f"{name:<16}{seconds:>12.5f}{n * n / seconds / 1e6:>12.0f}", flush=True)


def small_calls():
    print("4. 3 x 3 worked example, per call (best of 7 timeit runs)")
    args = ([20, 30, 25], [10, 25, 30], [[8, 6, 10], [9, 12, 13], [14, 9, 16]])
    balanced = ([7, 5], [4, 4, 4], [[3, 3, 1], [2, 5, 4]])
    print(f"{'method':<18}{'3x3+dummy us':>14}{'2x3 balanced us':>17}")
    for name, function in METHODS:
        figures = []
        for call_args in (args, balanced):
            number = 200_000
            timer = timeit.Timer(
                "f(*a)", timer=time.thread_time, globals={"f": function, "a": call_args}
            )
            best = min(timer.repeat(number=number, repeat=7))
            figures.append(best / number * 1e6)
        print(f"{name:<18}{figures[0]:>14.3f}{figures[1]:>17.3f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="smaller sizes, fewer repeats")
    options = parser.parse_args()
    sizes = [250, 500, 1000] if options.quick else [500, 1000, 2000]
    repeats = 3 if options.quick else 11
    growth(sizes, repeats)
    against_emd(500 if options.quick else 1000, repeats)
    conversion(1000 if options.quick else 2000, repeats)
    small_calls()


if __name__ == "__main__":
    main()
