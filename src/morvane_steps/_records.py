"""The typed records of a trace: one per step, and the trace itself."""

from __future__ import annotations

import enum
from collections.abc import Callable
from dataclasses import dataclass

Cell = tuple[int, int]
Line = tuple[str, int]  # ("row", i) or ("column", j)
Plan = tuple[tuple[int, ...], ...]
CellName = Callable[[Cell], str]
LineName = Callable[[Line], str]


def fmt_cell(cell: Cell | None) -> str:
    """A cell as the tables write it without names: (S1, D2), lines counted from 1."""
    return "-" if cell is None else f"(S{cell[0] + 1}, D{cell[1] + 1})"


def fmt_line(line: Line) -> str:
    """A line as the tables write it without names: "row S1", "column D2"."""
    return f"{line[0]} {'S' if line[0] == 'row' else 'D'}{line[1] + 1}"


class MissingCostError(IndexError):
    """The method must read a cost (or allocation entry) that the given matrix lacks.

    morvane raises its ``InternalFailure`` there; ``native_message`` is its message, ``cell``
    the (row, column) read, when the read was one of a cell, and ``matrix`` "costs" or
    "allocation".

    Attributes
    ----------
    cell : tuple of int, or None
        The (row, column) read, when the read was one of a cell.
    matrix : str or None
        ``"costs"`` or ``"allocation"``.
    native_message : str
        morvane's message for the same read.

    Examples
    --------
    >>> import morvane_steps
    >>> morvane_steps.solve_nwcr([5], [5], [[]])
    Traceback (most recent call last):
    ...
    morvane_steps._records.MissingCostError: ...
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

    Examples
    --------
    >>> import morvane_steps
    >>> issubclass(morvane_steps.StepLimitError, RuntimeError)
    True
    """


@dataclass(frozen=True, slots=True)
class Shipment:
    """One step of the North-West Corner Rule or the Least Cost Method.

    ``supply_left`` and ``demand_left`` are what is left of every row and column after the
    step, ``total`` the running total after it.

    Attributes
    ----------
    number : int
        The step's number, from 1.
    cell : tuple of int
        The (row, column) shipped through, counted from 0.
    cost : int
        The cell's unit cost.
    quantity : int
        What the step ships.
    supply_left, demand_left : tuple of int
        What is left of every row and column after the step (the dummy line included).
    total : int
        The running total after the step.

    Examples
    --------
    >>> import morvane_steps
    >>> supply, demand = [20, 30, 25], [10, 25, 30]
    >>> costs = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
    >>> step = morvane_steps.solve_nwcr(supply, demand, costs).steps[0]
    >>> step.cell, step.quantity, step.total, step.supply_left
    ((0, 0), 10, 80, (10, 30, 25))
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

    @property
    def degenerate(self) -> bool:
        """The step exhausts its row and its column together while more is left to ship:
        the plan will have fewer than m + n - 1 positive cells (a degenerate plan)."""
        return self.row_left == 0 and self.column_left == 0 and any(self.supply_left)


@dataclass(frozen=True, slots=True)
class LeastCostStep(Shipment):
    """A Least Cost step; ``dummy`` when the cell lies on the dummy line (taken last);
    ``ties`` the other open cells as cheap as this one (of the same pass: real cells, then
    the dummy line's), which the method leaves for later because it takes the first of
    them in row-major order.

    Attributes
    ----------
    dummy : bool
        The cell lies on the dummy line.
    ties : tuple of cells
        The other open cells as cheap as this one.

    The attributes of `Shipment` too.

    Examples
    --------
    >>> import morvane_steps
    >>> supply, demand = [20, 30, 25], [10, 25, 30]
    >>> costs = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
    >>> step = morvane_steps.solve_least_cost(supply, demand, costs).steps[0]
    >>> step.cell, step.cost, step.dummy, step.ties
    ((0, 1), 6, False, ())
    """

    dummy: bool = False
    ties: tuple[Cell, ...] = ()

    @property
    def why(self) -> str:
        """Why this cell: the cheapest, and the tie rule where other cells are as cheap."""
        return self.describe(fmt_cell)

    def describe(self, cell_name: CellName) -> str:
        """``why``, with the cells named by ``cell_name``."""
        why = (
            "the dummy line's cheapest open cell, taken last"
            if self.dummy
            else ("the cheapest open cell")
        )
        if self.ties:
            names = ", ".join(cell_name(cell) for cell in self.ties)
            why += f", tied with {names}: the first in row-major order (row by row) is taken"
        return why


@dataclass(frozen=True, slots=True)
class VogelStep(Shipment):
    """A Vogel step: the penalty of every row and column (None for a closed line) before the
    step, the line whose cell is taken (None when no line gives one and the first open cell
    is taken), its penalty, the other lines with the same largest penalty, the largest
    penalty of an open line, and whether the line's smallest open cost occurs more than once
    (the first of them is taken). ``why`` says it in words.

    Attributes
    ----------
    row_penalties, column_penalties : tuple of int or None
        Every line's penalty before the step (None for a closed line).
    line : tuple or None
        ``("row", i)`` or ``("column", j)``: the line whose cell is taken.
    penalty : int or None
        That line's penalty.
    ties : tuple of lines
        The other lines with the same largest penalty.
    largest : int or None
        The largest penalty of an open line.
    equal_smallest : bool
        The line's smallest open cost occurs more than once.

    The attributes of `Shipment` too.

    Examples
    --------
    >>> import morvane_steps
    >>> supply, demand = [20, 30, 25], [10, 25, 30]
    >>> costs = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
    >>> step = morvane_steps.solve_vam(supply, demand, costs).steps[0]
    >>> step.row_penalties, step.line, step.penalty
    ((6, 9, 9), ('row', 1), 9)
    >>> step.why
    'largest penalty, tied with row S3: rows before columns, lower index first'
    """

    row_penalties: tuple[int | None, ...] = ()
    column_penalties: tuple[int | None, ...] = ()
    line: Line | None = None
    penalty: int | None = None
    ties: tuple[Line, ...] = ()
    largest: int | None = None
    equal_smallest: bool = False

    @property
    def why(self) -> str:
        """Why this cell: the rule that chose the line, and the tie rules that applied."""
        return self.describe(fmt_line)

    def describe(self, line_name: LineName) -> str:
        """``why``, with the lines named by ``line_name``."""
        if self.line is None:
            return "no line gives a cell: the first open cell in row-major order"
        if self.penalty == self.largest and not self.ties:
            why = "largest penalty"
        elif self.penalty == self.largest:
            names = ", ".join(line_name(line) for line in self.ties)
            why = f"largest penalty, tied with {names}: rows before columns, lower index first"
        else:
            why = (
                f"a line with the larger penalty {self.largest} has no cell to take (its open "
                "costs are all 2147483647): the last line that raised the largest penalty "
                "and has a cell gives it"
            )
        if self.equal_smallest:
            why += "; the first of its equal smallest costs"
        return why


@dataclass(frozen=True, slots=True)
class LoopCost:
    """An empty cell evaluated the stepping-stone way: its closed loop through basic cells
    (the empty cell first, then the corners in order: even positions +, odd positions -)
    and the change of the total per unit sent round it (the + corners' costs less the -
    corners'). On a spanning-tree basis it equals the cell's reduced cost c - u - v.

    Attributes
    ----------
    cell : tuple of int
        The empty cell.
    loop : tuple of cells
        Its closed loop, the empty cell first.
    cost_change : int
        The change of the total per unit sent round the loop.

    Examples
    --------
    >>> import morvane_steps
    >>> supply, demand = [20, 30, 25], [10, 25, 30]
    >>> costs = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
    >>> _, plan = morvane_steps.solve_least_cost(supply, demand, costs).result
    >>> pricing = morvane_steps.optimize_modi(supply, demand, costs, plan).steps[0].pricing
    >>> pricing.loops[1]
    LoopCost(cell=(0, 2), loop=((0, 2), (0, 1), (2, 1), (2, 2)), cost_change=-3)
    """

    cell: Cell
    loop: tuple[Cell, ...]
    cost_change: int


@dataclass(frozen=True, slots=True)
class Pricing:
    """A MODI iteration's pricing: the basis and allocation it starts from, the top-up cells
    (for ``optimize_modi``, basic cells that its top-up by position added to the start's
    positive ones and that are still basic; for the traced optimum and the stepping-stone
    method, the basic cells holding 0, the ε cells), u and
    v (None for a line set aside), the reduced cost of every non-basic cell (None for basic
    cells and cells of lines set aside), and what the potentials fail to prove: the basic
    cells they do not price at 0 with c - u - v for each (``mispriced``), and the cells of
    a cycle the basis holds, in loop order (``cycle``, empty for a forest). ``equations``
    holds the basic cells in the order their equations u_i + v_j = c_ij were solved (each
    fixes one potential; u of the first row is 0); ``loops`` every empty cell's closed loop
    and cost change (the stepping-stone table), where the basis is a spanning tree.

    Attributes
    ----------
    number : int
        The iteration's number, from 1.
    allocation : tuple of tuples of int
        The plan it starts from.
    basis, top_up : tuple of cells
        The basic cells, and those of them the start added to the positive ones.
    u, v : tuple of int or None
        The potentials (None for a line set aside).
    reduced_costs : tuple of tuples of int or None
        c - u - v of every non-basic cell.
    total : int
        The plan's total.
    mispriced, cycle, equations, loops
        As described above.

    Examples
    --------
    >>> import morvane_steps
    >>> supply, demand = [20, 30, 25], [10, 25, 30]
    >>> costs = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
    >>> _, plan = morvane_steps.solve_least_cost(supply, demand, costs).result
    >>> pricing = morvane_steps.optimize_modi(supply, demand, costs, plan).steps[0].pricing
    >>> pricing.u, pricing.v, pricing.total
    ((0, 0, 3), (9, 6, 13, -3), 675)
    """

    number: int
    allocation: Plan
    basis: tuple[Cell, ...]
    top_up: tuple[Cell, ...]
    u: tuple[int | None, ...]
    v: tuple[int | None, ...]
    reduced_costs: tuple[tuple[int | None, ...], ...]
    total: int
    mispriced: tuple[tuple[Cell, int], ...] = ()
    cycle: tuple[Cell, ...] = ()
    equations: tuple[Cell, ...] = ()
    loops: tuple[LoopCost, ...] = ()


@dataclass(frozen=True, slots=True)
class Pivot:
    """One MODI pivot: the entering cell, the loop (its corners in order, the entering cell
    first: even positions are + corners, odd positions - corners), theta, the leaving cell
    (None when no minus corner holds less than 2147483647), the total after the pivot, and
    the loop's cost (the costs of its + corners less those of its - corners, exact);
    ``first_negative`` when the entering cell is the first cell with a negative reduced
    cost in row-major order rather than the most negative (Bland's rule, which the traced
    optimum takes once its pivots come back to a basis seen before, so that they cannot
    cycle).

    The total changes by theta x loop_cost. On a spanning-tree basis the loop's cost is the
    entering cell's reduced cost, so a pivot never raises the total; when the basis holds a
    cycle, the potentials misprice some basic cells and the loop's cost can differ from the
    reduced cost, even in sign: ``raises_total`` then tells, and ``raise_reason`` says why.

    Attributes
    ----------
    pricing : Pricing
        The iteration's pricing.
    entering : tuple of int
        The entering cell.
    reduced_cost : int
        Its reduced cost.
    loop : tuple of cells
        The loop's corners, the entering cell first.
    theta : int
        The quantity shifted round the loop.
    leaving : tuple of int or None
        The leaving cell.
    allocation_after : tuple of tuples of int
        The plan after the pivot.
    total : int
        Its total.
    loop_cost : int
        The loop's cost, exact.
    first_negative : bool
        The entering cell was chosen by Bland's rule.

    Examples
    --------
    >>> import morvane_steps
    >>> supply, demand = [20, 30, 25], [10, 25, 30]
    >>> costs = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
    >>> _, plan = morvane_steps.solve_least_cost(supply, demand, costs).result
    >>> pivot = morvane_steps.optimize_modi(supply, demand, costs, plan).steps[0]
    >>> pivot.entering, pivot.theta, pivot.leaving, pivot.total, pivot.change
    ((0, 2), 10, (2, 2), 645, -30)
    """

    pricing: Pricing
    entering: Cell
    reduced_cost: int
    loop: tuple[Cell, ...]
    theta: int
    leaving: Cell | None
    allocation_after: Plan
    total: int
    loop_cost: int = 0
    first_negative: bool = False

    @property
    def number(self) -> int:
        return self.pricing.number

    @property
    def degenerate(self) -> bool:
        """θ = 0 (θ = ε): the basis changes but the plan and its total do not."""
        return self.theta == 0

    @property
    def plus(self) -> tuple[Cell, ...]:
        return self.loop[0::2]

    @property
    def minus(self) -> tuple[Cell, ...]:
        return self.loop[1::2]

    @property
    def change(self) -> int:
        """The exact change of the total: theta x the loop's cost."""
        return self.theta * self.loop_cost

    @property
    def raises_total(self) -> bool:
        return self.change > 0

    def raise_reason(self, cell: CellName = fmt_cell) -> str:
        """Why the pivot raises the total ("" when it does not)."""
        if not self.raises_total:
            return ""
        if self.loop_cost != self.reduced_cost:
            why = (
                "the reduced cost wraps around 32 bits"
                if not self.pricing.mispriced
                else "the potentials do not price every basic cell at 0 ("
                + _mispriced(self.pricing, cell)
                + ")"
                + _cycle_clause(self.pricing, cell)
            )
            return (
                f"the total rises by {self.change}: the loop's cost is {self.loop_cost}, not "
                f"the reduced cost {self.reduced_cost}, because {why}"
            )
        return (
            f"the total rises by {self.change}: θ = {self.theta} is negative, as the plan "
            "holds negative quantities"
        )


def _mispriced(pricing: Pricing, cell: CellName) -> str:
    return ", ".join(f"c - u - v = {d} at {cell(at)}" for at, d in pricing.mispriced)


def _cycle_clause(pricing: Pricing, cell: CellName) -> str:
    if not pricing.cycle:
        return ""
    cells = ", ".join(cell(at) for at in pricing.cycle)
    return (
        f"; the basic cells {cells} form a cycle, so the basis is not a spanning tree and "
        "its potentials are not determined"
    )


class Ending(enum.Enum):
    """Why the MODI iterations ended.

    Examples
    --------
    >>> import morvane_steps
    >>> supply, demand = [20, 30, 25], [10, 25, 30]
    >>> costs = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
    >>> _, plan = morvane_steps.solve_least_cost(supply, demand, costs).result
    >>> morvane_steps.optimize_modi(supply, demand, costs, plan).steps[-1].reason
    <Ending.OPTIMAL: 'optimal'>
    """

    OPTIMAL = "optimal"
    NOT_PROVED = "stopped, not proved optimal"
    NO_LOOP = "no loop"
    REPEATED = "plan seen before"


@dataclass(frozen=True, slots=True)
class ModiEnd:
    """The end of the MODI iterations.

    OPTIMAL (proved): computed exactly (without wrapping), no cell has a negative reduced
    cost c - u - v, every cell that ships something has 0 (as every basic cell has, unless the
    basis holds a cycle), and the plan ships every supply and demand with no negative
    quantity: then for any plan y, cost(y) = sum(u * supply) + sum(v * demand) +
    sum((c - u - v) * y) is at least this plan's cost. NOT_PROVED: no non-basic cell has a
    negative reduced cost, but one of these fails (``doubts`` lists which; typically a
    top-up by position closed a cycle, so the potentials misprice basic cells), and the
    stop proves nothing: the plan may not be optimal. NO_LOOP: ``entering`` has a negative
    reduced cost but the loop search finds no loop through it: the basis is not a spanning
    tree; the plan is returned as it is. REPEATED: the plan after ``pivots`` pivots (same
    basis, same allocation) is the one after ``seen_after`` pivots, so the method would cycle
    for ever; morvane stops there and returns it.

    Attributes
    ----------
    number : int
        The step's number.
    reason : Ending
        Why the iterations ended.
    pricing : Pricing or None
        The last pricing (None when there is nothing to ship).
    entering : tuple of int or None
        The cell that had no loop (NO_LOOP).
    pivots : int
        The pivots taken.
    seen_after : int or None
        The pivot after which the repeated plan was first seen (REPEATED).
    total : int
        The final total.
    doubts : tuple of str
        What the potentials fail to prove (NOT_PROVED).
    top_up_closed_cycle : bool
        The cells added to the start by position closed the basis's cycle.

    Examples
    --------
    >>> import morvane_steps
    >>> supply, demand = [20, 30, 25], [10, 25, 30]
    >>> costs = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
    >>> _, plan = morvane_steps.solve_least_cost(supply, demand, costs).result
    >>> end = morvane_steps.optimize_modi(supply, demand, costs, plan).steps[-1]
    >>> end.reason, end.pivots, end.total
    (<Ending.OPTIMAL: 'optimal'>, 1, 645)
    """

    number: int
    reason: Ending
    pricing: Pricing | None
    entering: Cell | None
    pivots: int
    seen_after: int | None
    total: int
    doubts: tuple[str, ...] = ()
    top_up_closed_cycle: bool = False

    @property
    def explanation(self) -> str:
        """Why the iterations ended, and what that proves."""
        return self.explain(fmt_cell)

    def explain(self, cell: CellName) -> str:
        """``explanation``, with the cells named by ``cell``: one plain sentence first (what
        happened, what to do), then the technical reason."""
        if self.reason is Ending.OPTIMAL:
            if self.pricing is None:
                return "there is nothing to ship: the plan of zeros is the only plan"
            if not self.pricing.mispriced:
                return (
                    "no empty cell has a negative reduced cost and the potentials price "
                    "every basic cell at 0: the plan is optimal"
                )
            return (
                "no empty cell has a negative reduced cost, no cell is priced below 0, and "
                "every cell that ships something is priced at 0 (the basic cells the "
                "potentials misprice hold nothing): the plan is optimal"
            )
        if self.reason is Ending.NOT_PROVED:
            assert self.pricing is not None
            reasons = []
            for doubt in self.doubts:
                if doubt == "mispriced":
                    reasons.append(
                        "the potentials do not price every basic cell at 0 ("
                        + _mispriced(self.pricing, cell)
                        + ")"
                    )
                    if not self.pricing.cycle:
                        reasons.append("the potentials wrap around 32 bits")
                    else:
                        cells = ", ".join(cell(at) for at in self.pricing.cycle)
                        source = (
                            "the cells added to the start by position closed it"
                            if self.top_up_closed_cycle
                            else "the plan's own cells hold it"
                        )
                        reasons.append(
                            f"the basic cells {cells} form a closed loop ({source}): the "
                            "basis is not a spanning tree, so its potentials are not determined"
                        )
                else:
                    reasons.append(DOUBTS[doubt])
            return (
                "MODI stopped, but this plan is not proved optimal and may cost more than the "
                "optimum; start again from a plan whose basic cells form a tree, or use the "
                "traced optimum (morvane_steps.optimal_plan). Why: no empty cell has a "
                "negative reduced cost, but that proves nothing here: " + "; ".join(reasons)
            )
        if self.reason is Ending.NO_LOOP:
            return (
                "MODI cannot go on: the cell that should enter has no closed loop, so this "
                "plan is returned as it is and may cost more than the optimum; start again "
                "from a plan whose basic cells form a tree, or use the traced optimum "
                "(morvane_steps.optimal_plan). Why: cell "
                f"{cell(self.entering) if self.entering else '-'} has a negative reduced "
                "cost, but no loop runs through it, because the basic cells are not one "
                "spanning tree (a degenerate start topped up with the first other cells, or a "
                "given plan whose positive cells form a cycle); the potentials of lines "
                "outside the first row's tree are set to 0 arbitrarily"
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
            "MODI came back to a plan it had already seen, so it stops here, and the plan "
            "may cost more than the optimum; use the traced optimum "
            "(morvane_steps.optimal_plan), which never cycles. Why: "
            f"the plan after {pivots} (same basis, same allocation) is {seen}: "
            "the method would cycle for ever; morvane stops here and returns this plan"
        )


DOUBTS = {
    "negative": "the plan holds a negative quantity",
    "unshipped": "the plan does not ship exactly every supply and demand",
    "outside": "a cell outside the basis holds a quantity and is priced above 0",
    "wrapped": "the reduced costs wrap around 32 bits: computed exactly, one is negative",
}


@dataclass(frozen=True, slots=True)
class EpsilonCells:
    """How the traced optimum makes its starting plan a basis.

    The plan of ``start`` ("vam", "least_cost" or "nwcr") has positive cells forming
    ``trees`` separate trees; a basis needs one spanning tree of m + n - 1 cells. Each cell
    of ``cells`` gets ε (a basic cell holding 0): the cheapest empty cell that joins two of
    the trees (cost, then row-major order), until one tree spans every line.
    ``degenerate_steps`` are the numbers of the start's steps that exhausted a row and a
    column together.

    Attributes
    ----------
    cells : tuple of cells
        The ε cells, in the order added.
    trees : int
        The number of trees the start's positive cells form.
    start : str
        The starting method.
    degenerate_steps : tuple of int
        The start's steps that exhausted a row and a column together.

    Examples
    --------
    >>> import morvane_steps
    >>> trace = morvane_steps.optimal_plan([10, 60, 40], [50, 40, 50, 40],
    ...                                    [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]])
    >>> [step for step in trace.steps if isinstance(step, morvane_steps.EpsilonCells)]
    [EpsilonCells(cells=((3, 3),), trees=2, start='vam', degenerate_steps=(1,))]
    """

    cells: tuple[Cell, ...]
    trees: int
    start: str = "vam"
    degenerate_steps: tuple[int, ...] = ()


Step = Shipment | Pivot | ModiEnd | EpsilonCells


@dataclass(frozen=True)
class Labels:
    """Names of the sources and destinations (None: S and D numbered from ``start``).

    Attributes
    ----------
    sources, destinations : tuple of str or None
        The names, in order (None: numbered).
    start : int
        The first number when lines are numbered.

    Examples
    --------
    >>> import morvane_steps
    >>> morvane_steps.Labels(("Rotterdam", "Lyon"), None, start=1)
    Labels(sources=('Rotterdam', 'Lyon'), destinations=None, start=1)
    """

    sources: tuple[str, ...] | None = None
    destinations: tuple[str, ...] | None = None
    start: int = 1


@dataclass(frozen=True)
class TraceData:
    """What a trace holds (``Trace`` adds its renderings): see ``Trace``."""

    method: str
    supply: tuple[int, ...]
    demand: tuple[int, ...]
    costs: tuple[tuple[int, ...], ...]
    dummy: str | None
    total: int
    allocation: list[list[int]]
    steps: tuple[Step, ...]
    start: Plan | None = None
    labels: Labels | None = None
