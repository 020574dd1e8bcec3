"""Least Cost Method: ship through the cheapest open real cell each step; dummy cells last."""

from __future__ import annotations

from morvane_steps._int32 import INT32_MAX, wrapping_sum
from morvane_steps._model._common import (
    Cell,
    Matrix,
    OnStep,
    Vector,
    _copied,
    _final_check,
    _ship,
    balance_problem,
    cost_of,
)

LEAST_COST_FAILURE = "Logic Error: Final Supply and Demand is not 0"


def select_least_cost_cell(
    supply: Vector, demand: Vector, costs: Matrix, dummy_source: bool, dummy_destination: bool
) -> Cell | None:
    """Cheapest eligible real cell, else cheapest eligible dummy cell, else None.

    A cost is read only once its cell is found eligible in the pass at hand;
    a cell replaces the kept one only on a strictly smaller cost.
    """
    m, n = len(supply), len(demand)

    def is_dummy(i: int, j: int) -> bool:
        return (dummy_source and i == m - 1) or (dummy_destination and j == n - 1)

    for dummy_pass in (False, True):
        best_cost = INT32_MAX
        best_cell: Cell | None = None
        for i in range(m):
            for j in range(n):
                if is_dummy(i, j) != dummy_pass:
                    continue
                if supply[i] > 0 and demand[j] > 0:
                    cost = cost_of(costs, i, j)
                    if cost < best_cost:
                        best_cost = cost
                        best_cell = (i, j)
        if best_cell is not None:
            return best_cell
    return None


def least_cost_method(
    supply: Vector, demand: Vector, costs: Matrix, *, on_step: OnStep | None = None
) -> tuple[int, Matrix]:
    """Ship through the cheapest open real cell each step; dummy cells last."""
    supply, demand, costs = _copied(supply), _copied(demand), _copied(costs)
    recorded_m, recorded_n = len(supply), len(demand)
    balance_problem(supply, demand, costs)
    m, n = len(supply), len(demand)
    dummy_source = m > recorded_m
    dummy_destination = n > recorded_n
    allocation = [[0] * n for _ in range(m)]
    total = 0
    while True:
        supply_sum = wrapping_sum(supply)
        demand_sum = wrapping_sum(demand)
        if supply_sum <= 0 or demand_sum <= 0:
            break
        cell = select_least_cost_cell(supply, demand, costs, dummy_source, dummy_destination)
        if cell is None:
            break
        total = _ship(allocation, supply, demand, costs, cell, total, on_step)
    _final_check(supply, demand, LEAST_COST_FAILURE)
    return total, allocation


def solve_least_cost(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, Matrix]:
    """(total, allocation) by the Least Cost Method."""
    return least_cost_method(supply, demand, costs)
