"""Fast solvers for the transportation problem (North-West Corner, Least Cost,
Vogel's Approximation) and the MODI improvement method, each exactly as the textbook states
it, tie for tie.

All values are 32-bit signed integers whose arithmetic wraps. Every function balances the
problem first (a dummy destination column or dummy source row absorbs the difference between
total supply and total demand) and returns ``(total_cost, allocation)`` for the balanced shape.
"""

from collections.abc import Iterator, Sequence
from typing import Any, Final, Protocol, TypeAlias

class _IntegerArray(Protocol):
    """A NumPy integer array (or anything array-like with ints): converted as a sequence."""

    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Any]: ...
    def __array__(self) -> Any: ...

Vector: TypeAlias = Sequence[int] | _IntegerArray
Matrix: TypeAlias = Sequence[Sequence[int]] | Sequence[_IntegerArray] | _IntegerArray

__all__: Final[list[str]]

def solve_nwcr(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, list[list[int]]]:
    """North-West Corner Rule.

    Visits the cells in row-major order and ships min(remaining supply, remaining demand)
    through every cell whose row and column are both still open. Only the costs of the cells
    that ship are read.

    Raises TypeError for arguments that do not bind or convert, OverflowError for a value
    outside 32 bits, ValueError("Supply dan Demand akhir belum 0") when the remaining supply or
    demand does not sum to 0 at the end, MemoryError for a problem too large for memory, and
    InternalFailure (a BaseException) when a cost that must be read is missing.
    """

def solve_least_cost(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, list[list[int]]]:
    """Least Cost Method.

    Repeatedly ships as much as possible through the cheapest open cell; ties go to the first
    cell in row-major order, and cells of the dummy line are taken only when no real cell is
    open. A cell costing 2147483647 is never chosen.

    Raises as solve_nwcr does, with ValueError("Logic Error: Final Supply and Demand is not 0").
    """

def solve_vam(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, list[list[int]]]:
    """Vogel's Approximation Method.

    Each step gives every open line a penalty (difference of its two smallest open costs, or
    the cost itself for a single open cell) and ships through the cheapest open cell of the
    line with the largest penalty; rows before columns and lower indices first among ties.

    Raises as solve_nwcr does, with ValueError("Logic Error: Supply dan Demand akhir belum 0").
    """

def optimize_modi(
    supply: Vector,
    demand: Vector,
    costs: Matrix,
    allocation: Matrix,
) -> tuple[int, list[list[int]]]:
    """MODI (u-v potentials) improvement of a given allocation.

    Pads the allocation with zeros to the balanced shape, then repeatedly enters the cell with
    the most negative reduced cost and shifts along its loop. From a start whose positive cells
    form a spanning tree it reaches the optimum; from a degenerate start it may stop early, far
    from it. Always ends: on inputs where the textbook iteration would repeat for ever, or runs
    past a work bound proportional to the cell count, it returns the current allocation. Rows or
    entries beyond the balanced shape are returned unchanged and not counted.

    Raises TypeError, OverflowError, MemoryError as solve_nwcr does, and InternalFailure (a
    BaseException) when a cost or allocation entry that must be read is missing. Never raises
    ValueError.
    """
