"""The native engine of morvane_optimal: a primal network simplex in exact integers.

Arrays are NumPy, C-contiguous; quantities and costs int64. Bound: with C = max |cost| over the
routes and N = m + n (the balanced shape), the engine requires (C + 1) * (N + 2) <= 2**60 and a
total supply <= 2**62 (limit_ok checks both) and raises ValueError otherwise.
"""

import numpy as np
import numpy.typing as npt

_Int64Array = npt.NDArray[np.int64]

def solve_dense(
    supply: _Int64Array,
    demand: _Int64Array,
    costs: _Int64Array,
    allowed: npt.NDArray[np.bool_] | None,
    capacity: _Int64Array | None = None,
) -> tuple[bool, _Int64Array, _Int64Array, _Int64Array]:
    """(feasible, flow (m, n), u (m,), v (n,)): an optimal plan with its potentials
    (costs - u - v >= 0 on every route below its capacity, <= 0 on every route with flow > 0,
    so == 0 strictly between); when no plan exists, a maximum flow over the routes and zero
    potentials.

    capacity: None (no route bounded) or an int64 (m, n) array, each route's capacity: -1 for
    no limit (the sentinel), 0 for no route, any other value below -1 a ValueError. A
    capacity of at least the total supply bounds nothing."""

def solve_dense_cells(
    supply: _Int64Array,
    demand: _Int64Array,
    costs: _Int64Array,
    allowed: npt.NDArray[np.bool_] | None,
) -> tuple[bool, _Int64Array, _Int64Array, _Int64Array, _Int64Array | None]:
    """(feasible, flow, u, v, cells). When the engine's last pass over every route found no
    reduced cost below 0 (a certificate need only check the cells that ship): cells are the
    flat indices of the cells that ship, increasing, and flow is what each ships (one entry
    per cell; every other cell ships 0), so no (m, n) array is made. Otherwise (no plan, or a
    plan not proved that way) flow is the (m, n) array of solve_dense and cells None."""

def solve_sparse(
    supply: _Int64Array,
    demand: _Int64Array,
    indptr: _Int64Array,
    indices: _Int64Array,
    costs: _Int64Array,
    capacity: _Int64Array | None = None,
) -> tuple[bool, _Int64Array, _Int64Array, _Int64Array]:
    """As solve_dense, on CSR routes (rows = sources, indices strictly increasing within a
    row); capacity, when given, has one value per entry (as costs), and flow one quantity per
    entry."""

def dense_rows(m: int, n: int, cells: _Int64Array, quantities: _Int64Array) -> list[list[int]]:
    """A plan as m lists of n Python ints: 0 everywhere except at the flat indices `cells`
    (each in 0..m*n-1), which hold `quantities` (one per cell; a cell named twice holds its
    last quantity). Every row is a list of its own. TypeError or ValueError on anything else."""

def largest_magnitude(values: _Int64Array) -> int:
    """The largest |value| of a C-contiguous int64 array of any shape (0 when empty), in one
    pass."""

def copy_into(source: _Int64Array, target: _Int64Array) -> int:
    """Copies the values of source into target (C-contiguous int64 arrays of as many elements,
    apart) and returns the largest |value|, in one pass."""

def limit_ok(max_abs_cost: int, m: int, n: int, total: int) -> bool:
    """Whether (max_abs_cost + 1) * (m + n + 2) <= 2**60 and total <= 2**62."""

def solve_small(
    supply: object, demand: object, costs: object
) -> tuple[int, list[list[int]]] | None:
    """optimal_plan's result for a small problem of plain values (lists or tuples of ints, or
    NumPy integer arrays), solved and proved optimal in one native call; None when the
    arguments are anything else, or the problem is large, empty or refused."""
