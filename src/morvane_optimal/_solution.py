"""`OptimalSolution`: the proved plan as the user sees it, built once from the engine's answer.

Why the plan is optimal
-----------------------
No plan is returned without a certificate, checked in exact integers (`_certificate`): the
plan ships nothing negative and nothing on a missing route, every row ships its supply and
every column receives its demand, and the potentials u (rows) and v (columns) give every route
a reduced cost c - u - v >= 0, and every route that ships a reduced cost of 0. For any plan y,
cost(y) = sum(u * supply) + sum(v * demand) + sum((c - u - v) * y): the last sum is >= 0 for
every plan and 0 for this one, so none is cheaper. The check is one vectorised pass over the
cells (over the routes for sparse input); should the engine's plan ever fail it, RuntimeError
is raised.

Potentials and marginal values
------------------------------
The potentials prove the plan optimal; they are not a price list. u[i] + v[j] is a lower
bound on what one more unit at source i and one more needed at destination j add to the
optimal total (exact when the optimum is not degenerate), and u[i] or v[j] alone says nothing
of one more unit at one line, since the dummy line takes up the difference. The answer to
"what does one more unit here cost?" is `OptimalSolution.marginal_supply` and
`marginal_demand`, computed from the plan by one shortest-path search (`_marginal`).
"""

from __future__ import annotations

import importlib
import operator
from collections.abc import Hashable
from dataclasses import dataclass, field
from decimal import Decimal
from typing import TYPE_CHECKING, Any, Generic, Literal

import numpy as np

from . import _engine, _frames, _marginal
from ._inputs import INT64_MAX
from ._problem import Int64Array, Problem, SparseProblem

if TYPE_CHECKING:
    import pandas as pd
    from matplotlib.axes import Axes
    from typing_extensions import TypeVar

    # The costs' type: int, or Decimal when the costs were read with decimals=
    Number = TypeVar("Number", int, Decimal, default=int)
    # The marginal values' type: a list of Number (None where a unit cannot be placed), or a
    # pandas Series when the input had labels
    Marginals = TypeVar("Marginals", default=list[int | None])
    # The plan's type: lists of rows, or a SciPy csr_array for sparse costs
    Plan = TypeVar("Plan", default=list[list[int]])
else:
    from typing import TypeVar

    Number = TypeVar("Number", int, Decimal)
    Marginals = TypeVar("Marginals")
    Plan = TypeVar("Plan")

Way = Literal["engine"]
# a dense plan as a list of rows, or a SciPy csr_array for sparse costs
Allocation = list[list[int]] | Any
Dummy = Literal["row", "column", "both"] | None


@dataclass(frozen=True, slots=True)
class OptimalSolution(Generic[Number, Marginals, Plan]):
    """An optimal plan with its proof.

    `total` is the exact total cost (a Python int, never wrapped) and `allocation` the plan in
    the shape of morvane's results: one row per supply and one entry per demand of the
    balanced problem, the dummy line (a last column of surplus supply or a last row of unmet
    demand, at cost 0) included; for sparse costs, a SciPy `csr_array` of that shape holding
    the shipping cells. `u` (one entry per row) and `v` (one per column) are the potentials
    that prove it optimal: costs[i][j] - u[i] - v[j] is >= 0 on every route and 0 on every
    route that ships, and total == sum(u[i] * supply[i]) + sum(v[j] * demand[j]) over the
    balanced problem; they are normalised to u[0] == 0. They are a proof, not prices:
    u[i] + v[j] only bounds from below what one more unit at source i and one more needed at
    destination j add to the optimal total, and `marginal_supply` and `marginal_demand` give
    the change for one more unit at one line. `way` is "engine": the plan is the engine's,
    checked by its certificate.

    `source_labels` and `destination_labels` are the labels of pandas input (None without);
    `dummy` says which dummy line the balanced problem has: "column" (a last column takes the
    supply nobody needs), "row" (a last row stands for the demand nobody meets) or None;
    `balanced_costs` holds the costs of the balanced problem as the solve read them (an
    int64 array, a masked array where routes are missing, or a SciPy sparse array).

    With shortage or surplus costs, the balanced problem has both dummy lines (`dummy` is
    "both"): a last row, "unmet demand", whose cell in column j is the demand of destination j
    left unmet (at its shortage cost), and a last column, "unshipped", whose cell in row i is
    the supply of source i left unshipped (at its surplus cost); their corner cell pairs what
    neither line needs and costs nothing.

    With `decimals` = k, the costs were read in units of ``10**-k``: `total`, `u`, `v`, the
    marginal values and the routes' costs are exact ``Decimal`` values in the costs' own unit (the
    solve and its certificate run in integers); `balanced_costs` stays in those units.

    Attributes
    ----------
    total : int or Decimal
        The exact optimal total.
    allocation : list of lists of int, or scipy.sparse.csr_array
        The plan of the balanced problem, the dummy line(s) included.
    u, v : list of int or Decimal
        The potentials of the rows and the columns that prove the plan optimal.
    way : str
        ``"engine"``.
    dummy : str or None
        ``"column"``, ``"row"``, ``"both"`` or None.
    source_labels, destination_labels : tuple or None
        The labels of pandas input.
    marginal_supply, marginal_demand : list or pandas.Series
        The exact change of the optimal total for one more unit at each source or
        destination (None where the unit cannot be placed).

    Examples
    --------
    >>> from morvane_optimal import optimal_solution
    >>> solution = optimal_solution([20, 30, 25], [10, 25, 30],
    ...                             [[8, 6, 10], [9, 12, 13], [14, 9, 16]])
    >>> solution.total, solution.dummy
    (645, 'column')
    >>> solution.allocation
    [[0, 0, 20, 0], [10, 0, 10, 10], [0, 25, 0, 0]]
    >>> solution.u, solution.v
    ([0, 3, 3], [6, 6, 10, -3])
    >>> solution.marginal_supply, solution.marginal_demand
    ([-3, 0, 0], [9, 9, 13])
    """

    total: Number
    allocation: Plan
    u: list[Number]
    v: list[Number]
    way: Way
    # the balanced problem the plan solves, as read (its own copy of the arrays)
    _problem: Problem = field(repr=False, compare=False)
    # --- frames: labels, the dummy line, marginal values, tables and picture ---------------
    source_labels: tuple[Hashable, ...] | None = None
    destination_labels: tuple[Hashable, ...] | None = None
    label_names: tuple[Hashable, Hashable] = field(default=(None, None), repr=False)
    decimals: int | None = None
    # marginal values once computed, unlabelled (a replace() starts a new one)
    _cache: dict[str, list[int | None]] = field(
        default_factory=dict, init=False, repr=False, compare=False
    )

    @property
    def dummy(self) -> Dummy:
        """Which dummy line the balanced problem has: "row", "column", "both" (with shortage
        or surplus costs) or None."""
        if self._problem.priced:
            return "both"
        (m, n), (given_m, given_n) = self._problem.shape, self._problem.given
        return "row" if m > given_m else "column" if n > given_n else None

    @property
    def balanced_costs(self) -> Any:
        """The balanced problem's costs as the user's kind of matrix: an int64 array, a masked
        array where routes are missing, or a SciPy csr_array of the routes."""
        problem = self._problem
        if isinstance(problem, SparseProblem):
            scipy_sparse: Any = importlib.import_module("scipy.sparse")
            return scipy_sparse.csr_array(
                (problem.costs, problem.indices, problem.indptr), shape=problem.shape
            )
        if problem.allowed is not None:
            return np.ma.masked_array(problem.costs, mask=~problem.allowed)
        return problem.costs

    def in_units(self, value: int) -> Number:
        """An amount of the balanced problem's integer costs in the costs' own unit."""
        return _in_units(value, self.decimals)  # type: ignore[return-value]

    @property
    def balanced_capacity(self) -> Any:
        """The balanced problem's route capacities aligned with `balanced_costs` (-1: none),
        or None when no route is bounded."""
        return self._problem.capacity

    @property
    def marginal_supply(self) -> Marginals:
        """How much the optimal total changes with one more unit of supply at each source.

        One entry per source of the problem as given (not the dummy line), in its order: a
        pandas Series labelled like the input when it had labels, else a list of ints. The
        extra unit is balanced as morvane balances every problem: when supply covers demand
        it stays unshipped or displaces a dearer unit (so the change is <= 0); when demand
        exceeds supply it serves one more unit of demand that went unmet. None where the unit
        cannot be placed at all (routes that do not exist). Computed on first use.
        """
        return _frames.labelled(  # type: ignore[no-any-return]
            self._marginal("supply"), self.source_labels, "marginal_supply"
        )

    @property
    def marginal_demand(self) -> Marginals:
        """How much the optimal total changes with one more unit of demand at each destination.

        As `marginal_supply`, one entry per destination: when supply exceeds demand, one more
        unit must be shipped there (from the supply left over, or by shifting other units);
        when demand already exceeds supply, or the problem is balanced, the unit stays unmet
        or frees a unit that is met elsewhere (the change is <= 0).
        """
        return _frames.labelled(  # type: ignore[no-any-return]
            self._marginal("demand"), self.destination_labels, "marginal_demand"
        )

    def _marginal(self, side: _marginal.Side) -> list[Any]:
        if side not in self._cache:
            self._cache[side] = _marginal.marginal_values(
                side,
                self.allocation,
                self.balanced_costs,
                self._integer_potentials(self.u),
                self._integer_potentials(self.v),
                self.dummy,
                self.balanced_capacity,
            )
        return [None if x is None else self.in_units(x) for x in self._cache[side]]

    def _integer_potentials(self, values: list[Number]) -> list[int]:
        if not self.decimals:
            return [int(x) for x in values]
        return [int(Decimal(x).scaleb(self.decimals)) for x in values]

    def to_frame(self) -> pd.DataFrame:
        """The plan as a pandas DataFrame: sources as its index, destinations as its columns,
        labelled like the input (0, 1, ... when it had no labels); the dummy line is labelled
        "unshipped" (a last column) or "unmet demand" (a last row). Needs pandas.

        Returns
        -------
        pandas.DataFrame
            One row per source and one column per destination of the balanced problem, the
            quantities shipped.

        Raises
        ------
        ModuleNotFoundError
            When pandas is not installed.

        Examples
        --------
        >>> from morvane_optimal import optimal_solution
        >>> optimal_solution([5, 3], [4, 2], [[1, 2], [3, 1]]).to_frame()
           0  1  unshipped
        0  4  0          1
        1  0  2          1
        """
        frame: pd.DataFrame = _frames.to_frame(self)
        return frame

    def routes(self, dummy: bool = False) -> pd.DataFrame:
        """The routes that ship, as a long pandas DataFrame with the columns source,
        destination, quantity, unit_cost and cost (quantity * unit_cost), in row-major order;
        the cost column adds up to `total`. The dummy line's cells (cost 0) only with
        `dummy=True`. Needs pandas.

        Parameters
        ----------
        dummy : bool, default False
            Whether to list what the dummy line ships too (unshipped supply, unmet demand).

        Returns
        -------
        pandas.DataFrame
            One row per route that ships: source, destination, quantity, unit_cost, cost.

        Raises
        ------
        ModuleNotFoundError
            When pandas is not installed.

        Examples
        --------
        >>> from morvane_optimal import optimal_solution
        >>> optimal_solution([5, 3], [4, 2], [[1, 2], [3, 1]]).routes()
          source destination  quantity  unit_cost  cost
        0      0           0         4          1     4
        1      1           1         2          1     2
        """
        table: pd.DataFrame = _frames.routes(self, dummy)
        return table

    def plot(self, ax: Axes | None = None, plan: Any = None) -> Axes:
        """Draw the plan with matplotlib and return the Axes: sources on the left,
        destinations on the right (ordered to reduce crossings), one line per route that
        ships, its width proportional to the quantity and labelled with it and its unit cost
        where that fits, no label over another; the dummy line set apart. Draws on a new
        figure when `ax` is None. `plan` draws another plan of the same problem (in this
        solution's shape, e.g. a traced optimum's allocation) and the title says whether it
        is this plan, another optimal one, or what it costs. More than 60 routes: the 60
        largest are drawn, and the title says so. Needs matplotlib.

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            Where to draw; a new figure when None.
        plan : list of lists of int, optional
            Another plan of the same problem to draw, in this solution's shape.

        Returns
        -------
        matplotlib.axes.Axes
            The Axes drawn on.

        Raises
        ------
        ModuleNotFoundError
            When matplotlib is not installed.

        Examples
        --------
        >>> import matplotlib
        >>> matplotlib.use("Agg")
        >>> from morvane_optimal import optimal_solution
        >>> axes = optimal_solution([5, 3], [4, 2], [[1, 2], [3, 1]]).plot()
        >>> axes.get_title() != ""
        True
        """
        from morvane_optimal._plot import plot  # imports matplotlib

        axes: Axes = plot(self, ax, plan)
        return axes

    # --- end frames ----------------------------------------------------------------------


def proved_solution(
    problem: Problem,
    quantities: Int64Array,
    u: Int64Array,
    v: Int64Array,
    ships: Int64Array,
    labels: _frames.Labels | None,
    decimals: int | None = None,
) -> OptimalSolution[Any, Any, Any]:
    """The proved plan as the user sees it: the exact total, Python lists, u[0] == 0; `ships`
    are the shipping cells (flat indices, or route indices for sparse input, increasing) and
    `quantities` what each ships."""
    costs = problem.costs.ravel()[ships]
    if problem.total * problem.largest_cost <= INT64_MAX:
        # every partial sum is within total * largest |cost|: exact in int64
        total = int(np.dot(quantities, costs))
    else:
        total = sum(map(operator.mul, quantities.tolist(), costs.tolist()))
    allocation: Allocation
    if isinstance(problem, SparseProblem):
        allocation = _sparse_plan(problem, quantities, ships)
    else:
        allocation = _engine.dense_rows(*problem.shape, ships, quantities)
    shift = int(u[0]) if u.size else 0
    units = [x - shift for x in u.tolist()], [x + shift for x in v.tolist()]
    if decimals:
        return OptimalSolution(
            _in_units(total, decimals),
            allocation,
            [_in_units(x, decimals) for x in units[0]],
            [_in_units(x, decimals) for x in units[1]],
            "engine",
            problem,
            source_labels=None if labels is None else labels.sources,
            destination_labels=None if labels is None else labels.destinations,
            label_names=(None, None) if labels is None else labels.names,
            decimals=decimals,
        )
    if labels is None:
        return OptimalSolution(total, allocation, *units, "engine", problem)
    return OptimalSolution(
        total,
        allocation,
        *units,
        "engine",
        problem,
        source_labels=labels.sources,
        destination_labels=labels.destinations,
        label_names=labels.names,
    )


def _in_units(value: int, decimals: int | None) -> int | Decimal:
    """An integer amount of 10**-decimals as an exact Decimal (the int itself without)."""
    if not decimals:
        return value
    return Decimal(f"{value}e-{decimals}")  # from its text: exact, whatever its length


def _sparse_plan(problem: SparseProblem, quantities: Int64Array, ships: Int64Array) -> Any:
    """The shipping routes as a SciPy csr_array of the balanced shape."""
    scipy_sparse: Any = importlib.import_module("scipy.sparse")
    # the routes before each row's first that ship: the csr_array's row starts
    kept_before = np.searchsorted(ships, problem.indptr)
    return scipy_sparse.csr_array(
        (quantities, problem.indices[ships], kept_before), shape=problem.shape
    )
