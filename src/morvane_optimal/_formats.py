"""The command line's output formats: a solved tableau as text, markdown, csv or json."""

from __future__ import annotations

import csv
import io
import json
from collections.abc import Callable
from dataclasses import dataclass, field
from decimal import Decimal
from typing import Any

METHOD_NAMES = {
    "optimal": "the optimum (morvane_optimal)",
    "nwcr": "North-West Corner (morvane.solve_nwcr)",
    "least_cost": "Least Cost (morvane.solve_least_cost)",
    "vam": "Vogel's Approximation (morvane.solve_vam)",
    "modi": "{start} then MODI (morvane.solve_{start_name}, morvane.optimize_modi)",
    "stepping-stone": "{start} then the stepping-stone method (morvane_steps.stepping_stone)",
}
START_NAMES = {"vam": "Vogel", "least_cost": "Least Cost", "nwcr": "North-West Corner"}


@dataclass
class Result:
    method: str
    sources: list[Any]  # the balanced plan's rows and columns, dummy line labelled
    destinations: list[Any]
    dummy: str | None
    plan: list[list[int]]
    total: int  # exact
    proved: bool
    wrapped_total: int | None = None  # morvane's 32-bit total, where it differs
    optimum: int | None = None
    marginal_supply: list[int | None] | None = None
    marginal_demand: list[int | None] | None = None
    notes: list[str] = field(default_factory=list)
    costs: list[list[int]] | None = None  # the tableau's unit costs (no dummy line)
    decimals: int | None = None  # costs, totals and marginal values in units of 10**-decimals
    start: str = "vam"  # the starting method of modi, stepping-stone and the working

    def amount(self, units: int) -> int | Decimal:
        """A cost in the tableau's unit: exact, a Decimal with --decimals."""
        return Decimal(f"{units}e-{self.decimals}") if self.decimals else units

    def shown(self) -> Result:
        """The result with its costs in the tableau's unit (decimals applied)."""
        if not self.decimals:
            return self

        def each(values: list[int | None] | None) -> Any:
            return None if values is None else [v if v is None else self.amount(v) for v in values]

        return Result(
            self.method,
            self.sources,
            self.destinations,
            self.dummy,
            self.plan,
            self.amount(self.total),  # type: ignore[arg-type]
            self.proved,
            None if self.wrapped_total is None else self.amount(self.wrapped_total),  # type: ignore[arg-type]
            None if self.optimum is None else self.amount(self.optimum),  # type: ignore[arg-type]
            each(self.marginal_supply),
            each(self.marginal_demand),
            [
                *self.notes,
                f"Costs are in units of {Decimal(1).scaleb(-self.decimals)} read exactly",
            ],
            self.costs,
            None,
            self.start,
        )


def _summary(result: Result) -> list[str]:
    """The total, what it is worth, and the gap to the optimum, as sentences."""
    name = METHOD_NAMES[result.method].format(
        start=START_NAMES[result.start], start_name=result.start
    )
    lines = [f"Method: {name}"]
    if result.proved and result.method == "stepping-stone":
        lines.append(f"Total cost: {result.total} (optimal: proved by the method's last step)")
    elif result.proved:
        lines.append(f"Total cost: {result.total} (optimal: proved by its certificate)")
    elif result.optimum == result.total:
        lines.append(
            f"Total cost: {result.total} (optimal: it equals the optimum that morvane_optimal"
            " proves)"
        )
    else:
        lines.append(f"Total cost: {result.total} (not proved optimal by this method)")
    if not result.proved:
        if result.wrapped_total is not None:
            lines.append(
                f"morvane's 32-bit total wrapped to {result.wrapped_total}; {result.total} is"
                " the plan's exact cost"
            )
        if result.optimum is not None and result.optimum != result.total:
            gap = result.total - result.optimum
            percent = f" ({100 * gap / abs(result.optimum):+.1f} %)" if result.optimum else ""
            lines.append(f"The optimum is {result.optimum}: this plan costs {gap:+}{percent} more")
    if result.dummy == "column":
        lines.append(f"'{result.destinations[-1]}' is the supply nobody needs (a dummy column)")
    elif result.dummy == "row":
        lines.append(f"'{result.sources[-1]}' is the demand nobody meets (a dummy row)")
    lines.extend(result.notes)
    return lines


def _marginal_rows(result: Result) -> list[tuple[str, str, str]]:
    rows: list[tuple[str, str, str]] = []
    for what, labels, values in (
        ("supply", result.sources, result.marginal_supply),
        ("demand", result.destinations, result.marginal_demand),
    ):
        for label, value in zip(labels, values or []):
            shown = "cannot be placed" if value is None else f"{value:+}"
            rows.append((f"one more unit of {what} at", str(label), shown))
    return rows


def _table(result: Result) -> tuple[list[str], list[list[str]]]:
    header = ["", *map(str, result.destinations), "supply"]
    body = [
        [str(source), *map(str, row), str(sum(row))]
        for source, row in zip(result.sources, result.plan)
    ]
    demand = [str(sum(column)) for column in zip(*result.plan)] if result.plan else []
    body.append(["demand", *demand, ""])
    return header, body


def format_text(result: Result) -> str:
    header, body = _table(result)
    widths = [max(len(row[k]) for row in [header, *body]) for k in range(len(header))]
    out = [
        "  ".join(
            cell.ljust(width) if k == 0 else cell.rjust(width)
            for k, (cell, width) in enumerate(zip(row, widths))
        ).rstrip()
        for row in [header, *body]
    ]
    out = ["Plan", "", *out, "", *_summary(result)]
    marginal = _marginal_rows(result)
    if marginal:
        out += ["", "Marginal values: the change of the optimal total with"]
        label_width = max(len(label) for _, label, _ in marginal)
        out += [f"  {what} {label.ljust(label_width)}  {value}" for what, label, value in marginal]
    return "\n".join(out) + "\n"


def _markdown_table(header: list[str], body: list[list[str]]) -> list[str]:
    def line(cells: list[str]) -> str:
        return "| " + " | ".join(cell.replace("|", "\\|") for cell in cells) + " |"

    return [line(header), "|" + "---|" * len(header), *map(line, body)]


def format_markdown(result: Result) -> str:
    out = ["## Plan", "", *_markdown_table(*_table(result)), ""]
    out += [f"{line}  " for line in _summary(result)]
    marginal = _marginal_rows(result)
    if marginal:
        out += ["", "## Marginal values", ""]
        out += _markdown_table(
            ["one more unit of", "at", "change of the optimal total"],
            [
                [what.removeprefix("one more unit of ").removesuffix(" at"), label, value]
                for what, label, value in marginal
            ],
        )
    return "\n".join(out) + "\n"


def format_csv(result: Result) -> str:
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    header, body = _table(result)
    writer.writerow(header)
    writer.writerows(body)
    return buffer.getvalue()


def format_json(result: Result) -> str:
    data: dict[str, Any] = {
        "method": result.method,
        "proved_optimal": result.proved,
        "total": result.total,
        "optimum": result.optimum,
        "sources": result.sources,
        "destinations": result.destinations,
        "dummy": result.dummy,
        "plan": result.plan,
    }
    if result.wrapped_total is not None:
        data["wrapped_total"] = result.wrapped_total
    if result.marginal_supply is not None:
        data["marginal_supply"] = dict(zip(map(str, result.sources), result.marginal_supply))
        data["marginal_demand"] = dict(
            zip(map(str, result.destinations), result.marginal_demand or [])
        )
    return json.dumps(data, indent=2, default=str) + "\n"  # a Decimal as its exact text


def route_rows(result: Result) -> tuple[list[str], list[list[Any]]]:
    """The routes that ship, one row each: source, destination, quantity, unit cost and cost
    (the dummy line left out, as `OptimalSolution.routes()` does)."""
    header = ["source", "destination", "quantity", "unit_cost", "cost"]
    body: list[list[Any]] = []
    costs = result.costs or []
    for i, row in enumerate(costs):
        for j, unit in enumerate(row):
            quantity = result.plan[i][j]
            if quantity:
                body.append(
                    [
                        result.sources[i],
                        result.destinations[j],
                        quantity,
                        result.amount(unit),
                        result.amount(quantity * unit),
                    ]
                )
    return header, body


def format_rows(result: Result) -> str:
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    header, body = route_rows(result)
    writer.writerow(header)
    writer.writerows(body)
    return buffer.getvalue()


FORMATS: dict[str, Callable[[Result], str]] = {
    "text": format_text,
    "markdown": format_markdown,
    "csv": format_csv,
    "json": format_json,
    "rows": format_rows,
}
