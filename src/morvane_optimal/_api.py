"""`optimal_plan` and `optimal_solution`: the arguments unwrapped (labels, prices, capacities,
decimals), the problem read, solved and proved; the package re-exports them."""

from __future__ import annotations

from decimal import Decimal
from typing import TYPE_CHECKING, Any, TypeAlias, overload

from . import _engine, _frames, _solve
from ._capacity import capacity_argument, with_capacity
from ._certificate import certify
from ._inputs import read_problem
from ._solution import OptimalSolution, proved_solution

if TYPE_CHECKING:
    from collections.abc import Sequence

    import numpy as np
    import numpy.typing as npt
    import pandas as pd
    from scipy.sparse import csr_array, sparray, spmatrix

    # the stub's names for what morvane accepts: sequences, NumPy arrays
    from morvane import Matrix, Vector

    # Quantities: what morvane takes, floats holding whole numbers, a pandas Series
    Quantities: TypeAlias = (
        Vector | Sequence[float] | npt.NDArray[np.floating[Any]] | pd.Series[Any]
    )
    # Dense costs: what morvane takes, floats or Decimals (whole, or with decimals=), masked
    # arrays (a masked cell is no route), a DataFrame (NaN for no route; or routes as rows)
    DenseCosts: TypeAlias = (
        Matrix
        | Sequence[Sequence[float]]
        | Sequence[Sequence[Decimal]]
        | npt.NDArray[Any]
        | np.ma.MaskedArray[Any, Any]
        | pd.DataFrame
    )
    # Sparse costs: any SciPy sparse array or matrix, its stored entries the routes
    SparseCosts: TypeAlias = sparray | spmatrix
    # One price per line, or one for all
    PerLine: TypeAlias = (
        int | float | Decimal | Sequence[int] | Sequence[float] | npt.NDArray[Any] | pd.Series[Any]
    )
    SparsePlan: TypeAlias = csr_array[np.int64, tuple[int, int]]


@overload
def optimal_plan(
    supply: Quantities,
    demand: Quantities,
    costs: SparseCosts,
    *,
    decimals: None = None,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> tuple[int, SparsePlan]: ...
@overload
def optimal_plan(
    supply: Quantities,
    demand: Quantities,
    costs: SparseCosts,
    *,
    decimals: int,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> tuple[Decimal, SparsePlan]: ...
@overload
def optimal_plan(
    supply: Quantities,
    demand: Quantities,
    costs: DenseCosts,
    *,
    decimals: None = None,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> tuple[int, list[list[int]]]: ...
@overload
def optimal_plan(
    supply: Quantities,
    demand: Quantities,
    costs: DenseCosts,
    *,
    decimals: int,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> tuple[Decimal, list[list[int]]]: ...
def optimal_plan(
    supply: Any,
    demand: Any,
    costs: Any,
    *,
    decimals: int | None = None,
    shortage_cost: Any = None,
    surplus_cost: Any = None,
    capacity: Any = None,
) -> tuple[Any, Any]:
    """The exact total cost and an optimal allocation, in the shape morvane returns.

    Parameters
    ----------
    supply, demand : sequence or array of integers, or pandas Series
        Non-negative; floats are read when they hold whole numbers.
    costs : table of numbers
        One row of len(demand) entries per supply, any sign: lists, NumPy arrays, a masked
        array or a SciPy sparse matrix for routes that do not exist, a pandas DataFrame (NaN
        for no route), or a DataFrame of routes as rows (source, destination, cost).
    decimals : int, optional
        Read float or `Decimal` costs as exact multiples of ``10**-decimals`` (refusing any that
        is not, by its place), solve in those integer units, and return the total (and
        potentials, marginal values, routes' costs) as exact ``Decimal`` values in the costs' unit.
    shortage_cost, surplus_cost : number or one per line, optional
        The price of a unit of demand left unmet at each destination, and of a unit of supply
        left unshipped at each source (a labelled Series is matched by label). With either,
        a plan may leave demand unmet wherever that is cheaper than serving it, and the plan
        has both dummy lines (see `OptimalSolution`); a price not given is 0.
    capacity : table of non-negative integers, optional
        Bounds the routes: one limit per route in any shape `costs` takes (a table, a masked
        array, a SciPy sparse matrix aligned with the cost routes, a DataFrame matched by
        label), a missing or masked value having no limit; a route of capacity 0 does not
        exist. The dummy line is never bounded. When no plan fits the capacities, the
        ValueError names the lines that cannot be served and what bounds them.

    Returns
    -------
    total : int or Decimal
        The exact optimal total (Python int, never wrapped; Decimal with `decimals`).
    allocation : list of lists of int, or scipy.sparse.csr_array for sparse costs
        The balanced plan, dummy line(s) included.

    Raises
    ------
    TypeError
        A value that is not an integer (naming the argument, the place and the value), a
        dict, a set.
    ValueError
        Another shape, a negative supply or demand, a cost that is not a multiple of
        ``10**-decimals``, data beyond the engine's 64-bit limits, or no plan over the routes
        (naming lines that cannot be served).
    MemoryError
        A dense table too large for this machine (refused by its shape before it is read).
    RuntimeError
        Only if the engine's plan failed the optimality check (see `morvane_optimal._solution`).

    Examples
    --------
    >>> optimal_plan([20, 30, 25], [10, 25, 30], [[8, 6, 10], [9, 12, 13], [14, 9, 16]])
    (645, [[0, 0, 20, 0], [10, 0, 10, 10], [0, 25, 0, 0]])
    """
    # small problems of plain lists or integer arrays without the keywords: read, solved and
    # proved in one native call (None: anything else, which the general path reads and words)
    if capacity is None and decimals is None and shortage_cost is None and surplus_cost is None:
        small = _engine.solve_small(supply, demand, costs)
        if small is not None:
            return small
    solution = optimal_solution(
        supply,
        demand,
        costs,
        decimals=decimals,
        shortage_cost=shortage_cost,
        surplus_cost=surplus_cost,
        capacity=capacity,
    )
    return solution.total, solution.allocation


@overload
def optimal_solution(  # type: ignore[overload-overlap]
    supply: pd.Series[Any],
    demand: pd.Series[Any],
    costs: pd.DataFrame,
    *,
    decimals: None = None,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> OptimalSolution[int, pd.Series[Any], list[list[int]]]: ...
@overload
def optimal_solution(  # type: ignore[overload-overlap]
    supply: pd.Series[Any],
    demand: pd.Series[Any],
    costs: pd.DataFrame,
    *,
    decimals: int,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> OptimalSolution[Decimal, pd.Series[Any], list[list[int]]]: ...
@overload
def optimal_solution(
    supply: Quantities,
    demand: Quantities,
    costs: SparseCosts,
    *,
    decimals: None = None,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> OptimalSolution[int, list[int | None], SparsePlan]: ...
@overload
def optimal_solution(
    supply: Quantities,
    demand: Quantities,
    costs: SparseCosts,
    *,
    decimals: int,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> OptimalSolution[Decimal, list[Decimal | None], SparsePlan]: ...
@overload
def optimal_solution(
    supply: Quantities,
    demand: Quantities,
    costs: DenseCosts,
    *,
    decimals: None = None,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> OptimalSolution[int, list[int | None], list[list[int]]]: ...
@overload
def optimal_solution(
    supply: Quantities,
    demand: Quantities,
    costs: DenseCosts,
    *,
    decimals: int,
    shortage_cost: PerLine | None = None,
    surplus_cost: PerLine | None = None,
    capacity: DenseCosts | SparseCosts | None = None,
) -> OptimalSolution[Decimal, list[Decimal | None], list[list[int]]]: ...
def optimal_solution(
    supply: Any,
    demand: Any,
    costs: Any,
    *,
    decimals: int | None = None,
    shortage_cost: Any = None,
    surplus_cost: Any = None,
    capacity: Any = None,
) -> OptimalSolution[Any, Any, Any]:
    """`optimal_plan` with the potentials that prove the plan optimal: an `OptimalSolution`.

    Takes the same arguments; with capacities the potentials price every route below its
    capacity at >= 0 and every route that ships at <= 0. With pandas objects (supplies and
    demands as Series, costs as a DataFrame, or a DataFrame of routes as rows) it keeps their
    labels for `to_frame`, `routes`, `marginal_supply`, `marginal_demand` and every message; a
    Series is matched to the cost table by label (see `morvane_optimal._frames`).

    Parameters
    ----------
    supply, demand, costs, capacity, decimals, shortage_cost, surplus_cost
        As for `optimal_plan`.

    Returns
    -------
    OptimalSolution
        The plan, its exact total and the potentials that prove it optimal.

    Raises
    ------
    TypeError, ValueError, MemoryError, RuntimeError
        As `optimal_plan` raises them; ValueError also names a label that does not match.

    Examples
    --------
    A price on unmet demand: Dublin's demand is worth serving only up to its shortage cost.
    The last row is the demand left unmet, the last column the supply left unshipped.

    >>> from morvane_optimal import optimal_solution
    >>> sol = optimal_solution([50, 40], [30, 40], [[4, 9], [8, 3]], shortage_cost=[5, 6])
    >>> sol.total, sol.dummy
    (240, 'both')
    >>> sol.allocation
    [[30, 0, 20], [0, 40, 0], [0, 0, 70]]
    >>> optimal_solution([50, 40], [30, 40], [[4, 9], [8, 7]], shortage_cost=[5, 6]).allocation
    [[30, 0, 20], [0, 0, 40], [0, 40, 30]]

    Costs in cents, exactly:

    >>> optimal_plan([1, 1], [1, 1], [[12.35, 0.10], [0.2, 7.0]], decimals=2)
    (Decimal('0.30'), [[0, 1], [1, 0]])
    """
    if decimals is not None and (
        isinstance(decimals, bool) or not isinstance(decimals, int) or not 0 <= decimals <= 18
    ):
        raise ValueError(f"decimals is {decimals!r}: it must be an integer from 0 to 18")
    supply, demand, costs, labels = _frames.unwrap(supply, demand, costs)
    names = (None, None) if labels is None else (labels.sources, labels.destinations)
    capacity = capacity_argument(capacity, labels)
    return _optimum(
        supply, demand, costs, labels, names, decimals, shortage_cost, surplus_cost, capacity
    )


def _optimum(
    supply: Any,
    demand: Any,
    costs: Any,
    labels: _frames.Labels | None,
    names: _solve.Names,
    decimals: int | None = None,
    shortage_cost: Any = None,
    surplus_cost: Any = None,
    capacity: Any = None,
) -> OptimalSolution[Any, Any, Any]:
    """The solution of arguments already unwrapped; `names` label the lines in messages (the
    command line's tableau names them without pandas)."""
    if shortage_cost is not None:
        shortage_cost = _frames.line_values(shortage_cost, names[1], "shortage_cost", "destination")
    if surplus_cost is not None:
        surplus_cost = _frames.line_values(surplus_cost, names[0], "surplus_cost", "source")
    problem = with_capacity(
        read_problem(supply, demand, costs, decimals, shortage_cost, surplus_cost), capacity
    )
    flow, u, v, scanned = _solve.solve(problem, names)
    ships = certify(problem, flow, u, v, scanned)
    if ships is None:
        raise RuntimeError(
            "no plan passed the optimality check (tried: the engine); please report this problem"
        )
    quantities = flow if scanned is not None else flow.ravel()[ships]
    return proved_solution(problem, quantities, u, v, ships, labels, decimals)
