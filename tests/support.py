"""Helpers shared by the test modules: how a call ended, the outcomes the tables expect, the
worked example, odd objects for the conversion, and input strategies."""

from __future__ import annotations

import collections.abc
import importlib

from hypothesis import strategies as st

import model
from model import INT32_MAX, INT32_MIN

FUNCTIONS = ["solve_nwcr", "solve_least_cost", "solve_vam", "optimize_modi"]

# Budgets of the model small enough that a fault in it cannot make a test run long: for the
# loop search alone, and for a whole MODI call.
SEARCH_BUDGETS = {"max_states": 20_000, "max_path_cells": 200_000}
TEST_BUDGETS = {"max_iterations": 300, "max_search_states": 20_000, "max_path_cells": 200_000}

# The worked example: three sources, three destinations, a dummy destination of 0 costs.
EXAMPLE_COSTS = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
EXAMPLE = ([20, 30, 25], [10, 25, 30], EXAMPLE_COSTS)


def balanced(supply, demand, costs):
    """The problem balanced as morvane balances it, as new lists of Python ints."""
    supply, demand = [int(q) for q in supply], [int(q) for q in demand]
    costs = [[int(x) for x in row] for row in costs]
    model.balance_problem(supply, demand, costs)
    return supply, demand, costs


def balanced_exactly(supply, demand, costs):
    """The problem balanced in Python ints, never wrapped (morvane_optimal's balancing): a
    dummy destination of surplus supply or a dummy source of unmet demand, at cost 0."""
    supply, demand = [int(q) for q in supply], [int(q) for q in demand]
    costs = [[int(x) for x in row] for row in costs]
    surplus = sum(supply) - sum(demand)
    if surplus > 0:
        demand.append(surplus)
        for row in costs:
            row.append(0)
    elif surplus < 0:
        supply.append(-surplus)
        costs.append([0] * len(demand))
    return supply, demand, costs


def lp_optimum(supply, demand, costs) -> float:
    """The optimal total of the balanced problem, by SciPy's linprog (HiGHS), in floating
    point: an independent solver to check totals against."""
    import numpy as np
    import scipy.sparse
    from scipy.optimize import linprog

    supply, demand, costs = balanced(supply, demand, costs)
    m, n = len(supply), len(demand)
    cells = np.arange(m * n)
    a_eq = scipy.sparse.csr_array(
        (np.ones(2 * m * n), (np.concatenate([cells // n, m + cells % n]), np.tile(cells, 2))),
        shape=(m + n, m * n),
    )
    result = linprog(
        np.array(costs, dtype=np.float64).ravel(),
        A_eq=a_eq,
        b_eq=np.array(supply + demand, dtype=np.float64),
        method="highs",
    )
    assert result.status == 0, result.message
    return float(result.fun)


def outcome(function, *args, **kwargs):
    """Run `function` and describe how it ended, so that the module and the models compare.

    ("ok", result) | ("ValueError", args) | ("internal", args) | ("does-not-end", None)
    | (exception class name, str(exception)) for anything else.
    """
    try:
        return ("ok", function(*args, **kwargs))
    except model.ModelDoesNotEnd:
        return ("does-not-end", None)
    except model.ModelInternalFailure as error:
        return ("internal", error.args)
    except ValueError as error:
        return ("ValueError", error.args)
    except BaseException as error:  # InternalFailure derives from BaseException
        if type(error).__name__ == "InternalFailure":
            return ("internal", error.args)
        if isinstance(error, (KeyboardInterrupt, SystemExit)):
            raise
        return (type(error).__name__, str(error))


def ok(total, allocation):
    return ("ok", (total, allocation))


def value_error(message):
    return ("ValueError", (message,))


index_message = model.index_message


def out_of_bounds(length, index):
    """A read outside a vector: InternalFailure in the module, ModelInternalFailure in the model."""
    return ("internal", (index_message(length, index),))


class StepRecorder:
    """A MODI observer of the model that keeps, for every iteration that found an entering
    cell, a dict of u, v, entering, loop, theta and leaving (theta and leaving None when no
    loop was found)."""

    def __init__(self):
        self.steps = []

    def start(self, *state):
        pass

    def iteration(self, basis, before, u, v, entering, loop, theta, leaving, after):
        if entering is not None:
            step = {"u": u, "v": v, "entering": entering, "loop": loop}
            self.steps.append(step | {"theta": theta, "leaving": leaving})

    def repeated(self, iterations, kept_at):
        pass


# --- odd objects for the conversion -------------------------------------------------------------


class Index:
    """Not an int, but converts like one through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IndexRaises:
    def __init__(self, error=LookupError):
        self.error = error

    def __index__(self):
        raise self.error("from __index__")


class TypeErrorSubclass(TypeError):
    pass


class LenRaises(collections.abc.Sequence):
    """A sequence whose len() raises; iterated by index until IndexError."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, index):
        return self.items[index]


# --- strategies ---------------------------------------------------------------------------


def values(kind: str):
    """Integers for supplies, demands and costs of a given flavour."""
    if kind == "small":  # tie-heavy
        return st.integers(0, 3)
    if kind == "medium":
        return st.integers(0, 30)
    if kind == "signed":
        return st.integers(-4, 6)
    return st.one_of(  # "edge": values near the ends of 32 bits, for wrapping
        st.integers(0, 5),
        st.sampled_from([INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, 2**30, -(2**30)]),
        st.integers(INT32_MIN, INT32_MAX),
    )


@st.composite
def problems(draw, max_side: int = 6, regular: bool | None = None):
    """(supply, demand, costs): balanced or not, possibly ragged or short when not `regular`."""
    kind = draw(st.sampled_from(["small", "medium", "signed", "edge"]))
    cost_kind = draw(st.sampled_from(["small", "medium", "signed", "edge"]))
    m = draw(st.integers(0, max_side))
    n = draw(st.integers(0, max_side))
    supply = draw(st.lists(values(kind), min_size=m, max_size=m))
    demand = draw(st.lists(values(kind), min_size=n, max_size=n))
    if draw(st.booleans()) and n > 0 and kind != "edge":
        # balance exactly by adjusting the last demand, a common and degenerate-prone case
        demand[-1] += sum(supply) - sum(demand)
        demand[-1] = max(INT32_MIN, min(INT32_MAX, demand[-1]))
    if regular is None:
        regular = draw(st.integers(0, 3)) > 0
    if regular:
        costs = [draw(st.lists(values(cost_kind), min_size=n, max_size=n)) for _ in range(m)]
    else:
        rows = draw(st.integers(0, m + 1))
        costs = [draw(st.lists(values(cost_kind), min_size=0, max_size=n + 1)) for _ in range(rows)]
    return supply, demand, costs


# --- MODI inputs shared by the MODI and the trace tests -----------------------------------

# The two inputs on which the method as written does not end.
SEARCH_DOES_NOT_END = (
    [20, 30, 25],
    [10, 25, 30],
    EXAMPLE_COSTS,
    [[0, 20, 0], [10, 0, 20], [0, 5, 10]],
)
ITERATIONS_DO_NOT_END = (
    [15, 15, 15],
    [20, 10, 15],
    [[1, 7, 3], [7, 5, 3], [1, 6, 6]],
    [[15, 0, 0], [5, 10, 0], [0, 0, 15]],
)

# A hostile input that the module ends at its work budget (the MODI tests' "theta-drifts"):
# the plain form runs on with no state coming back and no period to cross.
THETA_DRIFTS = (
    [8, 1073741824, 2147483647],
    [-704302533, 2147483647, 1, -122179300],
    [[2147483647, 26, 2147483647, 4], [15, 5, -2147483647, 14], [12, 2147483646, 19, 13]],
    [
        [1196884124, -1686386572, -2147483646, 12, 26],
        [78727535, -1245189822, 9, -2147483645, -2147483646],
        [1073741824, 30, 28, 15, 2147483646],
        [26, -1073741824, -3, -1073741824, 739615983],
    ],
)


@st.composite
def constructive_starts(draw):
    supply, demand, costs = draw(problems(max_side=6))
    method = draw(st.sampled_from([model.solve_nwcr, model.solve_least_cost, model.solve_vam]))
    start = outcome(method, supply, demand, costs)
    return supply, demand, costs, start[1][1] if start[0] == "ok" else []


@st.composite
def any_allocations(draw):
    supply, demand, costs = draw(problems(max_side=6))
    m, n = len(supply), len(demand)
    cell = st.one_of(
        st.integers(-4, 30),
        st.sampled_from([0, 0, INT32_MAX, INT32_MIN, 2**30]),
        st.integers(INT32_MIN, INT32_MAX),
    )
    rows = draw(st.integers(0, m + 2))
    allocation = [draw(st.lists(cell, min_size=0, max_size=n + 2)) for _ in range(rows)]
    return supply, demand, costs, allocation


@st.composite
def drifting(draw):
    """Small costs and quantities that are multiples of 2^shift, many negative: loops through
    the entering cell twice with a negative theta drift, with periods short enough for the
    ending model to follow."""
    shift = draw(st.integers(20, 30))
    m, n = draw(st.integers(2, 5)), draw(st.integers(2, 5))
    small = st.integers(-3, 6)
    scaled_value = st.integers(-8, 8).map(lambda k: model.wrap(k << shift))
    supply = draw(st.lists(small, min_size=m, max_size=m))
    demand = draw(st.lists(small, min_size=n, max_size=n))
    costs = [draw(st.lists(st.integers(-4, 30), min_size=n, max_size=n)) for _ in range(m)]
    allocation = [
        draw(st.lists(scaled_value, min_size=n + 1, max_size=n + 1)) for _ in range(m + 1)
    ]
    return supply, demand, costs, allocation


def nwcr_start_problem(rng, m, n, degenerate, top=1000):
    """An m x n balanced problem; when not degenerate no partial sums of supply and demand
    meet, so the North-West Corner start is a spanning tree."""
    step = m + n + 1
    if degenerate:
        supply = [rng.randint(1, 6) * 5 for _ in range(m)]
        demand = [rng.randint(1, 6) * 5 for _ in range(n)]
    else:
        supply = [step * rng.randint(1, 4) + 1 for _ in range(m)]
        demand = [step * rng.randint(1, 4) for _ in range(n)]
    return (
        supply,
        demand,
        [[rng.randint(0 if top < 10 else 1, top) for _ in range(n)] for _ in range(m)],
    )


def tree_problem(rng, m, n, low, high):
    """A balanced m x n problem whose North-West Corner start is a spanning tree (no partial
    sums of supply and demand meet), costs drawn from low..high."""
    step = m + 1
    supply = [step * rng.randint(1, 50) + 1 for _ in range(m)]
    parts = [1] * n
    for _ in range(sum(supply) // step - n):
        parts[rng.randrange(n)] += 1
    demand = [step * part for part in parts]
    demand[-1] += m
    costs = [[rng.randint(low, high) for _ in range(n)] for _ in range(m)]
    return supply, demand, costs


def flow_optimum(supply, demand, costs, allowed=None):
    """The optimal total of the balanced problem over the allowed routes (every cell when
    None), exact, by OR-Tools' min-cost flow; None when no plan ships every supply and demand.
    The dummy line reaches every line. The total is priced here in Python ints (OR-Tools'
    own total saturates at 2**63 - 1)."""
    from ortools.graph.python import min_cost_flow

    m0, n0 = len(supply), len(demand)
    supply, demand, costs = balanced_exactly(supply, demand, costs)
    m, n = len(supply), len(demand)
    flow = min_cost_flow.SimpleMinCostFlow()
    capacity = max(sum(supply), 1)
    arcs = []
    for i in range(m):
        for j in range(n):
            if i < m0 and j < n0 and allowed is not None and not allowed[i][j]:
                continue
            arcs.append(
                (i, j, flow.add_arc_with_capacity_and_unit_cost(i, m + j, capacity, costs[i][j]))
            )
    for i, q in enumerate(supply):
        flow.set_node_supply(i, q)
    for j, q in enumerate(demand):
        flow.set_node_supply(m + j, -q)
    status = flow.solve()
    if status == flow.INFEASIBLE:
        return None
    assert status == flow.OPTIMAL, status
    return sum(flow.flow(arc) * costs[i][j] for i, j, arc in arcs)


def tree_potentials(costs, rows, columns):
    """Potentials u (rows) and v (columns) with u + v == cost on the cells (rows, columns),
    each tree of those cells rooted at 0, and each line's tree number (rows, then columns)."""
    np = importlib.import_module("numpy")
    m, n = costs.shape
    neighbours = [[] for _ in range(m + n)]
    for row, column in zip(rows.tolist(), columns.tolist()):
        cost = int(costs[row, column])
        neighbours[row].append((m + column, cost))
        neighbours[m + column].append((row, cost))
    potential, tree = [0] * (m + n), [-1] * (m + n)
    trees = 0
    for first in range(m + n):
        if tree[first] >= 0:
            continue
        tree[first] = trees
        pending = [first]
        while pending:
            x = pending.pop()
            for y, cost in neighbours[x]:
                if tree[y] < 0:
                    tree[y], potential[y] = trees, cost - potential[x]
                    pending.append(y)
        trees += 1
    values = np.array(potential, np.int64)
    return values[:m], values[m:], np.array(tree)


def assert_proved_optimal(supply, demand, costs, plan, u, v, allowed=None, capacity=None):
    """The certificate of optimality, checked in Python ints (nothing wraps): the plan ships
    nothing negative and nothing off the routes (`allowed`: None for every cell), every supply
    and every demand exactly; the potentials u (rows) and v (columns) price every route at
    >= 0 and every route that ships at 0. A potential None marks a line set aside, which ships
    nothing. With `capacity` (each route's bound), the plan keeps within it, and a route at
    its bound may have a negative reduced cost: >= 0 below the bound, <= 0 where it ships.
    Returns the plan's exact total."""
    np = importlib.import_module("numpy")
    m, n = len(supply), len(demand)

    def cells(table):  # the m x n cells, read as Python ints (a longer cost row is not read)
        if isinstance(table, np.ndarray):
            return table[:m, :n].astype(object).reshape(m, n)
        return np.array([[int(row[j]) for j in range(n)] for row in table[:m]], object).reshape(
            m, n
        )

    costs, plan = cells(costs), cells(plan)
    routes = np.ones((m, n), bool) if allowed is None else np.asarray(allowed, bool)
    priced_rows = np.array([x is not None for x in u], bool)
    priced_columns = np.array([x is not None for x in v], bool)
    priced = routes & priced_rows[:, None] & priced_columns[None, :]
    assert (plan >= 0).all()
    below = priced
    if capacity is not None:
        limit = np.array(capacity, dtype=object).reshape(m, n)
        assert (plan <= limit).all()
        below = priced & (plan < limit)
    assert not plan[~priced].any()
    assert [int(x) for x in plan.sum(axis=1)] == [int(x) for x in supply]
    assert [int(x) for x in plan.sum(axis=0)] == [int(x) for x in demand]
    exact_u = np.array([0 if x is None else int(x) for x in u], dtype=object)
    exact_v = np.array([0 if x is None else int(x) for x in v], dtype=object)
    reduced = costs - exact_u.reshape(m, 1) - exact_v.reshape(1, n)
    assert (reduced[below] >= 0).all()
    assert (reduced[priced & (plan > 0)] <= 0).all()
    return int((costs * plan).sum())
