"""Vogel's Approximation Method: one shipment per iteration, penalties recomputed over the
whole matrix; rows before columns, lower index first, among equal penalties."""

from __future__ import annotations

from collections.abc import Iterator, Sequence

from morvane_steps._int32 import INT32_MAX, wrap, wrapping_sum
from morvane_steps._model._common import (
    Cell,
    Line,
    Matrix,
    OnStep,
    Vector,
    _copied,
    _final_check,
    _ship,
    balance_problem,
    cost_of,
)

VAM_FAILURE = "Logic Error: Supply dan Demand akhir belum 0"


def _penalty_scan(
    line_open: bool, cells: Iterator[tuple[int, int, bool]], costs: Matrix
) -> tuple[int, Cell | None]:
    """Penalty and best cell over the open cells of one line, in the given order."""
    if not line_open:
        return -1, None
    smallest = INT32_MAX
    second = INT32_MAX
    count = 0
    best: Cell | None = None
    for i, j, cell_open in cells:
        if not cell_open:
            continue
        cost = cost_of(costs, i, j)
        count += 1
        if cost < smallest:
            best = (i, j)
            second = smallest
            smallest = cost
        else:
            second = min(second, cost)
    if count >= 2:
        return wrap(second - smallest), best
    if count == 1:
        return smallest, best
    return -1, best


def row_penalty(i: int, supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, Cell | None]:
    """(penalty, best cell or None) of row i over the open columns."""
    cells = ((i, j, demand[j] > 0) for j in range(len(demand)))
    return _penalty_scan(supply[i] > 0, cells, costs)


def column_penalty(
    j: int, supply: Vector, demand: Vector, costs: Matrix
) -> tuple[int, Cell | None]:
    """(penalty, best cell or None) of column j over the open rows."""
    cells = ((i, j, supply[i] > 0) for i in range(len(supply)))
    return _penalty_scan(demand[j] > 0, cells, costs)


def select_line(
    row_penalties: Sequence[int],
    row_best: Sequence[Cell | None],
    column_penalties: Sequence[int],
    column_best: Sequence[Cell | None],
) -> tuple[Line | None, Cell | None]:
    """``select_cell``, also naming the line whose cell it takes."""
    maximum = -1
    chosen: Cell | None = None
    line: Line | None = None
    for kind, penalties, best_cells in (
        ("row", row_penalties, row_best),
        ("column", column_penalties, column_best),
    ):
        for k in range(len(penalties)):
            if penalties[k] > maximum:
                maximum = penalties[k]
                best = best_cells[k]
                if best is not None:
                    chosen = best
                    line = (kind, k)
    return line, chosen


def select_cell(
    row_penalties: Sequence[int],
    row_best: Sequence[Cell | None],
    column_penalties: Sequence[int],
    column_best: Sequence[Cell | None],
) -> Cell | None:
    """Cell of the line with the largest penalty; rows before columns; or None."""
    return select_line(row_penalties, row_best, column_penalties, column_best)[1]


def first_open_cell(supply: Vector, demand: Vector) -> Cell | None:
    """First cell in row-major order whose row and column are both open."""
    for i in range(len(supply)):
        for j in range(len(demand)):
            if supply[i] > 0 and demand[j] > 0:
                return (i, j)
    return None


def vogel_approximation(
    supply: Vector, demand: Vector, costs: Matrix, *, on_step: OnStep | None = None
) -> tuple[int, Matrix]:
    """One shipment per iteration, penalties recomputed over the whole matrix."""
    supply, demand, costs = _copied(supply), _copied(demand), _copied(costs)
    balance_problem(supply, demand, costs)
    m, n = len(supply), len(demand)
    allocation = [[0] * n for _ in range(m)]
    total = 0
    while True:
        if wrapping_sum(supply) <= 0:
            break
        if n == 0:
            break
        if wrapping_sum(demand) <= 0:
            break
        rows = [row_penalty(i, supply, demand, costs) for i in range(m)]
        columns = [column_penalty(j, supply, demand, costs) for j in range(n)]
        line, chosen = select_line(
            [penalty for penalty, _ in rows],
            [best for _, best in rows],
            [penalty for penalty, _ in columns],
            [best for _, best in columns],
        )
        if chosen is None:
            chosen = first_open_cell(supply, demand)
            if chosen is None:
                break
        vogel = {"rows": tuple(rows), "columns": tuple(columns), "line": line}
        total = _ship(
            allocation,
            supply,
            demand,
            costs,
            chosen,
            total,
            on_step,
            **vogel,
            fallback=line is None,
        )
    _final_check(supply, demand, VAM_FAILURE)
    return total, allocation


def solve_vam(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, Matrix]:
    """(total, allocation) by Vogel's Approximation Method."""
    return vogel_approximation(supply, demand, costs)
