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

The model is split like the native core: ``_common`` (the checked reads, balancing, the
total, the shipment step the constructive methods share), then one module per method; the
32-bit arithmetic is ``morvane_steps._int32``.

Failures:

* ``ValueError`` with the method's own text for a failed final balance test;
* ``ModelInternalFailure`` where the module raises ``InternalFailure``;
* ``ModelDoesNotEnd`` when the literal MODI method runs out of a budget.
"""

from morvane_steps._int32 import INT32_MAX, INT32_MIN, wrap, wrapping_sum
from morvane_steps._model._common import (
    Basis,
    Cell,
    Line,
    Matrix,
    ModelDoesNotEnd,
    ModelInternalFailure,
    OnStep,
    Shipped,
    Vector,
    at,
    balance_problem,
    cost_of,
    entry_of,
    index_message,
    total_cost,
)
from morvane_steps._model.least_cost import (
    LEAST_COST_FAILURE,
    least_cost_method,
    select_least_cost_cell,
    solve_least_cost,
)
from morvane_steps._model.modi import (
    DEFAULT_MAX_ITERATIONS,
    DEFAULT_MAX_PATH_CELLS,
    DEFAULT_MAX_SEARCH_STATES,
    ModiObserver,
    compute_potentials,
    find_entering_cell,
    find_loop,
    initial_basis,
    modi_optimization,
    optimize_modi,
    optimize_modi_ending,
    pad_allocation,
    reduced_cost,
)
from morvane_steps._model.nwcr import NWCR_FAILURE, north_west_corner, solve_nwcr
from morvane_steps._model.vogel import (
    VAM_FAILURE,
    column_penalty,
    first_open_cell,
    row_penalty,
    select_cell,
    select_line,
    solve_vam,
    vogel_approximation,
)

__all__ = [
    "DEFAULT_MAX_ITERATIONS",
    "DEFAULT_MAX_PATH_CELLS",
    "DEFAULT_MAX_SEARCH_STATES",
    "INT32_MAX",
    "INT32_MIN",
    "LEAST_COST_FAILURE",
    "NWCR_FAILURE",
    "VAM_FAILURE",
    "Basis",
    "Cell",
    "Line",
    "Matrix",
    "ModelDoesNotEnd",
    "ModelInternalFailure",
    "ModiObserver",
    "OnStep",
    "Shipped",
    "Vector",
    "at",
    "balance_problem",
    "column_penalty",
    "compute_potentials",
    "cost_of",
    "entry_of",
    "find_entering_cell",
    "find_loop",
    "first_open_cell",
    "index_message",
    "initial_basis",
    "least_cost_method",
    "modi_optimization",
    "north_west_corner",
    "optimize_modi",
    "optimize_modi_ending",
    "pad_allocation",
    "reduced_cost",
    "row_penalty",
    "select_cell",
    "select_least_cost_cell",
    "select_line",
    "solve_least_cost",
    "solve_nwcr",
    "solve_vam",
    "total_cost",
    "vogel_approximation",
    "wrap",
    "wrapping_sum",
]
