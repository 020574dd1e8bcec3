"""`python -m morvane_optimal TABLEAU.csv`: a transportation tableau in, the plan out.

The tableau is the one a class or an analyst keeps: a header row of destination names ending
in a `supply` column; one row per source with its name, its costs and its supply; a last
`demand` row. An empty or `-` cost cell is a route that does not exist.
"""

from __future__ import annotations

import argparse
import csv
import io
import json
import re
import sys
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import Any

import numpy as np

import morvane

EXAMPLE = """\
example tableau (examples/tableau.csv has a larger one):

  ,Hamburg,Milan,Dublin,supply
  Rotterdam,38,96,71,50
  Lyon,92,41,-,40
  Katowice,74,95,139,30
  demand,30,40,20,

  The first cell is free text; cells may also be separated by semicolons or tabs. An empty
  or '-' cost is a route that does not exist (--method optimal only, with an optimum engine
  that leaves routes out); the cell under 'supply' in the demand row is left empty (or holds
  the grand total).

output: text and markdown show the plan with its supply and demand, the total and the
marginal values; csv writes the plan in the tableau's layout; json holds everything.

methods: optimal (the default) is the proved optimum, with the marginal values (how much the
optimal total changes with one more unit at a source or destination); nwcr, least_cost and
vam are morvane's constructive methods and modi is vam then optimize_modi, all in morvane's
32-bit arithmetic and not proved optimal (the output says how far they are from the optimum).

exit status: 0 solved, 2 bad input or arguments (one line on stderr naming the file, the line
and the cell), 1 no plan (a solver failure).
"""

METHODS = ("optimal", "nwcr", "least_cost", "vam", "modi")
METHOD_NAMES = {
    "optimal": "the optimum (morvane_optimal)",
    "nwcr": "North-West Corner (morvane.solve_nwcr)",
    "least_cost": "Least Cost (morvane.solve_least_cost)",
    "vam": "Vogel's Approximation (morvane.solve_vam)",
    "modi": "Vogel then MODI (morvane.solve_vam, morvane.optimize_modi)",
}
INTEGER = re.compile(r"[+-]?[0-9]+")
MISSING = ("", "-")


class InputError(Exception):
    """Bad input: the message names the file, and the line and cell where there is one."""


@dataclass
class Tableau:
    sources: list[str]
    destinations: list[str]
    supply: list[int]
    demand: list[int]
    costs: list[list[int]]
    missing: list[tuple[int, int, int]]  # (line, row, column) of each route that does not exist


def read_tableau(path: str) -> Tableau:
    """The tableau in `path`; InputError naming the line and cell of the first mistake."""
    try:
        with open(path, encoding="utf-8-sig", newline="") as file:
            text = file.read()
    except (OSError, UnicodeDecodeError) as error:
        reason = error.strerror if isinstance(error, OSError) else "not UTF-8 text"
        raise InputError(f"cannot read {path}: {reason}") from None
    # commas, or the semicolons (or tabs) a spreadsheet writes where the comma is the decimal
    # mark: whichever the first line holds most of
    first = next((line for line in text.splitlines() if line.strip()), "")
    delimiter = max(",;\t", key=first.count)
    reader = csv.reader(io.StringIO(text), delimiter=delimiter)
    rows: list[tuple[int, list[str]]] = []
    try:
        for cells in reader:
            if any(cell.strip() for cell in cells):
                rows.append((reader.line_num, [cell.strip() for cell in cells]))
    except csv.Error as error:
        raise InputError(f"{path}: line {reader.line_num}: {error}") from None

    def fail(line: int, message: str) -> InputError:
        separator = ", " if message.startswith("column") else ": "
        return InputError(f"{path}: line {line}{separator}{message}")

    if not rows:
        raise InputError(f"{path}: the file holds no tableau (see --help for an example)")
    header_line, header = rows[0]
    while len(header) > 1 and header[-1] == "":
        header.pop()
    if len(header) < 3 or header[-1].lower() != "supply":
        raise fail(
            header_line,
            "the header row must name the destinations and end in a 'supply' column"
            " (see --help for an example)",
        )
    destinations = header[1:-1]
    for column, name in enumerate(destinations, start=2):
        if not name:
            raise fail(header_line, f"column {column}: the destination has no name")
        if destinations.index(name) != column - 2:
            raise fail(header_line, f"column {column}: the destination {name!r} appears twice")
    width = len(header)
    if rows[-1][1][0].lower() != "demand":
        raise fail(rows[-1][0], "the last row must be the 'demand' row")
    tableau = Tableau([], destinations, [], [], [], [])
    for line, cells in rows[1:-1]:
        name = cells[0]
        if name.lower() == "demand":
            raise fail(line, "the 'demand' row must be the last row")
        where = f"line {line}"
        cells = _row(cells, width, path, where)
        if not name:
            raise fail(line, "column 1: the source has no name")
        if name in tableau.sources:
            raise fail(line, f"column 1: the source {name!r} appears twice")
        costs = []
        for column, (destination, cell) in enumerate(zip(destinations, cells[1:-1]), start=2):
            if cell in MISSING:
                tableau.missing.append((line, len(tableau.sources), column - 2))
                costs.append(0)
                continue
            place = f"{path}: line {line}, column {column} ({name} to {destination})"
            costs.append(_integer(cell, place, "cost"))
        place = f"{path}: line {line}, column {width} ({name}'s supply)"
        supply = _integer(cells[-1], place, "supply", minimum=0)
        tableau.sources.append(name)
        tableau.costs.append(costs)
        tableau.supply.append(supply)
    if not tableau.sources:
        raise fail(rows[-1][0], "the tableau has no source rows between the header and 'demand'")
    line, cells = rows[-1]
    cells = _row(cells, width, path, f"line {line}")
    for column, (destination, cell) in enumerate(zip(destinations, cells[1:-1]), start=2):
        place = f"{path}: line {line}, column {column} ({destination}'s demand)"
        tableau.demand.append(_integer(cell, place, "demand", minimum=0))
    corner = cells[-1]
    if corner not in MISSING:
        place = f"{path}: line {line}, column {width} (under 'supply')"
        total = _integer(corner, place, "the grand total")
        if total not in (sum(tableau.supply), sum(tableau.demand)):
            raise InputError(
                f"{place}: {total} is neither the total supply {sum(tableau.supply)} nor the"
                f" total demand {sum(tableau.demand)}; leave the cell empty"
            )
    return tableau


def _row(cells: list[str], width: int, path: str, where: str) -> list[str]:
    """The row's cells, as wide as the header (trailing empty cells dropped)."""
    while len(cells) > width and cells[-1] == "":
        cells = cells[:-1]
    if len(cells) != width:
        raise InputError(
            f"{path}: {where}: {len(cells)} cells where the header has {width}"
            " (name, one cost per destination, supply)"
        )
    return cells


def _integer(cell: str, place: str, what: str, minimum: int | None = None) -> int:
    if cell in MISSING:
        raise InputError(f"{place}: the {what} is missing")
    if not INTEGER.fullmatch(cell):
        raise InputError(f"{place}: the {what} {cell!r} is not an integer")
    value = int(cell)
    if minimum is not None and value < minimum:
        raise InputError(f"{place}: the {what} {value} is negative")
    return value


# ---------------------------------------------------------------------------
# Solving
# ---------------------------------------------------------------------------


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


def solve(tableau: Tableau, method: str, path: str) -> Result:
    from morvane_optimal import _frames, optimal_solution

    costs: Any = tableau.costs
    if tableau.missing:
        line, row, column = tableau.missing[0]
        place = (
            f"{path}: line {line}, column {column + 2}"
            f" ({tableau.sources[row]} to {tableau.destinations[column]})"
        )
        if method != "optimal":
            raise InputError(
                f"{place}: the route does not exist, and {method} needs every route"
                " (use --method optimal, or give the route a cost)"
            )
        mask = np.zeros((len(tableau.sources), len(tableau.destinations)), bool)
        for _, row, column in tableau.missing:
            mask[row, column] = True
        costs = np.ma.masked_array(np.array(tableau.costs), mask=mask)
    try:
        optimum = optimal_solution(tableau.supply, tableau.demand, costs)
    except (ValueError, TypeError, OverflowError) as error:
        if method == "optimal":
            raise InputError(f"{path}: {error}") from None
        optimum = None
    if method == "optimal":
        assert optimum is not None
        # the names label the lines here; the solution itself stays unlabelled, so that its
        # marginal values are plain lists and the command needs no pandas
        sources, destinations = _frames.line_labels(_with_labels(optimum, tableau))
        return Result(
            method,
            sources,
            destinations,
            optimum.dummy,
            optimum.allocation,
            optimum.total,
            True,
            optimum=optimum.total,
            marginal_supply=optimum.marginal_supply,
            marginal_demand=optimum.marginal_demand,
        )
    try:
        if method == "modi":
            _, start = morvane.solve_vam(tableau.supply, tableau.demand, tableau.costs)
            wrapped, plan = morvane.optimize_modi(
                tableau.supply, tableau.demand, tableau.costs, start
            )
        else:
            wrapped, plan = getattr(morvane, f"solve_{method}")(
                tableau.supply, tableau.demand, tableau.costs
            )
    except (OverflowError, TypeError, ValueError) as error:  # beyond 32 bits
        raise InputError(f"{path}: {method}: {error}") from None
    m, n = len(tableau.sources), len(tableau.destinations)
    total = sum(
        q * c for row, costs_row in zip(plan, tableau.costs) for q, c in zip(row, costs_row)
    )
    dummy = "row" if len(plan) > m else "column" if plan and len(plan[0]) > n else None
    sources, destinations = list(tableau.sources), list(tableau.destinations)
    if dummy == "row":
        sources.append(_frames.free_label(_frames.UNMET_DEMAND, sources))
    elif dummy == "column":
        destinations.append(_frames.free_label(_frames.UNSHIPPED, destinations))
    result = Result(
        method,
        sources,
        destinations,
        dummy,
        plan,
        total,
        False,
        wrapped_total=wrapped if wrapped != total else None,
        optimum=None if optimum is None else optimum.total,
    )
    if optimum is None:
        result.notes.append("the optimum is out of reach here (data beyond its limits)")
    return result


def _with_labels(solution: Any, tableau: Tableau) -> Any:
    import dataclasses

    return dataclasses.replace(
        solution,
        source_labels=tuple(tableau.sources),
        destination_labels=tuple(tableau.destinations),
    )


# ---------------------------------------------------------------------------
# Output
# ---------------------------------------------------------------------------


def _summary(result: Result) -> list[str]:
    """The total, what it is worth, and the gap to the optimum, as sentences."""
    lines = [f"Method: {METHOD_NAMES[result.method]}"]
    if result.proved:
        lines.append(f"Total cost: {result.total} (optimal: proved by its certificate)")
    else:
        lines.append(f"Total cost: {result.total} (not proved optimal by this method)")
        if result.wrapped_total is not None:
            lines.append(
                f"morvane's 32-bit total wrapped to {result.wrapped_total}; {result.total} is"
                " the plan's exact cost"
            )
        if result.optimum == result.total:
            lines.append(f"It equals the optimum {result.optimum}, proved by morvane_optimal")
        elif result.optimum is not None:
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
    return json.dumps(data, indent=2) + "\n"


FORMATS: dict[str, Callable[[Result], str]] = {
    "text": format_text,
    "markdown": format_markdown,
    "csv": format_csv,
    "json": format_json,
}


def steps(tableau: Tableau, method: str, markdown: bool) -> str:
    """The working from morvane_steps, with the names behind S0, S1, ... and D0, D1, ..."""
    import morvane_steps

    args = (tableau.supply, tableau.demand, tableau.costs)
    if method == "optimal":
        optimal = getattr(morvane_steps, "optimal_plan", None)
        if optimal is None:
            return (
                "Steps: this version of morvane_steps has no working for the optimum;"
                " --method modi --steps shows Vogel then MODI, which ends at the optimum from"
                " a start whose basis is a spanning tree.\n"
            )
        traces = [optimal(*args)]
    elif method == "modi":
        start = morvane_steps.solve_vam(*args)
        traces = [start, morvane_steps.optimize_modi(*args, start.allocation)]
    else:
        traces = [getattr(morvane_steps, f"solve_{method}")(*args)]
    legend = "In the working, " + ", ".join(
        [f"S{i} is {name}" for i, name in enumerate(tableau.sources)]
        + [f"D{j} is {name}" for j, name in enumerate(tableau.destinations)]
    )
    shown = [trace.to_markdown() if markdown else str(trace) for trace in traces]
    return "\n\n".join([legend + ".", *shown]) + "\n"


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m morvane_optimal",
        description="Solve a transportation problem kept as a tableau CSV: print the plan with"
        " its labels, its total and, for the optimum, the marginal values.",
        epilog=EXAMPLE,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("file", metavar="FILE.csv", help="the tableau")
    parser.add_argument("--method", choices=METHODS, default="optimal")
    parser.add_argument("--steps", action="store_true", help="also print the working, step by step")
    parser.add_argument("--format", choices=tuple(FORMATS), default="text")
    parser.add_argument("-o", "--output", metavar="FILE", help="write there, not to stdout")
    args = parser.parse_args(argv)
    try:
        if args.steps and args.format not in ("text", "markdown"):
            raise InputError("--steps needs --format text or markdown")
        tableau = read_tableau(args.file)
        result = solve(tableau, args.method, args.file)
        output = FORMATS[args.format](result)
        if args.steps:
            try:
                working = steps(tableau, args.method, args.format == "markdown")
            except Exception as error:  # the model's own limits (a step limit, a missing cost)
                working = f"Steps: not available here ({type(error).__name__}: {error}).\n"
            output += "\n" + working
    except InputError as error:
        print(f"morvane_optimal: {error}", file=sys.stderr)
        return 2
    except (RuntimeError, MemoryError) as error:
        print(f"morvane_optimal: {args.file}: {type(error).__name__}: {error}", file=sys.stderr)
        return 1
    if args.output:
        try:
            with open(args.output, "w", encoding="utf-8", newline="") as file:
                file.write(output)
        except OSError as error:
            print(f"morvane_optimal: cannot write {args.output}: {error.strerror}", file=sys.stderr)
            return 2
    else:
        sys.stdout.write(output)
    return 0
