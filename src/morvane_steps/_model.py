"""Pure-Python reference model of the morvane transportation methods.

This is the oracle of the differential tests.  Every method is written in its
plainest form: full rescans instead of bookkeeping, literal potential sweeps,
a literal depth-first loop search that copies its paths.  All arithmetic on
quantities wraps to 32-bit two's complement (``wrap``), and every read that the
native module can fail goes through ``at``, which fails with the module's
message.  Inputs are deep-copied; the caller's lists are never changed (except
by ``balance_problem`` and ``pad_allocation``, which work in place by design).

It is the model behind ``morvane_steps`` (whose traces are these methods' steps, recorded
through the ``on_step`` and ``observer`` hooks, which change nothing in what a method does)
and the oracle of the test suite (``tests/model.py`` re-exports it).

Failures:

* ``ValueError`` with the method's own text for a failed final balance test;
* ``ModelInternalFailure`` where the module raises ``InternalFailure``;
* ``ModelDoesNotEnd`` when the literal MODI method runs out of a budget.
"""

from __future__ import annotations

import copy
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass
from typing import Any, Protocol, TypeVar

Vector = list[int]
Matrix = list[list[int]]
Cell = tuple[int, int]
Line = tuple[str, int]  # ("row", i) or ("column", j)
Basis = list[list[bool]]
_T = TypeVar("_T")

INT32_MAX = 2147483647

NWCR_FAILURE = "Supply dan Demand akhir belum 0"
LEAST_COST_FAILURE = "Logic Error: Final Supply and Demand is not 0"
VAM_FAILURE = "Logic Error: Supply dan Demand akhir belum 0"


class ModelInternalFailure(Exception):
    """A read outside a vector or matrix (the module's ``InternalFailure``).

    ``args`` is the module's message alone; ``cell`` is the cell whose cost (or allocation
    entry, when ``matrix`` is "allocation") was read, when the read was one of a cell.
    """

    cell: Cell | None = None
    matrix: str | None = None


class ModelDoesNotEnd(Exception):
    """The literal MODI method exceeded a budget: as written it may not end."""


# ---------------------------------------------------------------------------
# Shared helpers
# ---------------------------------------------------------------------------


def wrap(x: int) -> int:
    """Map any int to its signed 32-bit two's-complement value."""
    return (x + 2**31) % 2**32 - 2**31


def index_message(length: int, index: int) -> str:
    """The message of a read at ``index`` of a vector of ``length`` entries."""
    return f"index out of bounds: the len is {length} but the index is {index}"


def at(vector: Sequence[_T], index: int) -> _T:
    """Checked read of ``vector[index]``; the only place a read can fail."""
    if index >= len(vector):
        raise ModelInternalFailure(index_message(len(vector), index))
    return vector[index]


def cost_of(costs: Matrix, i: int, j: int) -> int:
    """Cost of cell (i, j): cost row i first, then entry j of that row."""
    try:
        return at(at(costs, i), j)
    except ModelInternalFailure as failure:
        failure.cell, failure.matrix = (i, j), "costs"
        raise


def entry_of(allocation: Matrix, i: int, j: int) -> int:
    """Allocation entry (i, j): row i first, then entry j of that row."""
    try:
        return at(at(allocation, i), j)
    except ModelInternalFailure as failure:
        failure.cell, failure.matrix = (i, j), "allocation"
        raise


def wrapping_sum(values: Iterable[int]) -> int:
    """Sum with 32-bit wrapping after every addition (0 for no values)."""
    total = 0
    for value in values:
        total = wrap(total + value)
    return total


def _copied(value: _T) -> _T:
    return copy.deepcopy(value)


# ---------------------------------------------------------------------------
# Problem model
# ---------------------------------------------------------------------------


def balance_problem(supply: Vector, demand: Vector, costs: Matrix) -> None:
    """Add a dummy destination or dummy source, in place, so the totals match."""
    total_supply = wrapping_sum(supply)
    total_demand = wrapping_sum(demand)
    if total_supply > total_demand:
        demand.append(wrap(total_supply - total_demand))
        for row in costs:
            row.append(0)
    elif total_supply < total_demand:
        supply.append(wrap(total_demand - total_supply))
        costs.append([0] * len(demand))


def total_cost(allocation: Matrix, costs: Matrix, m: int, n: int) -> int:
    """Sum of allocation x cost over the m x n cells, in row-major order.

    Reads allocation row i, allocation entry j, cost row i, cost entry j.
    """
    total = 0
    for i in range(m):
        for j in range(n):
            quantity = entry_of(allocation, i, j)
            cost = cost_of(costs, i, j)
            total = wrap(total + wrap(quantity * cost))
    return total


def _final_check(supply: Vector, demand: Vector, message: str) -> None:
    if wrapping_sum(supply) != 0 or wrapping_sum(demand) != 0:
        raise ValueError(message)


@dataclass(frozen=True)
class Shipped:
    """What a constructive method did in one step (the ``on_step`` hook's argument).

    ``supply`` and ``demand`` are what is left after the step, ``total`` the running total
    after it. Vogel's steps also carry every line's (penalty, best cell) (a closed line has
    penalty -1 and no cell), the line whose cell was taken, and whether no line gave a cell
    so that the first open cell was taken.
    """

    cell: Cell
    cost: int
    quantity: int
    supply: tuple[int, ...]
    demand: tuple[int, ...]
    total: int
    rows: tuple[tuple[int, Cell | None], ...] = ()
    columns: tuple[tuple[int, Cell | None], ...] = ()
    line: Line | None = None
    fallback: bool = False


OnStep = Callable[[Shipped], None]


def _report(
    on_step: OnStep | None,
    cell: Cell,
    cost: int,
    quantity: int,
    supply: Vector,
    demand: Vector,
    total: int,
    **vogel: Any,
) -> None:
    if on_step is not None:
        on_step(Shipped(cell, cost, quantity, tuple(supply), tuple(demand), total, **vogel))


def _ship(
    allocation: Matrix,
    supply: Vector,
    demand: Vector,
    costs: Matrix,
    cell: Cell,
    total: int,
    on_step: OnStep | None,
    **vogel: Any,
) -> int:
    """The shipment step every constructive method shares: the smaller of the cell's remaining
    supply and demand goes to the cell, its cost is read and added to the total, and its row
    and column are lowered. Returns the new total.

    Vogel's method adds the quantity to what the cell holds; North-West Corner and Least Cost
    set it, which is the same, since a cell they ship through closes its row or column and is
    never shipped through again (so it still holds 0).
    """
    r, c = cell
    quantity = min(supply[r], demand[c])
    allocation[r][c] = wrap(allocation[r][c] + quantity)
    cost = cost_of(costs, r, c)
    total = wrap(total + wrap(cost * quantity))
    supply[r] = wrap(supply[r] - quantity)
    demand[c] = wrap(demand[c] - quantity)
    _report(on_step, cell, cost, quantity, supply, demand, total, **vogel)
    return total


# ---------------------------------------------------------------------------
# North-West Corner Rule
# ---------------------------------------------------------------------------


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


# ---------------------------------------------------------------------------
# Least Cost Method
# ---------------------------------------------------------------------------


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


# ---------------------------------------------------------------------------
# Vogel's Approximation Method
# ---------------------------------------------------------------------------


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


# ---------------------------------------------------------------------------
# MODI optimisation
# ---------------------------------------------------------------------------


# Budgets of the literal method: iterations per call, states popped per loop
# search, and cells copied into paths per loop search (this last one bounds the
# time and memory that path copies take when a search circles a cycle).
DEFAULT_MAX_ITERATIONS = 10_000
DEFAULT_MAX_SEARCH_STATES = 200_000
DEFAULT_MAX_PATH_CELLS = 2_000_000


def pad_allocation(allocation: Matrix, costs: Matrix) -> None:
    """In place: at least as many rows as costs, every row at least as wide as cost row 0."""
    width = len(at(costs, 0))
    while len(allocation) < len(costs):
        allocation.append([0] * width)
    for row in allocation:
        while len(row) < width:
            row.append(0)


def initial_basis(allocation: Matrix, m: int, n: int) -> Basis:
    """Positive cells, topped up to m + n - 1 with the first non-basic cells."""
    basis = [[False] * n for _ in range(m)]
    count = 0
    if m == 0 or n == 0:
        return basis
    for i in range(m):
        for j in range(n):
            if entry_of(allocation, i, j) > 0:
                basis[i][j] = True
                count += 1
    while count < m + n - 1:
        first = next(((i, j) for i in range(m) for j in range(n) if not basis[i][j]), None)
        if first is None:
            break
        basis[first[0]][first[1]] = True
        count += 1
    return basis


def compute_potentials(costs: Matrix, basis: Basis, m: int, n: int) -> tuple[Vector, Vector]:
    """u[0] = 0, then up to m + n row-major sweeps over the basic cells; unset -> 0."""
    u: list[int | None] = [None] * m
    v: list[int | None] = [None] * n
    at(u, 0)  # with m = 0 the call ends here
    u[0] = 0
    if n >= 1:
        for _ in range(m + n):
            changed = False
            for i in range(m):
                for j in range(n):
                    if not basis[i][j]:
                        continue
                    ui, vj = u[i], v[j]
                    if ui is not None and vj is None:
                        v[j] = wrap(cost_of(costs, i, j) - ui)
                        changed = True
                    elif ui is None and vj is not None:
                        u[i] = wrap(cost_of(costs, i, j) - vj)
                        changed = True
            if not changed:
                break
    return (
        [0 if value is None else value for value in u],
        [0 if value is None else value for value in v],
    )


def reduced_cost(costs: Matrix, u: Vector, v: Vector, i: int, j: int) -> int:
    """cost(i, j) - (u[i] + v[j]), wrapping."""
    return wrap(cost_of(costs, i, j) - wrap(u[i] + v[j]))


def find_entering_cell(
    costs: Matrix, basis: Basis, u: Vector, v: Vector, m: int, n: int
) -> Cell | None:
    """Non-basic cell with the most negative reduced cost (first among equals), or None."""
    best = 0
    entering = None
    for i in range(m):
        for j in range(n):
            if basis[i][j]:
                continue
            reduced = reduced_cost(costs, u, v, i, j)
            if reduced < best:
                best = reduced
                entering = (i, j)
    return entering


def find_loop(
    basis: Basis,
    m: int,
    n: int,
    entering: Cell,
    *,
    ending: bool = False,
    max_states: int | None = None,
    max_path_cells: int | None = None,
) -> list[Cell] | None:
    """Depth-first search (LIFO stack, path copies) for the loop through ``entering``.

    ``ending`` adds the ending rule: from path length 2 on, each pair
    (cell, parity of path length) is extended at most once per search.
    ``max_states`` bounds the states popped and ``max_path_cells`` the cells
    copied into paths; exceeding either raises ModelDoesNotEnd.
    """
    r0, c0 = entering
    stack: list[tuple[int, int, list[Cell]]] = [(r0, c0, [(r0, c0)])]
    extended: set[tuple[int, int, int]] = set()
    popped = 0
    path_cells = 1

    def push(r: int, c: int, path: list[Cell]) -> None:
        nonlocal path_cells
        path_cells += len(path) + 1
        if max_path_cells is not None and path_cells > max_path_cells:
            raise ModelDoesNotEnd(f"loop search copied more than {max_path_cells} path cells")
        stack.append((r, c, path + [(r, c)]))

    def candidate(i: int, j: int, length: int) -> bool:
        return basis[i][j] or (length >= 2 and (i, j) == (r0, c0))

    while stack:
        r, c, path = stack.pop()
        popped += 1
        if max_states is not None and popped > max_states:
            raise ModelDoesNotEnd(f"loop search popped more than {max_states} states")
        length = len(path)
        # Closed: tested on every popped state, before the ending rule, which
        # limits extending only.  (Testing it after the rule would find the same
        # loops: a closing cell lies outside row r0, so its pair cannot have been
        # extended at path length 2 or 3, and at 4 or more it would have closed.)
        if length >= 4 and r != r0 and c == c0:
            return path
        # Ending rule: from path length 2 on, a (cell, parity) pair that was
        # already extended in this search is dropped without extending it.
        if ending and length >= 2:
            key = (r, c, length % 2)
            if key in extended:
                continue
            extended.add(key)
        if length % 2 == 1:  # row move
            for j in range(n):
                if j != c and candidate(r, j, length):
                    push(r, j, path)
        else:  # column move
            for i in range(m):
                if i != r and candidate(i, c, length):
                    push(i, c, path)
    return None


class ModiObserver(Protocol):
    """What ``modi_optimization`` reports to an observer (it changes nothing in the run).

    ``start``: the balanced problem, the padded allocation and the starting basis.
    ``iteration``: one per iteration that priced the cells: the basis and allocation it
    started from, u and v, the entering cell (None: no negative reduced cost), the loop
    (None: no loop found), theta and the leaving cell (None when no shift was made, or no
    cell left) and the allocation after the shift.  ``repeated``: the iterations stopped
    because the state after ``iterations`` iterations equals the kept state, the one after
    ``kept_at`` iterations.
    """

    def start(
        self, supply: Vector, demand: Vector, costs: Matrix, allocation: Matrix, basis: Basis
    ) -> None: ...

    def iteration(
        self,
        basis: Basis,
        before: Matrix,
        u: Vector,
        v: Vector,
        entering: Cell | None,
        loop: list[Cell] | None,
        theta: int | None,
        leaving: Cell | None,
        after: Matrix,
    ) -> None: ...

    def repeated(self, iterations: int, kept_at: int) -> None: ...


def modi_optimization(
    supply: Vector,
    demand: Vector,
    costs: Matrix,
    allocation: Matrix,
    *,
    ending: bool = False,
    max_iterations: int | None = DEFAULT_MAX_ITERATIONS,
    max_search_states: int | None = DEFAULT_MAX_SEARCH_STATES,
    max_path_cells: int | None = DEFAULT_MAX_PATH_CELLS,
    trace: list[dict[str, Any]] | None = None,
    observer: ModiObserver | None = None,
) -> tuple[int, Matrix]:
    """Balance, pad, take the starting basis, iterate, total; returns (total, allocation).

    With ``ending`` the loop search uses the ending rule of ``find_loop``, and
    the iterations stop when they come back to the kept state (Brent's cycle
    finding): the (basis, allocation) state after 0 iterations is kept, and
    replaced by the current one after 1, 2, 4, 8, ... iterations; the
    iterations stop as soon as the state equals the kept one.  Budgets (None: unlimited) raise
    ModelDoesNotEnd; they default to those of ``optimize_modi``.  When
    ``trace`` is a list, one dict per iteration that found an entering cell is
    appended: u, v, entering, loop, theta, leaving.  ``observer`` (see
    ``ModiObserver``) is told the start, every iteration and a stop on a repeated state.
    """
    supply, demand, costs = _copied(supply), _copied(demand), _copied(costs)
    allocation = _copied(allocation)
    balance_problem(supply, demand, costs)
    m, n = len(supply), len(demand)
    pad_allocation(allocation, costs)
    basis = initial_basis(allocation, m, n)
    if observer is not None:
        observer.start(supply, demand, costs, _copied(allocation), _copied(basis))
    kept: tuple[tuple[tuple[bool, ...], ...], tuple[tuple[int, ...], ...]] | None = None
    kept_at = 0
    replace_at = 1
    iterations = 0
    while True:
        if ending:
            state = (
                tuple(tuple(row) for row in basis),
                tuple(tuple(row) for row in allocation),
            )
            if kept is None:
                kept = state
            elif state == kept:
                if observer is not None:
                    observer.repeated(iterations, kept_at)
                break
            elif iterations == replace_at:
                kept = state
                kept_at = iterations
                replace_at *= 2
        iterations += 1
        if max_iterations is not None and iterations > max_iterations:
            raise ModelDoesNotEnd(f"more than {max_iterations} iterations")
        u, v = compute_potentials(costs, basis, m, n)
        entering = find_entering_cell(costs, basis, u, v, m, n)
        before = _copied(basis), _copied(allocation)
        if entering is None:
            if observer is not None:
                observer.iteration(*before, u, v, None, None, None, None, before[1])
            break
        loop = find_loop(
            basis,
            m,
            n,
            entering,
            ending=ending,
            max_states=max_search_states,
            max_path_cells=max_path_cells,
        )
        step: dict[str, Any] = {
            "u": u,
            "v": v,
            "entering": entering,
            "loop": loop,
            "theta": None,
            "leaving": None,
        }
        if trace is not None:
            trace.append(step)
        if loop is None:
            if observer is not None:
                observer.iteration(*before, u, v, entering, None, None, None, before[1])
            break
        theta = INT32_MAX
        leaving = None
        for k in range(1, len(loop), 2):
            i, j = loop[k]
            if allocation[i][j] < theta:
                theta = allocation[i][j]
                leaving = loop[k]
        for k, (i, j) in enumerate(loop):
            if k % 2 == 0:
                allocation[i][j] = wrap(allocation[i][j] + theta)
            else:
                allocation[i][j] = wrap(allocation[i][j] - theta)
        basis[entering[0]][entering[1]] = True
        if leaving is not None:
            basis[leaving[0]][leaving[1]] = False
        step["theta"] = theta
        step["leaving"] = leaving
        if observer is not None:
            observer.iteration(
                *before, u, v, entering, list(loop), theta, leaving, _copied(allocation)
            )
    return total_cost(allocation, costs, m, n), allocation


# ---------------------------------------------------------------------------
# Public functions, mirroring the module
# ---------------------------------------------------------------------------


def solve_nwcr(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, Matrix]:
    """(total, allocation) by the North-West Corner Rule."""
    return north_west_corner(supply, demand, costs)


def solve_least_cost(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, Matrix]:
    """(total, allocation) by the Least Cost Method."""
    return least_cost_method(supply, demand, costs)


def solve_vam(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, Matrix]:
    """(total, allocation) by Vogel's Approximation Method."""
    return vogel_approximation(supply, demand, costs)


def optimize_modi(
    supply: Vector,
    demand: Vector,
    costs: Matrix,
    allocation: Matrix,
    *,
    max_iterations: int | None = DEFAULT_MAX_ITERATIONS,
    max_search_states: int | None = DEFAULT_MAX_SEARCH_STATES,
    max_path_cells: int | None = DEFAULT_MAX_PATH_CELLS,
) -> tuple[int, Matrix]:
    """The literal MODI method; ModelDoesNotEnd when a budget runs out."""
    return modi_optimization(
        supply,
        demand,
        costs,
        allocation,
        max_iterations=max_iterations,
        max_search_states=max_search_states,
        max_path_cells=max_path_cells,
    )


def optimize_modi_ending(
    supply: Vector,
    demand: Vector,
    costs: Matrix,
    allocation: Matrix,
    *,
    max_iterations: int | None = DEFAULT_MAX_ITERATIONS,
    max_search_states: int | None = None,
    max_path_cells: int | None = None,
    observer: ModiObserver | None = None,
) -> tuple[int, Matrix]:
    """MODI with the ending rules of the native module.

    It ends on every input: a search extends at most 2 * m * n + 1 states, and
    coming back to the kept (basis, allocation) state stops the iterations (see
    ``modi_optimization``).  The module also crosses periodic runs of
    iterations in exact jumps, which this model steps one by one, and ends a
    call after a work budget on the iterations it steps, which this model has
    not: the tests compare the two only on calls that end within the model's
    iteration budget, far below the module's work budget.
    """
    return modi_optimization(
        supply,
        demand,
        costs,
        allocation,
        ending=True,
        max_iterations=max_iterations,
        max_search_states=max_search_states,
        max_path_cells=max_path_cells,
        observer=observer,
    )
