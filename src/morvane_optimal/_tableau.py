"""The transportation tableau a class or an analyst keeps, read from a CSV file.

A header row of destination names ending in a `supply` column; one row per source with its
name, its costs and its supply; a last `demand` row. An empty or `-` cost cell is a route that
does not exist. Or the routes as rows: a header `source,destination,cost`, one row per route,
and the quantities in the same three columns as the tableau holds them: `Rotterdam,supply,50`
(a source's supply), `demand,Hamburg,30` (a destination's demand), and an optional fourth
column `capacity` bounding a route (empty or `-`: no limit). Numbers are integers, or
decimal numbers that are whole (1290.0); with `decimals` = k, costs are read as exact multiples
of 10**-k, in those units. Every mistake is an `InputError` naming the file, and the line and
cell. A file larger than `MAX_BYTES` is refused before it is read whole.
"""

from __future__ import annotations

import csv
import io
import re
from dataclasses import dataclass, field
from decimal import Decimal, InvalidOperation
from typing import Any

import numpy as np

INTEGER = re.compile(r"[+-]?[0-9]+")
NUMBER = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")
MISSING = ("", "-")
# Larger than any tableau worth printing, and small enough to read whole
MAX_BYTES = 256 * 2**20
# Digits in a cell beyond which a number cannot fit in 64 bits, whatever its form
MAX_DIGITS = 40
ROUTE_HEADER = ["source", "destination", "cost"]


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
    decimals: int | None = field(default=None, kw_only=True)  # costs in units of 10**-decimals
    # a routes table's capacity column: a route's bound, None where it has none
    capacity: list[list[int | None]] | None = field(default=None, kw_only=True)

    def place_of_missing(self, path: str) -> str:
        """Where the first route that does not exist is: file, line, column and names."""
        line, row, column = self.missing[0]
        return (
            f"{path}: line {line}, column {column + 2}"
            f" ({self.sources[row]} to {self.destinations[column]})"
        )

    def masked_costs(self) -> np.ma.MaskedArray[Any, Any]:
        """The costs with the routes that do not exist masked."""
        mask = np.zeros((len(self.sources), len(self.destinations)), bool)
        for _, row, column in self.missing:
            mask[row, column] = True
        return np.ma.masked_array(np.array(self.costs), mask=mask)

    def bounded(self) -> bool:
        """Whether some route has a capacity."""
        return self.capacity is not None and any(
            bound is not None for row in self.capacity for bound in row
        )

    def masked_capacity(self) -> np.ma.MaskedArray[Any, Any]:
        """The capacities, masked where a route has none (no limit)."""
        assert self.capacity is not None
        values = [[0 if bound is None else bound for bound in row] for row in self.capacity]
        mask = [[bound is None for bound in row] for row in self.capacity]
        return np.ma.masked_array(np.array(values, np.int64).reshape(len(mask), -1), mask=mask)


def read_text(path: str) -> str:
    """The file's text; InputError when it cannot be read or is larger than MAX_BYTES."""
    try:
        with open(path, "rb") as file:
            data = file.read(MAX_BYTES + 1)
    except OSError as error:
        raise InputError(f"cannot read {path}: {error.strerror}") from None
    if len(data) > MAX_BYTES:
        raise InputError(
            f"{path}: the file is larger than {MAX_BYTES // 2**20} MiB, more than a tableau"
            " this command reads (solve larger problems from Python, with sparse costs)"
        )
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError:
        raise InputError(f"cannot read {path}: not UTF-8 text") from None


def read_tableau(path: str, decimals: int | None = None) -> Tableau:
    """The tableau in `path` (either layout); InputError naming the line and cell of the first
    mistake."""
    text = read_text(path)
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

    if rows and [cell.lower() for cell in rows[0][1] if cell] in (
        ROUTE_HEADER,
        [*ROUTE_HEADER, "capacity"],
    ):
        return _read_routes(rows, path, decimals, fail)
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
    tableau = Tableau([], destinations, [], [], [], [], decimals=decimals)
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
            costs.append(_integer(cell, place, "cost", decimals=decimals))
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


def _read_routes(
    rows: list[tuple[int, list[str]]], path: str, decimals: int | None, fail: Any
) -> Tableau:
    """The routes as rows: `source,destination,cost` and an optional `capacity` (empty or `-`:
    no limit), `X,supply,5` and `demand,A,4` for the quantities."""
    _, header = rows[0]
    width = len([cell for cell in header if cell])
    tableau = Tableau([], [], [], [], [], [], decimals=decimals)
    supply: dict[str, int] = {}
    demand: dict[str, int] = {}
    routes: dict[tuple[str, str], tuple[int, int]] = {}
    bounds: dict[tuple[str, str], int] = {}
    for line, cells in rows[1:]:
        cells = _row(cells, width, path, f"line {line}")
        source, destination, cell = cells[:3]
        bound = cells[3] if width > len(ROUTE_HEADER) else ""
        if not source or not destination:
            column = 1 if not source else 2
            raise fail(line, f"column {column}: the {ROUTE_HEADER[column - 1]} has no name")
        if destination.lower() == "supply" or source.lower() == "demand":
            quantity, name, what = (
                (supply, source, "supply")
                if destination.lower() == "supply"
                else (demand, destination, "demand")
            )
            place = f"{path}: line {line}, column 3 ({name}'s {what})"
            if name in quantity:
                raise InputError(f"{place}: the {what} of {name!r} is given twice")
            if bound not in MISSING:
                raise fail(line, f"column 4: a {what} row has no capacity (leave it empty)")
            quantity[name] = _integer(cell, place, what, minimum=0)
            continue
        if (source, destination) in routes:
            raise fail(line, f"the route from {source!r} to {destination!r} is given twice")
        place = f"{path}: line {line}, column 3 ({source} to {destination})"
        routes[(source, destination)] = (
            line,
            0 if cell in MISSING else _integer(cell, place, "cost", decimals=decimals),
        )
        if cell in MISSING:
            routes.pop((source, destination))
        elif bound not in MISSING:
            where = f"{path}: line {line}, column 4 ({source} to {destination})"
            bounds[(source, destination)] = _integer(bound, where, "capacity", minimum=0)
    for (source, destination), (line, _) in routes.items():
        for name, quantity, what in ((source, supply, "supply"), (destination, demand, "demand")):
            if name not in quantity:
                raise fail(
                    line,
                    f"the route names {name!r}, which has no {what} row"
                    f" ({'X,supply,5' if what == 'supply' else 'demand,A,4'} gives one)",
                )
    if not supply or not demand:
        raise InputError(
            f"{path}: the routes need supply rows (X,supply,5) and demand rows (demand,A,4)"
        )
    tableau.sources, tableau.supply = list(supply), list(supply.values())
    tableau.destinations, tableau.demand = list(demand), list(demand.values())
    column_of = {name: j for j, name in enumerate(tableau.destinations)}
    tableau.costs = [[0] * len(demand) for _ in supply]
    given = [[False] * len(demand) for _ in supply]
    for i, source in enumerate(tableau.sources):
        for destination in tableau.destinations:
            route = routes.get((source, destination))
            if route is not None:
                tableau.costs[i][column_of[destination]] = route[1]
                given[i][column_of[destination]] = True
    tableau.missing = [
        (0, i, j) for i, row in enumerate(given) for j, there in enumerate(row) if not there
    ]
    if bounds:
        tableau.capacity = [
            [bounds.get((source, destination)) for destination in tableau.destinations]
            for source in tableau.sources
        ]
    return tableau


def _integer(
    cell: str, place: str, what: str, minimum: int | None = None, decimals: int | None = None
) -> int:
    """The cell as an exact integer (with `decimals` = k, in units of 10**-k): a whole decimal
    number is an integer (1290.0); anything else, or a number too long to fit in 64 bits, is
    an InputError naming its place."""
    if cell in MISSING:
        raise InputError(f"{place}: the {what} is missing")
    shown = cell if len(cell) <= 30 else f"{cell[:12]}...{cell[-6:]} ({len(cell)} characters)"
    if INTEGER.fullmatch(cell) and not decimals:
        if len(cell.lstrip("+-0")) > MAX_DIGITS:
            raise InputError(f"{place}: the {what} {shown} does not fit in 64 bits")
        value = int(cell)
    else:
        if not NUMBER.fullmatch(cell):
            raise InputError(f"{place}: the {what} {shown!r} is not an integer")
        try:
            number = Decimal(cell)
        except InvalidOperation:  # pragma: no cover - the pattern admits only numbers
            raise InputError(f"{place}: the {what} {shown!r} is not an integer") from None
        sign, digits, exponent = number.as_tuple()
        assert isinstance(exponent, int)
        coefficient = int("".join(map(str, digits)) or "0")
        exponent += decimals or 0
        if coefficient and len(str(coefficient)) + exponent > MAX_DIGITS:
            raise InputError(f"{place}: the {what} {shown} does not fit in 64 bits")
        if not coefficient:
            value, rest = 0, 0
        elif -exponent > len(digits):  # a non-zero number below 1 in magnitude
            value, rest = 0, 1
        else:
            value, rest = divmod(coefficient * 10 ** max(exponent, 0), 10 ** max(-exponent, 0))
        if rest:
            if decimals:
                step = Decimal(1).scaleb(-decimals)
                raise InputError(
                    f"{place}: the {what} {shown!r} is not a multiple of {step}"
                    f" (--decimals {decimals})"
                )
            raise InputError(
                f"{place}: the {what} {shown!r} is not an integer"
                + (" (--decimals k reads costs as multiples of 10**-k)" if what == "cost" else "")
            )
        value = -value if sign else value
    if not -(2**63) <= value < 2**63:
        raise InputError(f"{place}: the {what} {shown} does not fit in 64 bits")
    if minimum is not None and value < minimum:
        raise InputError(f"{place}: the {what} {value} is negative")
    return value
