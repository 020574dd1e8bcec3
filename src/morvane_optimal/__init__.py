"""The optimal plan of a transportation problem, proved optimal in exact integers.

    >>> from morvane_optimal import optimal_plan
    >>> optimal_plan([10, 60, 40], [50, 40, 50, 40],
    ...              [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]])
    (250, [[0, 0, 10, 0], [50, 10, 0, 0], [0, 0, 0, 40], [0, 30, 40, 0]])

The problem is balanced as morvane balances it and solved by a native network-simplex engine
(`_solve`); no plan is returned without its certificate of optimality (`_certificate`,
`_solution`). What the arguments may be and the engine's limits: `_inputs`; route capacities:
`_capacity`. Labels and tables: `_frames`. The command line: `python -m morvane_optimal --help`.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

from . import _engine, _frames, _solve
from ._capacity import capacity_argument, with_capacity
from ._certificate import certify
from ._inputs import read_problem
from ._modi import SpanningTreeStart, spanning_tree_start
from ._solution import Allocation, OptimalSolution, proved_solution

if TYPE_CHECKING:  # the stub's names for what morvane accepts: sequences, NumPy arrays
    from morvane import Matrix, Vector

__all__ = [
    "OptimalSolution",
    "SpanningTreeStart",
    "optimal_plan",
    "optimal_solution",
    "spanning_tree_start",
]


def optimal_plan(
    supply: Vector, demand: Vector, costs: Matrix, *, capacity: Any = None
) -> tuple[int, Allocation]:
    """The exact total cost and an optimal allocation, in the shape morvane returns.

    Takes what morvane's functions take (sequences or NumPy arrays of integers; `costs` one
    row of len(demand) entries per supply), with non-negative supplies and demands; costs may
    be negative, and may be a masked array or a SciPy sparse matrix for forbidden routes.
    Raises TypeError for values that are not integers (naming the argument, the place and the
    value) and for a dict, ValueError for another shape, a negative supply or demand, data
    beyond the engine's 64-bit limits, or when no plan ships every supply and demand over the
    routes; RuntimeError only if the engine's plan failed the optimality check (see
    `morvane_optimal._solution`).

    `capacity` bounds the routes: None (the default) bounds none; otherwise one limit per
    route in any shape `costs` takes (a table, a masked array, a SciPy sparse matrix aligned
    with the cost routes, a DataFrame matched by label), a missing or masked value having no
    limit, each a non-negative integer (refused naming its place otherwise); a route of
    capacity 0 does not exist. The dummy line is never bounded. When no plan fits the
    capacities, the ValueError names the lines that cannot be served and what bounds them.
    """
    # small problems of plain lists or integer arrays without capacities: read, solved and
    # proved in one native call (None: anything else, which the general path reads and words)
    if capacity is None:
        small = _engine.solve_small(supply, demand, costs)
        if small is not None:
            return small
    solution = optimal_solution(supply, demand, costs, capacity=capacity)
    return solution.total, solution.allocation


def optimal_solution(
    supply: Vector, demand: Vector, costs: Matrix, *, capacity: Any = None
) -> OptimalSolution:
    """`optimal_plan` with the potentials that prove the plan optimal: an `OptimalSolution`.

    Also takes pandas objects (supplies and demands as Series, costs as a DataFrame) and keeps
    their labels for `to_frame`, `routes`, `marginal_supply` and `marginal_demand`; a Series
    given with a cost table is matched to it by label (see `morvane_optimal._frames`).
    `capacity` as for `optimal_plan`; with capacities the potentials price every route below
    its capacity at >= 0 and every route that ships at <= 0.
    """
    supply, demand, costs, labels = _frames.unwrap(supply, demand, costs)
    names = (None, None) if labels is None else (labels.sources, labels.destinations)
    capacity = capacity_argument(capacity, labels)
    problem = with_capacity(read_problem(supply, demand, costs), capacity)
    flow, u, v, scanned = _solve.solve(problem, names)
    ships = certify(problem, flow, u, v, scanned)
    if ships is None:
        raise RuntimeError(
            "no plan passed the optimality check (tried: the engine); please report this problem"
        )
    return proved_solution(problem, flow, u, v, ships, labels)
