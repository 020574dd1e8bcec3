"""The optimal plan of a transportation problem, proved optimal in exact integers.

    >>> from morvane_optimal import optimal_plan
    >>> optimal_plan([10, 60, 40], [50, 40, 50, 40],
    ...              [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]])
    (250, [[0, 0, 10, 0], [50, 10, 0, 0], [0, 0, 0, 40], [0, 30, 40, 0]])

The problem is balanced as morvane balances it and solved by a native network-simplex engine
(`_solve`); no plan is returned without its certificate of optimality (`_certificate`,
`_solution`). What the arguments may be and the engine's limits: `_inputs`. Labels and
tables: `_frames`. The command line: `python -m morvane_optimal --help`.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from . import _frames, _solve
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


def optimal_plan(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, Allocation]:
    """The exact total cost and an optimal allocation, in the shape morvane returns.

    Takes what morvane's functions take (sequences or NumPy arrays of integers; `costs` one
    row of len(demand) entries per supply), with non-negative supplies and demands; costs may
    be negative, and may be a masked array or a SciPy sparse matrix for forbidden routes.
    Raises TypeError for values that are not integers (naming the argument, the place and the
    value) and for a dict, ValueError for another shape, a negative supply or demand, data
    beyond the engine's 64-bit limits, or when no plan ships every supply and demand over the
    routes; RuntimeError only if the engine's plan failed the optimality check (see
    `morvane_optimal._solution`).
    """
    solution = optimal_solution(supply, demand, costs)
    return solution.total, solution.allocation


def optimal_solution(supply: Vector, demand: Vector, costs: Matrix) -> OptimalSolution:
    """`optimal_plan` with the potentials that prove the plan optimal: an `OptimalSolution`.

    Also takes pandas objects (supplies and demands as Series, costs as a DataFrame) and keeps
    their labels for `to_frame`, `routes`, `marginal_supply` and `marginal_demand`; a Series
    given with a cost table is matched to it by label (see `morvane_optimal._frames`).
    """
    supply, demand, costs, labels = _frames.unwrap(supply, demand, costs)
    names = (None, None) if labels is None else (labels.sources, labels.destinations)
    problem = read_problem(supply, demand, costs)
    flow, u, v = _solve.solve(problem, names)
    ships = certify(problem, flow, u, v)
    if ships is None:
        raise RuntimeError(
            "no plan passed the optimality check (tried: the engine); please report this problem"
        )
    return proved_solution(problem, flow, u, v, ships, labels)
