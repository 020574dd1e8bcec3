"""The README's calls as a type checker sees them: `mypy --strict` passes on this file with
scipy-stubs and pandas-stubs installed (tools/check runs it), and each result has the type a
user would write down for it.

    python3.12 -m mypy --strict examples/typed_calls.py
    python3.12 examples/typed_calls.py
"""

from __future__ import annotations

from collections.abc import Hashable
from decimal import Decimal

import numpy as np
import numpy.typing as npt
import pandas as pd
import scipy.sparse

from morvane_optimal import OptimalSolution, optimal_plan, optimal_solution


def dense() -> int:
    total, plan = optimal_plan(
        [10, 60, 40], [50, 40, 50, 40], [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]]
    )
    rows: list[list[int]] = plan
    solution: OptimalSolution = optimal_solution(
        np.array([20, 30, 25]),
        np.array([10, 25, 30]),
        np.array([[8, 6, 10], [9, 12, 13], [14, 9, 16]]),
    )
    u: list[int] = solution.u
    supply_values: list[int | None] = solution.marginal_supply
    return total + len(rows) + len(u) + len(supply_values)


def masked() -> int:
    costs = np.ma.masked_array(
        [[4, 6, 9], [5, 3, 8]], mask=[[False, False, True], [True, False, False]]
    )
    total, _ = optimal_plan([30, 40], [20, 30, 20], costs)
    return total


def sparse() -> int:
    routes = scipy.sparse.csr_array(([4, 6, 3, 8], ([0, 0, 1, 1], [0, 1, 1, 2])), shape=(2, 3))
    cheapest, shipped = optimal_plan([30, 40], [20, 30, 20], routes)
    table: npt.NDArray[np.int64] = np.asarray(shipped.toarray(), dtype=np.int64)
    return cheapest + int(table.sum())


def frames() -> int:
    plants, stores = ["Rotterdam", "Lyon", "Katowice"], ["Hamburg", "Milan", "Dublin"]
    freight = pd.DataFrame(
        [[38, 96, 71], [92, 41, 118], [74, 95, 139]], index=plants, columns=stores
    )
    stock = pd.Series([50, 40, 30], index=plants)
    orders = pd.Series({"Dublin": 20, "Hamburg": 30, "Milan": 40})
    week = optimal_solution(stock, orders, freight)
    plan: pd.DataFrame = week.to_frame()
    routes: pd.DataFrame = week.routes()
    demand_values: pd.Series = week.marginal_demand
    labels: tuple[Hashable, ...] | None = week.source_labels
    return week.total + len(plan) + len(routes) + len(demand_values) + len(labels or ())


def priced_in_cents() -> Decimal:
    cents: Decimal = optimal_plan([1, 1], [1, 1], [[12.35, 0.10], [0.2, 7.0]], decimals=2)[0]
    lost_sales = optimal_solution(
        [50, 40], [30, 40], [[4, 9], [8, 7]], shortage_cost=[5, 6], surplus_cost=0
    )
    unmet: list[int] = lost_sales.allocation[-1]
    return cents + sum(unmet)


if __name__ == "__main__":
    print(dense(), masked(), sparse(), frames(), priced_in_cents())
