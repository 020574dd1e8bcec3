"""Shared by the tests of the three constructive methods: the module's functions with the
model's, the differential checks against the model, and the input strategies they draw from."""

from __future__ import annotations

import copy
import random

from hypothesis import strategies as st

import model
import morvane
from support import INT32_MAX, INT32_MIN, outcome, values

# Each constructive method: the module's function and the model's.
METHODS = {
    "solve_nwcr": (morvane.solve_nwcr, model.solve_nwcr),
    "solve_least_cost": (morvane.solve_least_cost, model.solve_least_cost),
    "solve_vam": (morvane.solve_vam, model.solve_vam),
}


def assert_agrees(solve, reference, supply, demand, costs):
    """The module and the model end the same way on fresh copies of the same input."""
    expected = outcome(reference, *copy.deepcopy((supply, demand, costs)))
    assert outcome(solve, *copy.deepcopy((supply, demand, costs))) == expected


def assert_closed_source_changes_nothing(solve, supply, demand, costs):
    """A source with supply 0 and an empty cost row, put after the others, is never read: the
    outcome is the same but for that source's row of zeros. (Its short row also makes the module
    take its literal route, so this compares that route with the fast one at sizes the model is
    too slow for.)"""
    plain = outcome(solve, *copy.deepcopy((supply, demand, costs)))
    padded = outcome(solve, *copy.deepcopy((supply + [0], demand, costs + [[]])))
    if padded[0] == "ok":
        allocation = padded[1][1]
        closed = allocation.pop(len(supply))
        assert closed == [0] * len(closed)
    assert padded == plain


# --- strategies ---------------------------------------------------------------------------

AMOUNTS = {
    "equal": st.just(5),  # every line alike: many rows and columns close in the same step
    "small": st.integers(0, 4),
    "signed": st.integers(-3, 6),
    "wide": st.integers(1, 1000),
    "edge": values("edge"),  # near the ends of 32 bits: wrapping sums
}

SENTINELS = [INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, -1, 0, 1]

COSTS = {
    "ties": st.integers(0, 2),
    "signed": st.integers(-3, 3),
    "sentinel": st.sampled_from(SENTINELS),  # scans that start from 2147483647, wrapping penalties
    "sentinel-heavy": st.one_of(st.just(INT32_MAX), st.integers(0, 3)),
    "wide": st.integers(INT32_MIN, INT32_MAX),
    "spread": st.integers(0, 1000),
}


def _clamp(value):
    return max(INT32_MIN, min(INT32_MAX, value))


@st.composite
def _amounts(draw, max_side):
    m = draw(st.integers(0, max_side))
    n = draw(st.integers(0, max_side))
    amount = AMOUNTS[draw(st.sampled_from(sorted(AMOUNTS)))]
    supply = draw(st.lists(amount, min_size=m, max_size=m))
    demand = draw(st.lists(amount, min_size=n, max_size=n))
    shape = draw(st.sampled_from(["balanced", "dummy destination", "dummy source", "as drawn"]))
    extra = draw(st.integers(1, 7))
    if shape == "balanced" and n > 0:
        demand[-1] = _clamp(demand[-1] + sum(supply) - sum(demand))
    elif shape == "dummy destination" and m > 0:
        supply[0] = _clamp(supply[0] + max(0, sum(demand) - sum(supply)) + extra)
    elif shape == "dummy source" and n > 0:
        demand[0] = _clamp(demand[0] + max(0, sum(supply) - sum(demand)) + extra)
    return supply, demand


@st.composite
def regular_problems(draw, max_side: int = 40):
    """(supply, demand, costs) whose cost matrix covers the balanced shape, so no read can fail.

    Rows may be longer and the matrix may have more rows than there are sources: balancing's
    zeros then land past the dummy line, whose cells keep the costs found there.
    """
    supply, demand = draw(_amounts(max_side))
    m, n = len(supply), len(demand)
    cost = COSTS[draw(st.sampled_from(sorted(COSTS)))]
    # One spare entry per row and one spare row cover a dummy line in every case.
    wider = draw(st.integers(0, 2)) if draw(st.booleans()) else 1
    spare_rows = draw(st.integers(1, 2))
    costs = [draw(st.lists(cost, min_size=n + wider, max_size=n + wider)) for _ in range(m)]
    costs += [draw(st.lists(cost, min_size=n + 1, max_size=n + 1)) for _ in range(spare_rows)]
    if draw(st.booleans()):
        # the exact shape: balancing's zeros are the dummy line's costs
        costs = [row[:n] for row in costs[:m]]
    return supply, demand, costs


@st.composite
def gapped_problems(draw, max_side: int = 8):
    """Ragged or short cost matrices whose gaps lie on lines closed from the start.

    Such gaps are never read, unless balancing moves the dummy line onto one (its zeros land at
    the end of a short row, or below a short matrix): then the read of the dummy line fails.
    """
    supply, demand = draw(_amounts(max_side))
    m, n = len(supply), len(demand)
    cost = COSTS[draw(st.sampled_from(sorted(COSTS)))]
    costs = [draw(st.lists(cost, min_size=n, max_size=n)) for _ in range(m)]
    closed_columns = [j for j in range(n) if demand[j] <= 0]
    for i in range(m):
        if supply[i] <= 0:
            costs[i] = costs[i][: draw(st.integers(0, n))]
        elif closed_columns and closed_columns[-1] == n - 1 and draw(st.booleans()):
            costs[i] = costs[i][: n - 1]  # a closed last column missing from open rows
    while costs and supply[len(costs) - 1] <= 0 and draw(st.booleans()):
        costs.pop()  # trailing rows that are closed
    return supply, demand, costs


def seeded_problem(seed, m, n, flavour):
    """A larger problem from seeded `random`, beyond what hypothesis draws."""
    rng = random.Random(seed)
    if flavour == "ties":
        supply = [rng.randint(1, 6) for _ in range(m)]
        demand = [rng.randint(1, 6) for _ in range(n)]
        demand[-1] += max(0, sum(supply) - sum(demand))
        supply[-1] += max(0, sum(demand) - sum(supply))
        costs = [[rng.randint(0, 3) for _ in range(n)] for _ in range(m)]
    elif flavour == "equal amounts, dummy destination":
        supply = [4] * m
        demand = [3] * n
        costs = [[rng.randint(0, 2) for _ in range(n)] for _ in range(m)]
    elif flavour == "spread costs":  # several radix passes per line
        supply = [rng.randint(1, 50) for _ in range(m)]
        demand = [rng.randint(1, 50) for _ in range(n)]
        costs = [[rng.randint(-3000, 3000) for _ in range(n)] for _ in range(m)]
    else:  # "sentinels and negatives, dummy source"
        supply = [rng.randint(0, 9) for _ in range(m)]
        demand = [rng.randint(0, 9) for _ in range(n)]
        demand[0] += sum(supply) + 5
        choices = [INT32_MAX, INT32_MIN, -1, 0, 1]
        costs = [[rng.choice(choices + [rng.randint(-5, 5)]) for _ in range(n)] for _ in range(m)]
    return supply, demand, costs


FLAVOURS = [
    "ties",
    "equal amounts, dummy destination",
    "sentinels and negatives, dummy source",
    "spread costs",
]
