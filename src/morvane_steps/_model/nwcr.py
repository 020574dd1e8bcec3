"""North-West Corner Rule: one row-major pass; a cell ships when its row and column are both
open."""

from __future__ import annotations

from morvane_steps._model._common import (
    Matrix,
    OnStep,
    Vector,
    _copied,
    _final_check,
    _ship,
    balance_problem,
)

NWCR_FAILURE = "Supply dan Demand akhir belum 0"


def north_west_corner(
    supply: Vector, demand: Vector, costs: Matrix, *, on_step: OnStep | None = None
) -> tuple[int, Matrix]:
    """One row-major pass; a cell ships when its row and column are both open."""
    supply, demand, costs = _copied(supply), _copied(demand), _copied(costs)
    balance_problem(supply, demand, costs)
    m, n = len(supply), len(demand)
    allocation = [[0] * n for _ in range(m)]
    total = 0
    for i in range(m):
        for j in range(n):
            if supply[i] <= 0:
                continue
            if demand[j] <= 0:
                continue
            total = _ship(allocation, supply, demand, costs, (i, j), total, on_step)
    _final_check(supply, demand, NWCR_FAILURE)
    return total, allocation


def solve_nwcr(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, Matrix]:
    """(total, allocation) by the North-West Corner Rule."""
    return north_west_corner(supply, demand, costs)
