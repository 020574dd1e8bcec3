"""The transportation tableau a class or an analyst keeps, read from a CSV file.

A header row of destination names ending in a `supply` column; one row per source with its
name, its costs and its supply; a last `demand` row. An empty or `-` cost cell is a route that
does not exist. Every mistake is an `InputError` naming the file, and the line and cell.
"""

from __future__ import annotations

import csv
import io
import re
from dataclasses import dataclass
from typing import Any

import numpy as np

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
