"""The transportation methods step by step, as a classroom shows them.

``solve_nwcr``, ``solve_least_cost``, ``solve_vam`` and ``optimize_modi`` take the same
arguments as morvane's functions and return a ``Trace``: ``.total`` and ``.allocation`` are
exactly morvane's result for the same call, ``.steps`` the method's working, one typed record
per step; ``str(trace)``, ``trace.to_markdown()``, ``trace.to_latex()`` and
``trace._repr_html_()`` give the tables, ``trace.with_labels(...)`` the exercise's names.
``optimal_plan`` traces the textbook's way to a proved optimum (Vogel's start, ε cells that
make the basis a spanning tree, MODI pivots) from the ordered start of
``morvane_optimal.spanning_tree_start``, to the total of ``morvane_optimal.optimal_plan``.

MODI's last step says "optimal" only when the plan is proved optimal: no negative reduced
cost, potentials that price every basic cell at 0, a plan that ships every supply and demand.
From a basis that is not a spanning tree (a degenerate start topped up by position) the stop
can prove nothing (``Ending.NOT_PROVED``, with the reason), and a pivot can raise the total
(``Pivot.raises_total``, marked in every rendering).

Bad arguments raise morvane's exceptions with its messages; a method that must read a cost
the matrix lacks raises ``MissingCostError`` naming the cell (where morvane raises its
``InternalFailure``); a MODI run that takes more than ``STEP_LIMIT`` iterations (only
hostile inputs whose quantities wrap around 32 bits) raises ``StepLimitError``. The traces
come from a literal Python model of the methods, whose result is checked against morvane's
on every call; it is meant for classroom sizes (its time grows like steps x rows x columns).
"""

from __future__ import annotations

import inspect
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

from morvane_steps import _run
from morvane_steps._records import (
    Cell,
    Ending,
    LeastCostStep,
    Line,
    MissingCostError,
    ModiEnd,
    Pivot,
    Plan,
    Pricing,
    Reordering,
    SetAside,
    Shipment,
    Step,
    StepLimitError,
    VogelStep,
)
from morvane_steps._run import STEP_LIMIT
from morvane_steps._trace import Labels, Trace

__all__ = [
    "STEP_LIMIT",
    "Cell",
    "Ending",
    "Labels",
    "LeastCostStep",
    "Line",
    "MissingCostError",
    "ModiEnd",
    "Pivot",
    "Plan",
    "Pricing",
    "Reordering",
    "SetAside",
    "Shipment",
    "Step",
    "StepLimitError",
    "Trace",
    "VogelStep",
    "optimal_plan",
    "optimize_modi",
    "solve_least_cost",
    "solve_nwcr",
    "solve_vam",
]

Vector = Sequence[int]
Matrix = Sequence[Sequence[int]]


def optimal_plan(supply: Vector, demand: Vector, costs: Matrix) -> Trace:
    """The textbook's way to an optimal plan, traced: MODI from the ordered start of
    ``morvane_optimal.spanning_tree_start``, with morvane's own functions.

    Vogel's steps give the start; lines with zero supply or demand are set aside; where
    Vogel's plan has fewer than m + n - 1 positive cells, ε cells (basic cells at 0) in
    independent cells join its trees into a spanning tree (the columns are reordered so
    that MODI's own top-up by position adds exactly these cells); then MODI pivots to a
    plan its last step proves optimal. ``.total`` is the exact optimal total, equal to
    ``morvane_optimal.optimal_plan``'s; ``.allocation`` (in the shape of morvane's results,
    dummy line included) is an optimal plan, not always the same one where several are.
    Same arguments and errors as ``morvane_optimal.optimal_plan`` (non-negative supplies and
    demands); classroom sizes. Should MODI's pivots from Vogel's ordered start come back to a
    plan seen before, the trace takes the Least Cost, then the North-West Corner ordered
    start (``Reordering.start`` and ``.tried`` say so).

    Examples
    --------
    >>> import morvane_steps
    >>> trace = morvane_steps.optimal_plan([40, 10, 10], [40, 20, 10, 40],
    ...     [[12, 1, 17, 4], [20, 12, 10, 12], [10, 1, 14, 4]])
    >>> trace.total, trace.steps[-1].reason
    (240, <Ending.OPTIMAL: 'optimal'>)
    >>> [step.epsilon for step in trace.steps if isinstance(step, morvane_steps.Reordering)]
    [((0, 0),)]
    """
    return _run.optimal_plan(supply, demand, costs)


if TYPE_CHECKING:

    def solve_nwcr(supply: Vector, demand: Vector, costs: Matrix) -> Trace: ...
    def solve_least_cost(supply: Vector, demand: Vector, costs: Matrix) -> Trace: ...
    def solve_vam(supply: Vector, demand: Vector, costs: Matrix) -> Trace: ...
    def optimize_modi(
        supply: Vector, demand: Vector, costs: Matrix, allocation: Matrix
    ) -> Trace: ...

else:
    # Arguments are bound and converted exactly as morvane does it (its messages, its order of
    # checks), so the functions take them as they come.

    def solve_nwcr(*args: Any, **kwargs: Any) -> Trace:
        """North-West Corner Rule, step by step: ``Shipment`` records.

        Examples
        --------
        >>> trace = solve_nwcr([20, 30], [25, 25], [[8, 6], [9, 12]])
        >>> [(step.cell, step.quantity) for step in trace.steps]
        [((0, 0), 20), ((1, 0), 5), ((1, 1), 25)]
        """
        return _run.constructive("solve_nwcr", args, kwargs)

    def solve_least_cost(*args: Any, **kwargs: Any) -> Trace:
        """Least Cost Method, step by step: ``LeastCostStep`` records.

        Examples
        --------
        >>> trace = solve_least_cost([20, 30], [25, 25], [[8, 6], [9, 12]])
        >>> [(step.cell, step.cost, step.quantity) for step in trace.steps]
        [((0, 1), 6, 20), ((1, 0), 9, 25), ((1, 1), 12, 5)]
        """
        return _run.constructive("solve_least_cost", args, kwargs)

    def solve_vam(*args: Any, **kwargs: Any) -> Trace:
        """Vogel's Approximation Method, step by step: ``VogelStep`` records.

        Examples
        --------
        >>> step = solve_vam([20, 30], [25, 25], [[8, 6], [9, 12]]).steps[0]
        >>> step.row_penalties, step.column_penalties, step.line, step.cell
        ((2, 3), (1, 6), ('column', 1), (0, 1))
        """
        return _run.constructive("solve_vam", args, kwargs)

    def optimize_modi(*args: Any, **kwargs: Any) -> Trace:
        """MODI (u-v) iterations from the given allocation, step by step: ``Pivot`` records,
        then a ``ModiEnd`` that says why the iterations ended and whether that proves the
        plan optimal.

        Examples
        --------
        >>> supply, demand = [40, 10, 10], [40, 20, 10, 40]
        >>> costs = [[12, 1, 17, 4], [20, 12, 10, 12], [10, 1, 14, 4]]
        >>> start = solve_least_cost(supply, demand, costs).allocation
        >>> trace = optimize_modi(supply, demand, costs, start)
        >>> [(pivot.total, pivot.raises_total) for pivot in trace.steps[:-1]]
        [(300, True)]
        >>> trace.steps[-1].reason
        <Ending.NOT_PROVED: 'stopped, not proved optimal'>
        """
        return _run.modi(args, kwargs)

    def _signature(*names: str) -> inspect.Signature:
        kind = inspect.Parameter.POSITIONAL_OR_KEYWORD
        return inspect.Signature([inspect.Parameter(name, kind) for name in names])

    for _function in (solve_nwcr, solve_least_cost, solve_vam):
        _function.__signature__ = _signature("supply", "demand", "costs")
    optimize_modi.__signature__ = _signature("supply", "demand", "costs", "allocation")
