"""pandas in and out: labelled supplies, demands and costs in; the plan as labelled tables out.

Input: supplies and demands as `Series`, costs as a `DataFrame` (warehouses as its index,
stores as its columns), integer dtypes including pandas' nullable ones (`Int64`, ...) and
floats holding whole numbers. The cost table's index and columns name the sources and
destinations; a missing cost (NaN, None, pd.NA) is a route that does not exist, as a masked
cell is. A `Series` that comes with a cost table is aligned to it **by label** (its order does
not matter; a label that is not in the table, or a line of the table the Series lacks, is a
ValueError). A labelled `Series` with costs that have no labels (a list, an array, a masked
array) is refused rather than read by position; one labelled 0, 1, 2, ... is its positions.
Lists and NumPy arrays are used by position, as everywhere in morvane. A missing supply or
demand is a ValueError naming its label; labels must be unique.

pandas is imported only when it is already loaded (the input can only be a pandas object then)
or when a table is asked for.
"""

from __future__ import annotations

import importlib
import sys
from collections.abc import Hashable, Sequence
from dataclasses import dataclass
from decimal import Decimal
from typing import Any, Literal, Protocol

import numpy as np

from ._inputs import INT64_MAX


class Solved(Protocol):
    """What the tables and the picture read of a solution (an `OptimalSolution`)."""

    @property
    def total(self) -> int | Decimal: ...
    @property
    def allocation(self) -> Any: ...
    @property
    def u(self) -> Sequence[int | Decimal]: ...
    @property
    def v(self) -> Sequence[int | Decimal]: ...
    @property
    def dummy(self) -> Literal["row", "column", "both"] | None: ...
    def in_units(self, value: int) -> int | Decimal: ...
    @property
    def decimals(self) -> int | None: ...
    @property
    def balanced_costs(self) -> Any: ...
    @property
    def source_labels(self) -> tuple[Hashable, ...] | None: ...
    @property
    def destination_labels(self) -> tuple[Hashable, ...] | None: ...
    @property
    def label_names(self) -> tuple[Hashable, Hashable]: ...


# What the dummy line holds: a dummy destination takes the supply nobody needs, a dummy source
# stands for the demand nobody meets.
UNSHIPPED = "unshipped"
UNMET_DEMAND = "unmet demand"


@dataclass(frozen=True, slots=True)
class Labels:
    """The labels of the user's sources and destinations (None where the input had none), and
    the names of the cost table's index and columns."""

    sources: tuple[Hashable, ...] | None
    destinations: tuple[Hashable, ...] | None
    names: tuple[Hashable, Hashable] = (None, None)
    # routes given as rows with a capacity column: that column as a masked table (else None)
    route_capacity: Any = None


def pandas() -> Any:
    """The pandas module, imported on first use, with a clear error when it is not installed."""
    try:
        return importlib.import_module("pandas")
    except ImportError as error:  # pragma: no cover - pandas is in the test extra
        raise ImportError(
            "this needs pandas: pip install 'morvane[frames]' (or pip install pandas)"
        ) from error


def unwrap(supply: Any, demand: Any, costs: Any) -> tuple[Any, Any, Any, Labels | None]:
    """Plain values (NumPy arrays, masked where a route is missing, or lists) for pandas
    arguments, and their labels; other arguments come back as they are, with None for the
    labels."""
    pd = sys.modules.get("pandas")
    if pd is None:
        return supply, demand, costs, None
    frame = isinstance(costs, pd.DataFrame)
    supply_series = isinstance(supply, pd.Series)
    demand_series = isinstance(demand, pd.Series)
    if not (frame or supply_series or demand_series):
        return supply, demand, costs, None
    route_capacity = None
    if frame and is_route_table(costs):
        if not (supply_series and demand_series):
            raise ValueError(
                "costs is a table of routes (source, destination, cost): give supply and"
                " demand as pandas Series labelled by the sources and destinations"
            )
        costs, route_capacity = route_tables(costs, supply.index, demand.index)
        frame = False
        for series, name in ((supply, "supply"), (demand, "demand")):
            if series.index.has_duplicates:
                label = series.index[series.index.duplicated()][0]
                raise ValueError(f"{name} has the label {label!r} twice: labels must be unique")
    elif not frame:
        for series, name in ((supply, "supply"), (demand, "demand")):
            if isinstance(series, pd.Series):
                _refuse_position(series, name)
    sources = costs.index if frame else supply.index if supply_series else None
    destinations = costs.columns if frame else demand.index if demand_series else None
    for index, what in ((sources, "source"), (destinations, "destination")):
        if index is not None and index.has_duplicates:
            label = index[index.duplicated()][0]
            raise ValueError(f"the {what} label {label!r} appears twice: labels must be unique")
    if frame:
        if supply_series:
            supply = _aligned(supply, costs.index, "supply", "source")
        if demand_series:
            demand = _aligned(demand, costs.columns, "demand", "destination")
        costs = _frame_values(costs)
    if supply_series:
        supply = _series_values(supply, "supply")
    if demand_series:
        demand = _series_values(demand, "demand")
    labels = Labels(
        None if sources is None else tuple(sources),
        None if destinations is None else tuple(destinations),
        (
            sources.name if sources is not None else None,
            destinations.name if destinations is not None else None,
        ),
        route_capacity,
    )
    return supply, demand, costs, labels


# The columns of a table of routes, one row per route (names compared without case)
ROUTE_COLUMNS = ("source", "destination", "cost")
CAPACITY_COLUMN = "capacity"
# A table of routes becomes a dense masked table up to this many cells, a SciPy sparse matrix
# beyond (whose plan is then a csr_array, as for any sparse costs)
DENSE_CELLS = 10**7


def _columns(frame: Any) -> dict[str, Hashable]:
    return {str(column).strip().lower(): column for column in frame.columns}


def is_route_table(frame: Any) -> bool:
    """A DataFrame with the columns source, destination and cost (and capacity), one row per
    route, rather than a cost table with a column per destination."""
    names = set(_columns(frame))
    return set(ROUTE_COLUMNS) <= names <= {*ROUTE_COLUMNS, CAPACITY_COLUMN}


def route_tables(frame: Any, sources: Any, destinations: Any) -> tuple[Any, Any]:
    """The routes given as rows, as the cost table of the lines `sources` x `destinations` (a
    masked array, masked where no row gives a route, or a SciPy sparse matrix of the routes
    when the table would be large), and the capacity column as a masked table (None without
    one). A row whose cost is missing is no route; a route given twice is a ValueError."""
    columns = _columns(frame)
    m, n = len(sources), len(destinations)
    rows = pandas().Index(sources).get_indexer(frame[columns["source"]])
    cols = pandas().Index(destinations).get_indexer(frame[columns["destination"]])
    for found, key, side in ((rows, "source", "supply"), (cols, "destination", "demand")):
        if (found < 0).any():
            label = frame[columns[key]].iloc[int(np.argmax(found < 0))]
            raise ValueError(
                f"the routes name the {key} {label!r}, which {side} has no value for"
                f" (routes are matched to supply and demand by label)"
            )
    flat = rows.astype(np.int64) * n + cols
    seen = pandas().Series(flat).duplicated().to_numpy()
    if seen.any():
        k = int(np.argmax(seen))
        raise ValueError(
            f"the route from {sources[rows[k]]!r} to {destinations[cols[k]]!r} is given twice"
            f" (row {k} of the routes)"
        )
    cost = frame[columns["cost"]]
    present = ~cost.isna().to_numpy()
    values = _plain(cost.where(present, 0), "costs")
    values = np.array(values, dtype=object) if isinstance(values, list) else values
    routes, values = flat[present], values[present]
    if m * n > DENSE_CELLS and values.dtype != object:
        scipy_sparse: Any = importlib.import_module("scipy.sparse")
        costs = scipy_sparse.coo_array((values, (routes // n, routes % n)), shape=(m, n))
    else:
        table = np.zeros(m * n, dtype=values.dtype)
        missing = np.ones(m * n, np.bool_)
        table[routes] = values
        missing[routes] = False
        costs = np.ma.masked_array(table.reshape(m, n), mask=missing.reshape(m, n))
    capacity = None
    if CAPACITY_COLUMN in columns:
        limit = frame[columns[CAPACITY_COLUMN]]
        given = ~limit.isna().to_numpy()
        limits = _plain(limit.where(given, 0), "capacity")
        limits = np.array(limits, dtype=object) if isinstance(limits, list) else limits
        table = np.zeros(m * n, dtype=limits.dtype)
        unlimited = np.ones(m * n, np.bool_)
        table[flat[given]] = limits[given]
        unlimited[flat[given]] = False
        capacity = np.ma.masked_array(table.reshape(m, n), mask=unlimited.reshape(m, n))
    return costs, capacity


def line_values(values: Any, labels: Sequence[Hashable] | None, name: str, what: str) -> Any:
    """A value per line (shortage or surplus costs): a Series matched to the lines' labels by
    label, refused where the lines have none (unless labelled 0, 1, 2, ...); anything else as
    it is."""
    pd = sys.modules.get("pandas")
    if pd is None or not isinstance(values, pd.Series):
        return values
    if labels is None:
        _refuse_position(values, name)
    else:
        values = _aligned(values, pd.Index(list(labels), tupleize_cols=False), name, what)
    missing = values.isna().to_numpy()
    if missing.any():
        raise ValueError(f"{name} has no value for {values.index[int(np.argmax(missing))]!r}")
    return _plain(values, name)


def _refuse_position(series: Any, name: str) -> None:
    """A labelled Series with a cost table that has no labels would be read by position:
    refused, unless its labels are the positions themselves (0, 1, 2, ...)."""
    index = series.index
    if index.equals(pd_range(len(index))):
        return
    shown = ", ".join(repr(label) for label in list(index[:3]))
    raise ValueError(
        f"{name} is a Series labelled {shown}{', ...' if len(index) > 3 else ''}, but costs"
        " has no labels to match it with, and a Series is never matched by position: give"
        " costs as a DataFrame (sources as its index, destinations as its columns, NaN where"
        f" there is no route) to match by label, or pass {name}.to_numpy() to use its order"
    )


def pd_range(length: int) -> Any:
    return pandas().RangeIndex(length)


def _aligned(series: Any, labels: Any, name: str, what: str) -> Any:
    """`series` in the order of the cost table's `labels`."""
    if series.index.equals(labels):
        return series
    if series.index.has_duplicates:
        label = series.index[series.index.duplicated()][0]
        raise ValueError(f"{name} has the label {label!r} twice: labels must be unique")
    own = set(series.index)
    missing = [label for label in labels if label not in own]
    if missing:
        raise ValueError(
            f"{name} has no value for the {what} {missing[0]!r} of the cost table"
            f" (a Series is matched to the cost table by label)"
        )
    table = set(labels)
    extra = [label for label in series.index if label not in table]
    if extra:
        raise ValueError(
            f"{name} has a value for {extra[0]!r}, which is not a {what} of the cost table"
            f" (a Series is matched to the cost table by label)"
        )
    return series.reindex(labels)


def _series_values(series: Any, name: str) -> Any:
    """A Series' values as an integer array where they are integers, else as a list for the
    argument checks to judge; ValueError for a missing value."""
    missing = series.isna().to_numpy()
    if missing.any():
        label = series.index[int(np.argmax(missing))]
        raise ValueError(f"{name} has no value for {label!r}")
    return _plain(series, name)


def _frame_values(frame: Any) -> Any:
    """A DataFrame's values; a missing value (NaN, None, pd.NA) is a route that does not
    exist: the values come back as a masked array, masked there."""
    missing = frame.isna().to_numpy()
    if not missing.any():
        return _plain(frame, "costs")
    values = _plain(frame.where(~missing, 0), "costs")
    if isinstance(values, list):
        values = np.array(values, dtype=object).reshape(missing.shape)
    return np.ma.masked_array(values, mask=missing)


def _plain(values: Any, name: str) -> Any:
    pd = pandas()
    dtypes = [values.dtype] if values.ndim == 1 else list(values.dtypes)
    if dtypes and all(pd.api.types.is_integer_dtype(dtype) for dtype in dtypes):
        # unsigned 64-bit values beyond int64 come out as Python ints, refused by value
        if not any(np.dtype(getattr(d, "numpy_dtype", d)) == np.uint64 for d in dtypes):
            return values.to_numpy(dtype=np.int64)
    elif dtypes and all(pd.api.types.is_bool_dtype(dtype) for dtype in dtypes):
        return values.to_numpy(dtype=bool)
    elif dtypes and all(pd.api.types.is_float_dtype(dtype) for dtype in dtypes):
        return values.to_numpy(dtype=np.float64)
    return values.to_numpy(dtype=object).tolist()


# ---------------------------------------------------------------------------
# Out: the plan as tables
# ---------------------------------------------------------------------------


def free_label(label: str, taken: Sequence[Hashable]) -> str:
    """`label`, or `label (dummy)` when the user already uses it."""
    while label in taken:
        label += " (dummy)"
    return label


def line_labels(solution: Solved) -> tuple[list[Hashable], list[Hashable]]:
    """Labels of the rows and columns of the balanced plan: the input's (0, 1, ... where it had
    none), and the dummy line's, "unshipped" or "unmet demand"."""
    m, n = len(solution.u), len(solution.v)
    real_m = m - (solution.dummy in ("row", "both"))
    real_n = n - (solution.dummy in ("column", "both"))
    sources = list(solution.source_labels if solution.source_labels is not None else range(real_m))
    destinations = list(
        solution.destination_labels if solution.destination_labels is not None else range(real_n)
    )
    if solution.dummy in ("row", "both"):
        sources.append(free_label(UNMET_DEMAND, sources))
    if solution.dummy in ("column", "both"):
        destinations.append(free_label(UNSHIPPED, destinations))
    return sources, destinations


def _column(values: list[int]) -> Any:
    """int64 when every value, and every partial sum, fits; Python ints (object) otherwise."""
    fits = sum(map(abs, values)) <= INT64_MAX
    return np.array(values, dtype=np.int64 if fits else object)


def to_frame(solution: Solved) -> Any:
    """The plan as a DataFrame: one row per source, one column per destination, dummy line
    included and labelled for what it holds."""
    pd = pandas()
    sources, destinations = line_labels(solution)
    plan = solution.allocation
    if hasattr(plan, "toarray"):  # a sparse plan
        plan = plan.toarray().tolist()
    flat = [q for row in plan for q in row]
    values = _column(flat).reshape(len(sources), len(destinations))
    frame = pd.DataFrame(
        values,
        index=pd.Index(sources, name=solution.label_names[0], tupleize_cols=False),
        columns=pd.Index(destinations, name=solution.label_names[1], tupleize_cols=False),
    )
    return frame


def routes(solution: Solved, dummy: bool = False) -> Any:
    """The cells that ship, in row-major order, as a long DataFrame: source, destination,
    quantity, unit_cost, cost; the cost column adds up to the total."""
    pd = pandas()
    sources, destinations = line_labels(solution)
    real_m = len(sources) - (solution.dummy in ("row", "both"))
    real_n = len(destinations) - (solution.dummy in ("column", "both"))
    rows, columns, quantities = _cells(solution.allocation)
    # the dummy lines' cells on request; their corner (what neither needs) never
    keep = [
        (dummy or (i < real_m and j < real_n)) and (i < real_m or j < real_n)
        for i, j in zip(rows.tolist(), columns.tolist())
    ]
    rows, columns = rows[keep], columns[keep]
    quantities = [q for q, k in zip(quantities, keep) if k]
    unit_costs = _costs_at(solution, rows, columns)
    costs = [q * c for q, c in zip(quantities, unit_costs)]
    if solution.decimals:  # exact Decimals in the costs' unit
        unit_column: Any = np.array([solution.in_units(c) for c in unit_costs], dtype=object)
        cost_column: Any = np.array([solution.in_units(c) for c in costs], dtype=object)
    else:
        unit_column, cost_column = _column(unit_costs), _column(costs)
    return pd.DataFrame(
        {
            "source": pd.Series([sources[i] for i in rows.tolist()], dtype=object),
            "destination": pd.Series([destinations[j] for j in columns.tolist()], dtype=object),
            "quantity": _column(quantities),
            "unit_cost": unit_column,
            "cost": cost_column,
        }
    )


def _cells(plan: Any) -> tuple[Any, Any, list[int]]:
    """The plan's non-zero cells: rows, columns (NumPy) and quantities (Python ints)."""
    if hasattr(plan, "tocoo"):
        coo = plan.tocoo()
        order = np.lexsort((coo.col, coo.row))
        rows, columns, data = coo.row[order], coo.col[order], coo.data[order]
        keep = data != 0
        return rows[keep], columns[keep], [int(q) for q in data[keep].tolist()]
    try:
        dense = np.asarray(plan, dtype=np.int64)
    except OverflowError:  # quantities beyond int64: Python ints
        dense = np.asarray(plan, dtype=object)
    if dense.ndim != 2:  # no rows, or rows without entries
        return np.zeros(0, np.intp), np.zeros(0, np.intp), []
    rows, columns = np.nonzero(dense != 0)
    return rows, columns, [int(q) for q in dense[rows, columns].tolist()]


def _costs_at(solution: Solved, rows: Any, columns: Any) -> list[int]:
    """The unit costs of the balanced problem at the cells (rows, columns), as Python ints."""
    costs = solution.balanced_costs
    if hasattr(costs, "tocsr"):
        if len(rows) == 0:
            return []
        return [int(x) for x in np.asarray(costs.tocsr()[rows, columns]).ravel().tolist()]
    dense = np.ma.getdata(costs) if isinstance(costs, np.ma.MaskedArray) else np.asarray(costs)
    return [int(x) for x in dense[rows, columns].tolist()]


def labelled(values: list[int | None], labels: tuple[Hashable, ...] | None, name: str) -> Any:
    """Marginal values as a Series labelled by the input's labels, or the plain list when the
    input had none."""
    if labels is None:
        return values
    pd = pandas()
    numbers = [value for value in values if value is not None]
    # int64 when every value is there and fits; else Python ints and None (object)
    fits = len(numbers) == len(values) and max(map(abs, numbers), default=0) <= INT64_MAX
    data = np.array(values, dtype=np.int64 if fits else object)
    return pd.Series(data, index=pd.Index(list(labels), tupleize_cols=False), name=name)
