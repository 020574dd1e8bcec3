"""`python -m morvane_optimal TABLEAU.csv`: a transportation tableau in, the plan out.

Here the arguments and the solving: the tableau is read by `_tableau` (its mistakes end the
command with status 2) and the result is written by `_formats`.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import sys
from collections.abc import Sequence
from decimal import Decimal
from typing import Any

import morvane
from morvane_optimal._formats import FORMATS, Result, route_rows
from morvane_optimal._tableau import InputError, Tableau, read_tableau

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
marginal values; csv writes the plan in the tableau's layout; json holds everything; html
and latex write a worked solution to hand out (a standalone page, or a LaTeX document for
pdflatex): the problem, the answer, then the working step by step, named as in the tableau.

methods: optimal (the default) is the proved optimum, with the marginal values (how much the
optimal total changes with one more unit at a source or destination); nwcr, least_cost and
vam are morvane's constructive methods and modi is a start (--start, Vogel's by default) then
optimize_modi, all in morvane's 32-bit arithmetic and not proved optimal by the method (the
output says how far they are from the optimum); stepping-stone evaluates every empty cell
by its closed loop from the --start plan to a proved optimum. --steps prints the working:
for optimal, the textbook's way (the --start plan, ε cells, MODI pivots to the optimum).

routes as rows: a header 'source,destination,cost', one row per route, and the quantities as
'Rotterdam,supply,50' and 'demand,Hamburg,30' rows (a route not listed does not exist); a
fourth column 'capacity' bounds a route (empty: no limit), respected by --method optimal.

numbers: integers, or decimal numbers that are whole (1290.0); --decimals 2 reads costs such
as 12.35 exactly, in cents, and gives totals and marginal values in the same unit.

output: --format rows writes the routes that ship as CSV rows (source, destination, quantity,
unit_cost, cost); --format xlsx -o FILE.xlsx writes them as a spreadsheet (needs pandas and
openpyxl). --steps prints one tableau per step, so it is refused beyond 400 cells.

exit status: 0 solved, 2 bad input or arguments (one line on stderr naming the file, the line
and the cell), 1 no plan (a solver failure).
"""

METHODS = ("optimal", "nwcr", "least_cost", "vam", "modi", "stepping-stone")
STARTS = ("vam", "least_cost", "nwcr")
PAGES = ("html", "latex")  # formats that write a whole page: the answer and the working
# --steps prints the whole tableau at every step: beyond this many cells it is no reading
STEPS_MAX_CELLS = 400


def solve(tableau: Tableau, method: str, path: str, start: str = "vam") -> Result:
    from morvane_optimal import _frames
    from morvane_optimal._api import _optimum

    costs: Any = tableau.costs
    if tableau.missing:
        if method != "optimal":
            raise InputError(
                f"{tableau.place_of_missing(path)}: the route does not exist, and {method}"
                " needs every route (use --method optimal, or give the route a cost)"
            )
        costs = tableau.masked_costs()
    capacity = None
    if tableau.bounded():
        if method != "optimal":
            raise InputError(
                f"{path}: the routes have capacities, which only --method optimal respects"
                f" ({method} would ship past them)"
            )
        capacity = tableau.masked_capacity()
    try:
        # the tableau's names in any message; the solution itself stays unlabelled
        optimum = _optimum(
            tableau.supply,
            tableau.demand,
            costs,
            None,
            (tuple(tableau.sources), tuple(tableau.destinations)),
            capacity=capacity,
        )
    except (ValueError, TypeError, OverflowError) as error:
        if method == "optimal":
            raise InputError(f"{path}: {error}") from None
        optimum = None
    if method in ("optimal", "stepping-stone") and optimum is not None:
        # the names label the lines here; the solution itself stays unlabelled, so that its
        # marginal values are plain lists and the command needs no pandas
        sources, destinations = _frames.line_labels(_with_labels(optimum, tableau))
        plan = optimum.allocation
        if method == "stepping-stone":  # the plan its working ends at, proved there
            import morvane_steps

            args = (tableau.supply, tableau.demand, tableau.costs)
            try:
                trace = morvane_steps.stepping_stone(*args, start=start)  # type: ignore[arg-type]
            except (ValueError, TypeError, OverflowError) as error:
                raise InputError(f"{path}: {method}: {error}") from None
            if trace.total != optimum.total:
                raise RuntimeError(
                    f"the stepping-stone method ended at {trace.total}, not at the optimum "
                    f"{optimum.total}; please report this tableau"
                )
            plan = trace.allocation
        return Result(
            method,
            sources,
            destinations,
            optimum.dummy,
            plan,
            optimum.total,
            True,
            optimum=optimum.total,
            marginal_supply=optimum.marginal_supply,
            marginal_demand=optimum.marginal_demand,
            costs=tableau.costs,
            decimals=tableau.decimals,
            start=start,
        )
    if method == "stepping-stone":
        raise InputError(f"{path}: {method}: the optimum is out of reach here")
    try:
        if method == "modi":
            _, first = getattr(morvane, f"solve_{start}")(
                tableau.supply, tableau.demand, tableau.costs
            )
            wrapped, plan = morvane.optimize_modi(
                tableau.supply, tableau.demand, tableau.costs, first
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
        costs=tableau.costs,
        decimals=tableau.decimals,
        start=start,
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


def traces(tableau: Tableau, result: Result) -> list[Any]:
    """The working from morvane_steps, named as the plan is (the tableau's names, and the
    plan's name for the dummy line)."""
    import morvane_steps

    if tableau.bounded():
        raise ValueError(
            "the routes have capacities, and the working by hand has no place for them"
            " (leave out --steps, or the capacity column)"
        )
    if tableau.missing:  # the tableau holds 0 there, which is no cost to work with
        raise ValueError(
            f"{tableau.place_of_missing('the tableau')}: the route does not exist, and the"
            " working by hand needs every route (give it a cost, a large one to keep it unused)"
        )
    args = (tableau.supply, tableau.demand, tableau.costs)
    start = result.start
    if result.method == "optimal":
        found = [morvane_steps.optimal_plan(*args, start=start)]  # type: ignore[arg-type]
    elif result.method == "stepping-stone":
        found = [morvane_steps.stepping_stone(*args, start=start)]  # type: ignore[arg-type]
    elif result.method == "modi":
        first = getattr(morvane_steps, f"solve_{start}")(*args)
        found = [first, morvane_steps.optimize_modi(*args, first.allocation)]
    else:
        found = [getattr(morvane_steps, f"solve_{result.method}")(*args)]
    return [trace.with_labels(result.sources, result.destinations) for trace in found]


def steps(tableau: Tableau, result: Result, markdown: bool) -> str:
    """The working as text or Markdown, after a sentence where it ends at another plan."""
    found = traces(tableau, result)
    shown = [trace.to_markdown() if markdown else str(trace) for trace in found]
    if tableau.decimals:
        shown.insert(0, f"The working counts costs in units of 10^-{tableau.decimals}.")
    last = found[-1]
    if result.method == "optimal" and last.allocation != result.plan:
        note = (
            f"The working below ends at another optimal plan of the same total "
            f"{last.total} (the problem has alternative optima)."
        )
        shown.insert(0, note)
    return "\n\n".join(shown) + "\n"


def _page(tableau: Tableau, result: Result, kind: str, path: str) -> str:
    """The worked solution as one page: the answer, then the working."""
    from morvane_optimal import _pages

    title = f"Worked solution: {pathlib.Path(path).stem}"
    try:
        found = traces(tableau, result)
    except Exception as error:  # the model's own limits (a step limit, a missing cost)
        raise InputError(f"{path}: the working is not available here: {error}") from None
    decimals = tableau.decimals or 0

    def cost(value: int) -> str:  # in the tableau's own unit
        return f"{Decimal(value).scaleb(-decimals):f}" if decimals else str(value)

    header = ["", *tableau.destinations, "supply"]
    body = [
        [name, *map(cost, row), str(amount)]
        for name, row, amount in zip(tableau.sources, tableau.costs, tableau.supply)
    ]
    body.append(["demand", *map(str, tableau.demand), ""])
    write = _pages.html_page if kind == "html" else _pages.latex_page
    note = f"The working counts costs in units of 10^-{decimals}." if decimals else ""
    return write(title, (header, body), result.shown(), found, note)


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
    parser.add_argument(
        "--start",
        choices=STARTS,
        help="the starting plan of modi, stepping-stone and the optimum's working (default vam)",
    )
    parser.add_argument("--steps", action="store_true", help="also print the working, step by step")
    parser.add_argument("--format", choices=(*FORMATS, "xlsx", *PAGES), default="text")
    parser.add_argument("-o", "--output", metavar="FILE", help="write there, not to stdout")
    parser.add_argument(
        "--decimals",
        type=int,
        metavar="K",
        choices=range(19),
        help="read costs as exact multiples of 10**-K (0 to 18)",
    )
    args = parser.parse_args(argv)
    try:
        if args.steps and args.format not in ("text", "markdown", *PAGES):
            raise InputError("--steps needs --format text, markdown, html or latex")
        if args.start is not None and args.method in ("nwcr", "least_cost", "vam"):
            raise InputError(f"--start is for modi, stepping-stone and optimal, not {args.method}")
        if args.format == "xlsx" and not args.output:
            raise InputError("--format xlsx needs -o FILE.xlsx")
        tableau = read_tableau(args.file, args.decimals)
        cells = len(tableau.sources) * len(tableau.destinations)
        working_wanted = args.steps or args.format in PAGES
        if working_wanted and cells > STEPS_MAX_CELLS:
            raise InputError(
                f"{args.file}: the working prints the whole tableau at every step, and this one"
                f" is {len(tableau.sources)} x {len(tableau.destinations)} ({cells} cells): too"
                f" large to print usefully (at most {STEPS_MAX_CELLS} cells); solve it without"
                " --steps"
            )
        result = solve(tableau, args.method, args.file, args.start or "vam")
        if args.format == "xlsx":
            return _write_excel(result, args.output)
        if args.format in PAGES:
            output = _page(tableau, result, args.format, args.file)
        else:
            output = FORMATS[args.format](result if args.format == "rows" else result.shown())
        if args.steps and args.format not in PAGES:
            try:
                working = steps(tableau, result, args.format == "markdown")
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
        try:
            sys.stdout.write(output)
            sys.stdout.flush()
        except OSError as error:
            # what could not be written is dropped, so that the exit does not try again
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
            os.close(devnull)
            print(f"morvane_optimal: cannot write the output: {error.strerror}", file=sys.stderr)
            return 2
    return 0


def _write_excel(result: Result, path: str) -> int:
    """The routes that ship as a spreadsheet, by pandas' Excel writer."""
    try:
        import pandas as pd

        header, body = route_rows(result)
        pd.DataFrame(body, columns=header).to_excel(path, index=False, sheet_name="routes")
    except ImportError as error:
        print(
            f"morvane_optimal: --format xlsx needs pandas and an Excel writer (openpyxl): {error}",
            file=sys.stderr,
        )
        return 2
    except OSError as error:
        print(f"morvane_optimal: cannot write {path}: {error.strerror}", file=sys.stderr)
        return 2
    return 0
