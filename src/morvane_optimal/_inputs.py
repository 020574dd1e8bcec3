"""The arguments as the engine takes them: int64 arrays, the routes, balanced, within its limits.

Every argument is read by position. Integers are Python ints, objects with `__index__` and
NumPy integer arrays (which take a fast path with no Python loop over the cells); anything else
is refused with an error that names the argument, the position and the value. Booleans are
refused too: True is not a quantity, and a mask passed where costs belong should not be solved.

`integer_vector` and `integer_matrix` take values already unwrapped from any container that
carries labels (a caller that aligns pandas objects by label calls them with the aligned
values and the argument's name); `read_problem` reads the three arguments as given.

Limits
------
Supplies, demands and costs are integers: Python ints, objects with `__index__`, NumPy integer
arrays (read without a Python loop over the cells); pandas objects keep their labels (a Series
is matched to a cost DataFrame by label, and read in its order otherwise), a missing value
refused naming its labels. A dict is refused (its keys are not lines), and so is a
value that is not an integer, naming the argument, the place and the value (`costs[0][1] is
'x7', not an integer`); booleans too, since True is not a quantity. The engine's arithmetic must
stay exact in 64 bits: `optimal_plan` checks up front, and raises ValueError naming the value,
that every value fits in 64 bits, that the total supply of the balanced problem is at most
2**62, and that (largest |cost| + 1) * (m + n + 2) <= 2**60 on the balanced m x n problem,
which bounds every potential and reduced cost the engine computes (at 1000 x 1000, costs up to
about 5.7 * 10**14). The total cost is not bounded: it is exact, a Python int, even past 2**63.

Forbidden routes
----------------
`costs` may be a NumPy masked array, a masked cell being a route that does not exist, or a
SciPy sparse array or matrix, whose stored entries are the routes (an explicit 0 is a free
route; duplicates add up, as SciPy reads them). The dummy line reaches every line. A plan never
ships on a missing route; when no plan ships every supply and demand, ValueError says so and
names lines that cannot be served. For sparse costs the plan comes back sparse: a SciPy
`csr_array` of the balanced shape holding the shipping cells, in memory proportional to the
routes.
"""

from __future__ import annotations

import importlib
import operator
from collections.abc import Iterable, Mapping
from typing import Any

import numpy as np

from . import _engine
from ._problem import BoolArray, DenseProblem, Int64Array, Problem, SparseProblem

INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)

# ---------------------------------------------------------------------------
# One argument
# ---------------------------------------------------------------------------


def _position(name: str, index: tuple[int, ...]) -> str:
    return name + "".join(f"[{i}]" for i in index)


def _shown(value: object) -> str:
    return repr(value.item() if isinstance(value, np.generic) else value)


def _not_integer(name: str, index: tuple[int, ...], value: object) -> TypeError:
    note = " (booleans are refused)" if isinstance(value, (bool, np.bool_)) else ""
    return TypeError(f"{_position(name, index)} is {_shown(value)}, not an integer{note}")


def _too_large(name: str, index: tuple[int, ...], value: int) -> ValueError:
    return ValueError(f"{_position(name, index)} is {value}, which does not fit in 64 bits")


def _refuse_mapping(values: object, name: str) -> None:
    if isinstance(values, Mapping):
        raise TypeError(
            f"{name} is a {type(values).__name__}: pass its values as a sequence or a NumPy"
            " array, in the order of the lines (a pandas Series is matched to a cost"
            " DataFrame by label, and read in its order otherwise)"
        )
    if isinstance(values, (str, bytes)):
        raise TypeError(f"{name} must be a sequence of integers, not {type(values).__name__}")


def _from_pandas(values: Any, name: str) -> Any:
    """A pandas Series or DataFrame as a NumPy array, by position (duck-typed: pandas is not
    imported); a missing value is a ValueError naming its position. Anything else unchanged."""
    if isinstance(values, np.ndarray) or not (
        hasattr(values, "to_numpy") and hasattr(values, "isna")
    ):
        return values
    _refuse_missing(np.asarray(values.isna()), name)
    dtypes = [values.dtype] if hasattr(values, "dtype") else list(values.dtypes)
    # nullable integer dtypes (Int64, UInt8, ...) come out as objects unless asked for a type
    if all(getattr(dtype, "kind", "O") in "iu" for dtype in dtypes) and not any(
        dtype.kind == "u" and dtype.itemsize == 8 for dtype in dtypes
    ):
        return values.to_numpy(dtype=np.int64)
    return values.to_numpy()


def _refuse_missing(missing: BoolArray, name: str) -> None:
    if missing.any():
        index = tuple(int(i) for i in np.argwhere(missing)[0])
        raise ValueError(f"{_position(name, index)} is missing")


def _empty(array: np.ndarray[Any, Any], ndim: int) -> bool:
    return array.size == 0 and array.ndim <= ndim


def _array(values: object, name: str, ndim: int) -> Int64Array:
    """`values` as a C-contiguous int64 array of `ndim` dimensions (or an empty one)."""
    _refuse_mapping(values, name)
    values = _from_pandas(values, name)
    if isinstance(values, np.ma.MaskedArray):
        _refuse_missing(np.ma.getmaskarray(values), name)
        values = values.data
    if isinstance(values, np.ndarray) and values.dtype.kind != "O":
        array = values
    else:  # sequences: NumPy reads a table of ints in C; anything else element by element
        try:
            array = np.asarray(values)
        except ValueError:  # rows of different lengths
            return _object_values(values, name, ndim)
        if array.ndim == 0:
            raise TypeError(f"{name} must be a sequence of integers, not {type(values).__name__}")
        if array.dtype.kind not in "iu":
            if _empty(array, ndim):
                return np.zeros(array.shape, np.int64)
            return _object_values(values, name, ndim)
        if array.ndim == ndim:
            _refuse_python_booleans(values, name, ndim)
    if array.ndim != ndim:
        if _empty(array, ndim):
            return np.zeros(array.shape, np.int64)
        raise ValueError(f"{name} must have {ndim} dimension{'s' * (ndim > 1)}")
    if array.dtype.kind not in "iu":
        if array.size == 0:
            return np.zeros(array.shape, np.int64)
        raise _not_integer(name, (0,) * ndim, array.flat[0])
    if array.dtype == np.uint64 and array.size and int(array.max()) > INT64_MAX:
        index = np.unravel_index(int(np.argmax(array > INT64_MAX)), array.shape)
        raise _too_large(name, tuple(int(i) for i in index), int(array[index]))
    return np.ascontiguousarray(array, dtype=np.int64)


def _refuse_python_booleans(values: Any, name: str, ndim: int) -> None:
    """NumPy reads True as 1 in a list of ints: find it in the sequence itself."""
    rows = values if ndim == 2 else [values]
    kinds: set[type] = set()
    for row in rows:  # one pass over the types, the cheap case (no boolean) at C speed
        kinds.update(map(type, row))
    if bool not in kinds and np.bool_ not in kinds:
        return
    for i, row in enumerate(rows):
        if bool in map(type, row) or np.bool_ in map(type, row):
            j = next(j for j, x in enumerate(row) if isinstance(x, (bool, np.bool_)))
            raise _not_integer(name, (i, j) if ndim == 2 else (j,), row[j])


def _object_values(values: Any, name: str, ndim: int) -> Int64Array:
    """The slow path, element by element: objects with `__index__`, ragged rows, and finding
    the value that is not an integer or does not fit in 64 bits."""
    if ndim == 2:
        rows = list(values)
        width = len(rows[0]) if rows else 0
        for i, row in enumerate(rows):
            if not isinstance(row, Iterable) or isinstance(row, (str, bytes, Mapping)):
                raise ValueError(f"{name} must have 2 dimensions (row {i} is {_shown(row)})")
            row = list(row)
            rows[i] = row
            if len(row) != width:
                raise ValueError(f"{name} row {i} has {len(row)} entries, row 0 has {width}")
        cells: list[tuple[tuple[int, ...], Any]] = [
            ((i, j), value) for i, row in enumerate(rows) for j, value in enumerate(row)
        ]
        shape: tuple[int, ...] = (len(rows), width)
    else:
        if not isinstance(values, Iterable):
            raise TypeError(f"{name} must be a sequence of integers, not {type(values).__name__}")
        items = list(values)
        cells = [((j,), value) for j, value in enumerate(items)]
        shape = (len(items),)
    flat = []
    for index, value in cells:
        if isinstance(value, (bool, np.bool_)):
            raise _not_integer(name, index, value)
        try:
            integer = operator.index(value)
        except TypeError:
            raise _not_integer(name, index, value) from None
        if not INT64_MIN <= integer <= INT64_MAX:
            raise _too_large(name, index, integer)
        flat.append(integer)
    return np.array(flat, dtype=np.int64).reshape(shape)


def integer_vector(values: object, name: str) -> Int64Array:
    """A sequence or 1-D array of integers as a contiguous int64 array."""
    return _array(values, name, 1)


def integer_matrix(values: object, name: str) -> Int64Array:
    """A table or 2-D array of integers as a contiguous int64 array."""
    return _array(values, name, 2)


# ---------------------------------------------------------------------------
# The routes
# ---------------------------------------------------------------------------


def is_sparse(costs: object) -> bool:
    """A SciPy sparse array or matrix, recognised without importing SciPy."""
    return hasattr(costs, "tocsr") and type(costs).__module__.startswith("scipy.sparse")


def _shape_error(shape: tuple[int, ...], m: int, n: int) -> ValueError:
    return ValueError(
        f"costs has shape {shape[0]} x {shape[1] if len(shape) == 2 else 0}: it needs one"
        f" row of {n} entries (one per demand) for each of the {m} supplies"
    )


def _dense_costs(costs: object, m: int, n: int) -> tuple[Int64Array, BoolArray | None]:
    """The cost matrix and its routes (None: every cell); a masked cell is no route."""
    allowed: BoolArray | None = None
    if isinstance(costs, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(costs)
        if mask.any():
            allowed = ~mask
        costs = costs.filled(0) if costs.dtype.kind in "iub" else costs.data
    c = integer_matrix(costs, "costs")
    if c.size == 0 and m * n == 0 and len(c) == m:
        c = c.reshape(m, n)
    if c.shape != (m, n):
        raise _shape_error(c.shape, m, n)
    if allowed is not None:
        if allowed.shape != c.shape:  # pragma: no cover - a mask has its array's shape
            raise _shape_error(allowed.shape, m, n)
        allowed = np.ascontiguousarray(allowed)
    return c, allowed


def _sparse_costs(costs: Any, m: int, n: int) -> tuple[Int64Array, Int64Array, Int64Array]:
    """(indptr, indices, costs) of a SciPy sparse matrix: its stored entries are the routes."""
    scipy_sparse: Any = importlib.import_module("scipy.sparse")
    csr = scipy_sparse.csr_array(costs, copy=True)
    if csr.shape != (m, n):
        raise _shape_error(csr.shape, m, n)
    csr.sum_duplicates()  # as SciPy reads them: duplicates add up; sorts each row's columns
    data = csr.data
    if data.size and (data.dtype.kind not in "iu" or data.dtype == np.uint64):
        if data.dtype.kind not in "iu":
            bad = 0
        elif int(data.max()) > INT64_MAX:
            bad = int(np.argmax(data > INT64_MAX))
        else:
            bad = -1
        if bad >= 0:
            row = int(np.searchsorted(csr.indptr, bad, side="right")) - 1
            index = (row, int(csr.indices[bad]))
            if data.dtype.kind not in "iu":
                raise _not_integer("costs", index, data[bad])
            raise _too_large("costs", index, int(data[bad]))
    return (
        np.ascontiguousarray(csr.indptr, dtype=np.int64),
        np.ascontiguousarray(csr.indices, dtype=np.int64),
        np.ascontiguousarray(data, dtype=np.int64),
    )


# ---------------------------------------------------------------------------
# The problem
# ---------------------------------------------------------------------------


def exact_sum(values: Int64Array) -> int:
    """The sum of non-negative int64 values as a Python int, never wrapped."""
    if values.size == 0:
        return 0
    if int(values.max()) <= INT64_MAX // values.size:
        return int(values.sum())
    return sum(values.tolist())


def largest_magnitude(values: Int64Array) -> int:
    return max(-int(values.min()), int(values.max())) if values.size else 0


def check_limits(m: int, n: int, largest_cost: int, total_supply: int, total_demand: int) -> None:
    """ValueError naming the value unless the engine's 64-bit arithmetic is exact on a balanced
    m x n problem with this largest |cost| and these totals."""
    total = max(total_supply, total_demand)
    if _engine.limit_ok(largest_cost, m, n, total):
        return
    if not _engine.limit_ok(0, m, n, total):
        name = "supply" if total_supply >= total_demand else "demand"
        raise ValueError(
            f"total {name} {total} is too large for the engine's 64-bit arithmetic"
            f" ({m} x {n} balanced problem)"
        )
    raise ValueError(
        f"costs too large for the engine's 64-bit arithmetic: largest |cost| {largest_cost}"
        f" on a {m} x {n} balanced problem"
    )


def read_problem(supply: object, demand: object, costs: object) -> Problem:
    """The three arguments, checked and balanced as morvane balances them."""
    for name, values in (("supply", supply), ("demand", demand), ("costs", costs)):
        _refuse_mapping(values, name)
    s = integer_vector(supply, "supply")
    d = integer_vector(demand, "demand")
    m, n = s.size, d.size
    indptr = indices = None
    allowed = None
    if is_sparse(costs):
        indptr, indices, c = _sparse_costs(costs, m, n)
    else:
        c, allowed = _dense_costs(costs, m, n)
    for name, values in (("supply", s), ("demand", d)):
        if values.size and values.min() < 0:
            j = int(np.argmax(values < 0))
            raise ValueError(f"{name}[{j}] is {values[j]}: supplies and demands must be >= 0")
    total_supply, total_demand = exact_sum(s), exact_sum(d)
    if allowed is not None:
        c = np.where(allowed, c, 0)  # what a missing route costs never matters
    total = max(total_supply, total_demand)
    surplus = total_supply - total_demand
    balanced_m, balanced_n = m + (surplus < 0), n + (surplus > 0)
    largest_cost = largest_magnitude(c)
    check_limits(balanced_m, balanced_n, largest_cost, total_supply, total_demand)
    if surplus > 0:
        d = np.append(d, surplus)
        if indptr is not None and indices is not None:
            indices = np.insert(indices, indptr[1:], n)
            c = np.insert(c, indptr[1:], 0)
            indptr = indptr + np.arange(m + 1)
        else:
            c = np.hstack([c, np.zeros((m, 1), np.int64)])
            if allowed is not None:
                allowed = np.hstack([allowed, np.ones((m, 1), np.bool_)])
    elif surplus < 0:
        s = np.append(s, -surplus)
        if indptr is not None and indices is not None:
            indices = np.concatenate([indices, np.arange(n, dtype=np.int64)])
            c = np.concatenate([c, np.zeros(n, np.int64)])
            indptr = np.append(indptr, indptr[-1] + n)
        else:
            c = np.vstack([c, np.zeros((1, n), np.int64)])
            if allowed is not None:
                allowed = np.vstack([allowed, np.ones((1, n), np.bool_)])
    s, d, c = _own(s, supply), _own(d, demand), _own(c, costs)
    if indptr is not None and indices is not None:
        return SparseProblem(s, d, c, indptr, indices, (m, n), total, largest_cost)
    return DenseProblem(s, d, c, allowed, (m, n), total, largest_cost)


def _own(values: Int64Array, given: object) -> Int64Array:
    """`values`, copied where they may still be the caller's memory: the problem is read once
    and then held where the caller can no longer change it."""
    if isinstance(given, np.ndarray) and np.may_share_memory(values, given):
        return values.copy()
    if not isinstance(given, np.ndarray) and not values.flags.owndata:
        return values.copy()  # a view of another container's memory (pandas)
    return values
