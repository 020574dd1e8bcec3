"""The textbook tables of a trace, as plain text, Markdown, HTML or LaTeX.

A trace becomes a list of blocks (headings, paragraphs, tables whose cells carry marks:
"chosen" for the chosen cell or line, "plus" and "minus" for the corners of a loop); each
format then writes the blocks its own way. The records know nothing of this module, and
this module knows the trace only as its data (``TraceData``): the trace calls one of its
format functions.
"""

from __future__ import annotations

import html
import re
import textwrap
from collections.abc import Sequence
from dataclasses import dataclass, field

from morvane_steps._records import (
    Cell,
    Ending,
    EpsilonCells,
    LeastCostStep,
    Line,
    ModiEnd,
    Pivot,
    Plan,
    Pricing,
    Shipment,
    Step,
    TraceData,
    VogelStep,
)

TITLES = {
    "solve_nwcr": "North-West Corner Rule",
    "solve_least_cost": "Least Cost Method",
    "solve_vam": "Vogel's Approximation Method",
    "optimize_modi": "MODI (u-v) method",
    "optimal_plan": "The way to an optimal plan",
    "stepping_stone": "Stepping-stone method",
}

TREE_METHODS = ("optimal_plan", "stepping_stone")
LOOP_TABLE_CELLS = 120  # MODI's renderings add the stepping-stone table up to this many cells
WIDTH = 88  # the text rendering's paragraphs are wrapped here, between words
# kept on one line by the text rendering's wrapping: a cell's name "(Avon, Ely)", an equation
# "u(Avon) + v(Ely) = 12", "c - u - v", θ's minimum
_CELL_NAME = re.compile(
    r"\([^(),]{1,24}, [^(),]{1,24}\)|u\([^()]{1,24}\) \+ v\([^()]{1,24}\) = -?\d+"
    r"|c - u - v|θ = min\([^()]{1,40}\) = \S+"
)

Entry = tuple[str, frozenset[str]]
NO_MARK: frozenset[str] = frozenset()
CHOSEN = frozenset({"chosen"})


@dataclass
class Table:
    header: list[str]
    rows: list[list[Entry]] = field(default_factory=list)

    def add(self, *entries: str | Entry) -> None:
        self.rows.append([(e, NO_MARK) if isinstance(e, str) else e for e in entries])


Block = tuple[str, str] | Table  # ("h1" | "h2" | "p", text) or a table


class Names:
    """How the tables name rows, columns, cells and lines: S1, D1 and (S1, D2) by default;
    the exercise's names, or numbers from another start, with ``Trace.with_labels``."""

    def __init__(self, trace: TraceData) -> None:
        labels = trace.labels
        self.m, self.n = len(trace.supply), len(trace.demand)
        self.dummy_row = self.m - 1 if trace.dummy == "source" else None
        self.dummy_column = self.n - 1 if trace.dummy == "destination" else None
        self.start = 1 if labels is None else labels.start
        self.sources = None if labels is None else labels.sources
        self.destinations = None if labels is None else labels.destinations

    def _name(self, index: int, names: tuple[str, ...] | None, letter: str, dummy: bool) -> str:
        if dummy and names is not None and index >= len(names):
            return ("Shortage" if letter == "S" else "Surplus") + " (dummy)"
        base = names[index] if names is not None else f"{letter}{index + self.start}"
        return f"{base} (dummy)" if dummy else base

    def row(self, i: int) -> str:
        return self._name(i, self.sources, "S", i == self.dummy_row)

    def column(self, j: int) -> str:
        return self._name(j, self.destinations, "D", j == self.dummy_column)

    def short_row(self, i: int) -> str:
        return self.row(i).removesuffix(" (dummy)")

    def short_column(self, j: int) -> str:
        return self.column(j).removesuffix(" (dummy)")

    def cell(self, cell: Cell | None) -> str:
        if cell is None:
            return "-"
        return f"({self.short_row(cell[0])}, {self.short_column(cell[1])})"

    def line(self, line: Line) -> str:
        kind, k = line
        return f"{kind} {self.short_row(k) if kind == 'row' else self.short_column(k)}"

    def u(self, i: int) -> str:
        return f"u({self.short_row(i)})"

    def v(self, j: int) -> str:
        return f"v({self.short_column(j)})"


def _cost(trace: TraceData, i: int, j: int) -> str:
    if i < len(trace.costs) and j < len(trace.costs[i]):
        return str(trace.costs[i][j])
    return "?"


def _header(trace: TraceData, names: Names, *extra: str) -> list[str]:
    return ["", *(names.column(j) for j in range(len(trace.demand))), *extra]


def _named(name: str) -> str:
    """A line's name after "a dummy source": S3 as it is, a word set off by commas."""
    return f" {name}" if re.fullmatch(r"[SD]-?\d+", name) else f", {name},"


def _problem(trace: TraceData, names: Names) -> list[Block]:
    m, n = len(trace.supply), len(trace.demand)
    blocks: list[Block] = [("h1", f"{TITLES[trace.method]} ({trace.method})")]
    if trace.dummy == "destination":
        blocks.append(
            (
                "p",
                f"Supply exceeds demand: a dummy destination{_named(names.short_column(n - 1))}"
                f" takes the {trace.demand[-1]} units left over, at cost 0.",
            )
        )
    elif trace.dummy == "source":
        blocks.append(
            (
                "p",
                f"Demand exceeds supply: a dummy source{_named(names.short_row(m - 1))} provides"
                f" the {trace.supply[-1]} units missing, at cost 0.",
            )
        )
    table = Table(_header(trace, names, "Supply"))
    for i in range(m):
        table.add(names.row(i), *(_cost(trace, i, j) for j in range(n)), str(trace.supply[i]))
    table.add("Demand", *(str(d) for d in trace.demand), "")
    blocks += [("h2", "Costs"), table]
    return blocks


def _plan_table(
    trace: TraceData, names: Names, plan: Plan, epsilon: frozenset[Cell] = frozenset()
) -> Table:
    n = len(trace.demand)
    table = Table(_header(trace, names, "Supply"))
    for i, row in enumerate(plan):
        cells = ["ε" if (i, j) in epsilon else str(q) if q else "." for j, q in enumerate(row)]
        table.add(names.row(i), *cells, str(trace.supply[i]))
    table.add("Demand", *(str(d) for d in trace.demand[:n]), "")
    return table


def _result(trace: TraceData, names: Names) -> list[Block]:
    m, n = len(trace.supply), len(trace.demand)
    plan = tuple(tuple(row[:n]) for row in trace.allocation[:m])
    return [
        ("h2", "Plan"),
        _plan_table(trace, names, plan),
        ("p", f"Total cost: {trace.total}."),
    ]


DEGENERATE = (
    "degenerate: the row and the column are exhausted together, so the plan will have "
    "fewer than m + n - 1 positive cells"
)
DEGENERATE_NOTE = "degenerate: row and column exhausted together"


def _shipments(names: Names, steps: Sequence[Shipment]) -> Table:
    notes = []
    for step in steps:
        note = step.describe(names.cell) if isinstance(step, LeastCostStep) else ""
        if step.degenerate:
            note = f"{note}; {DEGENERATE_NOTE}" if note else DEGENERATE_NOTE
        notes.append(note)
    header = ["Step", "Cell", "Cost", "Quantity", "Row left", "Column left", "Total"]
    table = Table(header + (["Note"] if any(notes) else []))
    for step, note in zip(steps, notes):
        entries = [
            str(step.number),
            names.cell(step.cell),
            str(step.cost),
            str(step.quantity),
            str(step.row_left),
            str(step.column_left),
            str(step.total),
        ]
        table.add(*entries, *([note] if any(notes) else []))
    return table


def _vogel(trace: TraceData, names: Names, steps: list[VogelStep]) -> list[Block]:
    m, n = len(trace.supply), len(trace.demand)
    blocks: list[Block] = [] if trace.method in TREE_METHODS else [("h2", "Steps")]
    supply_left, demand_left = trace.supply, trace.demand
    for step in steps:
        table = Table(_header(trace, names, "Left", "Penalty"))
        for i in range(m):
            entries: list[Entry] = [(names.row(i), NO_MARK)]
            for j in range(n):
                if supply_left[i] <= 0 or demand_left[j] <= 0:
                    entries.append((".", NO_MARK))
                else:
                    entries.append((_cost(trace, i, j), CHOSEN if (i, j) == step.cell else NO_MARK))
            penalty = step.row_penalties[i]
            mark = CHOSEN if step.line == ("row", i) else NO_MARK
            entries += [(str(supply_left[i]), NO_MARK), (_penalty(penalty), mark)]
            table.rows.append(entries)
        table.add("Left", *(str(d) for d in demand_left), "", "")
        table.add(
            "Penalty",
            *(
                (_penalty(p), CHOSEN if step.line == ("column", j) else NO_MARK)
                for j, p in enumerate(step.column_penalties)
            ),
            "",
            "",
        )
        why = step.describe(names.line)
        if step.line is not None:
            why = f"{names.line(step.line)}, penalty {step.penalty}: {why}"
        blocks += [
            ("h2", f"Step {step.number}"),
            table,
            (
                "p",
                f"Line: {why}. Cell {names.cell(step.cell)}, cost {step.cost}: ship "
                f"{step.quantity}. Total {step.total}."
                + (f" This step is {DEGENERATE}." if step.degenerate else ""),
            ),
        ]
        supply_left, demand_left = step.supply_left, step.demand_left
    return blocks


def _penalty(penalty: int | None) -> str:
    return "-" if penalty is None else str(penalty)


def _modi_table(
    trace: TraceData,
    names: Names,
    pricing: Pricing,
    loop: tuple[Cell, ...],
    entering: Cell | None,
) -> Table:
    n = len(trace.demand)
    basis = set(pricing.basis)
    mispriced = {cell for cell, _ in pricing.mispriced}
    table = Table(_header(trace, names, "u"))
    for i, row in enumerate(pricing.allocation):
        entries: list[Entry] = [(names.row(i), NO_MARK)]
        for j in range(n):
            if (i, j) in basis:
                text = "ε" if row[j] == 0 else str(row[j])
                if (i, j) in mispriced:
                    text += " !"
            elif pricing.reduced_costs[i][j] is None:
                text = "-"
            else:
                text = f"({pricing.reduced_costs[i][j]})"
            marks = {"mispriced"} if (i, j) in mispriced else set()
            if (i, j) == entering:
                marks.add("chosen")
            for k, corner in enumerate(loop):  # a loop may pass a cell twice
                if corner == (i, j):
                    marks.add("plus" if k % 2 == 0 else "minus")
            entries.append((text, frozenset(marks)))
        entries.append((_penalty(pricing.u[i]), NO_MARK))
        table.rows.append(entries)
    table.add("v", *(_penalty(v) for v in pricing.v), "")
    return table


ENDINGS = {
    Ending.OPTIMAL: "Optimal",
    Ending.NOT_PROVED: "Stopped, not proved optimal",
    Ending.NO_LOOP: "No loop",
    Ending.REPEATED: "Plan seen before",
}


def _modi_legend(trace: TraceData) -> str:
    marks = "ε for one that holds 0"
    pricings = [getattr(step, "pricing", None) for step in trace.steps]
    if any(pricing is not None and pricing.mispriced for pricing in pricings):
        marks += "; ! for one that the potentials do not price at 0"
    loops = (
        " Each iteration's stepping-stone table follows its tableau."
        if _loops_shown(trace)
        else f" (Above {LOOP_TABLE_CELLS} cells the stepping-stone table of each iteration is"
        " left out of the rendering; each pricing's loops hold it.)"
    )
    return (
        f"In the tables below a basic cell shows its quantity ({marks}), an empty cell "
        "its reduced cost c - u - v in parentheses; the entering cell is marked, and the "
        "loop's corners carry + or -." + loops
    )


def _equations(trace: TraceData, names: Names, pricing: Pricing) -> str:
    """The equations u_i + v_j = c_ij in the order they were solved."""
    if not pricing.equations or pricing.u[0] is None:
        return ""
    known_rows = {0}
    parts = [f"{names.u(0)} = 0"]
    for i, j in pricing.equations:
        cost = trace.costs[i][j]
        if i in known_rows:
            parts.append(f"{names.u(i)} + {names.v(j)} = {cost}, so {names.v(j)} = {pricing.v[j]}")
        else:
            known_rows.add(i)
            parts.append(f"{names.u(i)} + {names.v(j)} = {cost}, so {names.u(i)} = {pricing.u[i]}")
    return (
        "Potentials from u + v = c on the basic cells, in the order solved: "
        + "; ".join(parts)
        + "."
    )


def _quantity(q: int) -> str:
    return "ε" if q == 0 else str(q)


def _theta(names: Names, step: Pivot) -> str:
    minus = [step.pricing.allocation[i][j] for i, j in step.minus]
    if step.leaving is None:
        return f"θ = {step.theta}; no cell leaves (every - corner holds 2147483647)"
    basis = set(step.pricing.basis)
    values = ", ".join(
        _quantity(q) if cell in basis else str(q) for cell, q in zip(step.minus, minus)
    )
    theta = _quantity(step.theta) if step.theta >= 0 else str(step.theta)
    if len(minus) > 1:
        text = f"θ = min({values}) = {theta}, the least quantity on a - corner"
    else:
        text = f"θ = {theta}, the quantity on the - corner"
    ties = [cell for cell, q in zip(step.minus, minus) if q == step.theta]
    text += f"; {names.cell(step.leaving)} leaves"
    if len(ties) > 1:
        others = ", ".join(names.cell(cell) for cell in ties if cell != step.leaving)
        text += (
            f" (the first in row-major order of the corners that empty; {others} stay"
            f"{'s' if len(ties) == 2 else ''} basic at ε)"
        )
    return text


def _stepping_stone(trace: TraceData, names: Names, pricing: Pricing, modi: bool) -> list[Block]:
    if not pricing.loops or (modi and not _loops_shown(trace)):
        return []
    table = Table(["Empty cell", "Loop", "Cost change", *(["c - u - v"] if modi else [])])
    equal = True
    for row in pricing.loops:
        i, j = row.cell
        signs = []
        for k, (r, c) in enumerate(row.loop):
            cost = trace.costs[r][c]
            if k == 0:
                signs.append(f"{cost}")
            else:
                sign = "-" if k % 2 else "+"
                signs.append(f"{sign} {cost}" if cost >= 0 else f"{sign} ({cost})")
        corners = " ".join(
            f"{names.cell(cell)}{'+' if k % 2 == 0 else '-'}" for k, cell in enumerate(row.loop)
        )
        change = f"{' '.join(signs)} = {row.cost_change}"
        reduced = pricing.reduced_costs[i][j]
        equal &= reduced == row.cost_change
        marks = CHOSEN if row.cost_change < 0 else NO_MARK
        entries: list[str | Entry] = [names.cell(row.cell), corners, (change, marks)]
        if modi:
            entries.append(str(reduced))
        table.add(*entries)
    note = (
        "Every empty cell's closed loop, and the change of the total per unit sent round it"
        " (the + corners' costs less the - corners')"
    )
    if modi:
        note += (
            ": on a spanning tree it equals the reduced cost c - u - v, as here."
            if equal
            else ": here it differs from the 32-bit reduced cost, which wraps."
        )
    else:
        note += "; a negative change lowers the total (marked)."
    return [("p", note), table]


def _loops_shown(trace: TraceData) -> bool:
    """Whether MODI's tables are followed by the stepping-stone table: up to
    ``LOOP_TABLE_CELLS`` cells (beyond, the records still hold it, in ``Pricing.loops``)."""
    return len(trace.supply) * len(trace.demand) <= LOOP_TABLE_CELLS


def _alternatives(names: Names, pricing: Pricing) -> str:
    """The empty cells with reduced cost 0 at the optimum, named as alternative optima."""
    zero = [
        (i, j) for i, row in enumerate(pricing.reduced_costs) for j, d in enumerate(row) if d == 0
    ]
    if not zero:
        return "No empty cell has reduced cost 0: this optimal plan is the only one."
    loops = {row.cell: row.loop for row in pricing.loops}
    moving = []
    for cell in zero:
        loop = loops.get(cell)
        if loop is not None and min(pricing.allocation[r][c] for r, c in loop[1::2]) > 0:
            moving.append(cell)
    cells = ", ".join(names.cell(cell) for cell in zero)
    text = (
        f"Reduced cost 0 at {cells}: bringing such a cell in does not change the total, so "
        "the optimum may be reached by other plans (alternative optima)."
    )
    if moving:
        text += (
            " Shifting along the loop of "
            + ", ".join(names.cell(cell) for cell in moving)
            + " gives another optimal plan of the same total."
        )
    elif loops:
        text += (
            " Here every such loop has an ε on a - corner, so the shift moves nothing: the "
            "plan itself is the only optimal one among these moves."
        )
    return text


def _modi_steps(trace: TraceData, names: Names, steps: Sequence[Step]) -> list[Block]:
    blocks: list[Block] = []
    stepping = trace.method == "stepping_stone"
    for step in steps:
        if isinstance(step, Pivot):
            corners = ", ".join(
                f"{names.cell(cell)} {'+' if k % 2 == 0 else '-'}"
                for k, cell in enumerate(step.loop)
            )
            title = f"Iteration {step.number}"
            if stepping:
                why = f"the most negative cost change, {step.loop_cost}"
            else:
                why = f"reduced cost {step.reduced_cost}"
                if step.first_negative:
                    why += ", the first negative in row-major order (Bland's rule)"
                elif not step.raises_total:
                    why += ", the most negative"
            text = (
                f"{names.cell(step.entering)} enters ({why}). Loop: {corners}. "
                f"{_theta(names, step)}. Total {step.pricing.total} -> {step.total}."
            )
            if step.degenerate:
                title += " (degenerate)"
                text += (
                    " A degenerate pivot: θ = 0 (an ε moves), so the plan and its total stay "
                    "as they are; only the basis changes."
                )
            if step.raises_total:
                title += " (raises the total)"
                text += f" This pivot raises the total: {step.raise_reason(names.cell)}."
            blocks.append(("h2", title))
            if not stepping:
                blocks.append(_modi_table(trace, names, step.pricing, step.loop, step.entering))
                if equations := _equations(trace, names, step.pricing):
                    blocks.append(("p", equations))
            else:
                blocks.append(
                    _plan_table(trace, names, step.pricing.allocation, _eps(step.pricing))
                )
            blocks += _stepping_stone(trace, names, step.pricing, not stepping)
            blocks.append(("p", text))
        elif isinstance(step, ModiEnd):
            blocks.append(("h2", f"Iteration {step.number}: end"))
            if step.pricing is not None:
                if stepping:
                    blocks.append(
                        _plan_table(trace, names, step.pricing.allocation, _eps(step.pricing))
                    )
                else:
                    blocks.append(_modi_table(trace, names, step.pricing, (), step.entering))
                    if equations := _equations(trace, names, step.pricing):
                        blocks.append(("p", equations))
                blocks += _stepping_stone(trace, names, step.pricing, not stepping)
            if stepping and step.reason is Ending.OPTIMAL and step.pricing is not None:
                explanation = (
                    "no empty cell's loop lowers the total, and the loop costs are the reduced "
                    "costs of a spanning tree's potentials: the plan is optimal"
                )
            else:
                explanation = step.explain(names.cell)
            blocks.append(("p", f"{ENDINGS[step.reason]}: {explanation}."))
            if step.reason is Ending.OPTIMAL and step.pricing is not None:
                blocks.append(("p", _alternatives(names, step.pricing)))
    return blocks


def _eps(pricing: Pricing) -> frozenset[Cell]:
    return frozenset((i, j) for i, j in pricing.basis if pricing.allocation[i][j] == 0)


def _modi(trace: TraceData, names: Names) -> list[Block]:
    assert trace.start is not None
    blocks: list[Block] = [("h2", "Start"), _plan_table(trace, names, trace.start)]
    first = next((step for step in trace.steps if isinstance(step, Pivot | ModiEnd)), None)
    pricing = None if first is None else first.pricing
    if pricing is not None and pricing.top_up:
        cells = ", ".join(names.cell(cell) for cell in pricing.top_up)
        m, n = len(trace.supply), len(trace.demand)
        text = (
            f"The start has fewer than m + n - 1 = {m + n - 1} positive cells. optimize_modi "
            f"adds the first empty cells in row-major order as basic cells holding 0: "
            f"{cells}. This is where it differs from a textbook, which puts ε in the "
            "cheapest empty cells that keep the basic cells a tree (morvane_steps.optimal_plan "
            "does)."
        )
        if pricing.cycle:
            text += (
                " Here the added cells close a loop with the plan's cells, so the basis is not "
                "a tree: the potentials are not determined, and MODI may stop short of the "
                "optimum."
            )
        blocks.append(("p", text))
    blocks.append(("p", _modi_legend(trace)))
    return blocks + _modi_steps(trace, names, list(trace.steps))


START_TITLES = {
    "vam": "Vogel's Approximation Method",
    "least_cost": "Least Cost Method",
    "nwcr": "North-West Corner Rule",
}
START_PLANS = {
    "vam": "Vogel's plan",
    "least_cost": "The Least Cost plan",
    "nwcr": "The North-West Corner plan",
}


def _tree_method(trace: TraceData, names: Names) -> list[Block]:
    shipments = [step for step in trace.steps if isinstance(step, Shipment)]
    cells = next(step for step in trace.steps if isinstance(step, EpsilonCells))
    start = cells.start
    stepping = trace.method == "stepping_stone"
    if stepping:
        intro = (
            f"A starting plan by {START_TITLES[start]}; ε cells (basic cells holding 0) "
            "where it has fewer than m + n - 1 positive cells, so that the basic cells form a "
            "spanning tree; then, at each iteration, every empty cell is evaluated by its "
            "closed loop, and the cell whose loop lowers the total most enters, until no loop "
            "lowers it."
        )
    else:
        intro = (
            f"The textbook's way: a starting plan by {START_TITLES[start]}; then ε cells "
            "(basic cells holding 0) where the plan has fewer than m + n - 1 positive cells, "
            "so that the basic cells form a spanning tree; then MODI pivots until no reduced "
            "cost is negative, which on a spanning tree proves the plan optimal."
        )
    blocks: list[Block] = [("p", intro), ("h2", f"Start: {START_TITLES[start]}")]
    if start == "vam":
        blocks += _vogel(trace, names, [step for step in shipments if isinstance(step, VogelStep)])
    else:
        blocks.append(_shipments(names, shipments))
    assert trace.start is not None
    m, n = len(trace.supply), len(trace.demand)
    if cells.cells:
        where = ", ".join(names.cell(cell) for cell in cells.cells)
        steps = ", ".join(map(str, cells.degenerate_steps))
        why = (
            f" (step{'s' if len(cells.degenerate_steps) > 1 else ''} {steps} exhausted a row "
            "and a column together)"
            if cells.degenerate_steps
            else ""
        )
        spanning = (
            f"{START_PLANS[start]} is degenerate{why}: its positive cells form {cells.trees} "
            f"separate trees where a basis needs one spanning tree of m + n - 1 = {m + n - 1} "
            f"cells. ε goes in the cheapest empty cell that joins two trees without closing a "
            f"loop (an independent cell), and again until one tree spans every line: {where}."
        )
    else:
        spanning = (
            f"{START_PLANS[start]} has m + n - 1 = {m + n - 1} positive cells forming a "
            "spanning tree: no ε cell is needed."
        )
    blocks += [
        ("h2", "A spanning tree: the ε cells"),
        ("p", spanning),
        _plan_table(trace, names, trace.start, frozenset(cells.cells)),
    ]
    if not stepping:
        blocks.append(("p", _modi_legend(trace)))
    return blocks + _modi_steps(
        trace, names, [s for s in trace.steps if isinstance(s, Pivot | ModiEnd)]
    )


def blocks(trace: TraceData) -> list[Block]:
    names = Names(trace)
    parts = _problem(trace, names)
    if trace.method == "optimize_modi":
        parts += _modi(trace, names)
    elif trace.method in ("optimal_plan", "stepping_stone"):
        parts += _tree_method(trace, names)
    elif trace.method == "solve_vam":
        vogel = [step for step in trace.steps if isinstance(step, VogelStep)]
        parts += _vogel(trace, names, vogel)
    else:
        shipments = [step for step in trace.steps if isinstance(step, Shipment)]
        parts += [("h2", "Steps"), _shipments(names, shipments)]
    return parts + _result(trace, names)


# --- formats ---------------------------------------------------------------------------


def _decorate(text: str, marks: frozenset[str], bold: bool) -> str:
    if "chosen" in marks:
        text = f"**{text}**" if bold else f"[{text}]"
    if "plus" in marks:
        text += " +"
    if "minus" in marks:
        text += " -"
    return text


def _text_table(table: Table, bold: bool) -> list[str]:
    rows = [table.header] + [[_decorate(t, m, bold) for t, m in row] for row in table.rows]
    if bold:  # Markdown
        lines = ["| " + " | ".join(cell or " " for cell in row) + " |" for row in rows]
        lines.insert(1, "|" + "|".join("---" for _ in table.header) + "|")
        return lines
    widths = [max(len(row[k]) for row in rows) for k in range(len(table.header))]
    lines = []
    for index, row in enumerate(rows):
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
        lines.append("  ".join(cells).rstrip())
        if index == 0:
            lines.append("  ".join("-" * w for w in widths))
    return lines


def _plain(parts: list[Block], markdown: bool) -> str:
    lines: list[str] = []
    for block in parts:
        if isinstance(block, Table):
            lines += _text_table(block, markdown) + [""]
        elif block[0] == "p" and markdown:
            lines += [block[1], ""]
        elif block[0] == "p":
            # a cell's name, "(Avon, Ely)", is kept on one line
            kept = _CELL_NAME.sub(lambda match: match.group(0).replace(" ", "\0"), block[1])
            wrapped = textwrap.fill(kept, WIDTH, break_long_words=False, break_on_hyphens=False)
            lines += [wrapped.replace("\0", " "), ""]
        elif markdown:
            lines += [("## " if block[0] == "h1" else "### ") + block[1], ""]
        else:
            rule = "=" if block[0] == "h1" else "-"
            lines += [block[1], rule * len(block[1]), ""]
    return "\n".join(lines).rstrip() + "\n"


STYLE = (
    "<style>"
    ".morvane-steps table{border-collapse:collapse;margin:0.3em 0}"
    ".morvane-steps td,.morvane-steps th{border:1px solid #bbb;padding:2px 8px;"
    "text-align:right}"
    ".morvane-steps td.chosen{background:#ffe08a;font-weight:bold}"
    ".morvane-steps td.plus{background:#d3f2d3}"
    ".morvane-steps td.minus{background:#f6d2d2}"
    ".morvane-steps td.mispriced{outline:2px dashed #c00;outline-offset:-2px}"
    "</style>"
)


def _html_entry(text: str, marks: frozenset[str]) -> str:
    body = html.escape(text)
    if "plus" in marks:
        body += "<sup>+</sup>"
    if "minus" in marks:
        body += "<sup>&minus;</sup>"
    classes = " ".join(sorted(marks))
    attribute = f' class="{classes}"' if classes else ""
    return f"<td{attribute}>{body}</td>"


def _html(parts: list[Block]) -> str:
    out = [f'<div class="morvane-steps">{STYLE}']
    for block in parts:
        if isinstance(block, Table):
            head = "".join(f"<th>{html.escape(h)}</th>" for h in block.header)
            rows = []
            for row in block.rows:
                label = f"<th>{html.escape(row[0][0])}</th>"
                rows.append(
                    "<tr>" + label + "".join(_html_entry(t, m) for t, m in row[1:]) + "</tr>"
                )
            out.append(
                f"<table><thead><tr>{head}</tr></thead><tbody>{''.join(rows)}</tbody></table>"
            )
        elif block[0] == "p":
            out.append(f"<p>{html.escape(block[1])}</p>")
        else:
            tag = "h3" if block[0] == "h1" else "h4"
            out.append(f"<{tag}>{html.escape(block[1])}</{tag}>")
    out.append("</div>")
    return "\n".join(out) + "\n"


# LaTeX: the ten special characters escaped, and the few non-ASCII symbols the text uses set
# in math mode, so that the output compiles with pdflatex and no extra package but booktabs.
_LATEX_SPECIAL = {
    "->": r"$\to$",
    "<": r"$<$",
    ">": r"$>$",
    "\\": r"\textbackslash{}",
    "{": r"\{",
    "}": r"\}",
    "$": r"\$",
    "&": r"\&",
    "#": r"\#",
    "^": r"\textasciicircum{}",
    "_": r"\_",
    "%": r"\%",
    "~": r"\textasciitilde{}",
    "θ": r"$\theta$",
    "ε": r"$\varepsilon$",
    "−": r"$-$",
    "≠": r"$\neq$",
    "…": r"\ldots{}",
}
# A hyphen before a digit (not inside a word) or between spaces is a minus sign.
_LATEX_PATTERN = re.compile(
    r"(?<![\w.])-(?=\d)| - |" + "|".join(re.escape(key) for key in _LATEX_SPECIAL)
)


def _latex_symbol(match: re.Match[str]) -> str:
    found = match.group(0)
    if found == "-":
        return "$-$"
    if found == " - ":
        return " $-$ "
    return _LATEX_SPECIAL[found]


def latex_escape(text: str) -> str:
    """``text`` with LaTeX's special characters escaped and its minus signs set as such.

    Examples
    --------
    >>> print(latex_escape("50% of {a_b} & θ = -5, c - u - v"))
    50\\% of \\{a\\_b\\} \\& $\\theta$ = $-$5, c $-$ u $-$ v
    """
    return _LATEX_PATTERN.sub(_latex_symbol, text)


def _latex_entry(text: str, marks: frozenset[str]) -> str:
    body = "--" if text == "-" else latex_escape(text)  # no value: an en dash
    if "chosen" in marks:
        body = rf"\textbf{{{body}}}"
    if "plus" in marks:
        body += r"$^{+}$"
    if "minus" in marks:
        body += r"$^{-}$"
    return body


def _latex(parts: list[Block]) -> str:
    out = ["% morvane_steps trace: needs \\usepackage{booktabs} (and [utf8]{inputenc} before 2018)"]
    for block in parts:
        if isinstance(block, Table):
            alignment = "l" + "r" * (len(block.header) - 1)
            rows = [" & ".join(latex_escape(h) for h in block.header) + r" \\"]
            for row in block.rows:
                entries = [latex_escape(row[0][0])] + [_latex_entry(t, m) for t, m in row[1:]]
                rows.append(" & ".join(entries) + r" \\")
            out += [
                r"\begin{center}",
                rf"\begin{{tabular}}{{{alignment}}}",
                r"\toprule",
                rows[0],
                r"\midrule",
                *rows[1:],
                r"\bottomrule",
                r"\end{tabular}",
                r"\end{center}",
                "",
            ]
        elif block[0] == "p":
            out += [latex_escape(block[1]), ""]
        else:
            command = "section*" if block[0] == "h1" else "subsection*"
            out += [rf"\{command}{{{latex_escape(block[1])}}}", ""]
    return "\n".join(out).rstrip() + "\n"


def text(trace: TraceData) -> str:
    return _plain(blocks(trace), markdown=False)


def markdown(trace: TraceData) -> str:
    return _plain(blocks(trace), markdown=True)


def html_page(trace: TraceData) -> str:
    return _html(blocks(trace))


def latex(trace: TraceData) -> str:
    return _latex(blocks(trace))
