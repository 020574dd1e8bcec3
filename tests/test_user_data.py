"""Data as an analyst holds it: missing routes as NaN, whole-number floats, pandas dtypes, SciPy
formats; and inputs that must never give a wrong answer silently (a dtype that wraps, a
container without an order, a caller's array edited after the call, labels read by position).
"""

from __future__ import annotations

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

from morvane_optimal import _engine, optimal_plan, optimal_solution
from support import flow_optimum

pd = pytest.importorskip("pandas")
sp = pytest.importorskip("scipy.sparse")


@st.composite
def labelled_problems(draw):
    """A cost table with missing routes (NaN, None or pd.NA), supplies and demands as Series
    in shuffled orders, and the same problem as plain masked data."""
    m, n = draw(st.integers(1, 5)), draw(st.integers(1, 5))
    costs = draw(st.lists(st.integers(-20, 60), min_size=m * n, max_size=m * n))
    routes = draw(st.lists(st.booleans(), min_size=m * n, max_size=m * n))
    supply = draw(st.lists(st.integers(0, 30), min_size=m, max_size=m))
    demand = draw(st.lists(st.integers(0, 30), min_size=n, max_size=n))
    missing = draw(st.sampled_from(["nan", "none", "NA"]))
    sources = [f"S{i}" for i in range(m)]
    destinations = [f"D{j}" for j in range(n)]
    allowed = np.array(routes).reshape(m, n)
    values = np.array(costs).reshape(m, n)
    if missing == "NA":
        frame = pd.DataFrame(values, index=sources, columns=destinations, dtype="Int64")
        frame = frame.mask(~allowed)
    else:
        cells = values.astype(object) if missing == "none" else values.astype(float)
        cells[~allowed] = None if missing == "none" else np.nan
        frame = pd.DataFrame(cells, index=sources, columns=destinations)
    supply_order = draw(st.permutations(range(m)))
    demand_order = draw(st.permutations(range(n)))
    stock = pd.Series(supply, index=sources).iloc[list(supply_order)]
    orders = pd.Series(demand, index=destinations).iloc[list(demand_order)]
    plain = (supply, demand, np.ma.masked_array(values, mask=~allowed))
    return (stock, orders, frame), plain, allowed


@given(labelled_problems())
def test_missing_routes_in_a_frame_are_routes_that_do_not_exist(case):
    (stock, orders, frame), (supply, demand, masked), allowed = case
    expected = flow_optimum(supply, demand, masked.data.tolist(), allowed.tolist())
    if expected is None:
        with pytest.raises(ValueError, match="no plan ships") as error:
            optimal_solution(stock, orders, frame)
        assert "'S" in str(error.value) or "'D" in str(error.value)  # named by label
        return
    solution = optimal_solution(stock, orders, frame)
    assert solution.total == expected
    plain = optimal_solution(supply, demand, masked)
    assert (solution.allocation, solution.u, solution.v) == (plain.allocation, plain.u, plain.v)
    table = solution.to_frame()
    assert list(table.index[: len(frame)]) == list(frame.index)
    assert list(table.columns[: frame.shape[1]]) == list(frame.columns)
    for row in solution.routes().itertuples():
        assert allowed[frame.index.get_loc(row.source), frame.columns.get_loc(row.destination)]
    assert list(solution.marginal_supply.index) == list(frame.index)


def test_a_labelled_series_is_never_read_by_position():
    costs = np.ma.masked_array([[1, 5], [5, 1]], mask=[[0, 1], [0, 0]])
    stock = pd.Series([3, 4], index=["b", "a"])
    with pytest.raises(ValueError, match=r"never matched by position.*DataFrame"):
        optimal_solution(stock, [3, 4], costs)
    with pytest.raises(ValueError, match="demand is a Series labelled 'y', 'x'"):
        optimal_solution([3, 4], pd.Series([3, 4], index=["y", "x"]), costs)


@pytest.mark.parametrize(
    ("costs", "expected"),
    [
        ([[1290.0, 3.0], [4.0, 1.0]], 7),
        (np.array([[1290.0, 3.0], [4.0, 1.0]], np.float32), 7),
        ([[1290.0, 3], [4, 1]], 7),
        (pd.DataFrame([[1290.0, 3.0], [4.0, 1.0]]), 7),
        (sp.csr_array(np.array([[1290.0, 3.0], [4.0, 1.0]])), 7),
    ],
)
def test_whole_number_floats_are_integers(costs, expected):
    assert optimal_plan([1, 1], [1.0, 1.0], costs)[0] == expected


@pytest.mark.parametrize(
    ("costs", "message"),
    [
        ([[12.35, 1], [1, 1]], r"^costs\[0\]\[0\] is 12.35, not an integer \(decimals=k"),
        (np.array([[1, 1], [np.inf, 1]]), r"^costs\[1\]\[0\] is inf, not an integer$"),
        ([[2.0**64, 1], [1, 1]], r"^costs\[0\]\[0\] is 1.8446744073709552e\+19, which does not"),
        ([[2**60 + 1, 1], [0.5, 1]], r"^costs\[1\]\[0\] is 0.5, not an integer"),
        (
            sp.coo_array((np.array([1.5]), ([1], [0])), shape=(2, 2)),
            r"^costs\[1\]\[0\] is 1.5, not an integer",
        ),
    ],
)
def test_a_float_that_is_not_whole_is_refused_by_place(costs, message):
    with pytest.raises((TypeError, ValueError), match=message):
        optimal_plan([1, 1], [1, 1], costs)


def test_a_large_int_among_floats_is_read_exactly():
    # NumPy would read this list as floats, rounding 2**55 + 1: it is read value by value
    assert optimal_plan([1, 1], [1, 1], [[2**55 + 1, 0.0], [0, 2**55 + 1]])[0] == 0
    with pytest.raises(ValueError, match="which does not fit in 64 bits"):
        optimal_plan([1], [1], [[2.0**70]])


# Each case printed a wrong answer, or failed, before its mend.
REPRODUCERS = {
    "uint64-frame-wraps": (
        lambda: optimal_solution(
            pd.Series([1, 1], index=["a", "b"]),
            pd.Series([1, 1], index=["x", "y"]),
            pd.DataFrame(
                {"x": np.array([2**64 - 5, 10], np.uint64), "y": np.array([10, 10], np.uint64)},
                index=["a", "b"],
            ),
        ),
        (ValueError, r"^costs\[0\]\[0\] is 18446744073709551611, which does not fit in 64 bits"),
    ),
    "UInt64-supply": (
        lambda: optimal_plan(pd.Series([2**63, 1], dtype="UInt64"), [1, 1], [[1, 1], [1, 1]]),
        (ValueError, r"^supply\[0\] is 9223372036854775808, which does not fit in 64 bits"),
    ),
    "set-rows": (
        lambda: optimal_plan([1, 1], [1, 1], [{10, 1}, {3, 4}]),
        (TypeError, r"^argument 'costs': 'set' object cannot be cast as 'Sequence' \(costs\[0\]"),
    ),
    "set-argument": (
        lambda: optimal_plan(frozenset([1]), [1], [[1]]),
        (TypeError, r"^argument 'supply': 'frozenset' object cannot be cast as 'Sequence'"),
    ),
    "dict-keys-row": (
        lambda: optimal_plan([1], [1, 1], [{1: 0, 2: 0}.keys()]),
        (TypeError, r"'dict_keys' object cannot be cast as 'Sequence'"),
    ),
    "oversized-int": (
        lambda: optimal_plan([1, 2], [3], [[10**5000], [1]]),
        (ValueError, r"^costs\[0\]\[0\] is an integer of about 5001 digits, which does not fit"),
    ),
    "oversized-int-sparse": (
        lambda: optimal_plan([1, 2], [3], sp.coo_array(np.array([[1], [3]]))),
        None,
    ),
    "1-D-sparse": (
        lambda: optimal_plan([1, 2], [3], sp.csr_array(np.array([1, 2]))),
        (ValueError, r"^costs has 1 dimension\(s\) \(2\): it needs 2, one row of 1 entries"),
    ),
    "shared-row-list": (
        lambda: optimal_plan([1] * 200_000, [1] * 200_000, [[1] * 200_000] * 200_000),
        (MemoryError, r"^costs is a dense 200000 x 200000 table: solving it needs about"),
    ),
    "masked-broadcast": (
        lambda: optimal_plan(
            np.ones(200_000, np.int64),
            np.ones(200_000, np.int64),
            np.ma.masked_array(np.broadcast_to(np.int64(1), (200_000, 200_000))),
        ),
        (MemoryError, r"^costs is a dense 200000 x 200000 table"),
    ),
}


@pytest.mark.parametrize("case", list(REPRODUCERS), ids=list(REPRODUCERS))
def test_inputs_that_gave_a_wrong_answer_or_failed(case):
    call, expected = REPRODUCERS[case]
    if expected is None:
        call()
        return
    kind, message = expected
    with pytest.raises(kind, match=message):
        call()


@pytest.mark.parametrize(
    ("costs", "total"),
    [
        # DIA stores every cell of its diagonals: a 0 there is a free route
        (sp.dia_array((np.array([[0, 5, 5]]), np.array([0])), shape=(3, 3)), 10),
        (sp.dia_matrix((np.array([[0, 5, 5], [1, 1, 1]]), np.array([0, 1])), shape=(3, 3)), 10),
        # int8 duplicates add up past 127 without wrapping: 100 + 100 is 200
        (
            sp.coo_array(
                (np.array([100, 100, 1, 1, 1], np.int8), ([0, 0, 0, 1, 1], [0, 0, 1, 0, 1])),
                shape=(2, 2),
            ),
            2,
        ),
        (sp.dok_array(np.array([[4, 6, 0], [0, 3, 8]])), None),
        (sp.dok_matrix(np.array([[4, 6, 0], [0, 3, 8]])), None),
        (sp.bsr_array(np.array([[0, 5, 5], [5, 0, 5], [5, 5, 0]]), blocksize=(3, 3)), 0),
        (sp.lil_array(np.array([[4, 6, 0], [0, 3, 8], [1, 1, 1]])), None),
    ],
)
def test_every_sparse_format_is_read_as_its_stored_entries(costs, total):
    m, n = costs.shape
    supply, demand = [1] * m, [1] * n
    if total is None:  # the same as the CSR of the same entries
        coo = sp.coo_array(costs)
        total = optimal_plan(supply, demand, sp.csr_array((coo.data, (coo.row, coo.col))))[0]
    assert optimal_plan(supply, demand, costs)[0] == total


def test_duplicates_beyond_int64_are_refused_not_wrapped():
    big = np.array([2**62, 2**62], np.int64)
    with pytest.raises(ValueError, match=r"^costs\[0\]\[0\] is 9223372036854775808, which"):
        optimal_plan([1], [1], sp.coo_array((big, ([0, 0], [0, 0])), shape=(1, 1)))


@pytest.mark.parametrize("kind", ["dense", "masked", "sparse", "supply"])
def test_a_solution_does_not_change_when_the_callers_arrays_do(kind):
    costs = np.array([[38, 96, 71], [92, 41, 118], [74, 95, 139]], np.int64)
    supply, demand = np.array([50, 40, 30]), np.array([60, 40, 20])
    given = {
        "dense": costs,
        "masked": np.ma.masked_array(costs, mask=np.eye(3, dtype=bool)[::-1]),
        "sparse": sp.csr_array(costs),
        "supply": costs,
    }[kind]
    solution = optimal_solution(supply, demand, given)
    before = (solution.marginal_demand, solution.routes(), solution.to_frame())
    if kind == "sparse":
        given.data[:] = 10**6
    elif kind == "supply":
        supply[:] = 0
    else:
        costs[:] = 10**6
    solution._cache.clear()  # marginal values computed again from what the solution holds
    after = (solution.marginal_demand, solution.routes(), solution.to_frame())
    assert after[0] == before[0]
    assert after[1].equals(before[1]) and after[2].equals(before[2])
    assert int(after[1]["cost"].sum()) == solution.total


def test_masked_cells_are_never_inspected():
    cells = np.array([[None, 1], [object(), 2]], dtype=object)
    costs = np.ma.masked_array(cells, mask=[[True, False], [True, False]])
    assert optimal_plan([1, 1], [0, 2], costs) == (3, [[0, 1], [0, 1]])


def test_routes_of_a_sparse_plan_that_ships_nothing_on_a_real_route():
    routes = optimal_solution([5], [0, 0], sp.csr_array([[7, 6]])).routes()
    assert routes.empty and list(routes.columns)[:3] == ["source", "destination", "quantity"]


def test_no_plan_names_lines_by_label():
    frame = pd.DataFrame([[np.nan, 4.0], [np.nan, 2.0]], index=["Oslo", "Rome"])
    frame.columns = ["Store 0001", "Store 0002"]
    stock = pd.Series([30, 20], index=["Oslo", "Rome"])
    orders = pd.Series([37, 5], index=["Store 0001", "Store 0002"])
    with pytest.raises(ValueError, match="destination 'Store 0001' needs 37 units"):
        optimal_solution(stock, orders, frame)
    with pytest.raises(ValueError, match="destination 0 needs 37 units"):  # without labels
        optimal_plan([30, 20], [37, 5], np.ma.masked_array(frame.fillna(0), mask=frame.isna()))


def test_the_engines_memory_error_says_what_it_was_doing(monkeypatch):
    def no_memory(*args):
        raise MemoryError

    for entry in ("solve_dense", "solve_dense_cells"):
        monkeypatch.setattr(_engine, entry, no_memory)
    monkeypatch.setattr(_engine, "solve_small", lambda *args: None)  # the general path's call
    with pytest.raises(MemoryError, match="not enough memory for the engine to solve this 2 x 2"):
        optimal_plan([1, 1], [1, 1], [[1, 2], [3, 4]])


@given(labelled_problems(), st.randoms(use_true_random=False))
def test_routes_given_as_rows_are_the_problem_of_their_matrix(case, random):
    (stock, orders, frame), _, allowed = case
    rows = frame.stack(future_stack=True).dropna().reset_index()
    rows.columns = ["Source", "destination", "cost"]
    rows = rows.sample(frac=1, random_state=random.randint(0, 1000))
    try:
        expected = optimal_solution(stock, orders, frame)
    except ValueError:
        with pytest.raises(ValueError, match="no plan ships"):
            optimal_solution(stock, orders, rows)
        return
    solution = optimal_solution(stock, orders, rows)
    # the lines come in the Series' order; the optimum may differ between equal plans
    assert solution.total == expected.total
    assert list(solution.to_frame().index[: len(stock)]) == list(stock.index)
    for row in solution.routes().itertuples():
        assert allowed[frame.index.get_loc(row.source), frame.columns.get_loc(row.destination)]
    assert solution.marginal_demand.sort_index().equals(expected.marginal_demand.sort_index())


@pytest.mark.parametrize(
    ("change", "message"),
    [
        (lambda r: r.assign(source=["a", "a", "z"]), "the routes name the source 'z', which"),
        (lambda r: r.assign(destination=["x", "x", "y"]), "the route from 'a' to 'x' is given"),
    ],
)
def test_a_route_table_names_its_mistakes(change, message):
    rows = pd.DataFrame({"source": ["a", "a", "b"], "destination": ["x", "y", "y"], "cost": 1})
    stock, orders = pd.Series([1, 1], index=["a", "b"]), pd.Series([1, 1], index=["x", "y"])
    assert optimal_solution(stock, orders, rows).total == 2
    with pytest.raises(ValueError, match=message):
        optimal_solution(stock, orders, change(rows))
    with pytest.raises(ValueError, match="give supply and demand as pandas Series"):
        optimal_plan([1, 1], [1, 1], rows)
