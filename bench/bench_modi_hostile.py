"""Time of optimize_modi on hostile inputs, against the bound each call must keep.

Run as `python3.12 bench/bench_modi_hostile.py [--seed S] [--count N] [--max-side K]` with the
built module on PYTHONPATH. Not a test: it prints one line per call and a summary.

The generator plays an adversary: random shapes up to K x K (default 300), supplies and demands
of any sign (so balancing adds a dummy line), costs small or near +-2^31, and allocations built
to keep MODI off the spanning-tree route or drifting: dense positive blocks (bases with many
cycles), wrapping and negative quantities, sparse starts topped up by the fill, and
constructive starts scaled so that their quantities wrap, spanning-tree starts whose quantities
and costs are near 2^31. Every call must end within
    bound = max(0.5 s, 2 s * cells / 90 000)
(about 2 s at 300 x 300 and in proportion to the cell count below that, 0.5 s at most for
small problems), which is what the work budget of optimize_modi is sized for on this machine.
The ratio is taken on the CPU time of the call, which a loaded machine disturbs less than the
wall-clock time (both are printed); compare ratios within one run.
"""

from __future__ import annotations

import argparse
import json
import random
import time
from pathlib import Path

import morvane

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
STYLES = ["dense", "wrapping", "sparse", "scaled-start", "tree-start", "mixed"]
ISSUE_CASES = {
    # Two calls that end only after some 400 000 iterations: wrapping drifts of long period.
    "long-drift-a": (
        [-465517083, 12, 7, 1],
        [-2147483648, -2, 0, -2044505884],
        [[3, 1073741824, 2, 2], [-1433417245, -97736728, -2, 4], [19, 4, 5, 7], [9, 4, 1, 16]],
        [
            [1174398104, -4, 668768193, -2, -3],
            [1, 17, 12, 2147483647, 2147483647],
            [14, 2147483646, 198251571, 1, 11],
            [5, -5, -2116967355, -2147483647, 3],
            [29, 3, 1, 18, -2147483647],
        ],
    ),
    "long-drift-b": (
        [-2147483648, 18, -79271701, 3],
        [0, -1911048779, 1254806585, 16],
        [
            [-1227846932, 6, 14, 8],
            [-1073741824, 6, 5, 16],
            [2147483646, 14, 9, 17],
            [12, 8, 15, -1073741824],
        ],
        [
            [-3, -1, -4, 19, 19],
            [1, 11, 16, 14, 1073741824],
            [3, -1, 5, -4, -2147483647],
            [3, 30, 25, -2101863840, 6],
            [502638511, 5, 2, 1, -2],
        ],
    ),
}


def bound(m: int, n: int) -> float:
    return max(0.5, 2.0 * m * n / 90_000)


def value(rng: random.Random, kind: str) -> int:
    """One 32-bit value of the given kind."""
    if kind == "small":
        return rng.randint(-5, 30)
    if kind == "edge":
        return rng.choice([INT32_MAX - rng.randint(0, 3), INT32_MIN + rng.randint(0, 3)])
    if kind == "power":
        return rng.choice([1, -1]) * rng.choice([2**30, 2**29, 2**31 - 1, 2**28 + 1])
    return rng.randint(INT32_MIN, INT32_MAX)


def mixed(rng: random.Random, weights: dict[str, float]) -> int:
    kinds, shares = zip(*weights.items(), strict=True)
    return value(rng, rng.choices(kinds, shares)[0])


def shape(rng: random.Random, max_side: int) -> tuple[int, int]:
    size = rng.choice(["small", "medium", "large"])
    if size == "small":
        return rng.randint(2, 12), rng.randint(2, 12)
    if size == "medium":
        top = max(2, min(max_side, 120))
        return rng.randint(2, top), rng.randint(2, top)
    return rng.randint(max_side // 2, max_side), rng.randint(max_side // 2, max_side)


def case(rng: random.Random, max_side: int):
    m, n = shape(rng, max_side)
    style = rng.choice(STYLES)
    edgy = {"small": 0.5, "edge": 0.2, "power": 0.1, "any": 0.2}
    supply = [mixed(rng, edgy) for _ in range(m)]
    demand = [mixed(rng, edgy) for _ in range(n)]
    cost_kind = rng.choice(["small", "edgy"])
    cost_weights = {"small": 1.0} if cost_kind == "small" else edgy
    costs = [[mixed(rng, cost_weights) for _ in range(n)] for _ in range(m)]
    rows, cols = m + 1, n + 1  # wide enough for a dummy line either way
    if style == "dense":  # most cells positive: far more basic cells than a tree has
        allocation = [
            [mixed(rng, {"small": 0.7, "edge": 0.2, "any": 0.1}) for _ in range(cols)]
            for _ in range(rows)
        ]
    elif style == "wrapping":  # quantities near +-2^31 and negative ones
        allocation = [
            [mixed(rng, {"small": 0.3, "edge": 0.4, "power": 0.2, "any": 0.1}) for _ in range(cols)]
            for _ in range(rows)
        ]
    elif style == "sparse":  # few positive cells: the fill tops the basis up, closing cycles
        allocation = [
            [mixed(rng, edgy) if rng.random() < 2 / cols else 0 for _ in range(cols)]
            for _ in range(rows)
        ]
    elif style == "scaled-start":  # a constructive start whose quantities wrap
        small_supply = [rng.randint(1, 9) for _ in range(m)]
        small_demand = [rng.randint(1, 9) for _ in range(n)]
        _, start = morvane.solve_nwcr(small_supply, small_demand, costs)
        shift = rng.choice([27, 29, 30, 31])
        allocation = [[((q << shift) + 2**31) % 2**32 - 2**31 for q in row] for row in start]
        supply, demand = small_supply, small_demand
    elif style == "tree-start":  # a spanning-tree start with large quantities and costs
        top = 2 ** rng.randint(28, 31) - 1
        supply = [rng.randint(1, top) for _ in range(m)]
        demand = [rng.randint(1, top) for _ in range(n)]
        costs = [[value(rng, "any") for _ in range(n)] for _ in range(m)]
        try:
            _, allocation = morvane.solve_nwcr(supply, demand, costs)
        except ValueError:  # a wrapping total stopped it: start from zeros
            allocation = [[0] * cols for _ in range(rows)]
    else:  # a constructive start with a few hostile cells dropped in
        try:
            _, start = morvane.solve_nwcr(supply, demand, costs)
        except ValueError:  # a wrapping total stopped it: start from zeros
            start = [[0] * cols for _ in range(rows)]
        allocation = [row[:] for row in start]
        for _ in range(rng.randint(1, 4 + (m * n) // 50)):
            i, j = rng.randrange(len(allocation)), rng.randrange(len(allocation[0]))
            allocation[i][j] = mixed(rng, {"edge": 0.6, "power": 0.2, "any": 0.2})
    return f"{style}/{cost_kind}", (supply, demand, costs, allocation)


def timed(args) -> tuple[float, float, str]:
    """Wall-clock and CPU seconds of one call, and how it ended."""
    begin, begin_cpu = time.perf_counter(), time.process_time()
    try:
        morvane.optimize_modi(*args)
        kind = "ok"
    except Exception as error:  # InternalFailure derives from BaseException: not caught here
        kind = type(error).__name__
    return time.perf_counter() - begin, time.process_time() - begin_cpu, kind


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--seed", type=int, default=14)
    parser.add_argument("--count", type=int, default=60)
    parser.add_argument("--max-side", type=int, default=300)
    parser.add_argument(
        "--shared-case",
        type=Path,
        default=Path(__file__).resolve().parents[2] / "shared/cases/modi-slow-150x150.json",
        help="a JSON file with keys supply, demand, costs, allocation (skipped when missing)",
    )
    options = parser.parse_args()
    rng = random.Random(options.seed)
    calls = [(name, args) for name, args in ISSUE_CASES.items()]
    if options.shared_case.exists():
        data = json.loads(options.shared_case.read_text())
        calls.append(
            ("shared-150x150", tuple(data[k] for k in ("supply", "demand", "costs", "allocation")))
        )
    calls += [case(rng, options.max_side) for _ in range(options.count)]

    print(
        f"{'case':<24} {'m x n':>9} {'wall s':>8} {'cpu s':>8} {'bound':>6} {'ratio':>6}  outcome"
    )
    worst = []
    for index, (name, args) in enumerate(calls):
        m, n = len(args[0]) + 1, len(args[1]) + 1  # balanced shape, at most
        seconds, cpu, kind = timed(args)
        ratio = cpu / bound(m, n)
        worst.append((ratio, name, m, n, cpu))
        print(
            f"{index:>3} {name:<20} {len(args[0]):>4}x{len(args[1]):<4} {seconds:>8.3f}"
            f" {cpu:>8.3f} {bound(m, n):>6.2f} {ratio:>6.2f}  {kind}",
            flush=True,
        )
    worst.sort(reverse=True)
    over = [w for w in worst if w[0] > 1]
    print(
        f"\nworst ratio {worst[0][0]:.2f} ({worst[0][1]}, {worst[0][2]}x{worst[0][3]},"
        f" {worst[0][4]:.3f} CPU s); {len(over)} of {len(worst)} calls over their bound"
    )


if __name__ == "__main__":
    main()
