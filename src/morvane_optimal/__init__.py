"""The optimal plan of a transportation problem, proved optimal in exact integers.

    >>> from morvane_optimal import optimal_plan
    >>> optimal_plan([10, 60, 40], [50, 40, 50, 40],
    ...              [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]])
    (250, [[0, 0, 10, 0], [50, 10, 0, 0], [0, 0, 0, 40], [0, 30, 40, 0]])

The engine
----------
The problem is balanced as morvane balances it (a dummy destination takes surplus supply, a
dummy source covers unmet demand, at cost 0) and solved by a native engine: a primal network
simplex in 64-bit integers on the transportation graph, a cell's index being its arc, which
releases the interpreter lock while it pivots. It returns the plan and the potentials of its
final basis.

Why the plan is optimal
-----------------------
No plan is returned without a certificate, checked here in exact integers: the plan ships
nothing negative and nothing on a missing route, every row ships its supply and every column
receives its demand, and the potentials u (rows) and v (columns) give every route a reduced
cost c - u - v >= 0, and every route that ships a reduced cost of 0. For any plan y,
cost(y) = sum(u * supply) + sum(v * demand) + sum((c - u - v) * y): the last sum is >= 0 for
every plan and 0 for this one, so none is cheaper. The check is one vectorised pass over the
cells (over the routes for sparse input); should the engine's plan ever fail it, a plan from
morvane's own `optimize_modi` (see `spanning_tree_start`) is tried for data within its 32 bits,
and RuntimeError is raised only if that fails too.

Limits
------
Supplies, demands and costs are integers: Python ints, objects with `__index__`, NumPy integer
arrays (read without a Python loop over the cells), floats holding whole numbers (1290.0);
pandas objects keep their labels (a Series is matched to a cost DataFrame by label, and refused
rather than read by position when the costs have no labels), a missing cost (NaN, None, pd.NA)
being a route that does not exist. A set is refused (it has no order), a dict too (its keys are
not lines), and so is a value that is not an integer, naming the argument, the place and the
value (`costs[0][1] is 'x7', not an integer`); booleans too, since True is not a quantity. The
engine's arithmetic must stay exact in 64 bits: `optimal_plan` checks up front, and raises
ValueError naming the value, that every value fits in 64 bits, that the total supply of the
balanced problem is at most 2**62, and that (largest |cost| + 1) * (m + n + 2) <= 2**60 on the
balanced m x n problem, which bounds every potential and reduced cost the engine computes (at
1000 x 1000, costs up to about 5.7 * 10**14). The total cost is not bounded: it is exact, a
Python int, even past 2**63.

Forbidden routes
----------------
`costs` may be a NumPy masked array, a masked cell being a route that does not exist, or a
SciPy sparse array or matrix, whose stored entries are the routes (an explicit 0 is a free
route; duplicates add up, as SciPy reads them, without wrapping; every format is read by its
stored entries, DIA's whole diagonals and DOK included). The dummy line reaches every line. A
plan never ships on a missing route; when no plan ships every supply and demand, ValueError
says so and names lines that cannot be served. For sparse costs the plan comes back sparse: a
SciPy `csr_array` of the balanced shape holding the shipping cells, in memory proportional to
the routes.

Potentials and marginal values
------------------------------
The potentials prove the plan optimal; they are not a price list. u[i] + v[j] is a lower
bound on what one more unit at source i and one more needed at destination j add to the
optimal total (exact when the optimum is not degenerate), and u[i] or v[j] alone says nothing
of one more unit at one line, since the dummy line takes up the difference. The answer to
"what does one more unit here cost?" is `OptimalSolution.marginal_supply` and
`marginal_demand`, computed from the plan by one shortest-path search (`_marginal`).

Threads
-------
The engine copies its inputs and releases the interpreter lock while it pivots: two threads
solving two problems run in parallel. Ctrl-C stops a long solve with KeyboardInterrupt, and
memory exhaustion raises MemoryError.
"""

from __future__ import annotations

import dataclasses
import importlib
import operator
from collections.abc import Hashable
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Literal

import numpy as np

# A development build writes the native engine to <build>/morvane_optimal/ (see CMakeLists.txt):
# with PYTHONPATH=build/dev:src the package spans both directories.
__path__ = __import__("pkgutil").extend_path(__path__, __name__)

from . import _engine, _frames, _marginal, _solve
from ._capacity import frame_capacity, with_capacity
from ._certificate import certify
from ._inputs import Int64Array, Problem, read_problem
from ._modi import SpanningTreeStart, modi_solution, spanning_tree_start
from ._modi import _tree_potentials as _tree_potentials  # the MODI tests' certificate

if TYPE_CHECKING:  # the stub's names for what morvane accepts: sequences, NumPy arrays
    from morvane import Matrix, Vector

__all__ = [
    "OptimalSolution",
    "SpanningTreeStart",
    "optimal_plan",
    "optimal_solution",
    "spanning_tree_start",
]

Way = Literal["engine", "vam", "least_cost", "nwcr", "scaled", "zero"]
# a dense plan as a list of rows, or a SciPy csr_array for sparse costs
Allocation = list[list[int]] | Any


@dataclass(frozen=True, slots=True)
class OptimalSolution:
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
    the change for one more unit at one line. `way` is "engine", or the MODI way that gave
    the plan should the engine's have failed its check ("vam", "least_cost", "nwcr",
    "scaled"), or "zero" when the balanced problem has no cells.

    `source_labels` and `destination_labels` are the labels of pandas input (None without);
    `dummy` says which dummy line the balanced problem has: "column" (a last column takes the
    supply nobody needs), "row" (a last row stands for the demand nobody meets) or None;
    `balanced_costs` holds the costs of the balanced problem as the solve read them (an
    int64 array, a masked array where routes are missing, or a SciPy sparse array).
    """

    total: int
    allocation: Allocation
    u: list[int]
    v: list[int]
    way: Way
    # the balanced problem and the plan as arrays (dense (m, n), or one entry per route)
    _problem: Problem | None = field(default=None, repr=False, compare=False)
    _flow: Int64Array | None = field(default=None, repr=False, compare=False)
    # --- frames: labels, the dummy line, marginal values, tables and picture ---------------
    source_labels: tuple[Hashable, ...] | None = None
    destination_labels: tuple[Hashable, ...] | None = None
    dummy: Literal["row", "column"] | None = None
    label_names: tuple[Hashable, Hashable] = field(default=(None, None), repr=False)
    balanced_costs: Any = field(default=None, repr=False, compare=False)
    # the balanced problem's capacities aligned with balanced_costs (-1: none), or None
    balanced_capacity: Any = field(default=None, repr=False, compare=False)
    # marginal values once computed, unlabelled (a replace() starts a new one)
    _cache: dict[str, list[int | None]] = field(
        default_factory=dict, init=False, repr=False, compare=False
    )

    @property
    def marginal_supply(self) -> Any:
        """How much the optimal total changes with one more unit of supply at each source.

        One entry per source of the problem as given (not the dummy line), in its order: a
        pandas Series labelled like the input when it had labels, else a list of ints. The
        extra unit is balanced as morvane balances every problem: when supply covers demand
        it stays unshipped or displaces a dearer unit (so the change is <= 0); when demand
        exceeds supply it serves one more unit of demand that went unmet. None where the unit
        cannot be placed at all (routes that do not exist). Computed on first use.
        """
        return _frames.labelled(self._marginal("supply"), self.source_labels, "marginal_supply")

    @property
    def marginal_demand(self) -> Any:
        """How much the optimal total changes with one more unit of demand at each destination.

        As `marginal_supply`, one entry per destination: when supply exceeds demand, one more
        unit must be shipped there (from the supply left over, or by shifting other units);
        when demand already exceeds supply, or the problem is balanced, the unit stays unmet
        or frees a unit that is met elsewhere (the change is <= 0).
        """
        return _frames.labelled(
            self._marginal("demand"), self.destination_labels, "marginal_demand"
        )

    def _marginal(self, side: _marginal.Side) -> list[int | None]:
        if side not in self._cache:
            if self.balanced_costs is None:
                raise ValueError("this solution does not hold its costs (not built by morvane)")
            self._cache[side] = _marginal.marginal_values(
                side,
                self.allocation,
                self.balanced_costs,
                self.u,
                self.v,
                self.dummy,
                self.balanced_capacity,
            )
        return list(self._cache[side])

    def to_frame(self) -> Any:
        """The plan as a pandas DataFrame: sources as its index, destinations as its columns,
        labelled like the input (0, 1, ... when it had no labels); the dummy line is labelled
        "unshipped" (a last column) or "unmet demand" (a last row). Needs pandas."""
        return _frames.to_frame(self)

    def routes(self, dummy: bool = False) -> Any:
        """The routes that ship, as a long pandas DataFrame with the columns source,
        destination, quantity, unit_cost and cost (quantity * unit_cost), in row-major order;
        the cost column adds up to `total`. The dummy line's cells (cost 0) only with
        `dummy=True`. Needs pandas."""
        return _frames.routes(self, dummy)

    def plot(self, ax: Any = None, plan: Any = None) -> Any:
        """Draw the plan with matplotlib and return the Axes: sources on the left,
        destinations on the right (ordered to reduce crossings), one line per route that
        ships, its width proportional to the quantity and labelled with it and its unit cost
        where that fits, no label over another; the dummy line set apart. Draws on a new
        figure when `ax` is None. `plan` draws another plan of the same problem (in this
        solution's shape, e.g. a traced optimum's allocation) and the title says whether it
        is this plan, another optimal one, or what it costs. More than 60 routes: the 60
        largest are drawn, and the title says so. Needs matplotlib."""
        from morvane_optimal._plot import plot  # imports matplotlib

        return plot(self, ax, plan)

    # --- end frames ----------------------------------------------------------------------


def optimal_plan(
    supply: Vector, demand: Vector, costs: Matrix, *, capacity: Any = None
) -> tuple[int, Allocation]:
    """The exact total cost and an optimal allocation, in the shape morvane returns.

    Takes what morvane's functions take (sequences or NumPy arrays of integers; `costs` one
    row of len(demand) entries per supply), with non-negative supplies and demands; costs may
    be negative, and may be a masked array or a SciPy sparse matrix for forbidden routes.
    Raises TypeError for values that are not integers (naming the argument, the place and the
    value) and for a dict, ValueError for another shape, a negative supply or demand, data
    beyond the engine's 64-bit limits, or when no plan ships every supply and demand over the
    routes; RuntimeError only if no plan passed the optimality check (see the module's
    docstring).

    `capacity` bounds the routes: None (the default) bounds none; otherwise one limit per
    route in any shape `costs` takes (a table, a masked array, a SciPy sparse matrix aligned
    with the cost routes, a DataFrame matched by label), a missing or masked value having no
    limit, each a non-negative integer (refused naming its place otherwise); a route of
    capacity 0 does not exist. The dummy line is never bounded. When no plan fits the
    capacities, the ValueError names the lines that cannot be served and what bounds them.
    """
    # small problems of plain lists or integer arrays without capacities: read, solved and
    # proved in one native call (None: anything else, which the general path reads and words)
    if capacity is None:
        small = _engine.solve_small(supply, demand, costs)
        if small is not None:
            return small
    solution = optimal_solution(supply, demand, costs, capacity=capacity)
    return solution.total, solution.allocation


def optimal_solution(
    supply: Vector, demand: Vector, costs: Matrix, *, capacity: Any = None
) -> OptimalSolution:
    """`optimal_plan` with the potentials that prove the plan optimal: an `OptimalSolution`.

    Also takes pandas objects (supplies and demands as Series, costs as a DataFrame) and keeps
    their labels for `to_frame`, `routes`, `marginal_supply` and `marginal_demand`; a Series
    given with a cost table is matched to it by label (see `morvane_optimal._frames`).
    `capacity` as for `optimal_plan`; with capacities the potentials price every route below
    its capacity at >= 0 and every route that ships at <= 0.
    """
    supply, demand, costs, labels = _frames.unwrap(supply, demand, costs)
    names = (None, None) if labels is None else (labels.sources, labels.destinations)
    capacity = _capacity_argument(capacity, labels)
    solution = _unlabelled_solution(supply, demand, costs, names, capacity)
    assert solution._problem is not None
    given_rows, given_columns = solution._problem.given
    dummy: Literal["row", "column"] | None = (
        "row"
        if len(solution.u) > given_rows
        else "column"
        if len(solution.v) > given_columns
        else None
    )
    if labels is None:
        return dataclasses.replace(solution, dummy=dummy)
    return dataclasses.replace(
        solution,
        dummy=dummy,
        source_labels=labels.sources,
        destination_labels=labels.destinations,
        label_names=labels.names,
    )


def _capacity_argument(capacity: Any, labels: _frames.Labels | None) -> Any:
    """The capacities as the reader takes them: a DataFrame matched to the cost table (by
    label where it has labels), a table of routes' capacity column, or `capacity` as given."""
    route_capacity = None if labels is None else labels.route_capacity
    if route_capacity is not None:
        if capacity is not None:
            raise ValueError(
                "capacity is given twice: as the routes' capacity column and as capacity="
            )
        return route_capacity
    if type(capacity).__module__.startswith("pandas") and hasattr(capacity, "reindex"):
        if getattr(capacity, "ndim", 2) != 2:
            raise ValueError("capacity must be a table (a DataFrame), not a Series")
        return frame_capacity(
            capacity,
            None if labels is None else labels.sources,
            None if labels is None else labels.destinations,
        )
    return capacity


def _unlabelled_solution(
    supply: Vector,
    demand: Vector,
    costs: Matrix,
    names: _solve.Names = (None, None),
    capacity: Any = None,
) -> OptimalSolution:
    """The solution before labels (`names` only for messages): read, balance, solve, certify."""
    problem = with_capacity(read_problem(supply, demand, costs), capacity)
    m, n = problem.shape
    if m == 0 or n == 0:
        flow = np.zeros(problem.costs.shape, np.int64)
        zeros = np.zeros(m, np.int64), np.zeros(n, np.int64)
        return _solution(problem, flow, *zeros, "zero", np.flatnonzero(flow))
    flow, u, v, scanned = _solve.solve(problem, names)
    ships = certify(problem, flow, u, v, scanned)
    if ships is not None:
        return _solution(problem, flow, u, v, "engine", ships)
    tried = "the engine"
    if problem.capacity is not None:
        tried += " (no other way has capacities)"
    elif not problem.sparse and problem.allowed is not None:
        tried += " (no other way has forbidden routes)"
    elif not problem.sparse:
        try:
            fallback = modi_solution(problem)
        except ValueError as error:  # beyond morvane's 32 bits
            fallback = None
            tried += f", not the MODI path ({error})"
        else:
            tried += ", the MODI path (vam, least_cost, nwcr, scaled)"
        if fallback is not None:
            ships = np.flatnonzero(fallback.allocation)
            return _solution(
                problem, fallback.allocation, fallback.u, fallback.v, fallback.way, ships
            )
    raise RuntimeError(
        f"no plan passed the optimality check (tried: {tried}); please report this problem"
    )


def _solution(
    problem: Problem, flow: Int64Array, u: Int64Array, v: Int64Array, way: Way, ships: Int64Array
) -> OptimalSolution:
    """The proved plan as the user sees it: the exact total, Python lists, u[0] == 0; `ships`
    are the shipping cells (flat indices, or route indices for sparse input)."""
    quantities = flow.ravel()[ships].tolist()
    costs = problem.costs.ravel()[ships].tolist()
    total = sum(map(operator.mul, quantities, costs))
    allocation: Allocation
    if problem.sparse:
        allocation = _sparse_plan(problem, flow, ships)
    else:
        allocation = _dense_plan(flow, ships, quantities)
    shift = int(u[0]) if u.size else 0
    return OptimalSolution(
        total,
        allocation,
        [x - shift for x in u.tolist()],
        [x + shift for x in v.tolist()],
        way,
        problem,
        flow,
        balanced_costs=_balanced_costs(problem),
        balanced_capacity=problem.capacity,
    )


def _balanced_costs(problem: Problem) -> Any:
    """The balanced problem's costs as the user's kind of matrix: an int64 array, a masked
    array where routes are missing, or a SciPy csr_array of the routes."""
    if problem.sparse:
        scipy_sparse: Any = importlib.import_module("scipy.sparse")
        return scipy_sparse.csr_array(
            (problem.costs, problem.indices, problem.indptr), shape=problem.shape
        )
    if problem.allowed is not None:
        return np.ma.masked_array(problem.costs, mask=~problem.allowed)
    return problem.costs


def _dense_plan(flow: Int64Array, ships: Int64Array, quantities: list[int]) -> list[list[int]]:
    """The plan as lists of rows. An optimal basic plan ships on at most m + n - 1 cells:
    rows of zeros with those cells set are built faster than NumPy's tolist of every cell."""
    m, n = flow.shape
    if ships.size * 8 > flow.size:
        return flow.tolist()  # type: ignore[no-any-return]
    rows = [[0] * n for _ in range(m)]
    for cell, quantity in zip(ships.tolist(), quantities):
        rows[cell // n][cell % n] = quantity
    return rows


def _sparse_plan(problem: Problem, flow: Int64Array, ships: Int64Array) -> Any:
    """The shipping routes as a SciPy csr_array of the balanced shape."""
    scipy_sparse: Any = importlib.import_module("scipy.sparse")
    assert problem.indptr is not None and problem.indices is not None
    kept_before = np.concatenate([[0], np.cumsum(flow > 0)])
    return scipy_sparse.csr_array(
        (flow[ships], problem.indices[ships], kept_before[problem.indptr]), shape=problem.shape
    )
