"""The textbook tables of a trace, as plain text, Markdown, HTML or LaTeX.

A trace becomes a list of blocks (headings, paragraphs, tables whose cells carry marks:
"chosen" for the chosen cell or line, "plus" and "minus" for the corners of a loop); each
format then writes the blocks its own way. The records know nothing of this module: the
trace calls one of its four format functions.
"""

from __future__ import annotations

import html
import re
from dataclasses import dataclass, field
from typing import TYPE_CHECKING

from morvane_steps._records import (
    Cell,
    Ending,
    LeastCostStep,
    Line,
    ModiEnd,
    Pivot,
    Plan,
    Pricing,
    Reordering,
    SetAside,
    Shipment,
    Step,
    VogelStep,
)

if TYPE_CHECKING:
    from morvane_steps._trace import Trace

TITLES = {
    "solve_nwcr": "North-West Corner Rule",
    "solve_least_cost": "Least Cost Method",
    "solve_vam": "Vogel's Approximation Method",
    "optimize_modi": "MODI (u-v) method",
    "optimal_plan": "The way to an optimal plan",
}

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
    """How the tables name rows, columns, cells and lines: S0, D0 and (0, 1) by default; the
    exercise's names, or numbers from another start, with ``Trace.with_labels``."""

    def __init__(self, trace: Trace) -> None:
        labels = trace.labels
        self.m, self.n = len(trace.supply), len(trace.demand)
        self.dummy_row = self.m - 1 if trace.dummy == "source" else None
        self.dummy_column = self.n - 1 if trace.dummy == "destination" else None
        self.labelled = labels is not None
        self.start = 0 if labels is None else labels.start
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
        if not self.labelled:
            return f"({cell[0]}, {cell[1]})"
        return f"({self.short_row(cell[0])}, {self.short_column(cell[1])})"

    def line(self, line: Line) -> str:
        kind, k = line
        if not self.labelled:
            return f"{kind} {k}"
        return f"{kind} {self.short_row(k) if kind == 'row' else self.short_column(k)}"


def _cost(trace: Trace, i: int, j: int) -> str:
    if i < len(trace.costs) and j < len(trace.costs[i]):
        return str(trace.costs[i][j])
    return "?"


def _header(trace: Trace, names: Names, *extra: str) -> list[str]:
    return ["", *(names.column(j) for j in range(len(trace.demand))), *extra]


def _named(name: str) -> str:
    """A line's name after "a dummy source": S3 as it is, a word set off by commas."""
    return f" {name}" if re.fullmatch(r"[SD]-?\d+", name) else f", {name},"


def _problem(trace: Trace, names: Names) -> list[Block]:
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
    trace: Trace, names: Names, plan: Plan, epsilon: frozenset[Cell] = frozenset()
) -> Table:
    n = len(trace.demand)
    table = Table(_header(trace, names, "Supply"))
    for i, row in enumerate(plan):
        cells = ["ε" if (i, j) in epsilon else str(q) if q else "." for j, q in enumerate(row)]
        table.add(names.row(i), *cells, str(trace.supply[i]))
    table.add("Demand", *(str(d) for d in trace.demand[:n]), "")
    return table


def _result(trace: Trace, names: Names) -> list[Block]:
    m, n = len(trace.supply), len(trace.demand)
    plan = tuple(tuple(row[:n]) for row in trace.allocation[:m])
    return [
        ("h2", "Plan"),
        _plan_table(trace, names, plan),
        ("p", f"Total cost: {trace.total}."),
    ]


def _shipments(names: Names, steps: list[Shipment]) -> Table:
    least_cost = any(isinstance(step, LeastCostStep) for step in steps)
    header = ["Step", "Cell", "Cost", "Quantity", "Row left", "Column left", "Total"]
    table = Table(header + (["Note"] if least_cost else []))
    for step in steps:
        entries = [
            str(step.number),
            names.cell(step.cell),
            str(step.cost),
            str(step.quantity),
            str(step.row_left),
            str(step.column_left),
            str(step.total),
        ]
        if isinstance(step, LeastCostStep):
            entries.append("dummy line, taken last" if step.dummy else "cheapest open cell")
        table.add(*entries)
    return table


def _vogel(trace: Trace, names: Names, steps: list[VogelStep]) -> list[Block]:
    m, n = len(trace.supply), len(trace.demand)
    blocks: list[Block] = [] if trace.method == "optimal_plan" else [("h2", "Steps")]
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
                f"{step.quantity}. Total {step.total}.",
            ),
        ]
        supply_left, demand_left = step.supply_left, step.demand_left
    return blocks


def _penalty(penalty: int | None) -> str:
    return "-" if penalty is None else str(penalty)


def _modi_table(
    trace: Trace, names: Names, pricing: Pricing, loop: tuple[Cell, ...], entering: Cell | None
) -> Table:
    n = len(trace.demand)
    basis = set(pricing.basis)
    top_up = set(pricing.top_up)
    mispriced = {cell for cell, _ in pricing.mispriced}
    epsilon = trace.method == "optimal_plan"
    table = Table(_header(trace, names, "u"))
    for i, row in enumerate(pricing.allocation):
        entries: list[Entry] = [(names.row(i), NO_MARK)]
        for j in range(n):
            if (i, j) in basis:
                if epsilon and row[j] == 0:
                    text = "ε"
                else:
                    text = f"{row[j]}*" if (i, j) in top_up and not epsilon else str(row[j])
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


def _modi_legend(trace: Trace, epsilon: bool) -> str:
    top_up = (
        "ε marks a basic cell at 0"
        if epsilon
        else "* marks a top-up cell: a basic cell added to the positive ones to make m + n - 1"
    )
    pricings = [getattr(step, "pricing", None) for step in trace.steps]
    if any(pricing is not None and pricing.mispriced for pricing in pricings):
        top_up += "; ! marks one that the potentials do not price at 0"
    return (
        f"In the tables below a basic cell shows its quantity ({top_up}), a non-basic cell "
        "its reduced cost c - u - v in parentheses; the entering cell is marked, and the "
        "loop's corners carry + or -."
    )


def _modi_steps(trace: Trace, names: Names, steps: list[Step]) -> list[Block]:
    blocks: list[Block] = []
    for step in steps:
        if isinstance(step, Pivot):
            corners = ", ".join(
                f"{names.cell(cell)} {'+' if k % 2 == 0 else '-'}"
                for k, cell in enumerate(step.loop)
            )
            leaves = (
                f"{names.cell(step.leaving)} leaves"
                if step.leaving is not None
                else "no cell leaves (every - corner holds 2147483647)"
            )
            title = f"Iteration {step.number}"
            text = (
                f"{names.cell(step.entering)} enters (reduced cost {step.reduced_cost}). "
                f"Loop: {corners}. θ = {step.theta}; {leaves}. "
                f"Total {step.pricing.total} -> {step.total}."
            )
            if step.raises_total:
                title += " (raises the total)"
                text += f" This pivot raises the total: {step.raise_reason(names.cell)}."
            blocks += [
                ("h2", title),
                _modi_table(trace, names, step.pricing, step.loop, step.entering),
                ("p", text),
            ]
        elif isinstance(step, ModiEnd):
            blocks.append(("h2", f"Iteration {step.number}: end"))
            if step.pricing is not None:
                blocks.append(_modi_table(trace, names, step.pricing, (), step.entering))
            blocks.append(("p", f"{ENDINGS[step.reason]}: {step.explain(names.cell)}."))
    return blocks


def _modi(trace: Trace, names: Names) -> list[Block]:
    assert trace.start is not None
    return [
        ("h2", "Start"),
        _plan_table(trace, names, trace.start),
        ("p", _modi_legend(trace, epsilon=False)),
        *_modi_steps(trace, names, list(trace.steps)),
    ]


def _lines(names: Names, kind: str, indices: tuple[int, ...]) -> str:
    name = names.short_row if kind == "row" else names.short_column
    return ", ".join(name(k) for k in indices)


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


def _optimal_plan(trace: Trace, names: Names) -> list[Block]:
    shipments = [step for step in trace.steps if isinstance(step, Shipment)]
    set_aside = next(step for step in trace.steps if isinstance(step, SetAside))
    order = next((step for step in trace.steps if isinstance(step, Reordering)), None)
    start = "vam" if order is None else order.start
    intro = (
        f"The textbook's way: a starting plan by {START_TITLES[start]}; then ε cells (basic "
        "cells at 0) where the plan has fewer than m + n - 1 positive cells, placed so that "
        "the basic cells form a spanning tree; then MODI pivots until no reduced cost is "
        "negative, which on a spanning tree proves the plan optimal. The ε cells are where "
        "morvane_optimal.spanning_tree_start puts them; every step is morvane's own."
    )
    if order is not None and order.tried:
        tried = " and ".join(START_TITLES[other] for other in order.tried)
        intro += (
            f" (From the ordered start of {tried}, MODI's pivots came back to a plan seen "
            "before, degenerate pivots cycling; this trace takes the next ordered start.)"
        )
    if start == "least_cost" and trace.dummy is not None:
        intro += (
            " The dummy line is taken as a line like the others by the Least Cost Method here, "
            "as morvane_optimal.spanning_tree_start takes it, not last."
        )
    blocks: list[Block] = [("p", intro), ("h2", f"Start: {START_TITLES[start]}")]
    if start == "vam":
        blocks += _vogel(trace, names, [step for step in shipments if isinstance(step, VogelStep)])
    else:
        blocks.append(_shipments(names, shipments))
    blocks.append(("h2", "Lines set aside"))
    aside = []
    if set_aside.rows:
        aside.append(f"sources {_lines(names, 'row', set_aside.rows)} (supply 0)")
    if set_aside.columns:
        aside.append(f"destinations {_lines(names, 'column', set_aside.columns)} (demand 0)")
    blocks.append(
        (
            "p",
            "No line has zero supply or demand."
            if not aside
            else "The "
            + " and the ".join(aside)
            + " carry nothing in any plan: MODI runs without them (their u or v shows -).",
        )
    )
    if order is None:  # nothing to ship
        return blocks + _modi_steps(trace, names, list(trace.steps))
    assert trace.start is not None
    epsilon = frozenset(order.epsilon)
    if order.epsilon:
        cells = ", ".join(names.cell(cell) for cell in order.epsilon)
        leaders = ", ".join(names.short_column(j) for j in order.columns[: len(order.epsilon)])
        spanning = (
            f"{START_PLANS[start]} has {order.trees} separate trees of positive cells where a "
            f"basis needs one spanning tree of m + n - 1 cells. An ε cell (a basic cell at 0) in "
            f"row {names.short_row(order.rows[0])} and a column of each other tree joins "
            f"them without closing a cycle: {cells}. (MODI takes the "
            f"column{'s' if len(order.epsilon) > 1 else ''} {leaders} first, "
            "so that its own top-up by position adds exactly these cells, and breaks ties "
            "between equal reduced costs in that column order.)"
        )
    else:
        spanning = (
            f"{START_PLANS[start]} has m + n - 1 positive cells forming a spanning tree: no ε "
            "cell is needed."
        )
    blocks += [
        ("h2", "A spanning tree: the ε cells"),
        ("p", spanning),
        _plan_table(trace, names, trace.start, epsilon),
        ("p", _modi_legend(trace, epsilon=True)),
        *_modi_steps(trace, names, [s for s in trace.steps if isinstance(s, Pivot | ModiEnd)]),
    ]
    return blocks


def blocks(trace: Trace) -> list[Block]:
    names = Names(trace)
    parts = _problem(trace, names)
    if trace.method == "optimize_modi":
        parts += _modi(trace, names)
    elif trace.method == "optimal_plan":
        parts += _optimal_plan(trace, names)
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
        elif block[0] == "p":
            lines += [block[1], ""]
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
_LATEX_PATTERN = re.compile("|".join(re.escape(key) for key in _LATEX_SPECIAL))


def latex_escape(text: str) -> str:
    """``text`` with LaTeX's special characters escaped.

    Examples
    --------
    >>> print(latex_escape("50% of {a_b} & θ = 5"))
    50\\% of \\{a\\_b\\} \\& $\\theta$ = 5
    """
    return _LATEX_PATTERN.sub(lambda match: _LATEX_SPECIAL[match.group(0)], text)


def _latex_entry(text: str, marks: frozenset[str]) -> str:
    body = latex_escape(text)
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


def text(trace: Trace) -> str:
    return _plain(blocks(trace), markdown=False)


def markdown(trace: Trace) -> str:
    return _plain(blocks(trace), markdown=True)


def html_page(trace: Trace) -> str:
    return _html(blocks(trace))


def latex(trace: Trace) -> str:
    return _latex(blocks(trace))
