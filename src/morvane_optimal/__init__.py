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

from ._api import optimal_plan, optimal_solution
from ._modi import SpanningTreeStart, spanning_tree_start
from ._solution import OptimalSolution

__all__ = [
    "OptimalSolution",
    "SpanningTreeStart",
    "optimal_plan",
    "optimal_solution",
    "spanning_tree_start",
]
