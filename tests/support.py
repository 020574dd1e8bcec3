"""Helpers shared by the test modules: how a call ended, the outcomes the tables expect, the
worked example, odd objects for the conversion, and input strategies."""

from __future__ import annotations

import collections.abc

from hypothesis import strategies as st

import model

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1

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
