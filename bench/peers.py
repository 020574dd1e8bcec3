"""The peers the benchmarks compare with, each called in one place.

- `emd`: POT's `ot.emd` (a network simplex in C++, one thread) on a balanced problem;
- `linprog_total`: SciPy's `linprog(method="highs")` on the transportation LP;
- `ortools_total`: OR-Tools' `SimpleMinCostFlow` over the routes given.

A peer that is not installed is None here (`ot`, `linprog`, `min_cost_flow`); the scripts say
so and leave its columns out. `pip install ".[bench]"` installs all three.
"""

from __future__ import annotations

import warnings

import numpy as np

try:
    import ot
except ImportError:  # pragma: no cover - POT is an optional peer
    ot = None
try:
    from ortools.graph.python import min_cost_flow
except ImportError:  # pragma: no cover - OR-Tools is an optional peer
    min_cost_flow = None
try:
    import scipy.sparse
    from scipy.optimize import linprog
except ImportError:  # pragma: no cover - SciPy is an optional peer
    linprog = None


def emd(a, b, costs, max_iterations=10**9):
    """`ot.emd` on a balanced problem: (its plan, its cost as a float).

    The plan comes back in the inputs' dtype (integer inputs give an integer plan, which is
    exact on integer data). Raises RuntimeError when `ot.emd` did not end at an optimum (above
    all, when it reached `max_iterations`).
    """
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", message="Input histogram consists of integer")
        plan, log = ot.emd(a, b, costs, numItermax=max_iterations, log=True)
    if log.get("warning"):
        raise RuntimeError(f"ot.emd: {log['warning']}")
    return plan, log["cost"]


def transportation_constraints(m, n):
    """The equality constraints of the m x n transportation LP as a sparse matrix: one row per
    source (its cells' sum) and one per destination, over the cells in row-major order."""
    cells = np.arange(m * n)
    rows = np.concatenate([cells // n, m + cells % n])
    return scipy.sparse.csr_array(
        (np.ones(2 * m * n), (rows, np.concatenate([cells, cells]))), shape=(m + n, m * n)
    )


def linprog_total(supply, demand, costs, time_limit=None):
    """HiGHS's optimum of the balanced problem (a float), through SciPy's `linprog`, the
    constraint matrix built inside the call. Raises RuntimeError when HiGHS did not solve it
    (`time_limit`, in seconds, reached included)."""
    m, n = costs.shape
    options = {} if time_limit is None else {"time_limit": time_limit}
    result = linprog(
        costs.ravel().astype(np.float64),
        A_eq=transportation_constraints(m, n),
        b_eq=np.concatenate([supply, demand]).astype(np.float64),
        method="highs",
        options=options,
    )
    if result.status != 0:
        raise RuntimeError(f"linprog: {result.message}")
    return result.fun


def ortools_total(supply, demand, tails, heads, capacities, costs):
    """OR-Tools' minimum-cost flow over the routes given (source `tails[k]` to destination
    `heads[k]`, numbered from 0 on each side, with its capacity and unit cost): the exact
    optimal total, a Python int. Raises RuntimeError unless it ends optimal."""
    m = len(supply)
    flow = min_cost_flow.SimpleMinCostFlow()
    flow.add_arcs_with_capacity_and_unit_cost(tails, m + heads, capacities, costs)
    flow.set_nodes_supplies(
        np.arange(m + len(demand), dtype=tails.dtype), np.concatenate([supply, -demand])
    )
    status = flow.solve()
    if status != flow.OPTIMAL:
        raise RuntimeError(f"SimpleMinCostFlow status {status}")
    return int(flow.optimal_cost())
