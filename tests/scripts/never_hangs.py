"""`never_hangs.py SEED COUNT`: optimize_modi on the inputs where its literal form goes on for
ever, then on COUNT random degenerate and irregular ones; prints how the calls ended (JSON)."""

import json
import random
import sys
from typing import Any

import morvane

seed, count = int(sys.argv[1]), int(sys.argv[2])
MAX = 2**31 - 1
# The inputs on which the literal search, or the literal iterations, go on for ever.
fixed = [
    (
        [20, 30, 25],
        [10, 25, 30],
        [[8, 6, 10], [9, 12, 13], [14, 9, 16]],
        [[0, 20, 0], [10, 0, 20], [0, 5, 10]],
    ),
    (
        [15, 15, 15],
        [20, 10, 15],
        [[1, 7, 3], [7, 5, 3], [1, 6, 6]],
        [[15, 0, 0], [5, 10, 0], [0, 0, 15]],
    ),
]


def value(rng: random.Random, flavour: str) -> int:
    if flavour == "ties":
        return rng.choice([0, 0, 1, 2])
    if flavour == "edge":
        return rng.choice([0, 1, 5, MAX, -MAX - 1, MAX - 1, 2**30, rng.randint(-MAX - 1, MAX)])
    return rng.randint(-3, 12)


def case(rng: random.Random) -> tuple[Any, ...]:
    m, n = rng.randint(1, 8), rng.randint(1, 8)
    flavour = rng.choice(["ties", "ties", "small", "edge"])
    supply = [value(rng, flavour) for _ in range(m)]
    demand = [value(rng, flavour) for _ in range(n)]
    if rng.random() < 0.5:
        demand[-1] += sum(supply) - sum(demand)
        demand[-1] = max(-MAX - 1, min(MAX, demand[-1]))
    cost_flavour = rng.choice(["ties", "small", "edge"])
    costs = [[value(rng, cost_flavour) for _ in range(n)] for _ in range(m)]
    if rng.random() < 0.2:  # ragged or short
        costs = [row[: rng.randint(0, n + 1)] for row in costs[: rng.randint(0, m + 1)]]
    how = rng.choice(
        [
            "solve_nwcr",
            "solve_nwcr",
            "solve_least_cost",
            "solve_vam",
            "cycle",
            "random",
            "empty",
            "unbalanced",
        ]
    )
    allocation: list[list[int]]
    if how.startswith("solve_"):
        try:
            allocation = getattr(morvane, how)(supply, demand, costs)[1]
        except BaseException:
            allocation = []
        if allocation and rng.random() < 0.5:  # drop the dummy line: the fill closes cycles
            allocation = [row[:n] for row in allocation[:m]]
    elif how == "cycle":  # every cell positive: the basic cells are full of cycles
        allocation = [[rng.randint(1, 3) for _ in range(n)] for _ in range(m)]
    elif how == "random":
        width = n + rng.randint(0, 1)
        allocation = [
            [rng.choice([0, 0, 0, 1, 2, -1, MAX]) for _ in range(width)]
            for _ in range(m + rng.randint(-1, 1))
        ]
    elif how == "unbalanced":
        allocation = [[value(rng, "small") for _ in range(n)] for _ in range(m)]
    else:
        allocation = []
    return supply, demand, costs, allocation


outcomes: dict[str, int] = {}
for k in range(-len(fixed), count):
    args = fixed[k] if k < 0 else case(random.Random(seed * 1_000_003 + k))
    print(k, flush=True, file=sys.stderr)  # the last number shown is the one that hung
    try:
        morvane.optimize_modi(*args)
        kind = "result"
    except BaseException as error:
        kind = type(error).__name__
    outcomes[kind] = outcomes.get(kind, 0) + 1
print(json.dumps(outcomes))
