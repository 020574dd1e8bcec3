"""The balanced problem the engine solves, dense or sparse.

The dummy line (a last column of surplus supply or a last row of unmet demand, at cost 0,
reaching every line) is appended when the totals differ. Both kinds hold the supplies and
demands, the costs, the shape before balancing (`given`), the total supply (`total`) and the
largest |cost| over the routes (`largest_cost`), the last two as Python ints. Each holds its own
arrays: the caller's arrays are copied where reading them did not already. `capacity`: None
(no route bounded) or one limit per route aligned with `costs`, -1 where a route has none
(see `_capacity`).
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

Int64Array = npt.NDArray[np.int64]
BoolArray = npt.NDArray[np.bool_]


@dataclass(frozen=True, slots=True)
class DenseProblem:
    """`costs` is (m, n); `allowed` None (every cell is a route) or an (m, n) mask, False where
    no route exists (its cost is then 0)."""

    supply: Int64Array
    demand: Int64Array
    costs: Int64Array
    allowed: BoolArray | None
    given: tuple[int, int]
    total: int
    largest_cost: int
    capacity: Int64Array | None = None
    # both dummy lines, priced: unmet demand at the shortage costs (a last row), unshipped
    # supply at the surplus costs (a last column)
    priced: bool = False

    @property
    def shape(self) -> tuple[int, int]:
        return self.supply.size, self.demand.size


@dataclass(frozen=True, slots=True)
class SparseProblem:
    """`indptr` (m + 1), `indices` and `costs` (one per route) list the routes row by row (CSR,
    columns sorted, no duplicates)."""

    supply: Int64Array
    demand: Int64Array
    costs: Int64Array
    indptr: Int64Array
    indices: Int64Array
    given: tuple[int, int]
    total: int
    largest_cost: int
    capacity: Int64Array | None = None
    priced: bool = False

    @property
    def shape(self) -> tuple[int, int]:
        return self.supply.size, self.demand.size

    def route_rows(self) -> Int64Array:
        """The row of each route."""
        return np.repeat(np.arange(self.supply.size, dtype=np.int64), np.diff(self.indptr))


Problem = DenseProblem | SparseProblem
