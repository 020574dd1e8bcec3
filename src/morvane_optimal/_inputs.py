"""The arguments as the engine takes them: int64 arrays, the routes, balanced, within its limits.

Every argument is read by position. Integers are Python ints, objects with `__index__`, NumPy
integer arrays (which take a fast path with no Python loop over the cells) and floats or
`Decimal`s holding whole numbers (1290.0); with `decimals=k`, costs are read as exact multiples
of 10**-k in those units. Anything else is refused with an error that names the argument, the
position and the value, never rounded and never wrapped (uint64 beyond int64, int8 duplicates
of a sparse matrix). Booleans are refused too: True is not a quantity, and a mask passed where
costs belong should not be solved. Containers without an order (sets) are refused as morvane
refuses them. What is read is copied: nothing the caller does to its arrays afterwards changes
a solution. A dense table that cannot fit in memory is refused by its shape before it is read.

`integer_vector` and `integer_matrix` take values already unwrapped from any container that
carries labels (a caller that aligns pandas objects by label calls them with the aligned
values and the argument's name); `read_problem` reads the three arguments as given.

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
"""

from __future__ import annotations

import importlib
import math
import operator
import os
from collections.abc import Callable, Iterable, Mapping
from collections.abc import Set as AbstractSet
from decimal import Decimal
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _engine
from ._problem import BoolArray, DenseProblem, Int64Array, Problem, SparseProblem

INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)

# ---------------------------------------------------------------------------
# One argument
# ---------------------------------------------------------------------------

# A place in an argument, as the messages show it: costs[0][1], supply[2]
Place = Callable[[tuple[int, ...]], str]


def _position(name: str, index: tuple[int, ...]) -> str:
    return name + "".join(f"[{i}]" for i in index)


def _shown(value: object) -> str:
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, int) and not isinstance(value, bool) and value.bit_length() > 256:
        # Python refuses to print an int of more than 4300 digits; its size says enough
        digits = int(value.bit_length() * 0.30103) + 1
        return f"an integer of about {digits} digits"
    return repr(value)


def _not_integer(place: str, value: object, decimals: int | None = None) -> TypeError:
    note = ""
    if isinstance(value, (bool, np.bool_)):
        note = " (booleans are refused)"
    elif decimals is None and isinstance(value, (float, np.floating, Decimal)):
        if math.isfinite(value) and place.startswith("costs"):
            note = " (decimals=k reads costs as multiples of 10**-k)"
    return TypeError(f"{place} is {_shown(value)}, not an integer{note}")


def _too_large(place: str, value: object, decimals: int | None = None) -> ValueError:
    unit = f" in units of 10**-{decimals} (decimals={decimals})" if decimals else ""
    return ValueError(f"{place} is {_shown(value)}, which{unit} does not fit in 64 bits")


def _not_multiple(place: str, value: object, decimals: int) -> ValueError:
    step = Decimal(1).scaleb(-decimals)
    return ValueError(f"{place} is {_shown(value)}, not a multiple of {step} (decimals={decimals})")


def _refuse_unordered(values: object, name: str) -> None:
    """Refuse a container without an order, as morvane's functions do (its words, and ours)."""
    if isinstance(values, AbstractSet):
        argument = name.partition("[")[0]
        raise TypeError(
            f"argument '{argument}': '{type(values).__name__}' object cannot be cast"
            f" as 'Sequence' ({name} is a {type(values).__name__}, which has no order)"
        )


def _refuse_mapping(values: object, name: str) -> None:
    if isinstance(values, Mapping) and not is_sparse(values):
        raise TypeError(
            f"{name} is a {type(values).__name__}: pass its values as a sequence or a NumPy"
            " array, in the order of the lines (a pandas Series is matched to a cost"
            " DataFrame by label, and read in its order otherwise)"
        )
    _refuse_unordered(values, name)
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
    # nullable integer dtypes (Int64, UInt8, ...) come out as objects unless asked for a type;
    # 64-bit unsigned values beyond int64 are read as Python ints, never wrapped
    if all(getattr(dtype, "kind", "O") in "iu" for dtype in dtypes) and not any(
        dtype.kind == "u" and dtype.itemsize == 8 for dtype in dtypes
    ):
        return values.to_numpy(dtype=np.int64)
    if all(getattr(dtype, "kind", "O") in "iu" for dtype in dtypes):
        return values.to_numpy(dtype=object)
    return values.to_numpy()


def _refuse_missing(missing: BoolArray, name: str) -> None:
    if missing.any():
        index = tuple(int(i) for i in np.argwhere(missing)[0])
        raise ValueError(f"{_position(name, index)} is missing")


def _empty(array: np.ndarray[Any, Any], ndim: int) -> bool:
    return array.size == 0 and array.ndim <= ndim


def _array(
    values: object, name: str, ndim: int, decimals: int | None = None, place: Place | None = None
) -> Int64Array:
    """`values` as a C-contiguous int64 array of `ndim` dimensions (or an empty one), never
    sharing memory with `values`: what the caller does to its array later changes nothing.
    With `decimals` = k, the values are read as exact multiples of 10**-k, in those units."""
    where: Place = place or (lambda index: _position(name, index))
    _refuse_mapping(values, name)
    original = values
    values = _from_pandas(values, name)
    if isinstance(values, np.ma.MaskedArray):
        _refuse_missing(np.ma.getmaskarray(values), name)
        values = values.data
    if isinstance(values, np.ndarray) and values.dtype.kind != "O":
        array = values
    else:  # sequences: NumPy reads a table of ints in C; anything else element by element
        try:
            array = np.asarray(values)
        except (ValueError, OverflowError):  # rows of different lengths
            return _object_values(values, name, ndim, decimals, where)
        if array.ndim == 0:
            raise TypeError(f"{name} must be a sequence of integers, not {type(values).__name__}")
        if array.dtype.kind not in "iuf" or (
            # a float array from a sequence may have rounded an int: read those one by one
            array.dtype.kind == "f"
            and np.max(np.abs(array), initial=0.0, where=np.isfinite(array)) >= 2.0**53
        ):
            if _empty(array, ndim):
                return np.zeros(array.shape, np.int64)
            return _object_values(values, name, ndim, decimals, where)
        if array.ndim == ndim:
            _refuse_python_booleans(values, ndim, where)
    if array.ndim != ndim:
        if _empty(array, ndim):
            return np.zeros(array.shape, np.int64)
        raise ValueError(f"{name} must have {ndim} dimension{'s' * (ndim > 1)}")
    if array.dtype.kind == "f":
        return _from_floats(array, decimals, where)
    if array.dtype.kind not in "iu":
        if array.size == 0:
            return np.zeros(array.shape, np.int64)
        raise _not_integer(where((0,) * ndim), array.flat[0], decimals)
    if array.dtype == np.uint64 and array.size and int(array.max()) > INT64_MAX:
        index = np.unravel_index(int(np.argmax(array > INT64_MAX)), array.shape)
        raise _too_large(where(tuple(int(i) for i in index)), int(array[index]))
    if decimals:
        return _scaled_integers(array, decimals, where)
    result = np.ascontiguousarray(array, dtype=np.int64)
    if np.may_share_memory(result, original if isinstance(original, np.ndarray) else values):
        result = result.copy()
    return result


def _scaled_integers(array: npt.NDArray[Any], decimals: int, where: Place) -> Int64Array:
    """Integers in units of 10**-decimals, refused by value where they do not fit."""
    unit = 10**decimals
    if array.size and max(-int(array.min()), int(array.max())) > INT64_MAX // unit:
        big = np.abs(array.astype(object)) > INT64_MAX // unit
        index = np.unravel_index(int(np.argmax(big)), array.shape)
        raise _too_large(where(tuple(int(i) for i in index)), int(array[index]), decimals)
    scaled: Int64Array = array.astype(np.int64) * unit
    return scaled


def _from_floats(array: npt.NDArray[Any], decimals: int | None, where: Place) -> Int64Array:
    """Floats read exactly: whole numbers as integers; with `decimals` = k, every value whose
    shortest decimal form has at most k decimals, in units of 10**-k. Anything else is refused
    naming its place, never rounded."""
    unit = float(10 ** (decimals or 0))
    with np.errstate(all="ignore"):
        scaled = array * array.dtype.type(unit) if decimals else array
        whole = np.round(scaled)
        # below 2**(mantissa bits) every product and quotient here is exact or correctly rounded
        small = np.abs(scaled) < 2.0 ** np.finfo(array.dtype).nmant
        exact = whole == array if not decimals else (whole / array.dtype.type(unit)) == array
    bad = ~np.isfinite(array) | (small & ~exact)
    result = np.zeros(array.shape, np.int64)
    result[small] = whole[small]
    large = ~small & ~bad
    if large.any():
        for index in zip(*np.nonzero(large)):
            value = array[index]
            place = where(tuple(int(i) for i in index))
            result[index] = _exact_integer(value, decimals, place)
    if bad.any():
        index = tuple(int(i) for i in np.argwhere(bad)[0])
        value = array[index]
        if decimals and math.isfinite(value):
            raise _not_multiple(where(index), value, decimals)
        raise _not_integer(where(index), value, decimals)
    return result


def _exact_integer(value: object, decimals: int | None, place: str) -> int:
    """One value as an exact integer (in units of 10**-decimals), within int64; refused by
    name otherwise."""
    if isinstance(value, (bool, np.bool_)):
        raise _not_integer(place, value)
    try:
        integer: int | None = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        integer = None
    if integer is not None:
        scaled: int = integer * 10 ** (decimals or 0)
        if not INT64_MIN <= scaled <= INT64_MAX:
            raise _too_large(place, integer, decimals) from None
        return scaled
    if isinstance(value, (float, np.floating)):
        # the shortest decimal form that reads back as the same float (str of a NumPy float
        # for its own width): what the user wrote, or what their data was printed as
        number = Decimal(str(value))
    elif isinstance(value, Decimal):
        number = value
    else:
        raise _not_integer(place, value, decimals)
    if not number.is_finite():
        raise _not_integer(place, value, decimals)
    sign, digits, exponent = number.as_tuple()
    assert isinstance(exponent, int)
    coefficient = int("".join(map(str, digits)) or "0")
    exponent += decimals or 0
    if coefficient and exponent > 20:
        raise _too_large(place, value, decimals)
    if exponent >= 0:
        units = coefficient * 10**exponent
    else:
        units, rest = divmod(coefficient, 10**-exponent)
        if rest:
            if decimals:
                raise _not_multiple(place, value, decimals)
            raise _not_integer(place, value, decimals)
    units = int(-units if sign else units)
    if not INT64_MIN <= units <= INT64_MAX:
        raise _too_large(place, value, decimals)
    return units


def _refuse_python_booleans(values: Any, ndim: int, where: Place) -> None:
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
            raise _not_integer(where((i, j) if ndim == 2 else (j,)), row[j])


def _object_values(
    values: Any, name: str, ndim: int, decimals: int | None, where: Place
) -> Int64Array:
    """The slow path, element by element: objects with `__index__`, whole floats, Decimals,
    ragged rows, and finding the value that is not an integer or does not fit in 64 bits."""
    if ndim == 2:
        rows = list(values)
        width = None
        for i, row in enumerate(rows):
            if not isinstance(row, Iterable) or isinstance(row, (str, bytes, Mapping)):
                raise ValueError(f"{name} must have 2 dimensions (row {i} is {_shown(row)})")
            _refuse_unordered(row, f"{name}[{i}]")
            row = list(row)
            rows[i] = row
            width = len(row) if width is None else width
            if len(row) != width:
                raise ValueError(f"{name} row {i} has {len(row)} entries, row 0 has {width}")
        cells: list[tuple[tuple[int, ...], Any]] = [
            ((i, j), value) for i, row in enumerate(rows) for j, value in enumerate(row)
        ]
        shape: tuple[int, ...] = (len(rows), width or 0)
    else:
        if not isinstance(values, Iterable):
            raise TypeError(f"{name} must be a sequence of integers, not {type(values).__name__}")
        items = list(values)
        cells = [((j,), value) for j, value in enumerate(items)]
        shape = (len(items),)
    flat = [_exact_integer(value, decimals, where(index)) for index, value in cells]
    return np.array(flat, dtype=np.int64).reshape(shape)


def integer_vector(values: object, name: str) -> Int64Array:
    """A sequence or 1-D array of integers as a contiguous int64 array."""
    return _array(values, name, 1)


def integer_matrix(values: object, name: str, decimals: int | None = None) -> Int64Array:
    """A table or 2-D array of integers as a contiguous int64 array (with `decimals`, of
    numbers read as exact multiples of 10**-decimals, in those units)."""
    return _array(values, name, 2, decimals)


def per_line(values: object, count: int, name: str, decimals: int | None = None) -> Int64Array:
    """One value per line, or one number for every line, as an int64 array of `count`."""
    if not isinstance(values, Iterable) or (isinstance(values, np.ndarray) and values.ndim == 0):
        value = _exact_integer(values, decimals, name)
        return np.full(count, value, np.int64)
    array = _array(values, name, 1, decimals)
    if array.size != count:
        raise ValueError(f"{name} has {array.size} entries: it needs one per line ({count})")
    return array


# ---------------------------------------------------------------------------
# The routes
# ---------------------------------------------------------------------------


def is_sparse(costs: object) -> bool:
    """A SciPy sparse array or matrix, recognised without importing SciPy."""
    return hasattr(costs, "tocsr") and type(costs).__module__.startswith("scipy.sparse")


def _shape_error(shape: tuple[int, ...], m: int, n: int, name: str = "costs") -> ValueError:
    need = f"one row of {n} entries (one per demand) for each of the {m} supplies"
    if len(shape) != 2:
        size = " x ".join(map(str, shape)) or "a single value"
        return ValueError(f"{name} has {len(shape)} dimension(s) ({size}): it needs 2, {need}")
    return ValueError(f"{name} has shape {shape[0]} x {shape[1]}: it needs {need}")


# What a dense table costs to solve, per cell: the int64 copy read here, the engine's copy of
# it and its flow; a table that cannot fit in this machine's memory is refused by its shape
# before a single cell is read.
_BYTES_PER_CELL = 24


def _physical_memory() -> int:
    try:
        return int(os.sysconf("SC_PAGE_SIZE")) * int(os.sysconf("SC_PHYS_PAGES"))
    except (AttributeError, ValueError, OSError):  # pragma: no cover - not POSIX
        return 2**48


def check_dense_size(m: int, n: int, name: str = "costs") -> None:
    """MemoryError, by the shape alone, when an m x n dense table cannot fit in memory."""
    need = m * n * _BYTES_PER_CELL
    have = _physical_memory()
    if need > have:
        raise MemoryError(
            f"{name} is a dense {m} x {n} table: solving it needs about {need / 2**30:,.0f} GiB"
            f" ({_BYTES_PER_CELL} bytes a cell), more than this machine's"
            f" {have / 2**30:,.0f} GiB; give the routes that exist as a SciPy sparse matrix"
        )


def _rows_of(costs: object) -> int | None:
    """The number of rows of a table, without reading it (None when it cannot tell)."""
    shape = getattr(costs, "shape", None)
    if isinstance(shape, tuple) and shape:
        return int(shape[0])
    try:
        return len(costs)  # type: ignore[arg-type]
    except TypeError:
        return None


def dense_costs(
    costs: object, m: int, n: int, name: str = "costs", decimals: int | None = None
) -> tuple[Int64Array, BoolArray | None]:
    """A dense table and its routes (None: every cell); a masked cell is no route, and what it
    holds is never looked at."""
    if _rows_of(costs) == m:
        check_dense_size(m, n, name)
    allowed: BoolArray | None = None
    if isinstance(costs, np.ma.MaskedArray):
        if costs.ndim != 2 or costs.shape != (m, n):
            raise _shape_error(costs.shape, m, n, name)
        mask = np.ma.getmaskarray(costs)
        if mask.any():
            allowed = ~mask
            data = costs.data.copy()
            data[mask] = 0
            costs = data
        else:
            costs = costs.data
    c = _array(costs, name, 2, decimals)
    if c.size == 0 and m * n == 0 and len(c) == m:
        c = c.reshape(m, n)
    if c.shape != (m, n):
        raise _shape_error(c.shape, m, n, name)
    if allowed is not None:
        allowed = np.ascontiguousarray(allowed)
        c[~allowed] = 0  # what a missing route costs never matters
    return c, allowed


def _stored_entries(costs: Any) -> tuple[npt.NDArray[Any], npt.NDArray[Any], npt.NDArray[Any]]:
    """(rows, columns, values) of every entry a SciPy sparse matrix stores, explicit zeros and
    duplicates included (a DIA matrix stores every cell of its diagonals within the shape)."""
    scipy_sparse: Any = importlib.import_module("scipy.sparse")
    if costs.format == "dia":
        m, n = costs.shape
        rows, columns, values = [], [], []
        width = costs.data.shape[1]
        for k, offset in enumerate(costs.offsets.tolist()):
            j = np.arange(max(0, offset), min(width, n, m + offset))
            rows.append(j - offset)
            columns.append(j)
            values.append(costs.data[k, j])
        if not rows:
            empty = np.zeros(0, np.int64)
            return empty, empty, np.zeros(0, costs.dtype)
        return np.concatenate(rows), np.concatenate(columns), np.concatenate(values)
    coo = scipy_sparse.coo_array(costs)
    return coo.row, coo.col, coo.data


def sparse_costs(
    costs: Any, m: int, n: int, name: str = "costs", decimals: int | None = None
) -> tuple[Int64Array, Int64Array, Int64Array]:
    """(indptr, indices, values) of a SciPy sparse matrix: its stored entries are the routes,
    row by row with columns sorted; duplicates add up (as SciPy reads them, but never
    wrapped)."""
    shape = tuple(costs.shape)
    if len(shape) != 2 or shape != (m, n):
        raise _shape_error(shape, m, n, name)
    rows, columns, data = _stored_entries(costs)
    rows = np.asarray(rows, np.int64)
    columns = np.asarray(columns, np.int64)

    def place(index: tuple[int, ...]) -> str:
        return f"{name}[{rows[index[0]]}][{columns[index[0]]}]"

    values = _array(np.asarray(data), name, 1, decimals, place)
    flat = rows * n + columns
    order = np.argsort(flat, kind="stable")
    flat, values = flat[order], values[order]
    starts = np.flatnonzero(np.concatenate([[True], flat[1:] != flat[:-1]])) if flat.size else flat
    if starts.size != flat.size:  # duplicates: their sums, exact
        most = int(np.max(np.diff(np.append(starts, flat.size))))
        if largest_magnitude(values) <= INT64_MAX // most:
            values = np.add.reduceat(values, starts)
        else:
            sums = [sum(part) for part in np.split(values.astype(object), starts[1:])]
            for k, total in enumerate(sums):
                if not INT64_MIN <= total <= INT64_MAX:
                    raise _too_large(place((int(order[starts[k]]),)), total)
            values = np.array(sums, np.int64)
        flat = flat[starts]
    route_rows = flat // max(n, 1)
    indptr = np.searchsorted(route_rows, np.arange(m + 1)).astype(np.int64)
    return indptr, np.ascontiguousarray(flat % max(n, 1)), np.ascontiguousarray(values)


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
    """The largest |value|; one native pass over int64 arrays in memory order."""
    if values.dtype == np.int64 and values.flags.c_contiguous:
        return _engine.largest_magnitude(values)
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


def read_problem(
    supply: object,
    demand: object,
    costs: object,
    decimals: int | None = None,
    shortage_cost: object = None,
    surplus_cost: object = None,
) -> Problem:
    """The three arguments, checked and balanced as morvane balances them (costs read in units
    of 10**-decimals when `decimals` is given). With a shortage or a surplus cost, both dummy
    lines instead, priced (`_priced`)."""
    for name, values in (("supply", supply), ("demand", demand), ("costs", costs)):
        _refuse_mapping(values, name)
    s = integer_vector(supply, "supply")
    d = integer_vector(demand, "demand")
    m, n = s.size, d.size
    indptr = indices = None
    allowed = None
    largest_cost: int | None = None
    if is_sparse(costs):
        indptr, indices, c = sparse_costs(costs, m, n, "costs", decimals)
    elif (
        type(costs) is np.ndarray
        and costs.dtype == np.int64
        and costs.shape == (m, n)
        and costs.flags.c_contiguous
        and not decimals
    ):
        # what dense_costs makes of it (a copy of its own), and its bound in the same pass
        check_dense_size(m, n)
        c = np.empty((m, n), np.int64)
        largest_cost = _engine.copy_into(costs, c)
    else:
        c, allowed = dense_costs(costs, m, n, "costs", decimals)
    for name, values in (("supply", s), ("demand", d)):
        if values.size and values.min() < 0:
            j = int(np.argmax(values < 0))
            raise ValueError(f"{name}[{j}] is {values[j]}: supplies and demands must be >= 0")
    total_supply, total_demand = exact_sum(s), exact_sum(d)
    if shortage_cost is not None or surplus_cost is not None:
        shortage_costs = per_line(
            0 if shortage_cost is None else shortage_cost, n, "shortage_cost", decimals
        )
        surplus_costs = per_line(
            0 if surplus_cost is None else surplus_cost, m, "surplus_cost", decimals
        )
        return _priced(
            s,
            d,
            c,
            allowed,
            indptr,
            indices,
            shortage_costs,
            surplus_costs,
            (supply, demand, costs),
        )
    total = max(total_supply, total_demand)
    surplus = total_supply - total_demand
    balanced_m, balanced_n = m + (surplus < 0), n + (surplus > 0)
    if largest_cost is None:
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


def _priced(
    s: Int64Array,
    d: Int64Array,
    c: Int64Array,
    allowed: BoolArray | None,
    indptr: Int64Array | None,
    indices: Int64Array | None,
    shortage: Int64Array,
    surplus: Int64Array,
    given: tuple[object, object, object],
) -> Problem:
    """The problem with both dummy lines, priced: a dummy source holding the total demand
    reaches every destination j at shortage[j] (the demand it serves goes unmet), a dummy
    destination taking the total supply is reached from every source i at surplus[i] (what it
    takes stays unshipped), and the dummy source reaches the dummy destination at 0 (the
    quantities neither line needs). Balanced by construction: (m + 1) x (n + 1)."""
    m, n = s.size, d.size
    total_supply, total_demand = exact_sum(s), exact_sum(d)
    total = total_supply + total_demand
    largest_cost = max(
        largest_magnitude(c), largest_magnitude(shortage), largest_magnitude(surplus)
    )
    check_limits(m + 1, n + 1, largest_cost, total, total)
    s = np.append(s, np.int64(total_demand))
    d = np.append(d, np.int64(total_supply))
    if indptr is not None and indices is not None:
        indices = np.insert(indices, indptr[1:], n)
        c = np.insert(c, indptr[1:], surplus)
        indptr = indptr + np.arange(m + 1)
        indices = np.concatenate([indices, np.arange(n + 1, dtype=np.int64)])
        c = np.concatenate([c, shortage, [0]]).astype(np.int64)
        indptr = np.append(indptr, indptr[-1] + n + 1)
        s, d, c = _own(s, given[0]), _own(d, given[1]), _own(c, given[2])
        return SparseProblem(s, d, c, indptr, indices, (m, n), total, largest_cost, priced=True)
    c = np.block([[c, surplus[:, None]], [shortage[None, :], np.zeros((1, 1), np.int64)]])
    if allowed is not None:
        extended = np.ones((m + 1, n + 1), np.bool_)
        extended[:m, :n] = allowed
        allowed = extended
    s, d, c = _own(s, given[0]), _own(d, given[1]), _own(c, given[2])
    return DenseProblem(
        s, d, np.ascontiguousarray(c), allowed, (m, n), total, largest_cost, priced=True
    )


def _own(values: Int64Array, given: object) -> Int64Array:
    """`values`, copied where they may still be the caller's memory: the problem is read once
    and then held where the caller can no longer change it."""
    if isinstance(given, np.ndarray) and np.may_share_memory(values, given):
        return values.copy()
    if not isinstance(given, np.ndarray) and not values.flags.owndata:
        return values.copy()  # a view of another container's memory (pandas)
    return values
