"""MODI (u-v) optimisation: pad, take the starting basis, iterate, total; the literal
potential sweeps and the literal depth-first loop search, with the ending rules as an option."""

from __future__ import annotations

from typing import Protocol

from morvane_steps._int32 import INT32_MAX, wrap
from morvane_steps._model._common import (
    Basis,
    Cell,
    Matrix,
    ModelDoesNotEnd,
    Vector,
    _copied,
    at,
    balance_problem,
    cost_of,
    entry_of,
    total_cost,
)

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
    observer: ModiObserver | None = None,
) -> tuple[int, Matrix]:
    """Balance, pad, take the starting basis, iterate, total; returns (total, allocation).

    With ``ending`` the loop search uses the ending rule of ``find_loop``, and
    the iterations stop when they come back to the kept state (Brent's cycle
    finding): the (basis, allocation) state after 0 iterations is kept, and
    replaced by the current one after 1, 2, 4, 8, ... iterations; the
    iterations stop as soon as the state equals the kept one.  Budgets (None: unlimited) raise
    ModelDoesNotEnd; they default to those of ``optimize_modi``.  ``observer`` (see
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
        if observer is not None:
            observer.iteration(
                *before, u, v, entering, list(loop), theta, leaving, _copied(allocation)
            )
    return total_cost(allocation, costs, m, n), allocation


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
