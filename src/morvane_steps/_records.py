"""The typed records of a trace: one per step, and the trace itself."""

from __future__ import annotations

import enum
from dataclasses import dataclass

Cell = tuple[int, int]
Line = tuple[str, int]  # ("row", i) or ("column", j)
Plan = tuple[tuple[int, ...], ...]


class MissingCostError(IndexError):
    """The method must read a cost (or allocation entry) that the given matrix lacks.

    morvane raises its ``InternalFailure`` there; ``native_message`` is its message, ``cell``
    the (row, column) read, when the read was one of a cell, and ``matrix`` "costs" or
    "allocation".
    """

    def __init__(
        self, message: str, cell: Cell | None, matrix: str | None, native_message: str
    ) -> None:
        super().__init__(message)
        self.cell = cell
        self.matrix = matrix
        self.native_message = native_message


class StepLimitError(RuntimeError):
    """The MODI iterations did not end within the trace's step limit.

    Only hostile inputs (quantities that wrap around 32 bits) get there: morvane crosses such
    runs in exact jumps or ends them at its work bound, which a trace, taking every step,
    does not follow. ``morvane.optimize_modi`` gives the result.
    """


@dataclass(frozen=True, slots=True)
class Shipment:
    """One step of the North-West Corner Rule or the Least Cost Method.

    ``supply_left`` and ``demand_left`` are what is left of every row and column after the
    step, ``total`` the running total after it.
    """

    number: int
    cell: Cell
    cost: int
    quantity: int
    supply_left: tuple[int, ...]
    demand_left: tuple[int, ...]
    total: int

    @property
    def row_left(self) -> int:
        """What is left of the cell's row (source) after the step."""
        return self.supply_left[self.cell[0]]

    @property
    def column_left(self) -> int:
        """What is left of the cell's column (destination) after the step."""
        return self.demand_left[self.cell[1]]


@dataclass(frozen=True, slots=True)
class LeastCostStep(Shipment):
    """A Least Cost step; ``dummy`` when the cell lies on the dummy line (taken last)."""

    dummy: bool = False


@dataclass(frozen=True, slots=True)
class VogelStep(Shipment):
    """A Vogel step: the penalty of every row and column (None for a closed line) before the
    step, the line whose cell is taken (None when no line gives one and the first open cell
    is taken), its penalty, the other lines with the same largest penalty, and why."""

    row_penalties: tuple[int | None, ...] = ()
    column_penalties: tuple[int | None, ...] = ()
    line: Line | None = None
    penalty: int | None = None
    ties: tuple[Line, ...] = ()
    why: str = ""


@dataclass(frozen=True, slots=True)
class Pricing:
    """A MODI iteration's pricing: the basis and allocation it starts from, the top-up cells
    (basic cells that the start added to the positive ones and that are still basic), u and
    v, and the reduced cost of every non-basic cell (None for basic cells)."""

    number: int
    allocation: Plan
    basis: tuple[Cell, ...]
    top_up: tuple[Cell, ...]
    u: tuple[int, ...]
    v: tuple[int, ...]
    reduced_costs: tuple[tuple[int | None, ...], ...]
    total: int


@dataclass(frozen=True, slots=True)
class Pivot:
    """One MODI pivot: the entering cell, the loop (its corners in order, the entering cell
    first: even positions are + corners, odd positions - corners), theta, the leaving cell
    (None when no minus corner holds less than 2147483647) and the total after the pivot."""

    pricing: Pricing
    entering: Cell
    reduced_cost: int
    loop: tuple[Cell, ...]
    theta: int
    leaving: Cell | None
    allocation_after: Plan
    total: int

    @property
    def number(self) -> int:
        return self.pricing.number

    @property
    def plus(self) -> tuple[Cell, ...]:
        return self.loop[0::2]

    @property
    def minus(self) -> tuple[Cell, ...]:
        return self.loop[1::2]


class Ending(enum.Enum):
    """Why the MODI iterations ended."""

    OPTIMAL = "optimal"
    NO_LOOP = "no loop"
    REPEATED = "plan seen before"


@dataclass(frozen=True, slots=True)
class ModiEnd:
    """The end of the MODI iterations.

    OPTIMAL: no non-basic cell has a negative reduced cost (``pricing`` shows it). NO_LOOP:
    ``entering`` has a negative reduced cost but the loop search finds no loop through it: the
    basis is not a spanning tree; the plan is returned as it is. REPEATED: the plan after
    ``pivots`` pivots (same basis, same allocation) is the one after ``seen_after`` pivots, so
    the method would cycle for ever; morvane stops there and returns it.
    """

    number: int
    reason: Ending
    pricing: Pricing | None
    entering: Cell | None
    pivots: int
    seen_after: int | None
    total: int

    @property
    def explanation(self) -> str:
        if self.reason is Ending.OPTIMAL:
            return "no non-basic cell has a negative reduced cost: the plan is optimal"
        if self.reason is Ending.NO_LOOP:
            return (
                f"cell {fmt_cell(self.entering)} would enter, but no loop runs through it: "
                "the basis is not a spanning tree (a degenerate start, topped up with the "
                "first other cells, or a given plan whose positive cells form a cycle). "
                "MODI stops and returns this plan, which may not be optimal; "
                "morvane_optimal.optimal_plan gives an optimal plan"
            )
        pivots = "1 pivot" if self.pivots == 1 else f"{self.pivots} pivots"
        seen = (
            "the starting plan"
            if self.seen_after == 0
            else "the plan after 1 pivot"
            if self.seen_after == 1
            else f"the plan after {self.seen_after} pivots"
        )
        return (
            f"the plan after {pivots} (same basis, same allocation) is {seen}: "
            "the method would cycle for ever; morvane stops here and "
            "returns this plan, which may not be optimal; "
            "morvane_optimal.optimal_plan gives an optimal plan"
        )


Step = Shipment | Pivot | ModiEnd


def fmt_cell(cell: Cell | None) -> str:
    return "-" if cell is None else f"({cell[0]}, {cell[1]})"


@dataclass(frozen=True)
class Trace:
    """A method's working: the balanced problem, the steps, and morvane's result.

    ``total`` and ``allocation`` are exactly what the morvane function returns for the same
    call; ``steps`` holds one record per step (``Shipment``, ``LeastCostStep`` or
    ``VogelStep`` for the constructive methods; ``Pivot`` records then one ``ModiEnd`` for
    MODI). ``supply``, ``demand`` and ``costs`` are the balanced problem, dummy line included
    (``dummy`` is "source", "destination" or None); ``start`` is MODI's padded starting
    allocation.
    """

    method: str
    supply: tuple[int, ...]
    demand: tuple[int, ...]
    costs: tuple[tuple[int, ...], ...]
    dummy: str | None
    total: int
    allocation: list[list[int]]
    steps: tuple[Step, ...]
    start: Plan | None = None

    @property
    def result(self) -> tuple[int, list[list[int]]]:
        """(total, allocation), as the morvane function returns it."""
        return self.total, [list(row) for row in self.allocation]

    def __str__(self) -> str:
        from morvane_steps._render import render

        return render(self, "text")

    def to_markdown(self) -> str:
        """The tables as Markdown, for notes and exercise sheets."""
        from morvane_steps._render import render

        return render(self, "markdown")

    def _repr_html_(self) -> str:
        from morvane_steps._render import render

        return render(self, "html")
