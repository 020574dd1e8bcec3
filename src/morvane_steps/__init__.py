"""The transportation methods step by step, as a classroom shows them.

``solve_nwcr``, ``solve_least_cost``, ``solve_vam`` and ``optimize_modi`` take the same
arguments as morvane's functions and return a ``Trace``: ``.total`` and ``.allocation`` are
exactly morvane's result for the same call, ``.steps`` the method's working, one typed record
per step; ``str(trace)``, ``trace.to_markdown()`` and ``trace._repr_html_()`` give the tables.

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

from morvane_steps import _trace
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
    Shipment,
    Step,
    StepLimitError,
    Trace,
    VogelStep,
)
from morvane_steps._trace import STEP_LIMIT

__all__ = [
    "STEP_LIMIT",
    "Cell",
    "Ending",
    "LeastCostStep",
    "Line",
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
    "optimize_modi",
    "solve_least_cost",
    "solve_nwcr",
    "solve_vam",
]

Vector = Sequence[int]
Matrix = Sequence[Sequence[int]]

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
        """North-West Corner Rule, step by step."""
        return _trace.constructive("solve_nwcr", args, kwargs)

    def solve_least_cost(*args: Any, **kwargs: Any) -> Trace:
        """Least Cost Method, step by step."""
        return _trace.constructive("solve_least_cost", args, kwargs)

    def solve_vam(*args: Any, **kwargs: Any) -> Trace:
        """Vogel's Approximation Method, step by step."""
        return _trace.constructive("solve_vam", args, kwargs)

    def optimize_modi(*args: Any, **kwargs: Any) -> Trace:
        """MODI (u-v) iterations from the given allocation, step by step."""
        return _trace.modi(args, kwargs)

    def _signature(*names: str) -> inspect.Signature:
        kind = inspect.Parameter.POSITIONAL_OR_KEYWORD
        return inspect.Signature([inspect.Parameter(name, kind) for name in names])

    for _function in (solve_nwcr, solve_least_cost, solve_vam):
        _function.__signature__ = _signature("supply", "demand", "costs")
    optimize_modi.__signature__ = _signature("supply", "demand", "costs", "allocation")
