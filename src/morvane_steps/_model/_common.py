"""What every method of the model shares: the 32-bit arithmetic, the checked reads, the
balancing, the total, and the shipment step of the constructive methods."""

from __future__ import annotations

import copy
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any, TypeVar

from morvane_steps._int32 import wrap, wrapping_sum

Vector = list[int]
Matrix = list[list[int]]
Cell = tuple[int, int]
Line = tuple[str, int]  # ("row", i) or ("column", j)
Basis = list[list[bool]]
_T = TypeVar("_T")


class ModelInternalFailure(Exception):
    """A read outside a vector or matrix (the module's ``InternalFailure``).

    ``args`` is the module's message alone; ``cell`` is the cell whose cost (or allocation
    entry, when ``matrix`` is "allocation") was read, when the read was one of a cell.
    """

    cell: Cell | None = None
    matrix: str | None = None


class ModelDoesNotEnd(Exception):
    """The literal MODI method exceeded a budget: as written it may not end."""


def index_message(length: int, index: int) -> str:
    """The message of a read at ``index`` of a vector of ``length`` entries."""
    return f"index out of bounds: the len is {length} but the index is {index}"


def at(vector: Sequence[_T], index: int) -> _T:
    """Checked read of ``vector[index]``; the only place a read can fail."""
    if index >= len(vector):
        raise ModelInternalFailure(index_message(len(vector), index))
    return vector[index]


def cost_of(costs: Matrix, i: int, j: int) -> int:
    """Cost of cell (i, j): cost row i first, then entry j of that row."""
    try:
        return at(at(costs, i), j)
    except ModelInternalFailure as failure:
        failure.cell, failure.matrix = (i, j), "costs"
        raise


def entry_of(allocation: Matrix, i: int, j: int) -> int:
    """Allocation entry (i, j): row i first, then entry j of that row."""
    try:
        return at(at(allocation, i), j)
    except ModelInternalFailure as failure:
        failure.cell, failure.matrix = (i, j), "allocation"
        raise


def _copied(value: _T) -> _T:
    return copy.deepcopy(value)


def balance_problem(supply: Vector, demand: Vector, costs: Matrix) -> None:
    """Add a dummy destination or dummy source, in place, so the totals match."""
    total_supply = wrapping_sum(supply)
    total_demand = wrapping_sum(demand)
    if total_supply > total_demand:
        demand.append(wrap(total_supply - total_demand))
        for row in costs:
            row.append(0)
    elif total_supply < total_demand:
        supply.append(wrap(total_demand - total_supply))
        costs.append([0] * len(demand))


def total_cost(allocation: Matrix, costs: Matrix, m: int, n: int) -> int:
    """Sum of allocation x cost over the m x n cells, in row-major order.

    Reads allocation row i, allocation entry j, cost row i, cost entry j.
    """
    total = 0
    for i in range(m):
        for j in range(n):
            quantity = entry_of(allocation, i, j)
            cost = cost_of(costs, i, j)
            total = wrap(total + wrap(quantity * cost))
    return total


def _final_check(supply: Vector, demand: Vector, message: str) -> None:
    if wrapping_sum(supply) != 0 or wrapping_sum(demand) != 0:
        raise ValueError(message)


@dataclass(frozen=True)
class Shipped:
    """What a constructive method did in one step (the ``on_step`` hook's argument).

    ``supply`` and ``demand`` are what is left after the step, ``total`` the running total
    after it. Vogel's steps also carry every line's (penalty, best cell) (a closed line has
    penalty -1 and no cell), the line whose cell was taken, and whether no line gave a cell
    so that the first open cell was taken.
    """

    cell: Cell
    cost: int
    quantity: int
    supply: tuple[int, ...]
    demand: tuple[int, ...]
    total: int
    rows: tuple[tuple[int, Cell | None], ...] = ()
    columns: tuple[tuple[int, Cell | None], ...] = ()
    line: Line | None = None
    fallback: bool = False


OnStep = Callable[[Shipped], None]


def _report(
    on_step: OnStep | None,
    cell: Cell,
    cost: int,
    quantity: int,
    supply: Vector,
    demand: Vector,
    total: int,
    **vogel: Any,
) -> None:
    if on_step is not None:
        on_step(Shipped(cell, cost, quantity, tuple(supply), tuple(demand), total, **vogel))


def _ship(
    allocation: Matrix,
    supply: Vector,
    demand: Vector,
    costs: Matrix,
    cell: Cell,
    total: int,
    on_step: OnStep | None,
    **vogel: Any,
) -> int:
    """The shipment step every constructive method shares: the smaller of the cell's remaining
    supply and demand goes to the cell, its cost is read and added to the total, and its row
    and column are lowered. Returns the new total.

    Vogel's method adds the quantity to what the cell holds; North-West Corner and Least Cost
    set it, which is the same, since a cell they ship through closes its row or column and is
    never shipped through again (so it still holds 0).
    """
    r, c = cell
    quantity = min(supply[r], demand[c])
    allocation[r][c] = wrap(allocation[r][c] + quantity)
    cost = cost_of(costs, r, c)
    total = wrap(total + wrap(cost * quantity))
    supply[r] = wrap(supply[r] - quantity)
    demand[c] = wrap(demand[c] - quantity)
    _report(on_step, cell, cost, quantity, supply, demand, total, **vogel)
    return total
