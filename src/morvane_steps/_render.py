"""The textbook tables of a trace, as plain text, Markdown or HTML.

A trace becomes a list of blocks (headings, paragraphs, tables whose cells carry marks:
"chosen" for the chosen cell or line, "plus" and "minus" for the corners of a loop); each
format then writes the blocks its own way.
"""

from __future__ import annotations

import html
from dataclasses import dataclass, field

from morvane_steps._records import (
    Cell,
    Ending,
    LeastCostStep,
    ModiEnd,
    Pivot,
    Plan,
    Pricing,
    Shipment,
    Trace,
    VogelStep,
    fmt_cell,
)

TITLES = {
    "solve_nwcr": "North-West Corner Rule",
    "solve_least_cost": "Least Cost Method",
    "solve_vam": "Vogel's Approximation Method",
    "optimize_modi": "MODI (u-v) method",
}

Entry = tuple[str, frozenset[str]]
NO_MARK: frozenset[str] = frozenset()


@dataclass
class Table:
    header: list[str]
    rows: list[list[Entry]] = field(default_factory=list)

    def add(self, *entries: str | Entry) -> None:
        self.rows.append([(e, NO_MARK) if isinstance(e, str) else e for e in entries])


Block = tuple[str, str] | Table  # ("h1" | "h2" | "p", text) or a table


def _row_name(trace: Trace, i: int) -> str:
    dummy = trace.dummy == "source" and i == len(trace.supply) - 1
    return f"S{i} (dummy)" if dummy else f"S{i}"


def _column_name(trace: Trace, j: int) -> str:
    dummy = trace.dummy == "destination" and j == len(trace.demand) - 1
    return f"D{j} (dummy)" if dummy else f"D{j}"


def _cost(trace: Trace, i: int, j: int) -> str:
    if i < len(trace.costs) and j < len(trace.costs[i]):
        return str(trace.costs[i][j])
    return "?"


def _header(trace: Trace, *extra: str) -> list[str]:
    return ["", *(_column_name(trace, j) for j in range(len(trace.demand))), *extra]


def _problem(trace: Trace) -> list[Block]:
    m, n = len(trace.supply), len(trace.demand)
    blocks: list[Block] = [("h1", f"{TITLES[trace.method]} ({trace.method})")]
    if trace.dummy == "destination":
        blocks.append(
            (
                "p",
                f"Supply exceeds demand: a dummy destination D{n - 1} takes the "
                f"{trace.demand[-1]} units left over, at cost 0.",
            )
        )
    elif trace.dummy == "source":
        blocks.append(
            (
                "p",
                f"Demand exceeds supply: a dummy source S{m - 1} provides the "
                f"{trace.supply[-1]} units missing, at cost 0.",
            )
        )
    table = Table(_header(trace, "Supply"))
    for i in range(m):
        table.add(
            _row_name(trace, i), *(_cost(trace, i, j) for j in range(n)), str(trace.supply[i])
        )
    table.add("Demand", *(str(d) for d in trace.demand), "")
    blocks += [("h2", "Costs"), table]
    return blocks


def _plan_table(trace: Trace, plan: Plan) -> Table:
    n = len(trace.demand)
    table = Table(_header(trace, "Supply"))
    for i, row in enumerate(plan):
        cells = [str(q) if q else "." for q in row]
        table.add(_row_name(trace, i), *cells, str(trace.supply[i]))
    table.add("Demand", *(str(d) for d in trace.demand[:n]), "")
    return table


def _result(trace: Trace) -> list[Block]:
    m, n = len(trace.supply), len(trace.demand)
    plan = tuple(tuple(row[:n]) for row in trace.allocation[:m])
    return [
        ("h2", "Plan"),
        _plan_table(trace, plan),
        ("p", f"Total cost: {trace.total}."),
    ]


def _shipments(trace: Trace) -> list[Block]:
    least_cost = trace.method == "solve_least_cost"
    header = ["Step", "Cell", "Cost", "Quantity", "Row left", "Column left", "Total"]
    table = Table(header + (["Note"] if least_cost else []))
    for step in trace.steps:
        assert isinstance(step, Shipment)
        entries = [
            str(step.number),
            fmt_cell(step.cell),
            str(step.cost),
            str(step.quantity),
            str(step.row_left),
            str(step.column_left),
            str(step.total),
        ]
        if isinstance(step, LeastCostStep):
            entries.append("dummy line, taken last" if step.dummy else "cheapest open cell")
        table.add(*entries)
    return [("h2", "Steps"), table]


def _vogel(trace: Trace) -> list[Block]:
    m, n = len(trace.supply), len(trace.demand)
    blocks: list[Block] = [("h2", "Steps")]
    supply_left, demand_left = trace.supply, trace.demand
    chosen = frozenset({"chosen"})
    for step in trace.steps:
        assert isinstance(step, VogelStep)
        table = Table(_header(trace, "Left", "Penalty"))
        for i in range(m):
            entries: list[Entry] = [(_row_name(trace, i), NO_MARK)]
            for j in range(n):
                if supply_left[i] <= 0 or demand_left[j] <= 0:
                    entries.append((".", NO_MARK))
                else:
                    entries.append((_cost(trace, i, j), chosen if (i, j) == step.cell else NO_MARK))
            penalty = step.row_penalties[i]
            mark = chosen if step.line == ("row", i) else NO_MARK
            entries += [(str(supply_left[i]), NO_MARK), (_penalty(penalty), mark)]
            table.rows.append(entries)
        table.add("Left", *(str(d) for d in demand_left), "", "")
        table.add(
            "Penalty",
            *(
                (_penalty(p), chosen if step.line == ("column", j) else NO_MARK)
                for j, p in enumerate(step.column_penalties)
            ),
            "",
            "",
        )
        if step.line is None:
            line = step.why
        else:
            line = f"{step.line[0]} {step.line[1]}, penalty {step.penalty}: {step.why}"
        blocks += [
            ("h2", f"Step {step.number}"),
            table,
            (
                "p",
                f"Line: {line}. Cell {fmt_cell(step.cell)}, cost {step.cost}: ship "
                f"{step.quantity}. Total {step.total}.",
            ),
        ]
        supply_left, demand_left = step.supply_left, step.demand_left
    return blocks


def _penalty(penalty: int | None) -> str:
    return "-" if penalty is None else str(penalty)


def _modi_table(
    trace: Trace, pricing: Pricing, loop: tuple[Cell, ...], entering: Cell | None
) -> Table:
    n = len(trace.demand)
    basis = set(pricing.basis)
    top_up = set(pricing.top_up)
    table = Table(_header(trace, "u"))
    for i, row in enumerate(pricing.allocation):
        entries: list[Entry] = [(_row_name(trace, i), NO_MARK)]
        for j in range(n):
            if (i, j) in basis:
                text = f"{row[j]}*" if (i, j) in top_up else str(row[j])
            else:
                text = f"({pricing.reduced_costs[i][j]})"
            marks = set()
            if (i, j) == entering:
                marks.add("chosen")
            for k, corner in enumerate(loop):  # a loop may pass a cell twice
                if corner == (i, j):
                    marks.add("plus" if k % 2 == 0 else "minus")
            entries.append((text, frozenset(marks)))
        entries.append((str(pricing.u[i]), NO_MARK))
        table.rows.append(entries)
    table.add("v", *(str(v) for v in pricing.v), "")
    return table


def _modi(trace: Trace) -> list[Block]:
    assert trace.start is not None
    blocks: list[Block] = [
        ("h2", "Start"),
        _plan_table(trace, trace.start),
        (
            "p",
            "In the tables below a basic cell shows its quantity (* marks a top-up cell: a "
            "basic cell added to the positive ones to make m + n - 1), a non-basic cell its "
            "reduced cost c - u - v in parentheses; the entering cell is marked, and the "
            "loop's corners carry + or -.",
        ),
    ]
    for step in trace.steps:
        if isinstance(step, Pivot):
            corners = ", ".join(
                f"{fmt_cell(cell)} {'+' if k % 2 == 0 else '-'}" for k, cell in enumerate(step.loop)
            )
            leaves = (
                f"{fmt_cell(step.leaving)} leaves"
                if step.leaving is not None
                else "no cell leaves (every - corner holds 2147483647)"
            )
            blocks += [
                ("h2", f"Iteration {step.number}"),
                _modi_table(trace, step.pricing, step.loop, step.entering),
                (
                    "p",
                    f"{fmt_cell(step.entering)} enters (reduced cost {step.reduced_cost}). "
                    f"Loop: {corners}. θ = {step.theta}; {leaves}. "
                    f"Total {step.pricing.total} -> {step.total}.",
                ),
            ]
        else:
            assert isinstance(step, ModiEnd)
            blocks.append(("h2", f"Iteration {step.number}: end"))
            if step.pricing is not None:
                blocks.append(_modi_table(trace, step.pricing, (), step.entering))
            reason = {
                Ending.OPTIMAL: "Optimal",
                Ending.NO_LOOP: "No loop",
                Ending.REPEATED: "Plan seen before",
            }[step.reason]
            blocks.append(("p", f"{reason}: {step.explanation}."))
    return blocks


def blocks(trace: Trace) -> list[Block]:
    parts = _problem(trace)
    if trace.method == "optimize_modi":
        parts += _modi(trace)
    elif trace.method == "solve_vam":
        parts += _vogel(trace)
    else:
        parts += _shipments(trace)
    return parts + _result(trace)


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


def render(trace: Trace, form: str) -> str:
    parts = blocks(trace)
    if form == "html":
        return _html(parts)
    return _plain(parts, markdown=form == "markdown")
