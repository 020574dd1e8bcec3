"""The transportation methods step by step, as a classroom shows them.

``solve_nwcr``, ``solve_least_cost``, ``solve_vam`` and ``optimize_modi`` take the same
arguments as morvane's functions and return a ``Trace``: ``.total`` and ``.allocation`` are
exactly morvane's result for the same call, ``.steps`` the method's working, one typed record
per step; ``str(trace)``, ``trace.to_markdown()``, ``trace.to_latex()`` and
``trace._repr_html_()`` give the tables, ``trace.with_labels(...)`` the exercise's names.
``optimal_plan`` traces the textbook's way to a proved optimum (a start of the caller's
choice, ε in the cheapest independent cells so that the basis is a spanning tree, MODI
pivots, degenerate ones named); ``stepping_stone`` the same way with every empty cell
evaluated by its closed loop; ``stepping_stone_table`` evaluates the empty cells of any
spanning-tree basis.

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

import functools
from collections.abc import Callable, Sequence
from typing import Any, Literal, TypeVar

from morvane_steps import _run
from morvane_steps._arguments import bind_and_convert
from morvane_steps._records import (
    Cell,
    Ending,
    EpsilonCells,
    Labels,
    LeastCostStep,
    Line,
    LoopCost,
    MissingCostError,
    ModiEnd,
    Pivot,
    Plan,
    Pricing,
    Shipment,
    Step,
    StepLimitError,
    VogelStep,
)
from morvane_steps._run import STEP_LIMIT
from morvane_steps._trace import Trace
from morvane_steps._tree import stepping_stone_table

__all__ = [
    "STEP_LIMIT",
    "Cell",
    "Ending",
    "EpsilonCells",
    "Labels",
    "LeastCostStep",
    "Line",
    "LoopCost",
    "MissingCostError",
    "ModiEnd",
    "Pivot",
    "Plan",
    "Pricing",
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
    "stepping_stone",
    "stepping_stone_table",
]

Vector = Sequence[int]
Matrix = Sequence[Sequence[int]]
Start = Literal["vam", "least_cost", "nwcr"]
_F = TypeVar("_F", bound=Callable[..., Trace])


def _bound_as_morvane(function: _F) -> _F:
    """The function, taking its arguments as morvane's function of the same name does (its
    messages, its order of checks) and receiving them converted to lists of ints; its
    signature stays the one written."""
    name = function.__name__

    @functools.wraps(function)
    def bound(*args: Any, **kwargs: Any) -> Trace:
        return function(*bind_and_convert(name, args, list(kwargs.items())))

    return bound  # type: ignore[return-value]


@_bound_as_morvane
def solve_nwcr(supply: Vector, demand: Vector, costs: Matrix) -> Trace:
    """North-West Corner Rule, step by step: ``Shipment`` records.

    Parameters
    ----------
    supply, demand : sequence of int
        As morvane.solve_nwcr takes them.
    costs : sequence of sequences of int
        The unit costs, one row per source.

    Returns
    -------
    Trace
        ``.result`` is exactly morvane.solve_nwcr's; ``.steps`` one ``Shipment`` per step
        (``.degenerate`` when it exhausts a row and a column together).

    Raises
    ------
    TypeError, ValueError, OverflowError
        As morvane raises them, with its messages.
    MissingCostError
        Where the method must read a cost the matrix lacks.

    Examples
    --------
    >>> trace = solve_nwcr([20, 30], [25, 25], [[8, 6], [9, 12]])
    >>> [(step.cell, step.quantity) for step in trace.steps]
    [((0, 0), 20), ((1, 0), 5), ((1, 1), 25)]
    """
    return _run.constructive("solve_nwcr", (supply, demand, costs), {})


@_bound_as_morvane
def solve_least_cost(supply: Vector, demand: Vector, costs: Matrix) -> Trace:
    """Least Cost Method, step by step: ``LeastCostStep`` records.

    Parameters
    ----------
    supply, demand : sequence of int
        As morvane.solve_least_cost takes them.
    costs : sequence of sequences of int
        The unit costs, one row per source.

    Returns
    -------
    Trace
        ``.result`` is exactly morvane.solve_least_cost's; each step names the cells as
        cheap as the one taken (``ties``) and why the first is taken.

    Raises
    ------
    TypeError, ValueError, OverflowError
        As morvane raises them, with its messages.
    MissingCostError
        Where the method must read a cost the matrix lacks.

    Examples
    --------
    >>> trace = solve_least_cost([20, 30], [25, 25], [[8, 6], [9, 12]])
    >>> [(step.cell, step.cost, step.quantity) for step in trace.steps]
    [((0, 1), 6, 20), ((1, 0), 9, 25), ((1, 1), 12, 5)]
    """
    return _run.constructive("solve_least_cost", (supply, demand, costs), {})


@_bound_as_morvane
def solve_vam(supply: Vector, demand: Vector, costs: Matrix) -> Trace:
    """Vogel's Approximation Method, step by step: ``VogelStep`` records.

    Parameters
    ----------
    supply, demand : sequence of int
        As morvane.solve_vam takes them.
    costs : sequence of sequences of int
        The unit costs, one row per source.

    Returns
    -------
    Trace
        ``.result`` is exactly morvane.solve_vam's; each step holds every penalty and the
        tie rules that chose its line and cell.

    Raises
    ------
    TypeError, ValueError, OverflowError
        As morvane raises them, with its messages.
    MissingCostError
        Where the method must read a cost the matrix lacks.

    Examples
    --------
    >>> step = solve_vam([20, 30], [25, 25], [[8, 6], [9, 12]]).steps[0]
    >>> step.row_penalties, step.column_penalties, step.line, step.cell
    ((2, 3), (1, 6), ('column', 1), (0, 1))
    """
    return _run.constructive("solve_vam", (supply, demand, costs), {})


@_bound_as_morvane
def optimize_modi(supply: Vector, demand: Vector, costs: Matrix, allocation: Matrix) -> Trace:
    """MODI (u-v) iterations from the given allocation, step by step, exactly as
    morvane.optimize_modi takes them: ``Pivot`` records, then a ``ModiEnd`` that says why
    the iterations ended and whether that proves the plan optimal.

    A start with fewer than m + n - 1 positive cells is topped up, as morvane does, with the
    first empty cells in row-major order (not the textbook's ε in the cheapest independent
    cells: ``optimal_plan`` does that); the renderings say so.

    Parameters
    ----------
    supply, demand : sequence of int
        As morvane.optimize_modi takes them.
    costs : sequence of sequences of int
        The unit costs, one row per source.
    allocation : sequence of sequences of int
        The starting plan.

    Returns
    -------
    Trace
        ``.result`` is exactly morvane.optimize_modi's.

    Raises
    ------
    TypeError, ValueError, OverflowError
        As morvane raises them, with its messages.
    MissingCostError
        Where the method must read a cost the matrix lacks.
    StepLimitError
        After ``STEP_LIMIT`` iterations (only inputs whose quantities wrap around 32 bits).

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
    return _run.modi_trace([supply, demand, costs, allocation])


def optimal_plan(supply: Vector, demand: Vector, costs: Matrix, start: Start = "vam") -> Trace:
    """The textbook's way to a proved optimal plan, traced.

    The ``start`` method's steps (each that exhausts a row and a column together flagged
    degenerate); ε (a basic cell holding 0) in the cheapest empty cell that joins two trees
    of positive cells, until the basic cells form one spanning tree; then MODI iterations:
    the potentials from u_i + v_j = c_ij in the order solved, the reduced costs, the most
    negative entering, its loop, θ = the least quantity on a - corner (θ = ε: a degenerate
    pivot), the leaving cell, until no reduced cost is negative, which proves the plan
    optimal. Should degenerate pivots come back to a basis seen before, the first negative
    cell enters from then on (Bland's rule), so the pivots cannot cycle.

    Parameters
    ----------
    supply, demand : sequence of int
        Non-negative; balanced with a dummy line as morvane balances them.
    costs : sequence of sequences of int
        The unit costs, one row per source, every route present.
    start : {"vam", "least_cost", "nwcr"}
        The method of the starting plan.

    Returns
    -------
    Trace
        ``.total`` is the exact optimal total (the one morvane_optimal.optimal_plan
        proves); ``.allocation`` an optimal plan (dummy line included), not always the same
        one where several are; ``.steps`` the start's records, one ``EpsilonCells``, then
        ``Pivot`` records and a ``ModiEnd`` (``Ending.OPTIMAL``).

    Raises
    ------
    TypeError, ValueError, OverflowError
        As the start's morvane function raises them; ValueError for a negative supply or
        demand, an unknown start, or a problem whose sums wrap around 32 bits.
    MissingCostError
        Where the start must read a cost the matrix lacks.

    Examples
    --------
    >>> import morvane_steps
    >>> trace = morvane_steps.optimal_plan([40, 10, 10], [40, 20, 10, 40],
    ...     [[12, 1, 17, 4], [20, 12, 10, 12], [10, 1, 14, 4]])
    >>> trace.total, trace.steps[-1].reason
    (240, <Ending.OPTIMAL: 'optimal'>)
    >>> [step.cells for step in trace.steps if isinstance(step, morvane_steps.EpsilonCells)]
    [((3, 1),)]
    """
    return _run.tree_method("optimal_plan", supply, demand, costs, start)


def stepping_stone(supply: Vector, demand: Vector, costs: Matrix, start: Start = "vam") -> Trace:
    """The stepping-stone method, traced: the start and its ε cells as in
    ``optimal_plan``, then at each iteration every empty cell's closed loop and the change
    of the total per unit sent round it (``Pricing.loops``); the cell whose loop lowers the
    total most enters, until no loop lowers it, which proves the plan optimal.

    Parameters
    ----------
    supply, demand : sequence of int
        Non-negative; balanced with a dummy line as morvane balances them.
    costs : sequence of sequences of int
        The unit costs, one row per source, every route present.
    start : {"vam", "least_cost", "nwcr"}
        The method of the starting plan.

    Returns
    -------
    Trace
        As ``optimal_plan``'s, with ``method`` "stepping_stone".

    Raises
    ------
    TypeError, ValueError, OverflowError, MissingCostError
        As ``optimal_plan``.

    Examples
    --------
    >>> trace = stepping_stone([20, 30], [25, 25], [[8, 6], [9, 12]], start="nwcr")
    >>> [(row.cell, row.cost_change) for row in trace.steps[-1].pricing.loops]
    [((0, 0), 5)]
    >>> trace.total
    405
    """
    return _run.tree_method("stepping_stone", supply, demand, costs, start)
